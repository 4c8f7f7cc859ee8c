// The history pages of a PRIVATE workspace in the desktop program: the
// diagnostics panel saves its archive through the program's command into the
// Downloads folder, and the history analysis runs in its worker loaded from
// the application's own scheme.
import { execFileSync } from 'node:child_process';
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

const daysAgo = (days: number) => new Date(Date.now() - days * 86_400_000).toISOString().slice(0, 10);

describe('history pages in the desktop program', () => {
  test('the diagnostics archive is saved through the command and the analysis worker runs from the app scheme', async () => {
    standIn = await startStandIn();
    const email = `history-${Date.now()}@example.test`;
    const password = 'correct horse battery staple';
    const account = await api('POST', '/auth/register', {
      displayName: 'Desktop History', email, password, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB',
    });
    const workspace = await api('POST', '/workspaces', { name: 'Desktop vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' }, account.accessToken);
    const vaultCode = await moduleText(new URL('../../../../web/e2e/support/vaultPage.ts', import.meta.url));

    home = freshHome();
    app = await startDriven(undefined, home);
    const { session } = app;
    await waitForApp(session);
    // A vault with one deposit and its history calculated, made through the page's local service.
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
       const account = await window.__call('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' });
       await window.__call('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: args[3] + 'T09:00:00.000Z', currency: 'PLN', amount: '1000' });
       await window.__call('POST', '/account-history/recalculate', {});
       return true;`,
      vaultCode,
      workspace,
      account.user.id,
      daysAgo(20),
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

    await go(session, '/history/table');
    await until(session, 'the diagnostics panel', `const panel = document.querySelector('[data-testid=history-diagnostics]'); if (!panel) return false; if (!panel.open) panel.querySelector('summary').click(); return true;`);
    await until(
      session,
      'the enabled download button',
      `return [...document.querySelectorAll('[data-testid=history-diagnostics] button')].some((b) => b.textContent.trim() === 'Download diagnostic log (ZIP)' && !b.disabled);`,
    );
    await session.execute(`[...document.querySelectorAll('[data-testid=history-diagnostics] button')].find((b) => b.textContent.trim() === 'Download diagnostic log (ZIP)').click();`);
    const status = await until<string>(session, 'the saved status', `const s = document.querySelector('[data-testid=history-diagnostics-status]')?.textContent ?? ''; return s.startsWith('Report saved:') ? s : false;`);
    const path = status.slice('Report saved:'.length).trim();
    expect(path.endsWith('.zip')).toBe(true);
    // The archive's entry names as an independent zip reader lists them.
    const entries = execFileSync('/usr/bin/python3', ['-c', 'import sys, zipfile; print("\\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))', path], { encoding: 'utf8' }).trim().split('\n');
    expect(entries).toContain('summary.json');
    expect(entries).toContain('README.txt');

    await go(session, '/benchmarks/analysis');
    await until(session, 'the analysis result', `return (document.querySelector('[data-testid=closing-value]')?.textContent ?? '').includes('1,000.00')`);
    const run = await session.execute<{ protocol: string; entries: Array<{ kind: string; status: string }> }>(
      `return { protocol: location.protocol, entries: JSON.parse(localStorage.getItem('tallowmere.private-vault-worker-log.' + arguments[0]) || '[]').map((e) => ({ kind: e.kind, status: e.status })) };`,
      workspace.id,
    );
    expect(run.protocol).toBe('tallowmere-app:');
    expect(run.entries).toContainEqual({ kind: 'PORTFOLIO_ANALYSIS', status: 'COMPLETE' });
  });
});
