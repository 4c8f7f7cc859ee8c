import { describe, expect, it } from 'vitest';
import { accountsQueryValue, analysisCsv, changedSettings, portfolioChoices, rangeButtonFrom, readStoredState, saveView, sortedIds, type SavedView } from './analysisViews';
import { periodAxis, returnCellStyle, valueBridge } from './analysisDisplay';
import { monthlyReturns, returnBandClass } from './monthlyReturns';
import { dailyResults, depositsSinceLastMonth, groupRows, presetFrom } from './table';
import { analyzeHistory } from './analysis';

const row = (date: string, value: string, net: string, reliable = true) => ({ date, accountValueBase: value, netDepositsBase: net, riskMetricsReliable: reliable });

describe('monthly returns', () => {
  it('spans a day that must not feed returns and marks buckets where the chain began as partial', () => {
    const [year] = monthlyReturns([
      row('2026-01-30', '100', '100'),
      row('2026-01-31', '5', '100', false),
      row('2026-02-02', '121', '100'),
      row('2026-03-02', '133.1', '100'),
    ]);
    expect(year.year).toBe('2026');
    expect(year.months[0]).toBeNull();
    expect(year.months[1]).toMatchObject({ returnPercent: expect.closeTo(21, 9), partial: false, from: '2026-02-02', to: '2026-02-02' });
    expect(year.months[2]).toMatchObject({ returnPercent: expect.closeTo(10, 9), partial: false });
    expect(year.total).toMatchObject({ returnPercent: expect.closeTo(33.1, 9), partial: true });
  });

  it('adds a deposit to the start value and a withdrawal to the end value', () => {
    const [year] = monthlyReturns([row('2025-12-31', '100', '100'), row('2026-01-01', '1105', '1100'), row('2026-01-02', '105', '100')]);
    // 1105 / (100 + 1000), then (105 + 1000) / 1105.
    expect(year.months[0]?.returnPercent).toBeCloseTo((1105 / 1100) * (1105 / 1105) * 100 - 100, 9);
    expect(year.months[0]?.partial).toBe(false);
  });

  it('restarts the chain after an empty value and lists years newest first', () => {
    const years = monthlyReturns([row('2024-12-30', '100', '100'), row('2024-12-31', '0', '0'), row('2025-01-01', '0', '0'), row('2025-02-01', '50', '50'), row('2025-03-01', '55', '50')]);
    expect(years.map((y) => y.year)).toEqual(['2025', '2024']);
    expect(years[1].months[11]).toMatchObject({ returnPercent: 0, partial: true });
    // The chain began again on 2025-01-01: the year is partial, February (after it) is not.
    expect(years[0].months[1]).toMatchObject({ returnPercent: 0, partial: false });
    expect(years[0].months[2]).toMatchObject({ returnPercent: expect.closeTo(10, 9), partial: false });
    expect(years[0].total?.partial).toBe(true);
  });

  it.each([
    [9.01, 3, 'is-p4'],
    [6, 3, 'is-p3'],
    [3, 3, 'is-p2'],
    [0, 3, 'is-p1'],
    [-0.5, 3, 'is-n1'],
    [-3, 3, 'is-n2'],
    [-6, 3, 'is-n3'],
    [-9.01, 3, 'is-n4'],
    [-9, 3, 'is-n3'],
    [25, 10, 'is-p3'],
    [null, 10, 'is-missing'],
  ])('colours %s with band %s as %s', (value, width, expected) => {
    expect(returnBandClass(value, width)).toBe(expected);
  });
});

