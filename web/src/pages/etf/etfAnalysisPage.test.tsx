import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';

const sources: Record<string, unknown> = {};
const reloads: string[] = [];
vi.mock('../../api/useApiResource', () => ({
  useApiResource: (path: string) => ({ data: sources[path] ?? null, loading: false, refreshing: false, backgroundRefreshing: false, error: null, reload: () => reloads.push(path), reloadBackground: () => {}, setData: () => {} }),
}));
const posts: string[] = [];
let refreshAnswer: () => Promise<unknown> = () => Promise.resolve({});
vi.mock('../../api/client', async (original) => ({
  ...(await original<object>()),
  api: (path: string, init: { method?: string }) => {
    posts.push(`${init.method} ${path}`);
    return refreshAnswer();
  },
}));
const performanceReads: string[] = [];
vi.mock('../../api/readCache', async (original) => ({
  ...(await original<object>()),
  apiCached: (path: string) => {
    performanceReads.push(path);
    const ticker = new URLSearchParams(path.split('?')[1]).get('ticker');
    const percent = ticker === 'SOLD' ? -40 : ticker === 'VWRA' ? 10 : 4;
    return Promise.resolve({ performance: { currency: 'USD', asOfDate: '2026-11-30', years: [{ year: 2025, period: 'FULL_YEAR', returnPercent: percent }, { year: 2024, period: 'INCEPTION', returnPercent: 3 }] } });
  },
}));
vi.mock('../../auth/AuthProvider', async (original) => ({ ...(await original<object>()), useAuth: () => ({ session: { accessToken: 't', user: { id: 'u1' } } }) }));
let storageMode = 'CLOUD';
vi.mock('../../platform/selectedWorkspace', async (original) => ({ ...(await original<object>()), useSelectedWorkspace: () => ({ id: 'w1', storageMode, role: 'OWNER' }) }));
let structureOn = true;
vi.mock('../../app/EnvironmentFeaturesProvider', async (original) => ({ ...(await original<object>()), useEnvironmentFeatures: () => ({ ready: true, isEnabled: (key: string) => key === 'BENCHMARKS' || (structureOn && key === 'ETF_STRUCTURE') }) }));

const { EtfAnalysisPage, EtfAnalysisRoute, shortFundName } = await import('./EtfAnalysisPage');

afterEach(() => {
  cleanup();
  for (const key of Object.keys(sources)) delete sources[key];
  structureOn = true;
});

const entry = (name: string, percent: number, isUndetermined = false) => ({ name, valueBase: percent * 10, percentOfEtfs: percent, percentOfPortfolio: percent / 2, isUndetermined });

function lookThrough() {
  return {
    baseCurrency: 'PLN',
    asOfDate: '2026-11-30',
    etfOptions: [{ instrumentId: 'i1', ticker: 'VWRA', name: 'Vanguard FTSE All-World UCITS ETF', exchangeCode: 'LON', listingCurrency: 'USD' }],
    etfs: [{ instrumentId: 'i1', ticker: 'VWRA', name: 'Vanguard FTSE All-World UCITS ETF (Acc)', valueBase: 1000, etfPercent: 100, terPercent: 0.22, annualCostBase: 2.2, asOfDate: '2026-10-01' as string | null, configured: true }],
    overlaps: [],
    totals: { portfolioValue: 2000, etfValue: 1000, etfPortfolioPercent: 50, configuredEtfValue: 1000, lookThroughCoveragePercent: 100, annualCostBase: 2.2, effectiveTerPercent: 0.22, terCoveragePercent: 100 },
    exposures: {
      regions: ['R1', 'R2', 'R3', 'R4', 'R5', 'R6', 'R7'].map((name, i) => entry(name, 20 - i)),
      sectors: [entry('Information Technology', 20), entry('Technology', 5), entry('Energy', 3), entry('x', 2, true)],
      countries: [entry('United States of America', 60)],
      holdings: Array.from({ length: 11 }, (_, i) => entry(`COMPANY ${String.fromCharCode(65 + i)}`, 11 - i)),
      listingCurrencies: [],
      economicCurrencies: [entry('USD', 60), entry('Undetermined', 40, true)],
    },
  };
}

