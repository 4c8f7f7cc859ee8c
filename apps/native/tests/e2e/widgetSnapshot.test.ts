// The web interface's side of the desktop widgets: the snapshot file the page
// writes for a CLOUD and a PRIVATE workspace, its removal when the workspace
// changes or the user signs out, and the widgets' links leading to pages.
import { existsSync, readFileSync, rmSync, watch, type FSWatcher } from 'node:fs';
import { join } from 'node:path';
import { moduleText } from '../../../../web/e2e/support/moduleBundle';
import { DESKTOP_PASSWORD } from './support/desktopUser';
import { pageState } from './support/pageScripts';
import { programPath, waitFor } from './support/env';
import { startStandIn, standInOrigin, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven, type Session } from './support/webdriver';

let standIn: StandIn | undefined;
let app: Driven | undefined;
let watcher: FSWatcher | undefined;

afterAll(async () => {
  watcher?.close();
  try {
    await app?.close();
  } catch {
    // The removal retries on its own while the program's files are still being let go.
    if (app) rmSync(app.home.dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
  await standIn?.stop();
});

async function api(method: string, path: string, body?: unknown, token?: string, workspaceId?: string): Promise<any> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  if (workspaceId) headers['X-Workspace-Id'] = workspaceId;
  const reply = await fetch(`${standInOrigin()}/api/v1${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await reply.text();
  if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${text}`);
  return text ? JSON.parse(text).data : null;
}

async function typeInto(session: Session, selector: string, text: string) {
  const element = await session.command<Record<string, string>>('POST', '/element', { using: 'css selector', value: selector });
  await session.command('POST', `/element/${Object.values(element)[0]}/value`, { text });
}

const path = (session: Session) => session.execute<string>('return location.pathname');

async function emitLinks(session: Session, links: string[]) {
  const sent = await session.page(`await native.invoke('test_emit', { event: 'deep-link://new-url', payload: args[0] });`, links);
  expect(sent).toEqual({ ok: null });
}

// One workspace's data, written through the store the workspace uses: FIRE is
// reached within the plan's horizon.
const FIXTURE = `
  const call = args[0];
  const workspaceId = args[1];
  const portfolio = await call('POST', '/portfolios', { name: 'Main' });
  const person = await call('POST', '/workspaces/' + workspaceId + '/people', { name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false });
  const account = await call('POST', '/accounts', { portfolioId: portfolio.id, name: 'Brokerage', ownerPersonId: person.id, liquidity: 'HIGH',
    includeInFire: true, supportedCurrencies: ['PLN'], kind: 'INVESTMENT', investmentAccountType: 'STANDARD' });
  await call('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-02-02T08:00:00.000Z', currency: 'PLN', amount: '320000' });
  await call('PUT', '/fire-plan', { expectedAnnualReturn: '6', annualInflation: '2.5', safeWithdrawalRate: '4', desiredMonthlySpending: '7000',
    desiredMonthlySpendingBaseDate: '2026-01-01', projectionEndMonth: '2085-12', householdSize: 1, householdPersonIds: [person.id],
    includePropertyIncome: true, contributionPhases: [{ fromMonth: '2026-01', toMonth: '2045-12', monthlyAmount: '5000' }] });
  await call('POST', '/account-history/recalculate', {});`;

// The same fixture for the stand-in's CLOUD store, called from here.
const seed = new Function('args', `return (async () => { ${FIXTURE} })();`) as (args: unknown[]) => Promise<void>;

const LABELS = {
  shortTitle: 'To FIRE',
  longTitle: 'FIRE progress',
  fireDate: 'FIRE date',
  capitalOf: 'Capital {capital} of {target}',
  unconfigured: 'Set a FIRE goal and we will show how far you are.',
  setUp: 'Set up',
  reached: 'FIRE number reached',
  beyondHorizon: 'Beyond the plan horizon',
  asOf: 'as of {date}',
};

/** The value with every object's keys in ascending order. */
function sortedKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortedKeys);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.keys(value).sort().map((key) => [key, sortedKeys((value as Record<string, unknown>)[key])]));
  }
  return value;
}

