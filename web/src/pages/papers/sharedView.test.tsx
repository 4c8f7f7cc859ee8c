// The assets page and the accounts overview inside a shared read-only view: links stay under the view's
// base path, and the editing features, the history notice and the analysis
// section are absent; the same answers in the application show them, and the
// holdings table there remembers its frozen columns.

import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { decideConsent } from '../../platform/storage/consent';
import { StaticEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { PublicViewContext, type PublicViewValue } from '../../workspaces/publicView';
import { I18nProvider } from '../../i18n/I18nProvider';
import { AccountsPage } from '../accounts/AccountPages';
import { PortfolioPage } from './PortfolioPage';

const ANSWERS: Record<string, unknown> = {
  '/accounts': [{ id: 'a1', name: 'Broker', kind: 'INVESTMENT', portfolioId: 'p1' }],
  '/portfolios': [{ id: 'p1', name: 'Main' }],
  '/asset-classes': [],
  '/dashboard/summary': {
    baseCurrency: 'PLN',
    recalculation: { state: 'PENDING', affectedFrom: '2026-03-01', targetDate: '2026-03-09', scheduledFor: null },
    accounts: [{ accountId: 'a1', account: 'Broker', portfolioId: 'p1', portfolio: 'Main', kind: 'INVESTMENT', accountValueBase: '22', netDepositsBase: '20', cashBase: '0' }],
    inactiveAccounts: [],
  },
  '/papers': {
    baseCurrency: 'PLN',
    historyRecalculation: { state: 'PENDING', affectedFrom: '2026-03-01', targetDate: '2026-03-09', scheduledFor: null },
    historyRecalculationInstrumentIds: [],
    rows: [{ kind: 'PAPER', accountId: 'a1', account: 'Broker', portfolioId: 'p1', instrumentId: 'WSE:ABC:PLN', exchangeCode: 'WSE', ticker: 'ABC', name: 'Abc', currency: 'PLN', quantity: '2', averagePurchasePrice: '10', currentPrice: '11', costBase: '20', currentValueBase: '22' }],
  },
};
vi.mock('../../api/useApiResource', () => ({
  useApiResource: (path: string) => ({ data: ANSWERS[path] ?? null, loading: false, refreshing: false, backgroundRefreshing: false, error: null, reload: () => {}, reloadBackground: () => {}, setData: () => {} }),
}));
vi.mock('../../auth/AuthProvider', () => ({ useAuth: () => ({ session: { accessToken: 'session-token' } }) }));
vi.mock('../../platform/selectedWorkspace', async (original) => ({ ...(await original<object>()), useSelectedWorkspace: () => ({ id: 'w1', name: 'Home', role: 'OWNER', storageMode: 'CLOUD' }) }));
vi.mock('./AssetStructureAnalysis', () => ({ AssetStructureSection: () => <aside data-testid="analysis" /> }));
vi.mock('./useListingStatuses', async (original) => ({ ...(await original<object>()), useListingStatuses: () => new Map() }));

afterEach(cleanup);

const VIEW: PublicViewValue = {
  workspace: { id: 'w9', name: 'Shared' },
  accessToken: 'view-token',
  basePath: '/public/abc',
  firstPath: '/public/abc/dashboard',
  permissions: { accounts: true, history: false, transactions: false, fire: false },
};

function open(view: PublicViewValue | null, page = 'papers') {
  const base = view?.basePath ?? '';
  render(
    <MemoryRouter initialEntries={[`${base}/${page === 'papers' ? 'papers/assets' : page}`]}>
      <I18nProvider>
        <StaticEnvironmentFeatures enabled={['AI_ASSET_STRUCTURE_ANALYSIS']}>
          <PublicViewContext.Provider value={view}>
            <Routes>
              <Route path={`${base}/papers/:tab?`} element={<PortfolioPage />} />
              <Route path={`${base}/accounts`} element={<AccountsPage />} />
            </Routes>
          </PublicViewContext.Provider>
        </StaticEnvironmentFeatures>
      </I18nProvider>
    </MemoryRouter>,
  );
}

describe('assets page in a shared view', () => {
  it('keeps links under the base path and leaves out editing, the history notice and the analysis', () => {
    open(VIEW);
    expect(screen.getByRole('link', { name: 'By account' }).getAttribute('href')).toBe('/public/abc/papers/by-account');
    fireEvent.click(document.querySelector('tr[data-holding="ABC"] .holdings-menu > button')!);
    expect(screen.getAllByRole('menuitem').map((item) => [item.textContent, item.getAttribute('href')])).toEqual([
      ['Details', `/public/abc/papers/instrument/WSE%3AABC%3APLN?returnTo=${encodeURIComponent('/public/abc/papers/assets')}`],
    ]);
    expect(screen.queryByText('History update queued')).toBeNull();
    expect(screen.queryByTestId('analysis')).toBeNull();
  });

  it('shows them in the application', () => {
    open(null);
    expect(screen.getByRole('link', { name: 'By account' }).getAttribute('href')).toBe('/papers/by-account');
    fireEvent.click(document.querySelector('tr[data-holding="ABC"] .holdings-menu > button')!);
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['Details', 'Buy', 'Sell', 'Edit']);
    expect(screen.getByText('History update queued')).toBeTruthy();
    expect(screen.getByTestId('analysis')).toBeTruthy();
  });

  it('remembers the frozen columns of the holdings table under "papers"', () => {
    decideConsent(true);
    open(null);
    fireEvent.click(screen.getByRole('switch', { name: /Freeze columns/ }));
    expect(JSON.parse(localStorage.getItem('tallowmere:table-freeze:papers')!)).toMatchObject({ enabled: true });
    expect(document.querySelector('.holdings-table table')!.className).toMatch(/freeze-columns-\d/);
  });

  it('the accounts overview opens an account as the view\'s by-account assets, without tabs, group links or the history notice', () => {
    open(VIEW, 'accounts');
    expect(screen.getByRole('link', { name: 'Broker' }).getAttribute('href')).toBe('/public/abc/papers/by-account?accountId=a1');
    expect(screen.queryByRole('link', { name: 'Account limits' })).toBeNull();
    expect(screen.queryByRole('link', { name: 'Main' })).toBeNull();
    expect(screen.queryByText('History update queued')).toBeNull();
    cleanup();
    open(null, 'accounts');
    expect(screen.getByRole('link', { name: 'Broker' }).getAttribute('href')).toBe('/accounts/a1');
    expect(screen.getByRole('link', { name: 'Account limits' })).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Main' }).getAttribute('href')).toBe('/accounts/portfolio/p1');
    expect(screen.getByText('History update queued')).toBeTruthy();
  });
});
