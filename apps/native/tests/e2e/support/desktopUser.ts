// A user of this file's stand-in with a PRIVATE workspace, the device's
// vault of that workspace created from inside the program's page, signing in
// through the program's own sign-in page, and stopping what a test started.
import { moduleText } from '../../../../../web/e2e/support/moduleBundle';
import { waitFor, type Home } from './env';
import { standInOrigin, type StandIn } from './standIn';
import type { Driven, PageResult, Session } from './webdriver';

export const DESKTOP_PASSWORD = 'correct horse battery staple';

/** One request to the stand-in's API; the answer's `data`, or an error naming the call. */
export async function standInApi(method: string, path: string, body?: unknown, token?: string): Promise<any> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const reply = await fetch(`${standInOrigin()}/api/v1${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await reply.text();
  if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${text}`);
  return text ? JSON.parse(text).data : null;
}

export interface DesktopUser {
  email: string;
  password: string;
  account: { accessToken: string; user: { id: string } };
  workspace: { id: string; name: string; [field: string]: unknown };
}

/**
 * A newly registered user with an empty PRIVATE workspace on the server's list;
 * the address is made from `prefix` unless `email` names one the stand-in was
 * started with (an administrator's address, say).
 */
export async function registerWithPrivateWorkspace(prefix: string, displayName: string, options: { email?: string } = {}): Promise<DesktopUser> {
  const email = options.email ?? `${prefix}-${Date.now()}@example.test`;
  const account = await standInApi('POST', '/auth/register', {
    displayName, email, password: DESKTOP_PASSWORD, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB',
  });
  const workspace = await standInApi('POST', '/workspaces', { name: 'Desktop vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' }, account.accessToken);
  return { email, password: DESKTOP_PASSWORD, account, workspace };
}

/** The page-side vault module (store, local service, device key) as one module text for `createVaultInPage` and `vaultCall`. */
export const vaultModule = () => moduleText(new URL('../../../../../web/e2e/support/vaultPage.ts', import.meta.url));

/**
 * Unlocks the device's vault for the user, creates the workspace's vault in it
 * and selects the workspace in the page. `seed`, when given, is the body of an
 * async function run next in the page with `vault` (the module), `workspace`
 * and `call(method, path, body)` (the workspace's local service, also left as
 * `window.__vaultCall` until the page loads again) in scope; the result is
 * what it returns, or the workspace's id when it returns nothing.
 */
export async function createVaultInPage<T = string>(session: Session, vaultCode: string, user: DesktopUser, seed = ''): Promise<PageResult<T>> {
  return session.page<T>(
    `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
     const vault = await import(url);
     URL.revokeObjectURL(url);
     const workspace = args[1];
     await vault.nativeVault.unlockNativeVault(args[2], '');
     await vault.store.createPrivateVault({ ...workspace, role: 'OWNER' });
     localStorage.setItem('tallowmere:last-selected-workspace', workspace.id);
     localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'PRIVATE');
     const call = (method, path, body) => vault.local.handlePrivateVaultApi(workspace.id, path, { method, body: body === undefined ? undefined : JSON.stringify(body) });
     window.__vaultCall = call;
     const seeded = await (async () => { ${seed} })();
     return seeded === undefined ? workspace.id : seeded;`,
    vaultCode,
    user.workspace,
    user.account.user.id,
  );
}

/**
 * A `createVaultInPage` seed with a FIRE projection to run: one person, a
 * brokerage account counted for FIRE holding a deposit, and a FIRE plan with
 * one contribution phase.
 */
