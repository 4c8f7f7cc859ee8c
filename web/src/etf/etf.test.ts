import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EtfExposureEntry } from '../allocation';

const reads: Array<{ path: string; force: boolean | undefined }> = [];
vi.mock('../api/readCache', () => ({
  apiCached: (path: string, _init: unknown, _token: unknown, read: { force?: boolean }) => {
    reads.push({ path, force: read.force });
    return Promise.resolve({ performance: { currency: 'USD', asOfDate: '2026-11-30', years: [{ year: 2025, period: 'FULL_YEAR', returnPercent: 10 }] } });
  },
}));

const { cardRows, mergeExposures, sectorKey } = await import('./exposures');
const { clearEtfPerformanceCache, etfCurrentValues, etfPositionKey, etfPublicKey, loadEtfAnnualPerformance, peekEtfAnnualPerformance, prefetchEtfAnnualPerformance, selectEtfInstruments } = await import('./returns');
const { etfReturnsTable } = await import('./returnsTable');

const entry = (name: string, percent: number, extra: Partial<EtfExposureEntry> = {}): EtfExposureEntry => ({ name, valueBase: percent * 10, percentOfEtfs: percent, percentOfPortfolio: percent / 2, ...extra });

describe('exposure cards', () => {
  it('merges "Information Technology" and "Technology" into one row with summed shares', () => {
    const label = (name: string) => (sectorKey(name) === 'technology' ? 'Technology' : name);
    const rows = mergeExposures([entry('Information Technology', 20), entry('Technology', 5), entry('Energy', 3), entry('Unknown', 1, { isUndetermined: true, percentOfPortfolio: null })], label);
    expect(rows.map((row) => [row.name, row.percentOfEtfs, row.percentOfPortfolio, row.valueBase])).toEqual([
      ['Technology', 25, 12.5, 250],
      ['Energy', 3, 1.5, 30],
      ['Unknown', 1, null, 10],
    ]);
    expect(['banks', 'Banking', 'Financial Services', 'Health', 'Real Estate', 'Gold'].map(sectorKey)).toEqual(['financials', 'financials', 'financials', 'healthcare', 'realestate', null]);
  });

  it('shows six determined rows, "Other" with the rest and undetermined last', () => {
    const regions = mergeExposures(['A', 'B', 'C', 'D', 'E', 'F', 'G'].map((name, i) => entry(name, 20 - i)).concat(entry('Undetermined', 2, { isUndetermined: true }), entry('Zero', 0)), (n) => n);
    const card = cardRows(regions, 6, 'Other');
    expect(card.rows.map((row) => row.name)).toEqual(['A', 'B', 'C', 'D', 'E', 'F', 'Other', 'Undetermined']);
    expect(card.rows[6].percentOfEtfs).toBe(14);
    expect([card.shownCount, card.determinedCount]).toEqual([6, 7]);

    const companies = cardRows(mergeExposures(Array.from({ length: 11 }, (_, i) => entry(`Company ${i}`, 11 - i)), (n) => n), 6, 'Other');
    expect([companies.shownCount, companies.determinedCount]).toEqual([6, 11]);
  });
});

