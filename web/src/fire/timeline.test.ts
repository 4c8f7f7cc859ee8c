import { describe, expect, it } from 'vitest';
import {
  completeDateHistory, dateHistoryMonths, historyPlannedContributions, historyAxis, lifeOnFireStartIndex, milestoneText, timelineCsv, timelineCsvName, timelineRows, type FireChartRow,
} from './timeline';

function row(date: string, monthlyIncome: number, extra: Partial<FireChartRow> = {}): FireChartRow {
  return {
    date, status: 'Forecast', value: monthlyIncome * 300, contributions: 0, contributionsToday: 0, actualContributions: null, actualContributionsMonth: null,
    surplus: 0, rentalIncome: 0, rentalIncomeToday: 0, additionalIncome: 0, additionalIncomeToday: 0, monthlyIncome, inflationFactor: 1, fireEligible: false, ...extra,
  };
}

describe('annual timeline', () => {
  const history = [row('2030-09-30', 1000, { status: 'History' }), row('2030-10-31', 1100, { status: 'History' })];
  const forecast = [
    row('2030-11-30', 1200), row('2030-12-31', 1300), row('2031-01-31', 1400), row('2031-02-28', 1500),
    row('2031-03-31', 5000), row('2031-04-30', 5100, { fireEligible: true }), row('2031-12-31', 9000),
  ];
  const benchmarks = [{ id: 'minimum', amount: 4800 }, { id: 'median', amount: 4900 }, { id: 'top', amount: 8000 }];

  it('keeps Decembers as 1 January of the next year, today, FIRE and the months benchmarks are first reached', () => {
    const rows = timelineRows(history, forecast, { showHistory: false, annual: true, mode: 'FUTURE_NOMINAL_VALUE', benchmarks, currentYear: 2030 });
    expect(rows.map((r) => [r.label, r.kind, r.milestones])).toEqual([
      ['2030-10-31', 'today', []],
      ['2031-01-01', 'annual', []],
      ['2031-03-01', 'milestone', ['minimum', 'median']],
      ['2031-04-30', 'fire', []],
      ['2032-01-01', 'annual', ['top']],
    ]);
    expect(milestoneText(rows[2].milestones)).toBe('minimum · median');
    // The monthly view shows every row, history included when asked for.
    expect(timelineRows(history, forecast, { showHistory: true, annual: false, mode: 'FUTURE_NOMINAL_VALUE', benchmarks, currentYear: 2030 })).toHaveLength(9);
  });

  it('measures benchmarks in today’s money when amounts are shown that way', () => {
    const inflated = [row('2031-03-31', 5000, { inflationFactor: 1.1 }), row('2031-05-31', 5400, { inflationFactor: 1.1 })];
    const rows = timelineRows([], inflated, { showHistory: false, annual: true, mode: 'TODAY_PURCHASING_POWER', benchmarks: [{ id: 'median', amount: 4900 }], currentYear: 2030 });
    expect(rows.map((r) => r.label)).toEqual(['2031-05-01']);
  });
});

describe('timeline export', () => {
  it('writes a byte-order mark, CR LF lines and quoted fields', () => {
    const csv = timelineCsv(['When', 'Milestone', 'Portfolio value'], [
      ['2031-01-01', milestoneText(['FIRE', 'Median salary']), 1234567.891],
      ['2031-03-01', 'a "quoted"; text', null],
    ]);
    expect(timelineCsvName('PLN')).toBe('fire-timeline-PLN.csv');
    expect(csv).toBe('\uFEFF"When";"Milestone";"Portfolio value"\r\n"2031-01-01";"FIRE · Median salary";"1234567.891"\r\n"2031-03-01";"a ""quoted""; text";""\r\n');
  });
});

