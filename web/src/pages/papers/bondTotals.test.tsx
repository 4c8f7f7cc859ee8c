// The table views of the assets page count the retail bonds in their totals,
// shown as one row leading to the bonds' tab (one per account by account).

import { cleanup, render } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { StaticEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { I18nProvider } from '../../i18n/I18nProvider';
import { PortfolioPage } from './PortfolioPage';

const paper = (accountId: string, ticker: string, extra: Record<string, unknown>) => ({
  kind: 'PAPER', accountId, account: accountId === 'a1' ? 'Broker' : 'IKE', portfolioId: 'p1', instrumentId: `X:${ticker}:${accountId}`, ticker, name: ticker, currency: 'PLN', quantity: '1', ...extra,
});
const bond = (accountId: string, ticker: string, cost: string, value: string) =>
  paper(accountId, ticker, { exchangeCode: 'PL_RETAIL', instrumentCategory: 'RETAIL_TREASURY_BOND', instrumentId: `PL_RETAIL:${ticker}:PLN`, costBase: cost, currentValueBase: value, profitLossBase: String(Number(value) - Number(cost)), dailyChangeBase: '0' });
const ANSWERS: Record<string, unknown> = {
  '/accounts': [
    { id: 'a1', name: 'Broker', kind: 'INVESTMENT', portfolioId: 'p1' },
    { id: 'a2', name: 'IKE', kind: 'INVESTMENT', portfolioId: 'p1' },
  ],
  '/portfolios': [{ id: 'p1', name: 'Main' }],
  '/asset-classes': [],
  '/papers': {
    baseCurrency: 'PLN',
    rows: [
      { kind: 'CASH', accountId: 'a1', account: 'Broker', portfolioId: 'p1', currency: 'PLN', currentValueBase: '74689.44' },
      paper('a1', 'CDR', { exchangeCode: 'WSE', averagePurchasePrice: '418.4394', currentPrice: '398.8718', costBase: '41843.94', currentValueBase: '39887.18', profitLossBase: '-1956.76', quantity: '100' }),
      bond('a1', 'EDO0335', '6000', '6557.40'),
      bond('a2', 'EDO0335', '4000', '4371.60'),
    ],
  },
};
vi.mock('../../api/useApiResource', () => ({
  useApiResource: (path: string) => ({ data: ANSWERS[path] ?? null, loading: false, refreshing: false, backgroundRefreshing: false, error: null, reload: () => {}, reloadBackground: () => {}, setData: () => {} }),
}));
vi.mock('../../auth/AuthProvider', () => ({ useAuth: () => ({ session: { accessToken: 'session-token' } }) }));
vi.mock('../../platform/selectedWorkspace', async (original) => ({ ...(await original<object>()), useSelectedWorkspace: () => ({ id: 'w1', name: 'Home', role: 'OWNER', storageMode: 'CLOUD' }) }));
vi.mock('./AssetStructureAnalysis', () => ({ AssetStructureSection: () => null }));
vi.mock('./useListingStatuses', async (original) => ({ ...(await original<object>()), useListingStatuses: () => new Map() }));

afterEach(cleanup);

function open(segment: string) {
  render(
    <MemoryRouter initialEntries={[`/papers/${segment}`]}>
      <I18nProvider>
        <StaticEnvironmentFeatures enabled={[]}>
          <Routes>
            <Route path="/papers/:tab?" element={<PortfolioPage />} />
          </Routes>
        </StaticEnvironmentFeatures>
      </I18nProvider>
    </MemoryRouter>,
  );
}

const plain = (text: string | null | undefined) => (text ?? '').replace(/\s/g, ' ');
/** The figure of a key figure card: amount and currency. */
const kpi = (label: string) => {
  const card = [...document.querySelectorAll('.rd-kpi')].find((node) => node.querySelector('.rd-kpi-label')?.textContent === label);
  const split = card?.querySelector('.rd-kpi-amount');
  return plain(split ? `${split.textContent} ${card?.querySelector('.rd-kpi-currency')?.textContent}` : card?.querySelector('.rd-kpi-value')?.textContent);
};
const bondRows = () => [...document.querySelectorAll('tr[data-holding="Retail Treasury bonds"]')].map((row) => [plain(row.querySelector('th')?.textContent), row.querySelector('a')?.getAttribute('href')]);

describe('retail bonds in the assets totals', () => {
  it.each([
    ['assets', [['Retail Treasury bonds1 series', '/papers/retail-bonds']]],
    ['by-account', [['Retail Treasury bonds1 series', '/papers/retail-bonds'], ['Retail Treasury bonds1 series', '/papers/retail-bonds']]],
  ])('the %s view totals the bonds with everything else and shows them as one row per scope', (segment, rows) => {
    open(segment);
    expect([kpi('Total value'), kpi('Securities'), kpi('Securities result')]).toEqual(['125,505.62 PLN', '50,816.18 PLN', '−1,027.76 PLN']);
    expect(plain(document.querySelector('.holdings-table tfoot')?.textContent)).toContain('Total125,505.62 PLN−1,027.76 PLN');
    expect(bondRows()).toEqual(rows);
  });
});

describe('instruments counted in the assets total', () => {
  it('counts every bond series the bond row stands for', () => {
    const rows = (ANSWERS['/papers'] as { rows: unknown[] }).rows;
    rows.push(bond('a1', 'COI1130', '2000', '2007.80'));
    try {
      open('assets');
      const card = [...document.querySelectorAll('.rd-kpi')].find((node) => node.querySelector('.rd-kpi-label')?.textContent === 'Total value');
      expect(card?.querySelector('.rd-kpi-meta')?.textContent).toBe('3 instruments');
    } finally {
      rows.pop();
    }
  });
});
