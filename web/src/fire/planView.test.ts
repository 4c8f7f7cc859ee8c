import { describe, expect, it } from 'vitest';
import { fireRowIndex, householdIncomeBenchmarks, isCompletePlan, netMonthlySalary } from './planView';
import { normalizeFirePlan } from './engine';

describe('household income benchmarks', () => {
  it('gross mode takes the amounts per person; net mode the yearly-averaged net salary', () => {
    const gross = householdIncomeBenchmarks('GROSS', 2);
    expect(gross[0]).toMatchObject({ id: 'minimumWage', perPerson: 4806, household: 9612 });
    const net = householdIncomeBenchmarks('NET', 1);
    expect(net[0].perPerson).toBe(3605.85);
    // Crosses the 120,000 threshold in the tenth month: the tax does not fall there.
    expect(net.find((b) => b.id === 'upperClass')?.perPerson).toBe(10210.77);
    expect(net.find((b) => b.id === 'upperClass')?.source).toBe('fire.benchmarkSourceUpperNet');
    expect(householdIncomeBenchmarks('GROSS', 0)[0].household).toBe(4806);
  });

  it('the net salary never drops as gross rises across the threshold', () => {
    let previous = 0;
    for (let gross = 12_000; gross <= 20_000; gross += 250) {
      const net = netMonthlySalary(gross);
      expect(net).toBeGreaterThan(previous);
      previous = net;
    }
    expect(netMonthlySalary(0)).toBe(0);
    expect(netMonthlySalary(Number.NaN)).toBe(0);
  });
});

describe('plan rules', () => {
  const saved = { persisted: true, householdPersonIds: ['p1'], projectionEndMonth: '2070-12', desiredMonthlySpending: '8000', safeWithdrawalRate: '4' };
  it.each([
    ['complete', saved, true],
    ['no end month', { ...saved, projectionEndMonth: '' }, false],
    ['not saved', { ...saved, persisted: false }, false],
    ['nobody in the household', { ...saved, householdPersonIds: [] }, false],
    ['no spending', { ...saved, desiredMonthlySpending: '0' }, false],
  ])('%s', (_name, plan, complete) => {
    expect(isCompletePlan(normalizeFirePlan(plan, [{ id: 'p1' }]))).toBe(complete);
  });

  it('without a flagged month the FIRE row starts 12 months of covered spending', () => {
    const row = (income: number) => ({ monthlyIncome: income, inflationFactor: 1 });
    const rows = [row(10), row(200), ...Array.from({ length: 5 }, () => row(100)), row(50), ...Array.from({ length: 12 }, () => row(100))];
    const snapshot = { input: { startDate: '2026-01-01', monthlySpendingToday: 100 }, result: { rows, fireMonthIndex: null, fireDate: null } };
    expect(fireRowIndex(snapshot as never)).toBe(8);
    expect(fireRowIndex({ ...snapshot, result: { ...snapshot.result, fireMonthIndex: 3 } } as never)).toBe(3);
  });
});
