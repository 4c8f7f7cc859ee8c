// The household profile of a PRIVATE workspace in the desktop program: answers
// saved on the card are still there after a restart.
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


// Sets a text field or area the way typing does, so that the page's own handlers see the change.
const HELPERS = `
  window.__fill = (selector, value) => {
    const field = document.querySelector(selector);
    if (!field) return false;
    const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, value);
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  };
  window.__press = (text) => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled);
    if (!button) return false;
    button.click();
    return true;
  };`;

async function until(session: Session, what: string, script: string, ...args: unknown[]) {
  return waitFor(what, async () => ((await session.execute<unknown>(`${HELPERS} ${script}`, ...args)) || undefined), 60_000);
}

async function signIn(session: Session, email: string, password: string) {
  await session.navigate('tallowmere-app://localhost/login');
  await until(session, 'the sign-in form', `return !!document.querySelector('input[name=email]')`);
  await until(session, 'the filled sign-in form', `return __fill('input[name=email]', args[0]) && __fill('input[name=password]', args[1])`, email, password);
  await session.execute(`document.querySelector('form button[type=submit]').click();`);
  await until(session, 'the signed-in application', `return location.pathname === '/dashboard'`);
}

async function openCard(session: Session) {
  await session.execute(`window.history.pushState(null, '', '/portfolios-accounts/household'); window.dispatchEvent(new PopStateEvent('popstate'));`);
  await until(session, 'the household card', `return !!document.querySelector('textarea[name=fireGoal]')`);
}

async function storedProfile(session: Session, vaultCode: string, workspaceId: string) {
  const result = await session.page<any>(
    `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
     const vault = await import(url);
     URL.revokeObjectURL(url);
     return vault.local.handlePrivateVaultApi(args[1], '/household-profile', { method: 'GET' });`,
    vaultCode,
    workspaceId,
  );
  if (!('ok' in result)) throw new Error(`cannot read the vault: ${String(result.error)}`);
  return result.ok;
}

describe('household profile in the desktop program', () => {
  test('answers saved on the card survive a restart', async () => {
    standIn = await startStandIn();
    const user = await registerWithPrivateWorkspace('household', 'Desktop Household');
    const { email, password, workspace } = user;
    const vaultCode = await moduleText(new URL('../../../../web/e2e/support/vaultPage.ts', import.meta.url));

    home = freshHome();
    app = await startDriven(undefined, home);
    let { session } = app;
    await waitForApp(session);
    const created = await createVaultInPage(session, vaultCode, user);
    expect(created).toEqual({ ok: workspace.id });
    await signIn(session, email, password);
    await openCard(session);
    await until(session, 'the filled answers', `return __fill('textarea[name=fireGoal]', 'Stop full-time work at 50.') && __fill('textarea[name=note]', 'We prefer index funds.')`);
    await until(session, 'the saved profile', `return __press('Save profile')`);
    await waitFor('the stored profile', async () => ((await storedProfile(session, vaultCode, workspace.id)).answers?.fireGoal ? true : undefined), 60_000);

    await app.close({ keepHome: true });
    app = await startDriven(undefined, home);
    session = app.session;
    await waitForApp(session);
    await signIn(session, email, password);
    await openCard(session);
    await until(session, 'the answers after a restart', `return document.querySelector('textarea[name=fireGoal]').value === 'Stop full-time work at 50.'`);
    const profile = await storedProfile(session, vaultCode, workspace.id);
    expect([profile.answers.fireGoal, profile.note]).toEqual(['Stop full-time work at 50.', 'We prefer index funds.']);
  });
});
