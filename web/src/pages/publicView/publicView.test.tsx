import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { data, fakeServer, json, makeToken, resetClient, type SeenRequest } from '../../api/testing';
import { EnvironmentFeaturesProvider } from '../../app/EnvironmentFeaturesProvider';
import { AppRoutes } from '../../app/routes';
import { ThemeProvider } from '../../platform/theme/ThemeProvider';
import { AuthProvider } from '../../auth';
import { I18nProvider } from '../../i18n/I18nProvider';
import { publicFirstPath } from './publicPaths';
import type { PublicSummary } from './PublicWorkspaceSummaryPage';

let location = '';
function LocationProbe() {
  location = useLocation().pathname;
  return null;
}

const viewToken = makeToken({ sub: '', sid: '', publicWorkspaceId: 'ws-1' });
const workspace = { id: 'ws-1', name: 'Family savings', baseCurrency: 'PLN', valueFormatSettings: null };
const none = { accounts: false, fire: false, history: false, transactions: false };

function serve(permissions: typeof none | null, summary?: PublicSummary) {
  return fakeServer(({ path }: SeenRequest) => {
    if (path === '/public/workspaces/family/access') {
      return permissions ? data({ accessToken: viewToken, workspace, permissions }) : json(404, { error: { code: 'PUBLIC_WORKSPACE_NOT_FOUND' } });
    }
    if (path === '/public/workspaces/family/summary' && summary) return data(summary);
    return json(404, { error: { code: 'NOT_FOUND', message: 'Not found.' } });
  });
}

function open(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <I18nProvider initialLanguage="en">
        <ThemeProvider>
          <AuthProvider>
            <EnvironmentFeaturesProvider>
              <LocationProbe />
              <AppRoutes />
            </EnvironmentFeaturesProvider>
          </AuthProvider>
        </ThemeProvider>
      </I18nProvider>
    </MemoryRouter>,
  );
}

beforeEach(() => {
  resetClient();
  location = '';
});
afterEach(() => {
  cleanup();
  resetClient();
});

describe('shared view routing', () => {
  it.each([
    [{ ...none, accounts: true }, '/public/family/history', '/public/family/dashboard'],
    [{ ...none, accounts: true }, '/public/family', '/public/family/dashboard'],
    [{ ...none, transactions: true }, '/public/family', '/public/family/transactions/transactions'],
    [{ ...none, transactions: true }, '/public/family/dashboard', '/public/family/transactions/transactions'],
    [{ ...none, history: true }, '/public/family/account-history', '/public/family/history/table'],
    [{ ...none, history: true }, '/public/family/transactions/history', '/public/family/history/table'],
    [{ ...none, fire: true }, '/public/family/papers', '/public/family/fire/plan'],
  ])('with %j, %s leads to %s', async (permissions, start, expected) => {
    serve(permissions);
    open(start);
    await waitFor(() => expect(location).toBe(expected));
  });

  it('reads the access answer without a session, with the view token sent on the shared pages', async () => {
    const server = serve({ ...none, accounts: true });
    open('/public/family/accounts');
    await waitFor(() => expect(server.seen.some((request) => request.headers.get('Authorization') === `Bearer ${viewToken}`)).toBe(true));
    const access = server.seen.find((request) => request.path === '/public/workspaces/family/access')!;
    expect(access.headers.get('Authorization')).toBeNull();
    expect(location).toBe('/public/family/accounts');
  });

  it('shows the unavailable screen for a wrong slug', async () => {
    serve(null);
    open('/public/family/dashboard');
    expect(await screen.findByRole('heading', { name: 'This workspace is not available' })).not.toBeNull();
    expect(screen.getByRole('link', { name: 'Back to Brannoway' }).getAttribute('href')).toBe('/');
  });

  it('starts at the base path when nothing is shared', () => {
    expect(publicFirstPath('a b', none)).toBe('/public/a%20b');
  });
});

describe('shared sections', () => {
  it.each([
    [{ ...none, transactions: true }, '/public/family'],
    [{ ...none, transactions: true }, '/public/family/dashboard'],
    [{ ...none, accounts: true, transactions: true }, '/public/family/transactions/transactions'],
  ])('with %j, %s settles on the transaction list', async (permissions, start) => {
    fakeServer(({ path }: SeenRequest) => {
      if (path === '/public/workspaces/family/access') return data({ accessToken: viewToken, workspace, permissions });
      if (path === '/transactions') return data([]);
      if (path === '/accounts' || path === '/portfolios') return data([]);
      return json(404, { error: { code: 'NOT_FOUND', message: 'Not found.' } });
    });
    open(start);
    expect(await screen.findByRole('heading', { level: 1, name: 'Transactions and taxes' })).not.toBeNull();
    expect(location).toBe('/public/family/transactions/transactions');
  });
});

