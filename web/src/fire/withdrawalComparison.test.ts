import { describe, expect, it } from 'vitest';
import { buildProjectionSnapshot, type FireProjectionInput } from './engine';
import { compareWithdrawals, fireMonthDifference, withdrawalComparisonInputs } from './withdrawalComparison';

// 400,000 in one IKE whose owner turns 60 in January 2027: the capital pays the need from the
// first month, but the account only opens with the preferential age.
const plan = (mode: 'MANUAL' | 'TAX_OPTIMAL'): FireProjectionInput => ({
  startDate: '2026-01-15', currentValue: 400000, monthlySpendingToday: 1000, withdrawalRatePercent: 4, months: 60,
  initialAccountBalances: [{
    accountId: 'ike', accountType: 'IKE', value: 400000, taxBasis: 300000, taxBasisQuality: 'EXACT',
    ownerPersonId: 'p1', ownerBirthMonth: '1967-01', contributionYears: [2010, 2011, 2012, 2013, 2014, 2015],
  }],
  withdrawalSourceSettings: { mode, allowEarlyWithdrawals: false, entries: [{ accountId: 'ike', enabled: true }] },
});

function compare(input: FireProjectionInput) {
  const inputs = withdrawalComparisonInputs(input);
  return { inputs, result: compareWithdrawals(inputs.map((i) => buildProjectionSnapshot(i, [], { detail: 'COMPACT' }))) };
}

describe('withdrawal comparison', () => {
  it('turns every account into an open plain account without limits for the unrestricted variant', () => {
    const [configured, optimal, unrestricted] = compare(plan('MANUAL')).inputs;
    expect(configured.withdrawalSourceSettings?.mode).toBe('MANUAL');
    expect(optimal.withdrawalSourceSettings?.mode).toBe('TAX_OPTIMAL');
    expect(unrestricted.initialAccountBalances).toEqual([expect.objectContaining({
      accountId: 'ike', accountType: 'STANDARD', taxBasis: 400000,
      taxLots: [{ id: 'unrestricted:ike', acquiredAt: '2026-01-15', value: 400000, costBasis: 400000, quality: 'EXACT' }],
    })]);
    expect(unrestricted.withdrawalSourceSettings).toMatchObject({
      allowEarlyWithdrawals: true, entries: [{ accountId: 'ike', enabled: true, monthlyLimit: 0, blockBeforePreferredAccess: false, lotDisposalMethod: 'FIFO' }],
    });
  });

  it('counts the months the account rules cost, and the difference to the optimal mode only in custom order', () => {
    const manual = compare(plan('MANUAL')).result;
    expect(manual.fireDate).toBe('2027-01-31');
    expect(manual.rulesCostMonths).toBe(12);
    expect(manual.taxOptimal).toBe(false);
    expect(manual.optimalDifferenceMonths).toBe(0);
    expect(manual.atFire?.allocations.map((a) => a.accountId)).toEqual(['ike']);
    const optimal = compare(plan('TAX_OPTIMAL')).result;
    expect(optimal).toMatchObject({ taxOptimal: true, optimalDifferenceMonths: null });
  });

  it.each([
    ['2040-01-31', '2040-03-31', 2],
    ['2040-03-31', '2039-12-31', -3],
    ['2040-03-31', '2040-03-01', 0],
    [null, '2040-03-31', null],
  ] as const)('months from %s to %s: %s', (from, to, months) => {
    expect(fireMonthDifference(from, to)).toBe(months);
  });
});
