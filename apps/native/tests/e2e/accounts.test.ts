// Accounts of a PRIVATE workspace in the desktop program: a portfolio, an
// investment account and a balance account with one balance are made on the
// set-up and balance pages, and are all still there after a restart.
import { rmSync } from 'node:fs';
import { moduleText } from '../../../../web/e2e/support/moduleBundle';
import { createVaultInPage, registerWithPrivateWorkspace } from './support/desktopUser';
import { startStandIn, type StandIn } from './support/standInPort3000';
import { startDriven, waitForApp, type Driven, type Session } from './support/webdriver';
import { freshHome, waitFor, type Home } from './support/env';

let standIn: StandIn | undefined;
let app: Driven | undefined;
let home: Home | undefined;

afterAll(async () => {
  try {
    await app?.close();
  } catch {
    await new Promise((r) => setTimeout(r, 1_000));
  }
  if (home) rmSync(home.dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  await standIn?.stop();
});


// Sets a field the way typing or choosing does, so that the page's own handlers see the change.
const FILL = `
  window.__fill = (selector, value) => {
    const field = document.querySelector(selector);
    if (!field) return false;
    const proto = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, value);
    field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
    return true;
  };
  window.__press = (text, within = document) => {
    const root = typeof within === 'string' ? document.querySelector(within) : within;
    const button = root && [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled);
    if (!button) return false;
    button.click();
    return true;
  };`;

async function until(session: Session, what: string, script: string, ...args: unknown[]) {
  return waitFor(what, async () => ((await session.execute<unknown>(`${FILL} ${script}`, ...args)) || undefined), 60_000);
}

async function go(session: Session, path: string) {
  await session.execute(`window.history.pushState(null, '', arguments[0]); window.dispatchEvent(new PopStateEvent('popstate'));`, path);
}

async function signIn(session: Session, email: string, password: string) {
  await session.navigate('tallowmere-app://localhost/login');
  await until(session, 'the sign-in form', `return !!document.querySelector('input[name=email]')`);
  await until(session, 'the filled sign-in form', `return __fill('input[name=email]', args[0]) && __fill('input[name=password]', args[1])`, email, password);
  await session.execute(`document.querySelector('form button[type=submit]').click();`);
  await until(session, 'the signed-in application', `return location.pathname === '/dashboard'`);
}

/** What the workspace's store holds, read through the page's local service. */
async function stored(session: Session, vaultCode: string, workspaceId: string) {
  const result = await session.page<any>(
    `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
     const vault = await import(url);
     URL.revokeObjectURL(url);
     const get = (path) => vault.local.handlePrivateVaultApi(args[1], path, { method: 'GET' });
     const accounts = await get('/accounts');
     const balance = accounts.find((a) => a.kind === 'BALANCE');
     return {
       portfolios: (await get('/portfolios')).map((p) => p.name),
       accounts: accounts.map((a) => [a.name, a.kind, a.portfolio]).sort(),
       snapshots: balance ? (await get('/accounts/' + balance.id + '/balance-snapshots')).map((s) => [s.currency, s.amount]) : [],
     };`,
    vaultCode,
    workspaceId,
  );
  if (!('ok' in result)) throw new Error(`cannot read the vault: ${String(result.error)}`);
  return result.ok;
}

describe('accounts in the desktop program', () => {
  test('a portfolio, an investment account and a balance account with one balance survive a restart', async () => {
    standIn = await startStandIn();
    const user = await registerWithPrivateWorkspace('accounts', 'Desktop Accounts');
    const { email, password, workspace } = user;
    const vaultCode = await moduleText(new URL('../../../../web/e2e/support/vaultPage.ts', import.meta.url));

    home = freshHome();
    app = await startDriven(undefined, home);
    let { session } = app;
    await waitForApp(session);
    const created = await createVaultInPage(session, vaultCode, user);
    expect(created).toEqual({ ok: workspace.id });
    await signIn(session, email, password);

    await go(session, '/portfolios-accounts/management');
    await until(session, 'the add-portfolio button', `return __press('+ Add portfolio')`);
    await until(session, 'the portfolio dialog', `return __fill('[role=dialog] input[name=portfolioName]', 'Long term')`);
    await until(session, 'the portfolio saved', `return __press('Save', '[role=dialog]')`);
    await until(session, 'the portfolio card', `return !document.querySelector('[role=dialog]') && document.body.innerText.includes('Long term')`);

    await until(session, 'the add-account button', `return __press('+ Add account')`);
    await until(session, 'the account dialog', `return __fill('[role=dialog] input[name=name]', 'Brokerage')`);
    await until(session, 'the investment account saved', `return __press('Save', '[role=dialog]')`);
    await until(session, 'the investment account', `return !document.querySelector('[role=dialog]') && document.body.innerText.includes('Brokerage')`);

    await until(session, 'the add-account button', `return __press('+ Add account')`);
    await until(session, 'the account dialog', `return __fill('[role=dialog] input[name=name]', 'Savings') && __fill('[role=dialog] select[name=kind]', 'BALANCE')`);
    await until(session, 'the balance account saved', `return __press('Save', '[role=dialog]')`);
    await until(session, 'the balance account', `return !document.querySelector('[role=dialog]') && document.body.innerText.includes('Savings')`);

    await go(session, '/balances');
    await until(session, 'the balance form', `return document.querySelector('select[name=positionId]')?.value !== '' && __fill('input[name=amount]', '2500')`);
    await until(session, 'the balance saved', `return __press('Save balance')`);
    const expected = {
      portfolios: ['Long term'],
      accounts: [['Brokerage', 'INVESTMENT', 'Long term'], ['Savings', 'BALANCE', 'Long term']],
      snapshots: [['PLN', '2500']],
    };
    await waitFor('the stored balance', async () => ((await stored(session, vaultCode, workspace.id)).snapshots.length > 0 ? true : undefined), 60_000);
    expect(await stored(session, vaultCode, workspace.id)).toEqual(expected);

    // The same home again: the device's vault still holds everything.
    await app.close({ keepHome: true });
    app = await startDriven(undefined, home);
    session = app.session;
    await waitForApp(session);
    await signIn(session, email, password);
    await go(session, '/balance-accounts');
    await until(session, 'the balance overview', `return document.body.innerText.includes('Savings')`);
    expect(await stored(session, vaultCode, workspace.id)).toEqual(expected);
  });
});