describe('view token renewal', () => {
  const tokenUntil = (n: number, exp: number) => makeToken({ sub: '', sid: '', publicWorkspaceId: 'ws-1', n, iat: exp - 1800, exp });

  function renewingServer(tokens: string[], refuse: (token: string | null, path: string) => boolean) {
    let issued = 0;
    return fakeServer(({ path, headers }: SeenRequest) => {
      if (path === '/public/workspaces/family/access') {
        const token = tokens[Math.min(issued, tokens.length - 1)];
        issued += 1;
        return token ? data({ accessToken: token, workspace, permissions: { ...none, accounts: true } }) : json(404, { error: { code: 'PUBLIC_WORKSPACE_NOT_FOUND' } });
      }
      const bearer = headers.get('Authorization')?.replace(/^Bearer /, '') ?? null;
      if (refuse(bearer, path)) return json(401, { error: { code: 'UNAUTHORIZED', message: 'Sign in again.' } });
      if (path === '/accounts' || path === '/portfolios') return data([]);
      return json(404, { error: { code: 'NOT_FOUND', message: 'Not found.' } });
    });
  }
  const accessCount = (seen: SeenRequest[]) => seen.filter((request) => request.path === '/public/workspaces/family/access').length;
  const readWith = (seen: SeenRequest[], token: string) => seen.some((request) => request.path === '/accounts' && request.headers.get('Authorization') === `Bearer ${token}`);

  afterEach(() => {
    vi.useRealTimers();
  });

  it('asks for access again a minute before the token expires, and the sections read on with the new token', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const now = Math.floor(Date.now() / 1000);
    const first = tokenUntil(1, now + 1800);
    const second = tokenUntil(2, now + 3600);
    const server = renewingServer([first, second], () => false);
    open('/public/family/accounts');
    await waitFor(() => expect(readWith(server.seen, first)).toBe(true));
    expect(accessCount(server.seen)).toBe(1);
    vi.advanceTimersByTime(1800_000 - 90_000);
    expect(accessCount(server.seen)).toBe(1);
    vi.advanceTimersByTime(60_000);
    await waitFor(() => expect(accessCount(server.seen)).toBe(2));
    await waitFor(() => expect(readWith(server.seen, second)).toBe(true));
    expect(location).toBe('/public/family/accounts');
  });

  it('asks for access again when a read with the view token is refused, then reads with the new one', async () => {
    const now = Math.floor(Date.now() / 1000);
    const first = tokenUntil(1, now + 1800);
    const second = tokenUntil(2, now + 3600);
    const server = renewingServer([first, second], (token) => token === first);
    open('/public/family/accounts');
    await waitFor(() => expect(readWith(server.seen, second)).toBe(true));
    expect(accessCount(server.seen)).toBe(2);
    expect(location).toBe('/public/family/accounts');
  });

  it('times the renewal by the token\'s own lifetime, so a device clock far ahead of the server does not renew over and over', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    // Issued by a server whose clock is two hours behind this device: by the device clock it has long expired.
    const issuedAt = Math.floor(Date.now() / 1000) - 7200;
    const first = makeToken({ sub: '', sid: '', publicWorkspaceId: 'ws-1', n: 1, iat: issuedAt, exp: issuedAt + 1800 });
    const second = makeToken({ sub: '', sid: '', publicWorkspaceId: 'ws-1', n: 2, iat: issuedAt + 1740, exp: issuedAt + 3540 });
    const server = renewingServer([first, second], () => false);
    open('/public/family/accounts');
    await waitFor(() => expect(readWith(server.seen, first)).toBe(true));
    vi.advanceTimersByTime(60_000);
    expect(accessCount(server.seen)).toBe(1);
    vi.advanceTimersByTime(1800_000 - 90_000);
    await waitFor(() => expect(accessCount(server.seen)).toBe(2));
    await waitFor(() => expect(readWith(server.seen, second)).toBe(true));
  });

  it('ends the view, rather than asking again and again, when the token just renewed after a refusal is refused too', async () => {
    const now = Math.floor(Date.now() / 1000);
    const tokens = [1, 2, 3, 4, 5].map((n) => tokenUntil(n, now + 1800));
    const server = renewingServer(tokens, () => true);
    open('/public/family/accounts');
    expect(await screen.findByRole('heading', { name: 'This workspace is not available' })).not.toBeNull();
    expect(accessCount(server.seen)).toBe(2);
  });

  it('shows the unavailable screen when the renewal is refused', async () => {
    const now = Math.floor(Date.now() / 1000);
    const first = tokenUntil(1, now + 1800);
    renewingServer([first, ''], (token) => token === first);
    open('/public/family/accounts');
    expect(await screen.findByRole('heading', { name: 'This workspace is not available' })).not.toBeNull();
  });
});

