import { describe, expect, it } from 'vitest';
import { accountPeriodResults, addDays, mondayOf, periodResults, securityPeriodResult, unavailableReason, type HistoryPoint } from './periods';

/** Daily points from `from` to `to`, result growing by 10 a day and the index by 1 ‰. */
function days(from: string, to: string, change: (date: string, point: HistoryPoint) => HistoryPoint = (_, p) => p): HistoryPoint[] {
  const out: HistoryPoint[] = [];
  let i = 1;
  for (let date = from; date <= to; date = addDays(date, 1), i += 1) {
    out.push(change(date, { date, profitLossBase: String(i * 10), performanceIndex: String(1 + i / 1000), valuationQuality: 'COMPLETE' }));
  }
  return out;
}

const byKey = (results: ReturnType<typeof periodResults>) => Object.fromEntries(results.map((r) => [r.key, r]));

describe('period results', () => {
  it('compares a history that starts inside the month with a zero baseline; 30 days has no baseline', () => {
    const results = byKey(periodResults({ points: days('2026-03-10', '2026-03-20'), today: '2026-03-20' }));
    expect(results.month).toMatchObject({ from: '2026-03-01', to: '2026-03-20', value: 110 });
    expect(results.month.percent).toBeCloseTo(1.1, 10);
    expect(results.allTime).toMatchObject({ from: '2026-03-10', value: 110 });
    expect(results.days30).toMatchObject({ from: '2026-02-19', value: null, percent: null });
    // The week of Friday 20 March starts on Monday 16 March, baseline the 15th (result 60).
    expect(results.week).toMatchObject({ from: '2026-03-16', value: 50 });
    expect(results.yesterday).toMatchObject({ from: '2026-03-19', to: '2026-03-19', value: 10 });
  });

  it('a pending recalculation from today empties every period ending today but not yesterday', () => {
    const results = byKey(periodResults({
      points: days('2026-03-10', '2026-03-20'), today: '2026-03-20',
      recalculation: { state: 'RUNNING', affectedFrom: '2026-03-20' }, todayChange: { value: '12', percent: '0.1' },
    }));
    for (const key of ['today', 'week', 'days7', 'month', 'year', 'allTime'] as const) expect(results[key].value).toBeNull();
    expect(results.yesterday.value).toBe(10);
    const ready = byKey(periodResults({ points: days('2026-03-10', '2026-03-20'), today: '2026-03-20', recalculation: { state: 'READY', affectedFrom: '2026-03-20' }, todayChange: { value: '12', percent: '0.1' } }));
    expect(ready.today).toMatchObject({ value: 12, percent: 0.1 });
  });

  it('a provisional day keeps the year amount and drops its TWR', () => {
    const points = days('2025-12-31', '2026-03-20', (date, p) => (date === '2026-02-10' ? { ...p, valuationQuality: 'PROVISIONAL' } : p));
    const year = byKey(periodResults({ points, today: '2026-03-20' })).year;
    expect(year.value).toBe(790);
    expect(year.percent).toBeNull();
    const clean = byKey(periodResults({ points: days('2025-12-31', '2026-03-20'), today: '2026-03-20' })).year;
    expect(clean.percent).toBeCloseTo((1.08 / 1.001 - 1) * 100, 8);
  });

  it('without a chart point of today, the current result is the end point; an unusable current quality empties it', () => {
    const points = days('2026-03-10', '2026-03-19');
    const current = { date: '2026-03-20', profitLossBase: 150, performanceIndex: 1.02 };
    expect(byKey(periodResults({ points, today: '2026-03-20', current })).month.value).toBe(150);
    expect(byKey(periodResults({ points, today: '2026-03-20', current, quality: 'INCOMPLETE' })).month.value).toBeNull();
  });

  it('weeks start on Monday', () => {
    expect(mondayOf('2026-03-22')).toBe('2026-03-16');
    expect(mondayOf('2026-03-16')).toBe('2026-03-16');
  });
});

describe('year and month of an account', () => {
  it('an account history ending the day before the valuation date still gives both periods', () => {
    // Rows from 31 December (result 10) to 19 March (790); the summary is dated 20 March.
    const rows = days('2025-12-31', '2026-03-19');
    const { year, month } = accountPeriodResults({ rows, recalculation: { state: 'READY' } }, '2026-03-20');
    expect(year).toMatchObject({ from: '2026-01-01', to: '2026-03-20', value: 780 });
    expect(year.percent).toBeCloseTo((1.079 / 1.001 - 1) * 100, 8);
    // Baseline 28 February (result 600), end 19 March (result 790).
    expect(month).toMatchObject({ from: '2026-03-01', value: 190 });
    expect(accountPeriodResults({ rows, recalculation: { state: 'RUNNING', affectedFrom: '2026-03-01' } }, '2026-03-20').month.value).toBeNull();
    expect(accountPeriodResults({ rows: [] }, '2026-03-20').year.value).toBeNull();
  });
});

describe('unavailable reason', () => {
  it('names a recalculation first, then up to three gaps', () => {
    expect(unavailableReason({ state: 'RUNNING' }, [{ ticker: 'X' }])).toEqual({ kind: 'recalculating' });
    const gaps = [
      { ticker: 'CDR', name: 'CD Projekt', from: '2026-01-02' },
      { ticker: 'PLN/USD', name: null, from: '2026-01-03' },
      { ticker: 'abc', name: 'ABC', from: '2026-01-04' },
      { ticker: 'D', name: 'D', from: '2026-01-05' },
    ];
    expect(unavailableReason({ state: 'READY' }, gaps)).toEqual({
      kind: 'missingPrices',
      items: [{ label: 'CDR (CD Projekt)', since: '2026-01-02' }, { label: 'PLN/USD', since: '2026-01-03' }, { label: 'abc', since: '2026-01-04' }],
      more: 1,
    });
    expect(unavailableReason(null, [])).toEqual({ kind: 'incomplete' });
  });
});

describe('security period result', () => {
  const attribution = { currentValueBase: '1200', investmentBase: '1000' };
  it('uses the last point before the start as baseline, within a week', () => {
    const details = { history: [{ date: '2025-12-30', currentValueBase: '1100', investmentBase: '1000' }], attribution };
    expect(securityPeriodResult(details, '2026-01-01')).toEqual({ value: 100, percent: 100 / 1100 * 100 });
    expect(securityPeriodResult(details, '2026-01-08')).toBeNull();
  });
  it('without a baseline counts from zero only when every lot opened in the period', () => {
    expect(securityPeriodResult({ history: [], lots: [{ entryDate: '2026-01-05' }], attribution }, '2026-01-01')).toEqual({ value: 200, percent: 20 });
    expect(securityPeriodResult({ history: [], lots: [{ entryDate: '2025-06-05' }], attribution }, '2026-01-01')).toBeNull();
  });
});