describe('desktop widgets from the web interface', () => {
  test('snapshots of a CLOUD and a PRIVATE workspace, their scope, and the widget links', async () => {
    standIn = await startStandIn();
    const email = `widgets-${Date.now()}@example.test`;
    const account = await api('POST', '/auth/register', {
      displayName: 'Widget User', email, password: DESKTOP_PASSWORD, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB',
    });
    const token = account.accessToken as string;
    const cloud = await api('POST', '/workspaces', { name: 'Widget home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'CLOUD' }, token);
    const vault = await api('POST', '/workspaces', { name: 'Widget vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' }, token);
    await seed([(method: string, p: string, body?: unknown) => api(method, p, body, token, cloud.id), cloud.id]);
    await waitFor('the CLOUD valuation history', async () => {
      const summary = await api('GET', '/dashboard/summary?eod=true', undefined, token, cloud.id);
      return !summary.recalculation || summary.recalculation.state === 'READY' ? true : undefined;
    }, undefined, 250);

    app = await startDriven();
    const { session } = app;
    await waitForApp(session);
    await session.loadNativeClient();
    // The PRIVATE workspace's data goes into the device's vault through the page's local service.
    const seeded = await session.page<string>(
      `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
       const vault = await import(url);
       URL.revokeObjectURL(url);
       const [ws, userId] = [args[1], args[2]];
       await vault.nativeVault.unlockNativeVault(userId, '');
       await vault.store.createPrivateVault({ ...ws, role: 'OWNER' });
       const call = (method, path, body) => vault.local.handlePrivateVaultApi(ws.id, path, { method, body: body === undefined ? undefined : JSON.stringify(body) });
       await (async (args) => { ${FIXTURE} })([call, ws.id]);
       localStorage.setItem('tallowmere:last-selected-workspace', args[3]);
       localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'CLOUD');
       return ws.id;`,
      await moduleText(new URL('../../../../web/e2e/support/vaultPage.ts', import.meta.url)),
      vault,
      account.user.id,
      cloud.id,
    );
    expect(seeded).toEqual({ ok: vault.id });

    // Every state the snapshot file passes through: the workspace it names, or null when it is gone.
    const container = join(app.home.env.XDG_DATA_HOME!, 'BRANNOWAY.com.brannoway.app');
    const file = join(container, 'widget-snapshot.json');
    const states: (string | null)[] = [];
    const note = () => {
      let name: string | null = null;
      try {
        name = existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as { workspaceName: string }).workspaceName : null;
      } catch {
        name = null;
      }
      if (states.at(-1) !== name) states.push(name);
    };
    const snapshotOf = async (name: string) => {
      let seen = 'no file';
      try {
        return await waitFor(`the snapshot of ${name}`, () => {
          if (!existsSync(file)) return undefined;
          const text = readFileSync(file, 'utf8');
          seen = text;
          const parsed = JSON.parse(text);
          return parsed.workspaceName === name && parsed.fire?.status === 'ready' && parsed.periods ? { text, parsed } : undefined;
        }, undefined, 200);
      } catch (error) {
            throw new Error(`${String(error)}; the file held: ${seen}`);
      }
    };

    await session.navigate('tallowmere-app://localhost/login');
    await waitFor('the sign-in form', async () => ((await session.execute<boolean>(`return !!document.querySelector('input[name=email]')`)) ? true : undefined));
    await typeInto(session, 'input[name=email]', email);
    await typeInto(session, 'input[name=password]', DESKTOP_PASSWORD);
    await session.execute(`document.querySelector('form button[type=submit]').click();`);
    await waitFor('the dashboard', async () => ((await path(session)) === '/dashboard' ? true : undefined));

    // CLOUD: compact JSON with sorted keys, every text ready for the widget.
    const { text, parsed } = await snapshotOf('Widget home');
    expect(text).toBe(JSON.stringify(sortedKeys(parsed)));
    expect(parsed).toMatchObject({ version: 1, locale: 'en', workspaceName: 'Widget home', labels: LABELS });
    expect(parsed.generatedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    expect(parsed.fire.dateLong).toMatch(/^[A-Z][a-z]+ \d{4}$/);
    expect(parsed.fire.percentText).toMatch(/^\d+%$/);
    expect(parsed.fire.capitalText).toEqual(expect.any(String));
    expect(parsed.fire.targetText).toEqual(expect.any(String));
    expect(parsed.periods).toMatchObject({ title: 'Results by period', currency: 'PLN' });
    expect(parsed.periods.rows.map((row: { key: string; label: string }) => [row.key, row.label])).toEqual([
      ['today', 'Today'], ['yesterday', 'Yesterday'], ['week', 'Week'], ['month', 'Month'], ['year', 'Year'],
    ]);

    // Widget links sent to the running page: "other" is ignored, the FIRE link followed each time.
    await session.loadNativeClient();
    const before = await session.execute<number>('return history.length');
    await emitLinks(session, ['tallowmere://widget/other']);
    await emitLinks(session, ['tallowmere://widget/fire']);
    await waitFor('the FIRE page', async () => ((await path(session)).startsWith('/fire') ? true : undefined));
    expect(await session.execute<number>('return history.length')).toBe(before + 1);
    await emitLinks(session, ['tallowmere://widget/fire']);
    await waitFor('the second navigation', async () => ((await session.execute<number>('return history.length')) === before + 2 ? true : undefined));
    expect(await path(session)).toMatch(/^\/fire/);

    // Switching to the PRIVATE workspace: the file goes before the new workspace's snapshot is written.
    await session.execute(`history.pushState({}, '', '/workspaces'); dispatchEvent(new PopStateEvent('popstate'));`);
    // The list unlocks the device's vault (a session reset, after which the CLOUD snapshot is written again) and finds its document.
    const selectButton = `document.querySelector('li[data-workspace-id="${vault.id}"] .workspace-card-actions button')`;
    await waitFor('the PRIVATE workspace to be selectable', async () =>
      (await session.execute<boolean>(`const b = ${selectButton}; return !!b && !b.disabled;`)) ? true : undefined, undefined, 200).catch(async (error) => {
      throw new Error(`${String(error)}; the page: ${await pageState(session)}`);
    });
    await waitFor('the CLOUD snapshot after the unlock', () => {
      note();
      return states.at(-1) === 'Widget home' ? true : undefined;
    });
    watcher = watch(container, note);
    states.splice(0, states.length - 1);
    await session.execute(`${selectButton}.click();`);
    const privateSnapshot = (await snapshotOf('Widget vault')).parsed;
    note();
    expect(states).toEqual(['Widget home', null, 'Widget vault']);
    // PRIVATE: percentages only, never an amount.
    expect(privateSnapshot.fire).toMatchObject({ capitalText: null, targetText: null });
    expect(privateSnapshot.fire.percentText).toMatch(/^\d+%$/);
    expect(privateSnapshot.periods.rows.map((row: { valueText: unknown }) => row.valueText)).toEqual([null, null, null, null, null]);

    // Signing out deletes it.
    await session.execute(`document.querySelector('.sign-out-button').click();`);
    await waitFor('the snapshot to be deleted', () => (existsSync(file) ? undefined : true));
    await waitFor('the sign-in page', async () => ((await path(session)) === '/login' ? true : undefined));
    expect(states.at(-1)).toBeNull();
    watcher.close();
    watcher = undefined;

    // The program launched with the FIRE link opens the FIRE page once signed in.
    const home = app.home;
    await app.close({ keepHome: true });
    app = await startDriven(programPath, home, ['tallowmere://widget/fire']);
    const relaunched = app.session;
    await waitForApp(relaunched);
    await waitFor('the sign-in form', async () => ((await relaunched.execute<boolean>(`return !!document.querySelector('input[name=email]')`)) ? true : undefined));
    await typeInto(relaunched, 'input[name=email]', email);
    await typeInto(relaunched, 'input[name=password]', DESKTOP_PASSWORD);
    await relaunched.execute(`document.querySelector('form button[type=submit]').click();`);
    await waitFor('the FIRE page from the launch link', async () => ((await path(relaunched)).startsWith('/fire') ? true : undefined));
    // The layout mounted again reads the launch link again, and leaves it: it was handled in this page's life.
    await relaunched.execute(`
      const fetchOriginal = window.fetch;
      window.__launchReads = 0;
      window.fetch = async (...request) => {
        const reply = await fetchOriginal(...request);
        if (String(request[0]).includes(encodeURIComponent('plugin:deep-link|get_current'))) {
          reply.clone().text().then(() => setTimeout(() => { window.__launchReads += 1; }, 0));
        }
        return reply;
      };
      history.pushState({}, '', '/forgot-password');
      dispatchEvent(new PopStateEvent('popstate'));`);
    await waitFor('the page outside the layout', async () =>
      (await relaunched.execute<boolean>(`return location.pathname === '/forgot-password' && !document.querySelector('.sign-out-button');`)) ? true : undefined);
    await relaunched.execute(`history.pushState({}, '', '/dashboard'); dispatchEvent(new PopStateEvent('popstate'));`);
    // Both deep-link listeners (help returns and widgets) read the launch links once mounted.
    await waitFor('the launch links to be read again', async () => ((await relaunched.execute<number>('return window.__launchReads')) >= 2 ? true : undefined));
    expect(await path(relaunched)).toBe('/dashboard');
  });
});
