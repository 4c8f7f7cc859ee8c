import { describe, expect, it } from 'vitest';
import { averageFullYearReturn, emptyEtfAnalysis, etfAnalysisForView, performanceYears, weightedHistoricalReturn } from './etfAnalysis.ts';
import { isEtfInstrument, matchEtfProduct } from './etfCatalogue.ts';

describe('matchEtfProduct', () => {
  it.each([
    ['an alias over any name', 'vwce ', 'iShares Core MSCI World UCITS ETF', 'VANGUARD', '9679'],
    ['an unknown ticker by name', 'XYZ', 'iShares Core S&P 500 UCITS ETF USD (Acc)', 'ISHARES', '253743'],
    ['a Vanguard accumulating class', null, 'Vanguard FTSE All-World UCITS ETF (USD) Accumulating', 'VANGUARD', '9679'],
    ['a Vanguard distributing S&P 500 class', '', 'VANGUARD S&P 500 UCITS ETF (USD) DISTRIBUTING', 'VANGUARD', '9503'],
    ['SPDR under its new issuer name', null, 'State Street SPDR MSCI World UCITS ETF', 'SPDR', 'IE00BFY0GT14'],
    ['the plain WIG20 fund', null, 'Beta ETF WIG20TR Portfelowy FIZ', 'BETA_ETF', 'ETFBW20TR'],
    ['the leveraged WIG20 fund', null, 'Beta ETF WIG20lev Portfelowy FIZ', 'BETA_ETF', 'ETFBW20LV'],
    ['the short WIG20 fund', null, 'Beta ETF WIG20TR short', 'BETA_ETF', 'ETFBW20ST'],
    ['the short mWIG40 fund', null, 'BETA ETF MWIG40 SH', 'BETA_ETF', 'ETFBM40ST'],
    ['the leveraged mWIG40 fund', null, 'Beta ETF mWIG40TR 2 x', 'BETA_ETF', 'ETFBM40LV'],
    ['the plain NASDAQ 100 fund', null, 'Beta ETF Nasdaq-100 PLN-Hedged', 'BETA_ETF', 'ETFBNDXPL'],
    ['the 3x NASDAQ 100 fund', null, 'Beta ETF NASDAQ100 3x', 'BETA_ETF', 'ETFBNQ3LV'],
    ['the 2x short NASDAQ 100 fund', null, 'Beta ETF NASDAQ 100 2xShort', 'BETA_ETF', 'ETFBNQ2ST'],
    ['the bond fund without blanks', null, 'Beta ETF Obligacji6M', 'BETA_ETF', 'ETFBCASH'],
    ['the S&P 500 fund', null, 'Beta ETF S&P500 PLN-Hedged', 'BETA_ETF', 'ETFBSPXPL'],
    // Marks that no sibling of the fund carries leave the name with the plain fund.
    ['the plain WIG20 fund followed by a mark of mWIG40 only', null, 'Beta ETF WIG20TR lv', 'BETA_ETF', 'ETFBW20TR'],
    ['the plain NASDAQ 100 fund followed by 2x without Short', null, 'Beta ETF NASDAQ 100 2x', 'BETA_ETF', 'ETFBNDXPL'],
  ])('recognises %s', (_case, ticker, name, provider, productId) => {
    expect(matchEtfProduct(ticker, name)).toEqual({ provider, productId });
  });

  it.each([
    ['a name that only starts like a product', 'ABC', 'Vanguard FTSE All-World UCITS ETF Distributing'],
    ['blanks where the pattern has none', null, 'iShares  Core MSCI World UCITS ETF'],
    ['nothing', null, null],
  ])('finds nothing for %s', (_case, ticker, name) => {
    expect(matchEtfProduct(ticker, name)).toBeNull();
  });
});

describe('isEtfInstrument', () => {
  it.each([
    ['a catalogue alias', { ticker: 'EUNL', name: 'Whatever', exchangeCode: 'XETRA' }, true],
    ['stored look-through data', { ticker: 'ABC', name: 'Fund', exchangeCode: 'WSE', etfLookThrough: { holdings: [] } }, true],
    ['the word UCITS in the name', { ticker: 'ABC', name: 'Some World UCITS Fund', exchangeCode: 'LSE' }, true],
    ['ETF as the asset class', { ticker: 'ABC', name: 'Some Fund', exchangeCode: 'LSE', assetClass: 'ETF' }, true],
    ['exchange-traded in the name', { ticker: 'ABC', name: 'Gold Exchange-Traded Commodity', exchangeCode: 'LSE' }, true],
    ['a Polish index fund', { ticker: 'ABC', name: 'Fundusz Indeksowy WIG', exchangeCode: 'WSE' }, true],
    ['ETF inside another word', { ticker: 'PETF', name: 'PETFOOD Holdings', exchangeCode: 'NYSE' }, false],
    ['a fund on a reserved exchange', { ticker: 'VWCE', name: 'Vanguard ETF', exchangeCode: 'custom' }, false],
    ['a crypto pair', { ticker: 'BTCUSD', name: 'Bitcoin ETP', exchangeCode: 'CRYPTO' }, false],
  ])('%s', (_case, instrument, expected) => {
    expect(isEtfInstrument(instrument)).toBe(expected);
  });
});

