import { describe, expect, it } from 'vitest';
import { analyzeHistory, benchmarkValueOf, internalRate, runHistoryAnalysis, type AnalysisRow } from './analysis';

const DAY = 86_400_000;
const dateAt = (start: string, n: number) => new Date(Date.parse(`${start}T00:00:00Z`) + n * DAY).toISOString().slice(0, 10);

/** Consecutive daily rows with the values given, net deposits fixed at 100. */
function daily(values: number[], start = '2025-01-01', extra: (i: number) => Partial<AnalysisRow> = () => ({})): AnalysisRow[] {
  return values.map((value, i) => ({
    date: dateAt(start, i),
    accountValueBase: String(value),
    netDepositsBase: '100',
    riskMetricsReliable: true,
    valuationQuality: 'COMPLETE',
    ...extra(i),
  }));
}

/** n + 1 rows, so n daily returns, wobbling around 100. */
const wobbling = (returns: number) => Array.from({ length: returns + 1 }, (_, i) => 100 + (i % 2 === 0 ? 0 : 1 + (i % 7) / 10));

describe('time-weighted chain', () => {
  it('puts contributions at the day start and withdrawals at its end, and records drawdown episodes', () => {
    const rows: AnalysisRow[] = [
      { date: '2025-01-01', accountValueBase: '100', netDepositsBase: '100' },
      { date: '2025-01-02', accountValueBase: '110', netDepositsBase: '100' },
      { date: '2025-01-03', accountValueBase: '99', netDepositsBase: '100' },
      { date: '2025-01-04', accountValueBase: '160', netDepositsBase: '150' },
      { date: '2025-01-05', accountValueBase: '200', netDepositsBase: '150' },
      { date: '2025-01-06', accountValueBase: '150', netDepositsBase: '100' },
    ];
    const { points, episodes, summary } = analyzeHistory(rows, {});
    expect(points[0].anchor).toBe(true);
    expect(points[0].index).toBe(100);
    expect(points[3].dailyReturn).toBeCloseTo(160 / 149 - 1, 12);
    expect(points[5].dailyReturn).toBeCloseTo(0, 12);
    const growth = 1.1 * 0.9 * (160 / 149) * 1.25;
    expect(summary.twr).toBeCloseTo((growth - 1) * 100, 9);
    expect(episodes).toEqual([{ peak: '2025-01-02', trough: '2025-01-03', recovery: '2025-01-05', depth: expect.closeTo(-10, 9), duration: 3 }]);
    expect(summary.maximumDrawdown).toBeCloseTo(-10, 9);
    expect(summary).toMatchObject({ contributions: 150, withdrawals: 50, profit: 50, closing: 150, reliable: true, grossFlowsAvailable: false });
  });

  it('breaks the chain at a two-day gap: no TWR, index or drawdown from there, and the analysis is unreliable', () => {
    const rows = daily([100, 101, 102, 103]);
    rows.push({ ...rows[3], date: '2025-01-06', accountValueBase: '104' }, { ...rows[3], date: '2025-01-07', accountValueBase: '105' });
    const { points, summary } = analyzeHistory(rows, {});
    expect(points.slice(0, 4).every((p) => p.twr !== null && p.index !== null && p.drawdown !== null)).toBe(true);
    for (const point of points.slice(4)) expect([point.twr, point.index, point.drawdown]).toEqual([null, null, null]);
    expect(summary.reliable).toBe(false);
    expect(summary.twr).toBeNull();
    expect(summary.maximumDrawdown).toBeNull();
  });

  it('chains from the opening row before the range and counts periods by interval', () => {
    const rows = daily([100, 110, 121, 133.1], '2025-01-30');
    const { points, summary, periods } = analyzeHistory(rows, { from: '2025-01-31', interval: 'month' });
    expect(summary.openingDate).toBe('2025-01-30');
    expect(summary.starting).toBe(100);
    expect(points[0].twr).toBeCloseTo(10, 9);
    expect(periods.map((p) => [p.date, p.observations])).toEqual([
      ['2025-01', 1],
      ['2025-02', 2],
    ]);
    expect(periods[1].returnPercent).toBeCloseTo(21, 9);
  });
});

