// Accounts of a PRIVATE workspace in the desktop program: a portfolio, an
// investment account and a balance account with one balance are made on the
// set-up and balance pages, and are all still there after a restart.
import { createVaultInPage, goInApp, registerWithPrivateWorkspace, signInInPage, stopDesktopRun, vaultModule } from './support/desktopUser';
import { untilInPage as until } from './support/pageScripts';
import { startStandIn, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven, type Session } from './support/webdriver';
import { freshHome, waitFor, type Home } from './support/env';

let standIn: StandIn | undefined;
let app: Driven | undefined;
let home: Home | undefined;

afterAll(() => stopDesktopRun(app, home, standIn));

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
    const { workspace } = user;
    const vaultCode = await vaultModule();

    home = freshHome();
    app = await startDriven(undefined, home);
    let { session } = app;
    await waitForApp(session);
    const created = await createVaultInPage(session, vaultCode, user);
    expect(created).toEqual({ ok: workspace.id });
    await signInInPage(session, user);

    await goInApp(session, '/portfolios-accounts/management');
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

    await goInApp(session, '/balances');
    await until(session, 'the balance form', `return document.querySelector('select[name=positionId]')?.value !== '' && __fill('input[name=amount]', '2500')`);
    await until(session, 'the balance saved', `return __press('Save balance')`);
    const expected = {
      portfolios: ['Long term'],
      accounts: [['Brokerage', 'INVESTMENT', 'Long term'], ['Savings', 'BALANCE', 'Long term']],
      snapshots: [['PLN', '2500']],
    };
    await waitFor('the stored balance', async () => ((await stored(session, vaultCode, workspace.id)).snapshots.length > 0 ? true : undefined));
    expect(await stored(session, vaultCode, workspace.id)).toEqual(expected);

    // The same home again: the device's vault still holds everything.
    await app.close({ keepHome: true });
    app = await startDriven(undefined, home);
    session = app.session;
    await waitForApp(session);
    await signInInPage(session, user);
    await goInApp(session, '/balance-accounts');
    await until(session, 'the balance overview', `return document.body.innerText.includes('Savings')`);
    expect(await stored(session, vaultCode, workspace.id)).toEqual(expected);
  });
});