describe('ETF returns', () => {
  const etf = (ticker: string) => ({ ticker, exchangeCode: 'LON', currency: 'USD', name: `${ticker} UCITS ETF`, isin: null });

  it('selects ETFs from transactions once per position and sums the current values of their papers', () => {
    const transactions = [
      { instrument: { ticker: 'VWRA', exchangeCode: 'LON', currency: 'USD', name: 'Vanguard FTSE All-World UCITS ETF', assetClass: 'Equities' } },
      { instrument: { ticker: 'VWRA', exchangeCode: 'LON', currency: 'USD', name: 'Vanguard FTSE All-World UCITS ETF' } },
      { instrument: { ticker: 'CSPX', exchangeCode: 'LON', currency: 'USD', name: 'iShares Core S&P 500 UCITS ETF' } },
      { instrument: { ticker: 'PKO', exchangeCode: 'WSE', currency: 'PLN', name: 'PKO BP', assetClass: 'Stocks' } },
      { instrument: null },
    ];
    expect(selectEtfInstruments(transactions).map((i) => etfPositionKey(i))).toEqual(['LON:CSPX:USD', 'LON:VWRA:USD']);
    const values = etfCurrentValues([
      { kind: 'PAPER', ticker: 'CSPX', exchangeCode: 'LON', currency: 'USD', quantity: '2', currentValueBase: '100' },
      { kind: 'PAPER', ticker: 'CSPX', exchangeCode: 'LON', currency: 'USD', quantity: '1', currentValueBase: 50 },
      { kind: 'PAPER', ticker: 'VWRA', exchangeCode: 'LON', currency: 'USD', quantity: '1', currentValueBase: null },
      { kind: 'PAPER', ticker: 'VWRA', exchangeCode: 'LON', currency: 'USD', quantity: '1', currentValueBase: 10 },
      { kind: 'PAPER', ticker: 'OLD', exchangeCode: 'LON', currency: 'USD', quantity: '0', currentValueBase: 0 },
      { kind: 'CASH', currency: 'USD', currentValueBase: 5 },
    ]);
    expect([...values]).toEqual([['LON:CSPX:USD', 150], ['LON:VWRA:USD', null]]);
    expect(etfPublicKey({ ...etf('CSPX'), isin: 'IE00B5BMR087' })).toBe('["LON","CSPX","USD","IE00B5BMR087"]');
  });

  it('lists a fully sold ETF apart and leaves it out of the weighted average', () => {
    const perf = (percent: number) => ({ years: [{ year: 2024, period: 'FULL_YEAR', returnPercent: percent }, { year: 2025, period: 'FULL_YEAR', returnPercent: percent }] });
    const performances: Record<string, ReturnType<typeof perf>> = { AAA: perf(10), BBB: perf(4), SOLD: perf(-50) };
    const performanceOf = (i: { ticker: string }) => performances[i.ticker] as never;
    const held = [etf('AAA'), etf('BBB')];
    const values = new Map<string, number | null>([['LON:AAA:USD', 100], ['LON:BBB:USD', 300]]);
    const without = etfReturnsTable(held, values, performanceOf, 2026);
    const withSold = etfReturnsTable([...held, etf('SOLD')], values, performanceOf, 2026);
    expect(withSold.sold.map((row) => row.instrument.ticker)).toEqual(['SOLD']);
    expect(withSold.held.map((row) => [row.instrument.ticker, row.sharePercent])).toEqual([['BBB', 75], ['AAA', 25]]);
    expect(withSold.weighted).toEqual(without.weighted);
    expect(withSold.weighted.percent).toBeCloseTo(5.5, 10);
    // While the papers are missing, nothing can be weighted.
    expect(etfReturnsTable(held, null, performanceOf, 2026).weighted.percent).toBeNull();
  });

  describe('annual performance cache', () => {
    beforeEach(() => {
      clearEtfPerformanceCache();
      reads.length = 0;
    });
    afterEach(() => vi.useRealTimers());

    it('uses stored values on a revisit, asks again for every ETF when forced, and again after six hours', async () => {
      vi.useFakeTimers({ toFake: ['Date'] });
      const list = ['A1', 'B1', 'C1', 'D1', 'E1'].map(etf);
      expect(await prefetchEtfAnnualPerformance(list)).toBe(true);
      expect(reads).toHaveLength(5);
      expect(peekEtfAnnualPerformance(list[0])?.years).toHaveLength(1);
      await Promise.all(list.map((i) => loadEtfAnnualPerformance(i)));
      expect(reads).toHaveLength(5);
      await Promise.all(list.map((i) => loadEtfAnnualPerformance(i, { force: true })));
      expect(reads.slice(5).map((read) => read.force)).toEqual([true, true, true, true, true]);
      expect(reads[0].path).toBe('/market-reference/etf-performance?exchangeCode=LON&ticker=A1&currency=USD&name=A1+UCITS+ETF');
      vi.setSystemTime(Date.now() + 6 * 3_600_000 + 1);
      expect(peekEtfAnnualPerformance(list[0])).toBeNull();
      await loadEtfAnnualPerformance(list[0]);
      expect(reads).toHaveLength(11);
    });

    it('stops a prefetch once the caller is gone', async () => {
      let calls = 0;
      const done = await prefetchEtfAnnualPerformance(['A2', 'B2', 'C2', 'D2', 'E2', 'F2'].map(etf), { active: () => ++calls < 2 });
      expect(done).toBe(false);
      expect(reads).toHaveLength(4);
    });
  });
});