const summaryOf = (overrides: Partial<PublicSummary['dashboard']> = {}, properties: PublicSummary['properties'] = []): PublicSummary => ({
  generatedAt: '2026-12-01T10:30:00Z',
  workspace,
  dashboard: {
    total: { accountValueBase: '125000.40', netDepositsBase: '100000' },
    accounts: [
      { accountId: 'a1', account: 'Broker', portfolio: 'Main', accountValueBase: '100000.40' },
      { accountId: 'a2', account: 'IKE', portfolio: 'Retirement', accountValueBase: '25000' },
    ],
    chart: [],
    baseCurrency: 'PLN',
    assetAllocation: [{ assetClass: 'Equities', valueBase: '125000.40', portfolioPercent: '140' }],
    ...overrides,
  },
  firePlan: { expectedAnnualReturn: '5', annualInflation: '2.5', safeWithdrawalRate: '3.5', desiredMonthlySpending: '8000' },
  properties,
});

const figure = (label: string) => document.querySelector(`[data-figure="${label}"] .public-summary-figure-value`)?.textContent;
const allocationCells = () => [...document.querySelectorAll('tbody tr')].map((row) => row.querySelectorAll('td')[3]?.textContent);

describe('public workspace summary', () => {
  it('shows the four figures in the base currency without decimals, and each account share', async () => {
    serve(none, summaryOf());
    open('/public/family');
    expect(await screen.findByRole('heading', { name: 'Family savings' })).not.toBeNull();
    expect(figure('Portfolio value')).toBe('125,000 PLN');
    expect(figure('Investment result')).toBe('25,000 PLN');
    expect(figure('Net deposits')).toBe('100,000 PLN');
    expect(figure('Property cash flow')).toBe('—');
    expect(screen.getByText('Across 2 active accounts')).not.toBeNull();
    expect(allocationCells()).toEqual(['80%', '20%']);
    expect((document.querySelector('.public-summary-bar > span') as HTMLElement).style.width).toBe('100%');
    expect(screen.getByText('Safe withdrawal rate').nextElementSibling?.textContent).toBe('3.5%');
    expect(location).toBe('/public/family');
  });

  it('gives 0% to every account when the total is zero, and "—" for a property without occupancy', async () => {
    const properties = [
      { id: 'p1', type: 'APARTMENT', name: 'Flat', currentValue: '500000', currentMonthlyCashFlow: '1200.50', occupancyRateNext12: null, scheduledNetYield: '4.25' },
    ];
    serve(
      none,
      summaryOf(
        {
          total: { accountValueBase: '0', netDepositsBase: '0' },
          accounts: [
            { accountId: 'a1', account: 'Broker', portfolio: 'Main', accountValueBase: '0' },
            { accountId: 'a2', account: 'IKE', portfolio: 'Retirement', accountValueBase: '0' },
          ],
        },
        properties,
      ),
    );
    open('/public/family');
    const card = await waitFor(() => {
      const found = document.querySelector('[data-property="p1"]');
      expect(found).not.toBeNull();
      return found as HTMLElement;
    });
    expect(allocationCells()).toEqual(['0%', '0%']);
    expect(within(card).getByText('Expected occupancy').nextElementSibling?.textContent).toBe('—');
    expect(card.querySelector('.public-summary-eyebrow')?.textContent).toBe('Apartment');
    expect(within(card).getByText('Estimated yield').nextElementSibling?.textContent).toBe('4.3%');
    expect(figure('Property cash flow')).toBe('1,201 PLN');
  });

  it('draws the dashboard value chart under the section heading only, without a heading of its own', async () => {
    const chart = [
      { date: '2026-10-01', accountValueBase: '90000', netDepositsBase: '90000', valuationQuality: 'COMPLETE' },
      { date: '2026-11-01', accountValueBase: '125000.40', netDepositsBase: '100000', valuationQuality: 'COMPLETE' },
    ];
    serve(none, summaryOf({ chart }));
    open('/public/family');
    expect(await screen.findByRole('heading', { name: 'Portfolio history' })).not.toBeNull();
    expect(screen.getAllByText('Portfolio history')).toHaveLength(1);
    expect(screen.queryByText('Value and deposits')).toBeNull();
    expect(document.querySelector('.public-summary-section svg')).not.toBeNull();
    expect(screen.getByTestId('value-chart-info').textContent).toBe('Net deposits: 100,000 PLN · Account value: 125,000 PLN');
  });

  it('shows the unavailable screen when the summary cannot be read', async () => {
    serve(none);
    open('/public/family');
    expect(await screen.findByRole('heading', { name: 'This workspace is not available' })).not.toBeNull();
  });
});