describe('risk statistics', () => {
  it.each([
    [29, false, false],
    [99, true, false],
    [100, true, true],
  ])('%i daily returns: volatility %s, VaR %s', (count, hasVolatility, hasVar) => {
    const { summary } = analyzeHistory(daily(wobbling(count)), { riskFreeRate: 2 });
    expect(summary.observations).toBe(count + 1);
    expect(summary.volatility !== null).toBe(hasVolatility);
    expect(summary.sharpe !== null).toBe(hasVolatility);
    expect(summary.sortino !== null).toBe(hasVolatility);
    expect(summary.varPercent !== null).toBe(hasVar);
    expect(summary.cvarPercent !== null).toBe(hasVar);
    // Descriptive figures come from all returns regardless.
    expect(summary.best).not.toBeNull();
  });

  it('leaves Sharpe out without a reference rate', () => {
    const { summary } = analyzeHistory(daily(wobbling(60)), {});
    expect(summary.volatility).not.toBeNull();
    expect(summary.sharpe).toBeNull();
  });

  it('turns full-period risk off for a provisional row while rolling windows without it keep their volatility', () => {
    const rows = daily(wobbling(60), '2025-01-01', (i) => (i === 40 ? { valuationQuality: 'PROVISIONAL', riskMetricsReliable: false } : {}));
    const { summary, rolling, points } = analyzeHistory(rows, { rollingDays: 5 });
    expect(summary.provisionalObservations).toBe(1);
    expect([summary.volatility, summary.downsideDeviation, summary.varPercent, summary.sharpe]).toEqual([null, null, null, null]);
    // The provisional day still chains the return index.
    expect(points[40].dailyReturn).not.toBeNull();
    expect(summary.reliable).toBe(true);
    expect(rolling[20].volatility).not.toBeNull();
    expect(rolling[42].volatility).toBeNull();
    expect(rolling[60].volatility).not.toBeNull();
  });

  it('computes historical VaR at the confidence position', () => {
    const { summary } = analyzeHistory(daily(wobbling(200)), { confidence: 0.9 });
    const returns = analyzeHistory(daily(wobbling(200)), {}).points.flatMap((p) => (p.dailyReturn === null ? [] : [p.dailyReturn]));
    const sorted = [...returns].sort((a, b) => a - b);
    const cut = sorted[Math.ceil((1 - 0.9) * 200) - 1];
    expect(summary.varPercent).toBeCloseTo(Math.max(0, -cut * 100), 12);
  });
});

describe('internal rate', () => {
  it('gives 10 for −100 and +110 a year apart', () => {
    expect(internalRate([
      { date: '2025-01-01', amount: -100 },
      { date: '2026-01-01', amount: 110 },
    ])).toBeCloseTo(10, 8);
  });

  it.each([
    ['two roots', [{ date: '2024-01-01', amount: -100 }, { date: '2024-12-31', amount: 230 }, { date: '2025-12-31', amount: -132 }]],
    ['no positive flow', [{ date: '2024-01-01', amount: -100 }, { date: '2025-01-01', amount: -5 }]],
    ['all on one day', [{ date: '2024-01-01', amount: -100 }, { date: '2024-01-01', amount: 110 }]],
  ])('gives null for %s', (_, flows) => {
    expect(internalRate(flows)).toBeNull();
  });

  it('feeds the summary from the opening value, the flows and the closing value', () => {
    const rows: AnalysisRow[] = [
      { date: '2025-01-01', accountValueBase: '100', netDepositsBase: '100' },
      { date: '2026-01-01', accountValueBase: '110', netDepositsBase: '100' },
    ];
    expect(analyzeHistory(rows, { from: '2026-01-01' }).summary.xirr).toBeCloseTo(10, 8);
  });
});