describe('history table', () => {
  it('gives a daily result only when neither valuation is unreliable', () => {
    const results = dailyResults([row('2026-01-02', '130', '120'), row('2026-01-01', '100', '100'), row('2026-01-03', '90', '120', false), row('2026-01-04', '95', '120')]);
    expect(results.get('2026-01-01')).toEqual({ flow: null, result: null });
    expect(results.get('2026-01-02')).toEqual({ flow: 20, result: 10 });
    expect(results.get('2026-01-03')?.result).toBeNull();
    expect(results.get('2026-01-04')?.result).toBeNull();
  });

  it('keeps the newest row of each Monday-based week or month, newest first', () => {
    const rows = ['2026-03-01', '2026-03-02', '2026-03-08', '2026-03-09', '2026-02-27'].map((d) => row(d, '1', '1'));
    expect(groupRows(rows, 'week').map((r) => r.date)).toEqual(['2026-03-09', '2026-03-08', '2026-03-01']);
    expect(groupRows(rows, 'month').map((r) => r.date)).toEqual(['2026-03-09', '2026-02-27']);
    expect(groupRows(rows, 'day')).toHaveLength(5);
  });

  it('steps presets back by month with the day clamped, and 1M by 30 days counting today', () => {
    expect(presetFrom('3M', '2026-05-31')).toBe('2026-02-28');
    expect(presetFrom('1Y', '2024-02-29')).toBe('2023-02-28');
    expect(presetFrom('1M', '2026-03-30')).toBe('2026-03-01');
    expect(presetFrom('All', '2026-03-30')).toBeNull();
  });

  it('measures deposits since the end of the previous month', () => {
    const rows = [row('2026-01-30', '1', '100'), row('2026-01-31', '1', '150'), row('2026-02-10', '1', '400')];
    expect(depositsSinceLastMonth(rows, rows[2])).toBe(250);
    expect(depositsSinceLastMonth(rows, rows[0])).toBe(100);
  });
});

describe('analysis page state', () => {
  const view = (n: number): SavedView => ({ name: `v${n}`, config: { interval: 'month', rollingDays: 90, confidence: 0.95 }, query: `?n=${n}` });

  it('drops the oldest view on the 21st save and moves a same-name save to the end', () => {
    const twenty = Array.from({ length: 20 }, (_, i) => view(i + 1));
    const after = saveView(twenty, 'v21', {}, '?n=21');
    expect(after).toHaveLength(20);
    expect(after[0].name).toBe('v2');
    expect(after[19].name).toBe('v21');
    const replaced = saveView(twenty, '  v3 ', { interval: 'year' }, '?x');
    expect(replaced).toHaveLength(20);
    expect(replaced.filter((v) => v.name === 'v3')).toEqual([{ name: 'v3', config: { interval: 'year', rollingDays: 90, confidence: 0.95 }, query: '?x' }]);
    expect(replaced[19].name).toBe('v3');
  });

  it('reads stored state defensively', () => {
    expect(readStoredState('{oops')).toEqual({ config: { interval: 'month', rollingDays: 90, confidence: 0.95 }, presets: [] });
    const stored = readStoredState(JSON.stringify({ config: { interval: 'week', rollingDays: 1 }, presets: [{ name: 'a', query: '' }, { name: 3, query: '' }, { name: 'b' }] }));
    expect(stored.config).toEqual({ interval: 'week', rollingDays: 90, confidence: 0.95 });
    expect(stored.presets.map((p) => p.name)).toEqual(['a']);
  });

  it.each([
    ['YTD', '2026-01-01'],
    ['1M', '2026-02-10'],
    ['1Y', '2025-03-10'],
    ['All', null],
  ] as const)('sets from for %s on a history ending 2026-03-10', (button, from) => {
    expect(rangeButtonFrom(button, '2026-03-10')).toBe(from);
  });

  it('writes the CSV with a byte-order mark, the JSON header line and "" for missing values', () => {
    const { points } = analyzeHistory([{ date: '2026-01-01', accountValueBase: '100', netDepositsBase: '100', valuationQuality: 'COMPLETE' }], {});
    const text = analysisCsv({ currency: 'PLN', scope: ['a'], from: null, to: '2026-01-01', config: { interval: 'month', rollingDays: 90, confidence: 0.95 } }, points);
    const [first, second, third] = text.split('\n');
    expect(first).toBe('\uFEFF# {"currency":"PLN","scope":["a"],"from":null,"to":"2026-01-01","config":{"interval":"month","rollingDays":90,"confidence":0.95}}');
    expect(second).toBe('date,value,netDeposits,cash,profit,twr,index,drawdown,dailyReturn,contributions,withdrawals,dividends,interest,costs,commissions,quality');
    expect(third).toBe('"2026-01-01",100,100,"",0,0,100,0,"",100,0,0,0,0,0,"COMPLETE"');
  });
});

