import { describe, expect, it } from 'vitest';
import { estimatedDays } from './ValuationNotices';
import { nextSummaryReload } from './summaryLoader';

describe('summary refresh schedule', () => {
  const base = { privateWorkspace: false, hasData: true, failed: false, failures: 0, recalculationState: 'READY' };
  it.each([
    [{}, 60_000],
    [{ recalculationState: 'RUNNING' }, 15_000],
    [{ privateWorkspace: true, recalculationState: 'RUNNING' }, 300_000],
    [{ hasData: false, failed: true, failures: 0 }, 1_000],
    [{ hasData: false, failed: true, failures: 2 }, 4_000],
    [{ hasData: false, failed: true, failures: 3 }, null],
    [{ hasData: true, failed: true, failures: 5 }, 60_000],
  ])('%o → %s', (change, delay) => expect(nextSummaryReload({ ...base, ...change })).toBe(delay));
});

describe('estimated valuation days', () => {
  it('assigns estimated days to the account and instruments an issue names, the rest stay unassigned', () => {
    const result = estimatedDays([
      { date: '2026-01-02', valuationQuality: 'ESTIMATED', marketDataIssues: [{ quality: 'ESTIMATED', accountId: 'a1', details: { estimatedInstrumentIds: ['i1', 'i2'] } }] },
      { date: '2026-01-03', valuationQuality: 'ESTIMATED', marketDataIssues: [{ quality: 'ESTIMATED', accountId: 'a1', details: { estimatedInstrumentIds: ['i1'] } }] },
      { date: '2026-01-04', valuationQuality: 'ESTIMATED', marketDataIssues: [{ quality: 'PROVISIONAL', details: { estimatedInstrumentIds: ['i3'] } }] },
      { date: '2026-01-05', valuationQuality: 'COMPLETE' },
    ]);
    expect(result.total).toBe(3);
    expect(result.groups.map((g) => [g.key, g.days])).toEqual([['a1:i1', ['2026-01-02', '2026-01-03']], ['a1:i2', ['2026-01-02']]]);
    expect(result.unassigned).toEqual(['2026-01-04']);
    expect(estimatedDays([{ date: '2026-01-05', valuationQuality: 'COMPLETE' }]).total).toBe(0);
  });
});
