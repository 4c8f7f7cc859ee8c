import { describe, expect, it } from 'vitest';
import { projectFire, type FireProjectionInput } from './engine';
import { explainFireDate } from './fireDateExplanation';

// Need 1000 a month, a lifelong pension of 1000 from January 2027, return and inflation 0.
const plan = (value: number, bridge: boolean, months = 36): FireProjectionInput => ({
  startDate: '2026-01-15', currentValue: value, monthlySpendingToday: 1000, months, allowRetirementIncomeBridge: bridge,
  recurringIncomeStreams: [{ startMonth: '2027-01', monthlyAmountToday: 1000 }],
});

function explain(input: FireProjectionInput) {
  const result = projectFire(input);
  return explainFireDate(input, result.rows, result.fireMonthIndex);
}

describe('explainFireDate', () => {
  it('shows the twelve checked months and the failing month before a FIRE month found by the window', () => {
    const e = explain(plan(12000, false));
    expect(e).toMatchObject({ outcome: 'found', fireDate: '2027-01-31', startingCapital: 12000, monthlyTargetToday: 1000, bridge: null });
    expect(e.checks).toHaveLength(12);
    expect(e.checks.every((c) => c.passes && c.externalIncome === 1000 && c.need === 1000)).toBe(true);
    expect(e.checks[0].availableWithdrawal).toBeCloseTo(40, 9);
    expect(e.checks[0].total).toBeCloseTo(1040, 9);
    expect(e.previous?.date).toBe('2026-12-31');
    expect(e.previous?.failing).toMatchObject({ date: '2026-12-31', passes: false, externalIncome: 0 });
  });

  it('walks the bridge on capital until the lifelong income starts, then checks twelve months', () => {
    const e = explain(plan(10000, true));
    expect(e.fireDate).toBe('2026-02-28');
    expect(e.checks).toEqual([]);
    const bridge = e.bridge!;
    expect(bridge.incomeStartDate).toBe('2027-01-31');
    // Months March … December 2026 and January 2027: the capital pays the whole need until the pension.
    expect(bridge.steps.map((s) => s.date)).toEqual(['2026-03-31', '2026-04-30', '2026-05-31', '2026-06-30', '2026-07-31',
      '2026-08-31', '2026-09-30', '2026-10-31', '2026-11-30', '2026-12-31', '2027-01-31']);
    expect(bridge.steps[0]).toMatchObject({ capitalBefore: 10000, drawn: 1000, capitalAfter: 9000 });
    expect(bridge.steps.at(-1)).toMatchObject({ drawn: 0, capitalAfter: 0 });
    expect(bridge.checks).toHaveLength(12);
    expect(bridge.checks.every((c) => c.passes)).toBe(true);
  });

  it.each([
    ['the first forecast month', plan(400000, false, 36), 'first', null],
    ['no month in the horizon', plan(0, false, 11), 'none', null],
  ] as const)('reports %s', (_, input, outcome, previous) => {
    const e = explain(input);
    expect(e.outcome).toBe(outcome);
    expect(e.previous).toBe(previous);
  });
});
