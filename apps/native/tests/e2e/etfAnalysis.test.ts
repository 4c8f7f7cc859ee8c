// The ETF look-through of a PRIVATE workspace in the desktop program: the
// held fund's exposures appear on "/etf-analysis/structure", and "Fetch and
// recalculate" runs to its end.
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

async function until<T>(session: Session, what: string, script: string, ...args: unknown[]): Promise<T> {
  return waitFor(what, async () => ((await session.execute<T>(script, ...args)) || undefined), 90_000) as Promise<T>;
}

async function go(session: Session, path: string) {
  await session.execute(`window.history.pushState(null, '', arguments[0]); window.dispatchEvent(new PopStateEvent('popstate'));`, path);
}


describe('ETF analysis in the desktop program', () => {
  test('the look-through shows the held fund, and "Fetch and recalculate" finishes', async () => {
    standIn = await startStandIn();
    const email = `etf-${Date.now()}@example.test`;
    const password = 'correct horse battery staple';
    const account = await api('POST', '/auth/register', {
      displayName: 'Desktop ETF', email, password, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB',
    });
    const workspace = await api('POST', '/workspaces', { name: 'Desktop vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' }, account.accessToken);
    const vaultCode = await moduleText(new URL('../../../../web/e2e/support/vaultPage.ts', import.meta.url));

    home = freshHome();
    app = await startDriven(undefined, home);
    const { session } = app;
    await waitForApp(session);
    // A vault holding one catalogue ETF, its history calculated, made through the page's local service.
    const created = await session.page<boolean>(
      `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
       const vault = await import(url);
       URL.revokeObjectURL(url);
       await vault.nativeVault.unlockNativeVault(args[2], '');
       await vault.store.createPrivateVault({ ...args[1], role: 'OWNER' });
       localStorage.setItem('tallowmere:last-selected-workspace', args[1].id);
       localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'PRIVATE');
       window.__call = (method, path, body) => vault.local.handlePrivateVaultApi(args[1].id, path, { method, body: body === undefined ? undefined : JSON.stringify(body) });
       const portfolio = await window.__call('POST', '/portfolios', { name: 'Main' });
       const account = await window.__call('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN', 'USD'], liquidity: 'HIGH' });
       await window.__call('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-01-02T09:00:00.000Z', currency: 'USD', amount: '5000' });
       await window.__call('POST', '/transactions', { accountId: account.id, type: 'BUY', occurredAt: '2026-01-05T10:00:00.000Z', currency: 'USD', ticker: 'CSPX', exchangeCode: 'LON', instrumentCurrency: 'USD', instrumentName: 'iShares Core S&P 500 UCITS ETF USD (Acc)', quantity: '2', unitPrice: '500', commission: '0' });
       await window.__call('POST', '/account-history/recalculate', {});
       return true;`,
      vaultCode,
      workspace,
      account.user.id,
    );
    expect(created).toEqual({ ok: true });
    await waitFor('the calculated history', async () => {
      const answer = await session.page<{ state?: string; rows: number }>(
        `const answer = await window.__call('GET', '/account-history'); return { state: answer.recalculation?.state, rows: answer.rows.length };`,
      );
      return 'ok' in answer && answer.ok.state === 'READY' && answer.ok.rows > 0 ? true : undefined;
    }, 90_000, 250);

    await session.navigate('tallowmere-app://localhost/login');
    await until(session, 'the sign-in form', `return !!document.querySelector('input[name=email]')`);
    await session.execute(
      `const set = (selector, value) => {
         const field = document.querySelector(selector);
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, value);
         field.dispatchEvent(new Event('input', { bubbles: true }));
       };
       set('input[name=email]', arguments[0]);
       set('input[name=password]', arguments[1]);
       document.querySelector('form button[type=submit]').click();`,
      email,
      password,
    );
    await until(session, 'the signed-in application', `return location.pathname === '/dashboard'`);

    await go(session, '/etf-analysis/structure');
    // The fresh vault has the fund but not its composition: the page offers to fetch it.
    await until(session, 'the offer to fetch the composition', `return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Fetch and recalculate' && !b.disabled)`);
    await session.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Fetch and recalculate').click();`);
    try {
      await until(session, 'the look-through of the held fund', `return document.querySelectorAll('[data-card=countries] li').length > 0 && !!document.querySelector('[data-testid=etf-funds] tr[data-ticker=CSPX]') && !document.body.textContent.includes('Fetching and recalculating…')`);
    } catch (error) {
      const shown = await session.execute<string>(`return (document.querySelector('.etf-page')?.innerText ?? document.body.innerText).slice(0, 1500)`);
      throw new Error(`${String(error)}\n${shown}`);
    }
    expect(await session.execute<boolean>(`return !!document.querySelector('.etf-error')`)).toBe(false);
  });
});