describe('etfAnalysisForView', () => {
  const stored = { ...emptyEtfAnalysis('PLN', '2024-03-20'), etfs: [{ instrumentId: 'VWCE', valueBase: 100, profile: null }] };
  const snapshot = {
    version: 1,
    accountPortfolios: { 'acc-1': 'p-1' },
    profiles: { VWCE: { countries: [{ name: 'US', weightPercent: '60', ticker: null }] } },
    results: { '["p-1","",""]': stored, '["","acc-1",""]': stored, '["","","person-1"]': stored },
  };

  it('answers the stored result of the view with the fund profiles attached', () => {
    const view = etfAnalysisForView(snapshot, 'PLN', '2024-03-20', 'p-1', null, null);
    expect(view.etfs).toEqual([{ instrumentId: 'VWCE', valueBase: 100, profile: snapshot.profiles.VWCE }]);
    // An account chosen with its own portfolio is keyed without the portfolio.
    expect(etfAnalysisForView(snapshot, 'PLN', '2024-03-20', 'p-1', 'acc-1', '').etfs).toHaveLength(1);
    expect(etfAnalysisForView(snapshot, 'PLN', '2024-03-20', '', '', 'person-1').etfs).toHaveLength(1);
  });

  it.each([
    ['no snapshot', null, 'p-1', ''],
    ['another version', { ...snapshot, version: 2 }, 'p-1', ''],
    ['an account of another portfolio', snapshot, 'p-2', 'acc-1'],
    ['a view without a stored result', snapshot, 'p-9', ''],
  ])('answers the empty analysis for %s', (_case, value, portfolioId, accountId) => {
    expect(etfAnalysisForView(value, 'EUR', '2024-03-20', portfolioId, accountId, '')).toEqual(emptyEtfAnalysis('EUR', '2024-03-20'));
  });
});

describe('ETF return averages', () => {
  const vwce = {
    years: [
      { year: 2021, period: 'INCEPTION', returnPercent: 5 },
      { year: 2022, period: 'FULL_YEAR', returnPercent: -10 },
      { year: 2023, period: 'FULL_YEAR', returnPercent: 20 },
      { year: 2024, period: '2024', returnPercent: 3 },
    ],
  };
  const eimi = { years: [{ year: 2023, period: 'FULL_YEAR', returnPercent: 8 }] };

  it('lists the years from the earliest record to the current year, newest first', () => {
    expect(performanceYears([vwce, eimi, null], 2024)).toEqual([2024, 2023, 2022, 2021]);
    expect(performanceYears([], 2024)).toEqual([2024]);
  });

  it('averages full years before the current one', () => {
    // (−10 + 20) / 2; the partial first year and the running year are left out.
    expect(averageFullYearReturn(vwce, 2024)).toEqual({ count: 2, percent: 5 });
    expect(averageFullYearReturn({ years: [] }, 2024)).toEqual({ count: 0, percent: null });
  });

  it('weights the averages by current value', () => {
    // VWCE 300 at 5%, EIMI 100 at 8%, a sold fund (0) and one without history (100).
    // Covered 400 of 500; (300 × 5 + 100 × 8) / 400 = 5.75%; amount (1500 + 800) / 100 = 23.
    const rows = [
      { currentValue: 300, performance: vwce },
      { currentValue: 100, performance: eimi },
      { currentValue: 0, performance: eimi },
      { currentValue: 100, performance: null },
    ];
    expect(weightedHistoricalReturn(rows, 2024)).toEqual({ totalValue: 500, coveredValue: 400, missingValuations: 0, coveragePercent: 80, percent: 5.75, annualAmount: 23 });
    const missing = weightedHistoricalReturn([...rows, { currentValue: Number.NaN, performance: vwce }], 2024);
    expect(missing).toMatchObject({ missingValuations: 1, coveragePercent: null, percent: null, annualAmount: null });
  });
});