describe('benchmarks', () => {
  const series = { code: 'INDEX:X', quality: 'VERIFIED', points: [{ date: '2026-01-01', value: '50' }, { date: '2026-01-20', value: '55' }] };

  it('counts a value 8 days old as stale, and none after the series end', () => {
    expect(benchmarkValueOf(series, '2026-01-08')).toEqual({ value: 50, fresh: true });
    expect(benchmarkValueOf(series, '2026-01-09')).toEqual({ value: 50, fresh: false });
    expect(benchmarkValueOf(series, '2026-01-27')).toEqual({ value: 55, fresh: true });
    expect(benchmarkValueOf(series, '2026-01-28')).toBeNull();
    // A monthly index stays fresh for 92 days.
    expect(benchmarkValueOf({ ...series, code: 'cpi' }, '2026-04-22')).toEqual({ value: 55, fresh: true });
    expect(benchmarkValueOf({ ...series, code: 'cpi' }, '2026-04-23')).toBeNull();
  });

  it('rebases the series to the first row and follows the portfolio flows in the same-flows mode', () => {
    const rows = daily([100, 100, 100]).map((row, i) => ({ ...row, netDepositsBase: i === 2 ? '150' : '100', accountValueBase: i === 2 ? '150' : '100' }));
    const bench = { code: 'B', quality: 'PUBLISHED', points: [{ date: '2025-01-01', value: 10 }, { date: '2025-01-02', value: 20 }, { date: '2025-01-03', value: 40 }] };
    const out = runHistoryAnalysis({ rows, config: { from: '2025-01-02' }, benchmarks: [bench] });
    const [result] = out.benchmarks;
    // Chained from the opening row, as the portfolio is.
    expect(result.points.map((p) => p.index)).toEqual([200, 400]);
    // Opening 100 bought 10 units at 10; the day-3 deposit of 50 buys at the previous value 20.
    expect(result.points.map((p) => p.hypotheticalValue)).toEqual([200, 500]);
    expect(result.twr).toBeCloseTo(300, 9);
    expect(result.advantage).toBeCloseTo(0 - 300, 9);
  });

  it('refuses an unverified series and gives real returns against CPI in the same currency', () => {
    const rows = daily([100, 110]);
    const out = runHistoryAnalysis({
      rows,
      benchmarks: [
        { code: 'B', quality: 'ESTIMATED', points: [{ date: '2025-01-01', value: 10 }] },
        { code: 'cpi', quality: 'PUBLISHED', currency: 'PLN', sourceCurrency: 'PLN', points: [{ date: '2024-12-01', value: 100 }, { date: '2025-01-02', value: 105 }] },
      ],
    });
    expect(out.benchmarks[0].points.every((p) => p.index === null && p.hypotheticalValue === null)).toBe(true);
    expect(out.benchmarks[1].points[1].realReturn).toBeCloseTo((1.1 / 1.05 - 1) * 100, 9);
    expect(out.benchmarks[1].comparison).toEqual({ observations: 0, correlation: null, beta: null, trackingError: null });
  });

  it('pairs accounts in list order', () => {
    const a = daily(wobbling(40));
    const b = daily(wobbling(40).map((v) => v * 2));
    const out = runHistoryAnalysis({ rows: a, accountHistories: [{ id: '1', name: 'A', rows: a }, { id: '2', name: 'B', rows: b }, { id: '3', name: 'C', rows: a.slice(0, 10) }] });
    expect(out.correlations.map((c) => [c.left, c.right, c.observations])).toEqual([
      ['A', 'B', 40],
      ['A', 'C', 9],
      ['B', 'C', 9],
    ]);
    expect(out.correlations[0].correlation).toBeCloseTo(1, 9);
    expect(out.correlations[0].beta).toBeCloseTo(1, 9);
    expect(out.correlations[1].correlation).toBeNull();
  });
});
