// Transactions of a PRIVATE workspace in the desktop program: a deposit and a
// purchase are entered through the transaction form, the device's vault holds
// both, and the transaction list shows them with the filtered totals.
import { rmSync } from 'node:fs';
import { moduleText } from '../../../../web/e2e/support/moduleBundle';
import { startStandIn, STAND_IN, type StandIn } from './support/standInPort3000';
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

async function api(method: string, path: string, body?: unknown, token?: string): Promise<any> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const reply = await fetch(`${STAND_IN}/api/v1${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await reply.text();
  if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${text}`);
  return text ? JSON.parse(text).data : null;
}

// Sets a field the way typing or choosing does, so that the page's own handlers see the change.
const FILL = `
  window.__fill = (selector, value) => {
    const field = document.querySelector(selector);
    if (!field) return false;
    const proto = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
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

/** Runs a request against the workspace's local service in the page. */
async function vaultCall(session: Session, vaultCode: string, workspaceId: string, method: string, path: string, body?: unknown): Promise<any> {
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

describe('transactions in the desktop program', () => {
  test('a deposit and a purchase entered through the form are listed with their totals', async () => {
    standIn = await startStandIn();
    const email = `transactions-${Date.now()}@example.test`;
    const password = 'correct horse battery staple';
    const account = await api('POST', '/auth/register', {
      displayName: 'Desktop Transactions', email, password, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB',
    });
    const workspace = await api('POST', '/workspaces', { name: 'Desktop ledger', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' }, account.accessToken);
    const vaultCode = await moduleText(new URL('../../../../web/e2e/support/vaultPage.ts', import.meta.url));

    home = freshHome();
    app = await startDriven(undefined, home);
    const { session } = app;
    await waitForApp(session);
    const created = await session.page<string>(
      `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
       const vault = await import(url);
       URL.revokeObjectURL(url);
       await vault.nativeVault.unlockNativeVault(args[2], '');
       await vault.store.createPrivateVault({ ...args[1], role: 'OWNER' });
       localStorage.setItem('tallowmere:last-selected-workspace', args[1].id);
       localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'PRIVATE');
       return args[1].id;`,
      vaultCode,
      workspace,
      account.user.id,
    );
    expect(created).toEqual({ ok: workspace.id });
    const portfolio = await vaultCall(session, vaultCode, workspace.id, 'POST', '/portfolios', { name: 'Main' });
    const broker = await vaultCall(session, vaultCode, workspace.id, 'POST', '/accounts', {
      portfolioId: portfolio.id, name: 'Brokerage', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'],
    });

    await session.navigate('tallowmere-app://localhost/login');
    await until(session, 'the sign-in form', `return !!document.querySelector('input[name=email]')`);
    await until(session, 'the filled sign-in form', `return __fill('input[name=email]', args[0]) && __fill('input[name=password]', args[1])`, email, password);
    await session.execute(`document.querySelector('form button[type=submit]').click();`);
    await until(session, 'the signed-in application', `return location.pathname === '/dashboard'`);

    // A deposit of 1,000 PLN.
    await go(session, `/transactions/new?type=DEPOSIT&accountId=${broker.id}`);
    await until(session, 'the deposit form', `return document.querySelector('select[name=cashCurrency]')?.value === 'PLN' && __fill('input[name=amount]', '1000')`);
    await until(session, 'the deposit saved', `return __press('Save deposit')`);
    await until(session, 'the list after the deposit', `return location.pathname === '/transactions/transactions'`);

    // A purchase of 4 shares at 150 PLN with 5 PLN commission.
    await go(session, `/transactions/new?type=BUY&accountId=${broker.id}`);
    await until(session, 'the exchange', `return __fill('select[name=exchange]', 'WSE')`);
    await until(
      session,
      'the purchase details',
      `return __fill('input[name=ticker]', 'CDR') && __fill('input[name=instrumentName]', 'CD PROJEKT') && __fill('select[name=paperCurrency]', 'PLN')
         && __fill('input[name=quantity]', '4') && __fill('input[name=unitPrice]', '150') && __fill('input[name=commission]', '5')`,
    );
    await until(session, 'the purchase saved', `return __press('Save buy')`);
    await until(session, 'the list after the purchase', `return location.pathname === '/transactions/transactions'`);

    // The device's vault holds both, and the list shows both with the total of the shown rows.
    const stored = await vaultCall(session, vaultCode, workspace.id, 'GET', '/transactions');
    // Both are dated today at noon, so their order in the answer is not fixed.
    expect(stored.map((t: any) => [t.type, t.cashAmount, t.ticker]).sort()).toEqual([
      ['BUY', '-605', 'CDR'],
      ['DEPOSIT', '1000', null],
    ]);
    const listed = await until(
      session,
      'both groups and the totals',
      `const groups = document.querySelectorAll('[data-testid=activity-group]');
       const totals = document.querySelector('[data-testid=activity-totals]')?.textContent ?? '';
       return groups.length === 2 && totals.includes('+395.00 PLN') ? { groups: [...groups].map((g) => g.textContent), totals } : false;`,
    );
    expect((listed as { groups: string[] }).groups.join(' | ')).toMatch(/CDR.*\| .*Deposit|Deposit.*\| .*CDR/s);
  });
});
