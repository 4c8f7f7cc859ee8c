import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearApiReadCache } from '../../api/cacheCore';
import { StaticEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { selectWorkspace } from '../../platform/selectedWorkspace';
import { PublicViewContext, type PublicViewValue } from '../../workspaces/publicView';
import { decideConsent, readPreference } from '../../platform/storage/consent';
import { resetBrowserState } from '../../platform/storage/testSupport';
import { I18nProvider } from '../../i18n/I18nProvider';

const calls: { method: string; path: string; body: unknown }[] = [];
let answers: Record<string, unknown | ((body: unknown) => unknown)> = {};

vi.mock('../../api/client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../api/client')>()),
  api: vi.fn(async (path: string, init: RequestInit = {}) => {
    const method = (init.method ?? 'GET').toUpperCase();
    const body = init.body ? JSON.parse(String(init.body)) : undefined;
    calls.push({ method, path, body });
    let answer = answers[`${method} ${path}`];
    if (typeof answer === 'function') answer = (answer as (b: unknown) => unknown)(body);
    if (answer === undefined) throw new Error(`unexpected ${method} ${path}`);
    if (answer instanceof Error) throw answer;
    return await answer;
  }),
}));
vi.mock('../../auth/AuthProvider', () => ({ useAuth: () => ({ session: { accessToken: 'token', user: { id: 'u1' } } }) }));

const { useDashboardSummary } = await import('../../dashboard/summaryLoader');
const { DashboardAi } = await import('./DashboardAi');
const { DashboardPage } = await import('./DashboardPage');
const { useDashboardLayout } = await import('./useDashboardLayout');
const { templateLayout } = await import('../../dashboard/layout');

beforeEach(() => {
  resetBrowserState();
  clearApiReadCache();
  calls.length = 0;
  answers = {};
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const wrap = (node: React.ReactNode, features: readonly string[] = ['AI_PORTFOLIO_INSIGHTS']) => (
  <I18nProvider initialLanguage="en">
    <StaticEnvironmentFeatures enabled={features}>
      <MemoryRouter>{node}</MemoryRouter>
    </StaticEnvironmentFeatures>
  </I18nProvider>
);
/** Moves the fake clock with React's updates flushed. */
const advance = (ms: number) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});
const summaryCalls = () => calls.filter((c) => c.path === '/dashboard/summary').length;

function setVisibility(state: 'hidden' | 'visible') {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
  document.dispatchEvent(new Event('visibilitychange'));
}

describe('summary refresh schedule (fake clock)', () => {
  afterEach(() => setVisibility('visible'));

  it('retries a failed first load after 1, 2 and 4 s, then waits for "Try again"', async () => {
    vi.useFakeTimers();
    // Each failed answer arrives 50 ms after its request, as over a network.
    answers['GET /dashboard/summary'] = () => new Promise((_, reject) => setTimeout(() => reject(new Error('offline')), 50));
    const { result } = renderHook(() => useDashboardSummary({ workspaceId: 'w1', token: 'token', privateWorkspace: false }));
    await advance(50);
    expect(summaryCalls()).toBe(1);
    // Retries 1, 2 and 4 s after each failure (t = 1050, 3100, 7150), then nothing.
    const steps = [[999, 1], [1, 2], [50, 2], [1_999, 2], [1, 3], [50, 3], [3_999, 3], [1, 4], [50, 4], [120_000, 4]] as const;
    for (const [wait, expected] of steps) {
      await advance(wait);
      expect(summaryCalls()).toBe(expected);
    }
    expect(result.current.error).toBeTruthy();
    act(() => result.current.retry());
    await advance(50);
    expect(summaryCalls()).toBe(5);
    // The count starts again after "Try again".
    await advance(1_000);
    expect(summaryCalls()).toBe(6);
  });

  it('keeps its schedule when an answer arrives in the same update as its request', async () => {
    vi.useFakeTimers();
    // Answers settle at once, so the request's start and its answer reach React together.
    answers['GET /dashboard/summary'] = new Error('offline');
    const { result } = renderHook(() => useDashboardSummary({ workspaceId: 'w1', token: 'token', privateWorkspace: false }));
    await advance(0);
    expect(summaryCalls()).toBe(1);
    for (const [wait, expected] of [[1_000, 2], [2_000, 3], [4_000, 4], [120_000, 4]] as const) {
      await advance(wait);
      expect(summaryCalls()).toBe(expected);
    }
    act(() => result.current.retry());
    await advance(0);
    expect(summaryCalls()).toBe(5);
    await advance(1_000);
    expect(summaryCalls()).toBe(6);
    // Once answered, the same summary every time still reloads every 60 s.
    answers['GET /dashboard/summary'] = { baseCurrency: 'PLN', chart: [], recalculation: { state: 'READY' } };
    await advance(2_000);
    expect(summaryCalls()).toBe(7);
    expect(result.current.data).not.toBeNull();
    for (const expected of [8, 9, 10]) {
      await advance(60_000);
      expect(summaryCalls()).toBe(expected);
    }
  });

  it('reloads every 15 s while recalculating, every 60 s otherwise, and pauses while hidden', async () => {
    vi.useFakeTimers();
    let state = 'RUNNING';
    answers['GET /dashboard/summary'] = () => ({ baseCurrency: 'PLN', chart: [], recalculation: { state } });
    renderHook(() => useDashboardSummary({ workspaceId: 'w1', token: 'token', privateWorkspace: false }));
    await advance(0);
    await advance(14_999);
    expect(summaryCalls()).toBe(1);
    state = 'READY';
    await advance(1);
    expect(summaryCalls()).toBe(2);
    await advance(59_999);
    expect(summaryCalls()).toBe(2);
    setVisibility('hidden');
    await advance(600_000);
    expect(summaryCalls()).toBe(2);
    setVisibility('visible');
    await advance(60_000);
    expect(summaryCalls()).toBe(3);
  });

  it('a PRIVATE workspace reloads every 5 minutes, also while hidden', async () => {
    vi.useFakeTimers();
    answers['GET /dashboard/summary'] = { baseCurrency: 'PLN', chart: [], recalculation: { state: 'RUNNING' } };
    renderHook(() => useDashboardSummary({ workspaceId: 'w1', token: 'token', privateWorkspace: true }));
    await advance(0);
    setVisibility('hidden');
    await advance(299_999);
    expect(summaryCalls()).toBe(1);
    await advance(1);
    expect(summaryCalls()).toBe(2);
  });
});

