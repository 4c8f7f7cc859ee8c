// A Private Vault's report in the desktop program: written by the page, saved
// by the host into the Downloads folder, and a second one under a free name
// instead of over the first.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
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

const HELPERS = `
  window.__fill = (selector, value) => {
    const field = document.querySelector(selector);
    if (!field) return false;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, value);
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  };
  window.__press = (text) => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled);
    if (!button) return false;
    button.click();
    return true;
  };
  window.__uncheck = (text) => {
    const label = [...document.querySelectorAll('.reports-contents label')].find((l) => l.textContent.trim() === text);
    const box = label && label.querySelector('input[type=checkbox]');
    if (!box) return false;
    if (box.checked) box.click();
    return !box.checked;
  };`;

async function until(session: Session, what: string, script: string, ...args: unknown[]) {
  return waitFor(what, async () => ((await session.execute<unknown>(`${HELPERS} ${script}`, ...args)) || undefined), 60_000);
}

const previousMonth = () => {
  const now = new Date();
  return new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() - 1, 1)).toISOString().slice(0, 7);
};

describe('reports in the desktop program', () => {
  test('a Private Vault report lands in Downloads and a second one beside it', async () => {
    const email = `reports-${Date.now()}@example.test`;
    standIn = await startStandIn(['--admin-email', email]);
    const password = 'correct horse battery staple';
    const account = await api('POST', '/auth/register', {
      displayName: 'Desktop Reports', email, password, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB',
    });
    // A configured administrator address holds the role once confirmed.
    await standIn.confirmAddress(email);
    const workspace = await api('POST', '/workspaces', { name: 'Desktop vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' }, account.accessToken);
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

    await session.navigate('tallowmere-app://localhost/login');
    await until(session, 'the sign-in form', `return __fill('input[name=email]', args[0]) && __fill('input[name=password]', args[1])`, email, password);
    await session.execute(`document.querySelector('form button[type=submit]').click();`);
    await until(session, 'the signed-in application', `return location.pathname === '/dashboard'`);
    await session.execute(`window.history.pushState(null, '', '/reports'); window.dispatchEvent(new PopStateEvent('popstate'));`);
    await until(session, 'the local report card', `return document.body.innerText.includes('Manual reports only') && __uncheck('Investment portfolio') && __uncheck('Net worth')`);

    const downloads = join(home.dir, 'Downloads');
    const first = join(downloads, `Brannoway-${previousMonth()}.pdf`);
    const second = join(downloads, `Brannoway-${previousMonth()} (1).pdf`);
    const complete = (file: string) => (existsSync(file) && readFileSync(file).toString('latin1').endsWith('%%EOF') ? true : undefined);
    await until(session, 'the generate button', `return __press('Generate PDF')`);
    await waitFor('the first report in Downloads', () => complete(first), 60_000, 200);
    const info = execFileSync('pdfinfo', [first], { encoding: 'utf8' });
    expect(info).toMatch(/Pages:\s+1\n/);
    expect(info).toMatch(/Page size:\s+595\.28 x 841\.89 pts \(A4\)/);
    const firstBytes = readFileSync(first);

    await until(session, 'the generate button again', `return __press('Generate PDF')`);
    await waitFor('the second report beside the first', () => complete(second), 60_000, 200);
    expect(execFileSync('pdfinfo', [second], { encoding: 'utf8' })).toMatch(/Pages:\s+1\n/);
    expect(readFileSync(first).equals(firstBytes)).toBe(true);
  });
});