describe('analysis selection and sections', () => {
  const base = { interval: 'month' as const, rollingDays: 90, confidence: 0.95 };

  it('a reference rate changed to undefined is taken away; other changes are kept only when valid', () => {
    expect(changedSettings({ ...base, riskFreeRate: 2 }, { riskFreeRate: undefined })).toEqual(base);
    expect(changedSettings({ ...base, riskFreeRate: 2 }, { rollingDays: 180 })).toEqual({ ...base, rollingDays: 180, riskFreeRate: 2 });
    expect(changedSettings(base, { rollingDays: 1 })).toEqual(base);
  });

  it('selects accounts: the query ids sorted without blanks; the whole set is no query value; nothing chosen changes nothing', () => {
    expect(sortedIds(' b, ,a,c ')).toEqual(['a', 'b', 'c']);
    expect(sortedIds(null)).toEqual([]);
    const all = ['a', 'b', 'c'];
    expect(accountsQueryValue(['c', 'a', 'c'], all)).toBe('a,c');
    expect(accountsQueryValue(['c', 'b', 'a', 'a'], all)).toBeNull();
    expect(accountsQueryValue([], all)).toBeUndefined();
  });

  it('groups accounts into portfolios in the order first met, with sorted ids, the id standing in for a missing name', () => {
    expect(
      portfolioChoices([
        { id: 'z', portfolioId: 'p2', portfolio: { name: 'Retirement' } },
        { id: 'x', portfolioId: null },
        { id: 'b', portfolioId: 'p1' },
        { id: 'a', portfolioId: 'p2', portfolio: { name: 'Retirement' } },
      ]),
    ).toEqual([
      { id: 'p2', name: 'Retirement', ids: ['a', 'z'] },
      { id: 'p1', name: 'p1', ids: ['b'] },
    ]);
  });

  it('the value bridge shows both ends always and lists the steps that are zero; outflows are negative', () => {
    const { summary } = analyzeHistory([{ date: '2026-01-01', accountValueBase: '100', netDepositsBase: '100', valuationQuality: 'COMPLETE' }], {});
    const bridge = valueBridge({ ...summary, starting: 0, closing: 0, contributions: 100, withdrawals: 40, dividends: 1e-9, interest: 0, commissions: 2, costs: 0, residual: -58 });
    expect(bridge.shown.map(({ label, value, end }) => [label, value, end])).toEqual([
      ['history.bridgeOpening', 0, true],
      ['history.contributions', 100, false],
      ['history.withdrawals', -40, false],
      ['history.commissions', -2, false],
      ['history.bridgeResidual', -58, false],
      ['history.closingValue', 0, true],
    ]);
    expect(bridge.zero).toEqual(['history.dividends', 'history.interest', 'history.costs']);
  });

  it('period charts place dated buckets on their date and others on their last day, labelled by key', () => {
    const period = (date: string, to: string) => ({ date, from: date, to, observations: 1, value: 0, returnPercent: null, contributions: 0, withdrawals: 0, dividends: 0, interest: 0, costs: 0, commissions: 0 });
    expect(periodAxis([period('2026-01-05', '2026-01-11')])).toEqual({ dates: ['2026-01-05'], labels: undefined });
    expect(periodAxis([period('2026-01', '2026-01-31'), period('2026-02', '2026-02-27')])).toEqual({ dates: ['2026-01-31', '2026-02-27'], labels: ['2026-01', '2026-02'] });
  });

  it.each([
    [null, {}],
    [Number.NaN, {}],
    [0, { backgroundColor: 'color-mix(in srgb, var(--color-success) 8%, transparent)' }],
    [-3, { backgroundColor: 'color-mix(in srgb, var(--color-danger) 14%, transparent)' }],
    [50, { backgroundColor: 'color-mix(in srgb, var(--color-success) 40%, transparent)' }],
  ])('a return of %s is shaded %j', (value, style) => {
    expect(returnCellStyle(value)).toEqual(style);
  });
});