const REPORTS = [
  { id: 'r2', weekStart: '2026-12-07', periodStart: '2026-12-07', periodEnd: '2026-12-13', insights: [{ tone: 'POSITIVE', headline: 'Up', text: 'The portfolio rose 2%.' }] },
  { id: 'r1', weekStart: '2026-11-30', periodStart: '2026-11-30', periodEnd: '2026-12-06', insights: [{ tone: 'NEUTRAL', text: 'A quiet week.' }] },
];
const workspaceList = (flags: Record<string, boolean>) => [{ id: 'w1', name: 'Home', storageMode: 'CLOUD', role: 'OWNER', ...flags }];
const aiBox = (privateWorkspace = false) => wrap(<DashboardAi workspaceId="w1" token="token" privateWorkspace={privateWorkspace} shared={false} hasData featureEnabled />);

describe('AI box on supplied answers', () => {
  it('a PRIVATE workspace sends nothing and shows no invitation', async () => {
    render(aiBox(true));
    await act(async () => {});
    expect(calls).toEqual([]);
    expect(screen.queryByText('Hide AI box')).toBeNull();
    expect(screen.queryByText('Weekly Portfolio Insights')).toBeNull();
  });

  it('"Close" stores the newest week while an older report is shown; a new week opens the section again', async () => {
    decideConsent(true);
    answers['GET /workspaces'] = workspaceList({ aiInsightsEnabled: true });
    answers['POST /portfolio-insights/weekly'] = { reports: REPORTS };
    const first = render(aiBox());
    await screen.findByText('The portfolio rose 2%.');
    expect(calls.find((c) => c.method === 'POST')?.body).toEqual({ language: 'en' });
    expect(screen.getByRole('button', { name: 'Show the newer analysis' }).hasAttribute('disabled')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Show the previous analysis' }));
    expect(screen.getByText('A quiet week.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Show the previous analysis' }).hasAttribute('disabled')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(readPreference('tallowmere.dashboard.ai-insights.dismissed-week:w1')).toBe('2026-12-07');
    expect(screen.getByRole('button', { name: 'Open' })).toBeTruthy();
    expect(screen.queryByText('A quiet week.')).toBeNull();
    first.unmount();

    // The same week stays folded on the next visit; the next week's report opens it.
    render(aiBox());
    await screen.findByRole('button', { name: 'Open' });
    cleanup();
    answers['POST /portfolio-insights/weekly'] = { reports: [{ ...REPORTS[0], id: 'r3', weekStart: '2026-12-14', periodStart: '2026-12-14', periodEnd: '2026-12-20' }, ...REPORTS] };
    render(aiBox());
    await screen.findByText('A concise, data-based view of the last completed week and your wider portfolio.');
    expect(screen.queryByRole('button', { name: 'Open' })).toBeNull();
  });

  it('the invitation box: "Hide AI box" sends the PATCH and the box goes', async () => {
    answers['GET /workspaces'] = workspaceList({ aiInsightsEnabled: false, hideAiInsightsInvitation: false });
    answers['PATCH /workspaces/w1/ai-invitation-preferences'] = (body: unknown) => body;
    render(aiBox());
    fireEvent.click(await screen.findByRole('button', { name: 'Hide AI box' }));
    await waitFor(() => expect(screen.queryByText('See what mattered in your portfolio this week')).toBeNull());
    expect(calls.filter((c) => c.method === 'PATCH')).toEqual([
      { method: 'PATCH', path: '/workspaces/w1/ai-invitation-preferences', body: { hideAiInsightsInvitation: true } },
    ]);
    expect(calls.some((c) => c.path === '/portfolio-insights/weekly')).toBe(false);
  });

  it('a failing insights load shows its error with "Try again"', async () => {
    answers['GET /workspaces'] = workspaceList({ aiInsightsEnabled: true });
    answers['POST /portfolio-insights/weekly'] = new TypeError('network');
    render(aiBox());
    await screen.findByText('Unable to load Portfolio Insights.');
    answers['POST /portfolio-insights/weekly'] = { reports: REPORTS };
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByText('The portfolio rose 2%.');
  });
});

describe('dashboard in a shared view', () => {
  const view: PublicViewValue = {
    workspace: { id: 'w9', name: 'Shared' }, accessToken: 'public-token', basePath: '/public/abc', firstPath: '/public/abc/dashboard',
    permissions: { accounts: true, history: true, transactions: false, fire: false },
  };

  it('uses the default layout, fetches no layout, flags or wealth, and lists allocation against target', async () => {
    answers['GET /dashboard/summary'] = {
      baseCurrency: 'PLN', asOfDate: '2026-12-01', total: { accountValueBase: '1000', netDepositsBase: '900' }, accounts: [], chart: [],
      assetAllocation: [
        { assetClass: 'Stocks', valueBase: '700', portfolioPercent: '70', targetPercent: '60' },
        { assetClass: 'Bonds', valueBase: '300', portfolioPercent: '30', targetPercent: '40' },
        { assetClass: 'Gold', valueBase: '0', portfolioPercent: '0', targetPercent: '0' },
      ],
    };
    answers['GET /accounts'] = [];
    answers['GET /properties'] = [];
    render(wrap(<PublicViewContext.Provider value={view}><DashboardPage /></PublicViewContext.Provider>));
    await screen.findByText('Bar: current share · marker: target');
    const tiles = [...document.querySelectorAll('.tm-dash-slot[data-tile]')].map((slot) => (slot as HTMLElement).dataset.tile);
    expect(tiles).toEqual(['accountValue', 'periodResults', 'netWorth', 'performanceChart', 'structure', 'allocation', 'portfolios']);
    expect(screen.getByText(/^Overweight · target 60.0%$/)).toBeTruthy();
    expect(screen.getByText(/^Underweight · target 40.0%$/)).toBeTruthy();
    expect(screen.queryByText('Gold')).toBeNull();
    expect(screen.queryByText('Customize dashboard')).toBeNull();
    expect(screen.queryByText('Balance sheet →')).toBeNull();
    const paths = calls.map((c) => c.path);
    for (const absent of ['/auth/me/dashboard-layouts/w9', '/workspaces', '/wealth-assets', '/fire-plan?eod=true', '/papers']) expect(paths).not.toContain(absent);
  });
});

describe('a Private Vault dashboard', () => {
  it('keeps a saved layout only with preference consent: without it the editor stays open with the notice and nothing is stored', async () => {
    selectWorkspace('v1', 'Vault', 'PRIVATE', 'OWNER', false);
    answers['GET /dashboard/summary'] = { baseCurrency: 'PLN', asOfDate: '2026-12-01', total: { accountValueBase: '1000', netDepositsBase: '900' }, accounts: [], chart: [] };
    answers['GET /accounts'] = [];
    answers['GET /properties'] = [];
    answers['GET /wealth-assets'] = { totalValueBase: '0' };
    const key = 'tallowmere.dashboard.layout:v1';
    const shownTiles = () => [...document.querySelectorAll('.tm-dash-slot[data-tile]')].map((slot) => (slot as HTMLElement).dataset.tile);
    const saveMinimal = async () => {
      fireEvent.click(await screen.findByRole('button', { name: 'Customize dashboard' }));
      fireEvent.change(screen.getByRole('combobox', { name: 'Templates' }), { target: { value: 'minimal' } });
      fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    };
    const first = render(wrap(<DashboardPage />));
    await saveMinimal();
    await screen.findByTestId('layout-consent-needed');
    expect(screen.getByRole('region', { name: 'Customize dashboard' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Cookie settings' })).toBeTruthy();
    expect(localStorage.getItem(key)).toBeNull();
    first.unmount();

    decideConsent(true);
    const second = render(wrap(<DashboardPage />));
    await saveMinimal();
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Customize dashboard' })).toBeNull());
    const saved = shownTiles();
    expect(saved).toEqual(['accountValue', 'allocation']);
    expect(JSON.parse(localStorage.getItem(key)!).rows.map((row: { id: string }) => row.id)).toEqual(['minimal-1', 'minimal-2']);
    second.unmount();
    render(wrap(<DashboardPage />));
    await screen.findByTestId('dashboard-account-value');
    expect(shownTiles()).toEqual(saved);
    expect(calls.some((c) => c.path.includes('/dashboard-layouts/'))).toBe(false);
  });

  it('names listings that need attention with a link to the assets page, and only those', async () => {
    selectWorkspace('v1', 'Vault', 'PRIVATE', 'OWNER', false);
    const status = (key: string, state: string) => ({ publicKey: key, state });
    answers['GET /market-reference/instrument-status?exchangeCode=WSE&ticker=CDR&currency=PLN'] = status('WSE:CDR:PLN', 'ACTIVE');
    answers['GET /market-reference/instrument-status?exchangeCode=XETRA&ticker=SXR8&currency=EUR'] = status('XETRA:SXR8:EUR', 'REVIEW_REQUIRED');
    const summary = (identities: unknown[]) => ({
      baseCurrency: 'PLN', asOfDate: '2026-12-01', total: { accountValueBase: '1000', netDepositsBase: '900' }, accounts: [], chart: [],
      marketInstrumentIdentities: identities,
    });
    const cdr = { kind: 'PAPER', exchangeCode: 'WSE', ticker: 'CDR', currency: 'PLN' };
    const own = { kind: 'PAPER', exchangeCode: 'CUSTOM', ticker: 'FLAT', currency: 'PLN' };
    answers['GET /dashboard/summary'] = summary([cdr, own]);
    answers['GET /accounts'] = [];
    answers['GET /properties'] = [];
    answers['GET /wealth-assets'] = { totalValueBase: '0' };
    const first = render(wrap(<DashboardPage />));
    await screen.findByTestId('dashboard-account-value');
    await waitFor(() => expect(calls.some((c) => c.path.includes('ticker=CDR'))).toBe(true));
    expect(calls.some((c) => c.path.includes('CUSTOM'))).toBe(false);
    expect(screen.queryByText('Check your instrument settings')).toBeNull();
    first.unmount();

    clearApiReadCache();
    answers['GET /dashboard/summary'] = summary([cdr, { kind: 'PAPER', exchangeCode: 'XETRA', ticker: 'SXR8', currency: 'EUR' }]);
    render(wrap(<DashboardPage />));
    await screen.findByText('Check your instrument settings');
    expect(screen.getByText('Some instruments need your attention. Open “Assets” to see the issues and how to correct them.')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Open Assets' }).getAttribute('href')).toBe('/papers/papers');
    expect(calls.some((c) => c.path.includes('/dashboard-layouts/'))).toBe(false);
  });
});

describe('layout source', () => {
  it('a saved layout is not replaced by the answer of a read sent before the save', async () => {
    let answerRead: (value: unknown) => void = () => {};
    answers['GET /auth/me/dashboard-layouts/w1'] = new Promise((resolve) => (answerRead = resolve));
    answers['PUT /auth/me/dashboard-layouts/w1'] = (body: unknown) => body;
    const { result } = renderHook(() => useDashboardLayout({ workspaceId: 'w1', token: 'token', privateWorkspace: false }));
    const minimal = templateLayout('minimal');
    await act(async () => {
      expect(await result.current.save(minimal)).toBe(true);
    });
    await act(async () => answerRead({ layout: templateLayout('investor') }));
    expect(result.current.layout.rows.map((row) => row.id)).toEqual(['minimal-1', 'minimal-2']);
    expect(calls.find((c) => c.method === 'PUT')?.body).toEqual({ layout: minimal });
  });
});