export const FIRE_PLAN_SEED = `
  const portfolio = await call('POST', '/portfolios', { name: 'Main' });
  const person = await call('POST', '/workspaces/' + workspace.id + '/people', { name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false });
  const account = await call('POST', '/accounts', { portfolioId: portfolio.id, name: 'Brokerage', ownerPersonId: person.id, liquidity: 'HIGH',
    includeInFire: true, supportedCurrencies: ['PLN'], kind: 'INVESTMENT', investmentAccountType: 'STANDARD' });
  await call('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-02-02T08:00:00.000Z', currency: 'PLN', amount: '320000' });
  await call('PUT', '/fire-plan', { expectedAnnualReturn: '6', annualInflation: '2.5', safeWithdrawalRate: '4', desiredMonthlySpending: '7000',
    desiredMonthlySpendingBaseDate: '2026-01-01', projectionEndMonth: '2085-12', householdSize: 1, householdPersonIds: [person.id],
    includePropertyIncome: true, contributionPhases: [{ fromMonth: '2026-01', toMonth: '2045-12', monthlyAmount: '5000' }] });`;

/** Waits until the valuation history of the vault `createVaultInPage` made in this page is calculated: READY, with rows. */
export async function untilHistoryCalculated(session: Session): Promise<void> {
  await waitFor('the calculated history', async () => {
    const answer = await session.page<{ state?: string; rows: number }>(
      `const answer = await window.__vaultCall('GET', '/account-history'); return { state: answer.recalculation?.state, rows: answer.rows.length };`,
    );
    return 'ok' in answer && answer.ok.state === 'READY' && answer.ok.rows > 0 ? true : undefined;
  }, undefined, 250);
}

/** One request to the workspace's local service in the page; its answer, or an error naming the call. */
export async function vaultCall(session: Session, vaultCode: string, workspaceId: string, method: string, path: string, body?: unknown): Promise<any> {
  const result = await session.page<any>(
    `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
     const vault = await import(url);
     URL.revokeObjectURL(url);
     return vault.local.handlePrivateVaultApi(args[1], args[2], { method: args[3], body: args[4] === null ? undefined : JSON.stringify(args[4]) });`,
    vaultCode,
    workspaceId,
    path,
    method,
    body ?? null,
  );
  if (!('ok' in result)) throw new Error(`${method} ${path}: ${String(result.error)}`);
  return result.ok;
}

/** Signs the user in on the program's sign-in page, filling the fields as typing does, and waits for the dashboard (or `landing`). */
export async function signInInPage(session: Session, user: { email: string; password: string }, landing = '/dashboard'): Promise<void> {
  await session.navigate('tallowmere-app://localhost/login');
  await waitFor('the filled sign-in form', async () =>
    (await session.execute<boolean>(
      `const fields = [document.querySelector('input[name=email]'), document.querySelector('input[name=password]')];
       if (!fields[0] || !fields[1]) return false;
       fields.forEach((field, index) => {
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, args[index]);
         field.dispatchEvent(new Event('input', { bubbles: true }));
       });
       return true;`,
      user.email,
      user.password,
    )) || undefined);
  await session.execute(`document.querySelector('form button[type=submit]').click();`);
  try {
    await waitFor('the signed-in application', async () => (await session.execute<boolean>(`return location.pathname === args[0]`, landing)) || undefined);
  } catch (error) {
    // Says where the page stopped instead, and what it shows there.
    const shown = await session.execute<string>(`return location.pathname + ': ' + document.body.innerText.slice(0, 600)`).catch(String);
    throw new Error(`${String(error)}\n${shown}`);
  }
}

/** Moves the page to `path` inside the application (no page load), as a link would. */
export async function goInApp(session: Session, path: string): Promise<void> {
  await session.execute(`window.history.pushState(null, '', arguments[0]); window.dispatchEvent(new PopStateEvent('popstate'));`, path);
}

/** Stops whatever of the program, its home and the stand-in a test started. */
export async function stopDesktopRun(app: Driven | undefined, home: Home | undefined, standIn: StandIn | undefined): Promise<void> {
  try {
    await app?.close();
  } catch {
    // The program may have ended already; its home is removed below either way.
  }
  await home?.remove();
  await standIn?.stop();
}