describe('FIRE date history', () => {
  it('fills the change columns against the previous entry and the first dated one', () => {
    const part = (month: string, fireDate: string | null) => ({
      snapshotMonth: month, snapshotDate: `${month}-28`, capital: 1, modelVersion: 'v', inputHash: month, fireDate, projectionStartDate: `${month}-28`,
    });
    const entries = completeDateHistory([part('2026-03', '2039-12-31'), part('2026-01', '2040-01-31'), part('2026-02', '2040-03-31')]);
    expect(entries.map((e) => [e.snapshotMonth, e.fireDateChangeMonths, e.fireDateChangeFromStartMonths, e.monthsUntilFire])).toEqual([
      ['2026-01', null, 0, 168], ['2026-02', 2, 2, 169], ['2026-03', -3, -1, 165],
    ]);
    const gaps = completeDateHistory([part('2026-01', null), part('2026-02', '2040-01-31'), part('2026-03', null), part('2026-04', '2040-02-29')]);
    expect(gaps.map((e) => [e.fireDateChangeMonths, e.fireDateChangeFromStartMonths])).toEqual([[null, null], [null, 0], [null, null], [null, 1]]);
  });

  it.each([
    [0, 2, 1, 0, 2], [0, 10, 3, 0, 12], [5, 30, 6, 0, 30], [5, 100, 12, 0, 108], [7, 7, 1, 7, 8],
  ])('axis from %i to %i steps by %i', (low, high, step, from, to) => {
    expect(historyAxis(low, high)).toEqual({ low: from, high: to, step });
  });
});

describe('life on FIRE start', () => {
  const rows = ['2040-01', '2040-02', '2040-03', '2040-04'].map((m) => ({ date: `${m}-28` }));
  it('takes a chosen month only after the FIRE month', () => {
    expect(lifeOnFireStartIndex(rows, 1, null)).toBe(1);
    expect(lifeOnFireStartIndex(rows, 1, '2040-01')).toBe(1);
    expect(lifeOnFireStartIndex(rows, 1, '2040-03')).toBe(2);
    expect(lifeOnFireStartIndex(rows, null, '2040-03')).toBeNull();
  });
});

describe('planned contributions of history', () => {
  it('starts from the actual contributions before the first phase and adds each begun phase', () => {
    const rows = ['2025-11', '2025-12', '2026-01', '2026-02', '2026-03', '2026-04'].map((m, i) => row(`${m}-28`, 0, { status: 'History', actualContributions: 1000 * (i + 1) }));
    const planned = historyPlannedContributions(rows, [{ fromMonth: '2026-01', toMonth: '2026-02', monthlyAmount: 500 }, { fromMonth: '2026-04', toMonth: '2026-12', monthlyAmount: '300' }]);
    expect(planned).toEqual([null, null, 2500, 3000, 3000, 3300]);
    expect(historyPlannedContributions(rows, [])).toEqual([null, null, null, null, null, null]);
  });
});

describe('date history months', () => {
  const book = [{ accountId: 'ike', accountType: 'IKE', value: 50_000, taxLots: [{ id: 'l' }], contributionYears: [2021, 2024, 2025], ppkEmployerShare: 1, contributionAmountsByYear: { 2024: 1 } }];
  it('takes the last row of each month before the start, with that month’s balances', () => {
    const months = dateHistoryMonths({
      netWorthRows: [
        { date: '2024-11-03', netWorthBase: '1', investmentAccounts: [] },
        { date: '2024-11-29', netWorthBase: '90000', investmentAccounts: [{ accountId: 'ike', valueBase: '40000' }, { accountId: 'gone', valueBase: 500 }] },
        { date: '2024-12-31', netWorthBase: '95000', valuationQuality: 'ESTIMATED', investmentAccounts: [] },
        { date: '2025-01-15', netWorthBase: '99000', investmentAccounts: [] },
      ],
      accountHistoryRows: [{ date: '2024-11-20', netDepositsBase: '30000' }],
      summaryHistoryRows: [{ date: '2024-12-01', netDepositsBase: '31000' }],
      book,
      projectionStartMonth: '2025-01',
    })!;
    expect(months.map((m) => [m.snapshotDate, m.startDate, m.currentValue, m.currentContributions, m.factsRevision])).toEqual([
      ['2024-11-29', '2024-12-01', 90000, 30000, 'fire-history:2024-11-29:COMPLETE'],
      ['2024-12-31', '2025-01-01', 95000, 30000, 'fire-history:2024-12-31:ESTIMATED'],
    ]);
    expect(months[0].book).toEqual([
      { accountId: 'ike', accountType: 'IKE', value: 40000, taxBasis: null, taxBasisQuality: 'MISSING', contributionYears: [2021] },
      { accountId: 'gone', accountType: 'OTHER', value: 500, taxBasis: null, taxBasisQuality: 'MISSING', contributionYears: [] },
    ]);
    expect(dateHistoryMonths({ netWorthRows: [{ date: '2024-11-29' }], accountHistoryRows: [], summaryHistoryRows: [], book, projectionStartMonth: '2025-01' })).toBeNull();
  });
});
