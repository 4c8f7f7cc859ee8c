// A statement import into a PRIVATE workspace in the desktop program: an XTB workbook is read
// on the device, previewed with its day-before rates and accepted on the import page, and the
// transactions are still in the device's vault after a restart.
import { readFileSync, rmSync } from 'node:fs';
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
    // The program may have ended already; its home is removed below either way.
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

const PRESS = `
  window.__press = (text) => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled);
    if (!button) return false;
    button.click();
    return true;
  };`;

async function until(session: Session, what: string, script: string, ...args: unknown[]) {
  return waitFor(what, async () => ((await session.execute<unknown>(`${PRESS} ${script}`, ...args)) || undefined), 60_000);
}

async function go(session: Session, path: string) {
  await session.execute(`window.history.pushState(null, '', arguments[0]); window.dispatchEvent(new PopStateEvent('popstate'));`, path);
}

async function signIn(session: Session, email: string, password: string) {
  await session.navigate('tallowmere-app://localhost/login');
  await until(session, 'the sign-in form', `return !!document.querySelector('input[name=email]')`);
  await session.execute(
    `for (const [name, value] of [['email', arguments[0]], ['password', arguments[1]]]) {
       const field = document.querySelector('input[name=' + name + ']');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, value);
       field.dispatchEvent(new Event('input', { bubbles: true }));
     }
     document.querySelector('form button[type=submit]').click();`,
    email,
    password,
  );
  await until(session, 'the signed-in application', `return location.pathname === '/dashboard'`);
}

/** The transactions the workspace's vault holds, read through the page's local service. */
async function transactions(session: Session, vaultCode: string, workspaceId: string): Promise<string[]> {
  const result = await session.page<string[]>(
    `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
     const vault = await import(url);
     URL.revokeObjectURL(url);
     const list = await vault.local.handlePrivateVaultApi(args[1], '/transactions', { method: 'GET' });
     return list.map((t) => [t.occurredAt.slice(0, 10), t.type, t.ticker ?? 'cash', t.currency].join(' ')).sort();`,
    vaultCode,
    workspaceId,
  );
  if (!('ok' in result)) throw new Error(`cannot read the vault: ${String(result.error)}`);
  return result.ok;
}

describe('statement import in the desktop program', () => {
  test('an XTB workbook imported into a PRIVATE vault survives a restart', async () => {
    standIn = await startStandIn();
    const email = `imports-${Date.now()}@example.test`;
    const password = 'correct horse battery staple';
    const account = await api('POST', '/auth/register', {
      displayName: 'Desktop Imports', email, password, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB',
    });
    const workspace = await api('POST', '/workspaces', { name: 'Desktop vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' }, account.accessToken);
    const vaultCode = await moduleText(new URL('../../../../web/e2e/support/vaultPage.ts', import.meta.url));
    const workbook = readFileSync(new URL('../../../../web/e2e/fixtures/xtb-usd.xlsx', import.meta.url)).toString('base64');

    home = freshHome();
    app = await startDriven(undefined, home);
    let { session } = app;
    await waitForApp(session);
    const accountId = await session.page<string>(
      `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
       const vault = await import(url);
       URL.revokeObjectURL(url);
       await vault.nativeVault.unlockNativeVault(args[2], '');
       await vault.store.createPrivateVault({ ...args[1], role: 'OWNER' });
       const post = (path, body) => vault.local.handlePrivateVaultApi(args[1].id, path, { method: 'POST', body: JSON.stringify(body) });
       const portfolio = await post('/portfolios', { name: 'Main' });
       const created = await post('/accounts', { portfolioId: portfolio.id, name: 'XTB', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['USD'] });
       localStorage.setItem('tallowmere:last-selected-workspace', args[1].id);
       localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'PRIVATE');
       return created.id;`,
      vaultCode,
      workspace,
      account.user.id,
    );
    if (!('ok' in accountId)) throw new Error(`cannot prepare the vault: ${String(accountId.error)}`);
    await signIn(session, email, password);

    await go(session, '/transactions/import');
    await until(session, 'the XTB source', `const card = document.querySelector('button.import-card[data-source="xtbXlsx"]'); card?.click(); return !!card`);
    await until(
      session,
      'the destination account',
      `const select = document.querySelector('select[name=importAccount]');
       if (!select || ![...select.options].some((o) => o.value === arguments[0])) return false;
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[0]);
       select.dispatchEvent(new Event('change', { bubbles: true }));
       return true;`,
      accountId.ok,
    );
    // One supported currency is chosen with the account, so the file can be given at once.
    await until(
      session,
      'the open drop zone',
      `const input = document.querySelector('input[name=importFile]');
       if (!input || input.disabled) return false;
       const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const files = new DataTransfer();
       files.items.add(new File([bytes], 'xtb-usd.xlsx', { type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' }));
       input.files = files.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));
       return true;`,
      workbook,
    );
    // The status line is thrown while it says something else, so that a failure shows it.
    await until(
      session,
      'the preview',
      `const text = document.querySelector('[data-testid=import-status]')?.textContent ?? '';
       if (text === '4 XTB transactions are ready to import into XTB.') return true;
       throw new Error(text + ' | ' + [...document.querySelectorAll('[data-testid=row-status]')].map((cell) => cell.textContent).join(' | '));`,
    );
    await until(session, 'the accepted import', `return __press('Accept import')`);
    await until(session, 'the transaction list', `return location.pathname === '/transactions/transactions'`);
    const expected = ['2025-03-04 DEPOSIT cash USD', '2025-03-05 BUY AAPL USD', '2025-03-12 COST cash USD', '2025-03-12 DIVIDEND cash USD'];
    expect(await transactions(session, vaultCode, workspace.id)).toEqual(expected);

    // The same home again: the device's vault still holds the imported rows.
    await app.close({ keepHome: true });
    app = await startDriven(undefined, home);
    session = app.session;
    await waitForApp(session);
    await signIn(session, email, password);
    expect(await transactions(session, vaultCode, workspace.id)).toEqual(expected);
  });
});
