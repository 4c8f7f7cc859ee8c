import { describe, expect, it } from 'vitest';
import { analyseEtfExposure, buildEtfAnalysisSnapshot, isEtfLike, normaliseLookThrough, type EtfInstrumentInput } from './etfExposure.ts';

const etf = (id: string, profile: unknown, extra: Partial<EtfInstrumentInput> = {}): EtfInstrumentInput => ({
  id,
  ticker: id,
  exchangeCode: 'LON',
  name: `${id} UCITS ETF`,
  currency: 'USD',
  category: 'STANDARD',
  assetClass: 'Equity',
  etfLookThrough: profile,
  etfTerPercent: null,
  ...extra,
});
const row = (instrumentId: string, value: number, accountId = 'a1', portfolioId = 'p1') => ({
  kind: 'PAPER',
  instrumentId,
  quantity: '1',
  currentValueBase: String(value),
  accountId,
  portfolioId,
});

describe('ETF look-through', () => {
  it('cleans profiles and recognises funds', () => {
    expect(normaliseLookThrough('x')).toBeNull();
    expect(
      normaliseLookThrough({ countries: [{ name: ' US ', weightPercent: 60, ticker: ' aapl ' }, { name: 'X', weightPercent: 0 }, { name: 'Y', weightPercent: 101 }, 'bad', { weightPercent: 5 }] }),
    ).toEqual({ countries: [{ name: 'US', weightPercent: '60', ticker: 'AAPL' }], regions: [], sectors: [], economicCurrencies: [], holdings: [] });
    const cases: Array<[Partial<EtfInstrumentInput>, boolean]> = [
      [{ exchangeCode: 'LON', ticker: 'CSPX', name: 'Anything' }, true],
      [{ exchangeCode: 'WSE', ticker: 'ABC', name: 'Beta fundusz indeksowy WIG20' }, true],
      [{ exchangeCode: 'XETRA', ticker: 'ABC', name: 'Some Exchange-Traded Product' }, true],
      [{ exchangeCode: 'WSE', ticker: 'PKO', name: 'PKO BP', assetClass: 'Equity' }, false],
      [{ exchangeCode: 'CUSTOM', ticker: 'CSPX', name: 'My UCITS ETF' }, false],
      [{ exchangeCode: 'WSE', ticker: 'ABC', name: 'Plain', etfLookThrough: { holdings: [] } }, true],
    ];
    for (const [instrument, expected] of cases) expect(isEtfLike(instrument as EtfInstrumentInput), JSON.stringify(instrument)).toBe(expected);
  });

  it('leaves undistributed currency weight undetermined, scales weights over 100 and ignores cash overlaps', () => {
    const analysis = analyseEtfExposure({
      baseCurrency: 'PLN',
      asOfDate: '2026-03-09',
      rows: [row('A', 1000), row('B', 500), row('C', 500), { kind: 'CASH', currentValueBase: '2000' }],
      instruments: [
        etf('A', { economicCurrencies: [{ name: 'USD', weightPercent: 80 }], holdings: [{ name: 'Apple', ticker: 'AAPL', weightPercent: 5 }, { name: 'Cash USD', weightPercent: 1 }] }, { etfTerPercent: '0.2' }),
        etf('B', { economicCurrencies: [{ name: 'usd', weightPercent: 60 }, { name: 'EUR', weightPercent: 60 }], holdings: [{ name: 'apple inc', ticker: 'aapl', weightPercent: 3 }] }),
        etf('C', { holdings: [{ name: 'USD', ticker: 'USD', weightPercent: 10 }, { name: 'S&P futures', weightPercent: 2 }] }),
      ],
    });
    expect(analysis.totals).toMatchObject({ portfolioValue: 4000, etfValue: 2000, etfPortfolioPercent: 50, annualCostBase: 2, effectiveTerPercent: 0.2, terCoveragePercent: 50 });
    expect(analysis.exposures.economicCurrencies).toEqual([
      { name: 'USD', valueBase: 1050, percentOfEtfs: 52.5, percentOfPortfolio: 26.25 },
      { name: 'UNDETERMINED', valueBase: 700, percentOfEtfs: 35, percentOfPortfolio: 17.5, isUndetermined: true },
      { name: 'EUR', valueBase: 250, percentOfEtfs: 12.5, percentOfPortfolio: 6.25 },
    ]);
    expect(analysis.overlaps).toEqual([
      { leftInstrumentId: 'A', rightInstrumentId: 'B', leftTicker: 'A', rightTicker: 'B', overlapPercent: 3, commonHoldings: [{ name: 'Apple', ticker: 'AAPL', overlapPercent: 3 }] },
    ]);
  });

  it('stores one result per scope and ETF, without profiles inside the results', () => {
    const snapshot = buildEtfAnalysisSnapshot({
      baseCurrency: 'PLN',
      asOfDate: '2026-03-09',
      rows: [row('A', 100, 'a1', 'p1'), row('B', 50, 'a2', '')],
      instruments: [etf('A', { countries: [{ name: 'US', weightPercent: 100 }] }), etf('B', null)],
    });
    expect(Object.keys(snapshot.results).sort()).toEqual(
      [
        ['', '', ''], ['', '', 'A'], ['', '', 'B'],
        ['p1', '', ''], ['p1', '', 'A'],
        ['', 'a1', ''], ['', 'a1', 'A'],
        ['', 'a2', ''], ['', 'a2', 'B'],
      ].map((key) => JSON.stringify(key)).sort(),
    );
    expect(snapshot.accountPortfolios).toEqual({ a1: 'p1', a2: null });
    expect(snapshot.profiles.A?.countries).toHaveLength(1);
    expect(snapshot.results[JSON.stringify(['', '', ''])].etfs.every((fund) => fund.profile === null)).toBe(true);
    expect(snapshot.results[JSON.stringify(['', '', 'B'])].totals.etfValue).toBe(50);
  });
});