function mount(section: 'structure' | 'performance') {
  return render(
    <MemoryRouter initialEntries={[`/etf-analysis/${section}`]}>
      <I18nProvider>
        <EtfAnalysisPage section={section} />
      </I18nProvider>
    </MemoryRouter>,
  );
}

const card = (kind: string) => document.querySelector(`[data-card="${kind}"]`) as HTMLElement;
const names = (kind: string) => [...card(kind).querySelectorAll('li')].map((li) => li.querySelector('span')?.textContent);

describe('ETF look-through', () => {
  it('merges sector names, shows six regions and "Other", and offers the full list of eleven companies', () => {
    sources['/etf-look-through'] = lookThrough();
    mount('structure');
    expect(names('sectors')).toEqual(['Technology', 'Energy', 'Undetermined']);
    expect(card('sectors').textContent).toContain('25.0 %');
    expect(names('regions')).toEqual(['R1', 'R2', 'R3', 'R4', 'R5', 'R6', 'Other']);
    expect(within(card('regions')).getByText('TOP 6')).toBeTruthy();
    expect(names('countries')).toEqual(['United States']);
    expect(within(card('holdings')).getByText('TOP 6')).toBeTruthy();
    expect(within(card('economicCurrencies')).getByText(/Identified in holdings data: 60.0 % · Undetermined: 40.0 %/)).toBeTruthy();
    expect(within(card('listingCurrencies')).getByText('No data in provider profiles.')).toBeTruthy();

    fireEvent.click(within(card('holdings')).getByRole('button', { name: 'Show full list (11)' }));
    const list = screen.getByTestId('etf-full-list');
    expect(list.querySelectorAll('li')).toHaveLength(11);
    fireEvent.change(screen.getByLabelText('Search the list'), { target: { value: 'company k' } });
    expect([...list.querySelectorAll('li')].map((li) => [li.getAttribute('value'), li.querySelector('span')?.textContent])).toEqual([['11', 'COMPANY K']]);
    expect(screen.getByTestId('etf-funds').querySelector('tr[data-ticker="VWRA"]')?.textContent).toContain('Vanguard FTSE All-World');
  });

  it.each([
    { width: 'narrow', narrow: true },
    { width: 'wide', narrow: false },
  ])('on a $width screen shows the exposure cards one at a time only when narrow', ({ narrow }) => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: narrow && query === '(max-width: 760px)', media: query, addEventListener: () => {}, removeEventListener: () => {} }));
    try {
      sources['/etf-look-through'] = lookThrough();
      mount('structure');
      const shown = () => [...document.querySelectorAll('[data-card]')].map((element) => element.getAttribute('data-card'));
      if (!narrow) {
        expect(shown()).toEqual(['regions', 'sectors', 'countries', 'holdings', 'listingCurrencies', 'economicCurrencies']);
        expect(screen.queryByRole('group', { name: 'Exposure shown' })).toBeNull();
        return;
      }
      const cardSwitch = screen.getByRole('group', { name: 'Exposure shown' });
      expect(within(cardSwitch).getAllByRole('button').map((button) => button.textContent)).toEqual(['Regions', 'Sectors', 'Countries', 'Companies', 'Listing currencies', 'Asset currencies']);
      expect(shown()).toEqual(['regions']);
      fireEvent.click(within(cardSwitch).getByRole('button', { name: 'Companies' }));
      expect(shown()).toEqual(['holdings']);
      expect(within(cardSwitch).getByRole('button', { name: 'Companies' }).getAttribute('aria-pressed')).toBe('true');
      // The chosen card keeps its full-list dialog.
      fireEvent.click(within(card('holdings')).getByRole('button', { name: 'Show full list (11)' }));
      expect(screen.getByTestId('etf-full-list').querySelectorAll('li')).toHaveLength(11);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('fetches missing compositions of a private workspace and reloads; a failure shows its message', async () => {
    storageMode = 'PRIVATE';
    const answer = lookThrough();
    answer.etfs = [...answer.etfs, { ...answer.etfs[0], instrumentId: 'i2', ticker: 'CSPX', configured: false, asOfDate: null }];
    sources['/etf-look-through'] = answer;
    mount('structure');
    expect(screen.getByText(/Composition has not been downloaded yet for: CSPX/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Fetch and recalculate' }));
    await waitFor(() => expect(reloads).toContain('/etf-look-through'));
    expect(posts).toEqual(['POST /etf-look-through/refresh']);
    refreshAnswer = () => Promise.reject(new Error('Market data is offline.'));
    fireEvent.click(await screen.findByRole('button', { name: 'Fetch and recalculate' }));
    await waitFor(() => expect(screen.getByText('Market data is offline.')).toBeTruthy());
    cleanup();
    storageMode = 'CLOUD';
    mount('structure');
    expect(screen.queryByRole('button', { name: 'Fetch and recalculate' })).toBeNull();
  });

  it('shortens fund names', () => {
    expect(shortFundName('iShares Core S&P 500 UCITS ETF USD (Acc)')).toBe('iShares Core S&P 500');
    expect(shortFundName('Xtrackers MSCI World UCITS ETF 1C')).toBe('Xtrackers MSCI World');
  });
});

describe('ETF returns', () => {
  it('lists a fully sold ETF apart and weights only the held ones', async () => {
    const tx = (ticker: string) => ({ instrument: { ticker, exchangeCode: 'LON', currency: 'USD', name: `${ticker} UCITS ETF` } });
    sources['/transactions'] = [tx('VWRA'), tx('CSPX'), tx('SOLD')];
    sources['/papers'] = [
      { kind: 'PAPER', ticker: 'VWRA', exchangeCode: 'LON', currency: 'USD', quantity: '1', currentValueBase: '300' },
      { kind: 'PAPER', ticker: 'CSPX', exchangeCode: 'LON', currency: 'USD', quantity: '1', currentValueBase: '100' },
    ];
    mount('performance');
    await waitFor(() => expect(screen.getByTestId('etf-weighted').textContent).toContain('+8.5%'));
    const held = [...screen.getByTestId('etf-returns').querySelectorAll('tbody:first-of-type tr')].map((tr) => tr.getAttribute('data-ticker'));
    expect(held).toEqual(['VWRA', 'CSPX']);
    expect(screen.getByTestId('etf-sold').querySelector('tr[data-ticker="SOLD"]')?.textContent).toContain('sold');
    const bands = [...screen.getByTestId('etf-returns-legend').querySelectorAll('li')].slice(0, 8).map((li) => li.textContent?.trim());
    expect(bands).toEqual(['below −30%', '−30…−20%', '−20…−10%', '−10…0%', '0…10%', '10…20%', '20…30%', 'above 30%']);
  });
});

describe('ETF route', () => {
  it.each([
    [true, '/etf-analysis', '/etf-analysis/structure'],
    [false, '/etf-analysis/other', '/etf-analysis/performance'],
    [false, '/etf-analysis/structure', '/etf-analysis/performance'],
  ])('with the look-through %s sends %s to %s', (on, from, to) => {
    structureOn = on;
    let where = '';
    function Where() {
      where = useLocation().pathname;
      return null;
    }
    render(
      <MemoryRouter initialEntries={[from]}>
        <I18nProvider>
          <Routes>
            <Route path="/etf-analysis/:tab?" element={<><EtfAnalysisRoute /><Where /></>} />
          </Routes>
        </I18nProvider>
      </MemoryRouter>,
    );
    expect(where).toBe(to);
  });
});
