import { describe, expect, it } from 'vitest';
import { normalizeFirePlan } from './engine';
import { commitSpinValue, firePlanProblem, firePlanSaveBody, parseSpinText, SPIN_FIELDS, stepSpinValue } from './planConfig';
import type { WorkingFirePlan } from './engine/planInputs';

describe('number fields', () => {
  it('reads typed text with a comma or point, blanks ignored', () => {
    expect(['1,5', ' 1.5 ', '-2', '1\u00a0000', '.5', '1,', 'abc', '1.2.3', '', '-'].map(parseSpinText)).toEqual([1.5, 1.5, -2, 1000, 0.5, 1, null, null, null, null]);
  });

  it('commits within the bounds, keeping the decimals of half and tenth steps', () => {
    expect(commitSpinValue(1.5, SPIN_FIELDS.ppkPercent)).toBe(1.5);
    expect(commitSpinValue(250, SPIN_FIELDS.annualReturn)).toBe(100);
    expect(commitSpinValue(0.04, SPIN_FIELDS.withdrawalRate)).toBe(0.1);
    expect(commitSpinValue(33.333, SPIN_FIELDS.surplusShare)).toBe(33.33);
    expect(commitSpinValue(1234.5, SPIN_FIELDS.monthlyAmount)).toBe(1235);
    // − and + on a guardrail threshold stay on tenths and never fall below the bound.
    let threshold = 0.5;
    for (let i = 0; i < 3; i++) threshold = stepSpinValue(threshold, SPIN_FIELDS.guardrailThreshold, -1);
    expect(threshold).toBe(0.2);
    expect(stepSpinValue(threshold, SPIN_FIELDS.guardrailThreshold, -1, true)).toBe(0.1);
    expect(stepSpinValue(2, SPIN_FIELDS.routingIncomePercent, 1)).toBe(2.5);
    expect(stepSpinValue(3.5, SPIN_FIELDS.ppkPercent, 1, true)).toBe(4);
  });
});

const plan = (patch: Partial<WorkingFirePlan> = {}): WorkingFirePlan => ({
  ...normalizeFirePlan({ persisted: true, householdPersonIds: ['p1'], expectedAnnualReturn: '5', desiredMonthlySpending: '8000' }, [{ id: 'p1', name: 'Ann' }], 'Additional inflow'),
  ...patch,
});
const context = { personIds: ['p1'], checkHousehold: true, currency: 'PLN', accountOwners: { ike: 'p1', ike2: null } };
const routing = (patch: Partial<WorkingFirePlan['contributionRoutingSettings']>) => ({
  enabled: true, entries: [], standardAccountIds: ['a', 'b'], standardAccountAllocations: [], ...patch,
});
const entry = (accountId: string, accountType: string, mode: string) => ({
  accountId, accountName: accountId, accountType, ownerKey: 'p1', enabled: true, mode, annualAmountToday: 0, grossMonthlyIncomeToday: 0,
  incomePercent: 0, ppkAnnualStateSubsidyToday: 0, ikzeBusinessLimit: false, ppkEmployeePercent: 2, ppkEmployerPercent: 1.5,
});

describe('plan checks', () => {
  it.each([
    ['a clean plan', {}, null],
    ['to before from', { contributionPhases: [{ fromMonth: '2027-06', toMonth: '2027-01', monthlyAmount: 1 }] }, 'phaseOrder'],
    ['January–June with June–December', { contributionPhases: [{ fromMonth: '2027-06', toMonth: '2027-12', monthlyAmount: 1 }, { fromMonth: '2027-01', toMonth: '2027-06', monthlyAmount: 1 }] }, 'phaseOverlap'],
    ['January–June with July–December', { contributionPhases: [{ fromMonth: '2027-01', toMonth: '2027-06', monthlyAmount: 1 }, { fromMonth: '2027-07', toMonth: '2027-12', monthlyAmount: 1 }] }, null],
    ['601 months', { contributionPhases: [{ fromMonth: '2027-01', toMonth: '2077-01', monthlyAmount: 1 }] }, 'phaseTooLong'],
    ['600 months', { contributionPhases: [{ fromMonth: '2027-01', toMonth: '2076-12', monthlyAmount: 1 }] }, null],
    ['a member who left', { householdPersonIds: ['p1', 'gone'] }, 'householdMissingPerson'],
    ['nobody selected', { householdPersonIds: [] }, 'householdNoneSelected'],
    ['shares 60/40', { contributionRoutingSettings: routing({ standardAccountAllocations: [{ accountId: 'a', weight: 60 }, { accountId: 'b', weight: 40 }] }) }, null],
    ['shares 60/39', { contributionRoutingSettings: routing({ standardAccountAllocations: [{ accountId: 'a', weight: 60 }, { accountId: 'b', weight: 39 }] }) }, 'routingShares'],
    ['a selected account without share', { contributionRoutingSettings: routing({ standardAccountIds: ['a', 'b', 'c'], standardAccountAllocations: [{ accountId: 'a', weight: 60 }, { accountId: 'b', weight: 40 }] }) }, 'routingShares'],
    ['an IKE without owner', { contributionRoutingSettings: routing({ entries: [entry('ike', 'IKE', 'STATUTORY_LIMIT'), entry('ike2', 'IKE', 'STATUTORY_LIMIT')] }) }, 'routingOwner'],
    ['an owned IKE', { contributionRoutingSettings: routing({ entries: [entry('ike', 'IKE', 'STATUTORY_LIMIT')] }) }, null],
  ] as const)('%s', (_name, patch, expected) => {
    expect(firePlanProblem(plan(patch as Partial<WorkingFirePlan>), context)).toBe(expected);
  });

  it('knows plans without people and plans outside PLN', () => {
    expect(firePlanProblem(plan({ householdPersonIds: [] }), { ...context, personIds: [] })).toBe('householdNoPeople');
    expect(firePlanProblem(plan({ contributionRoutingSettings: routing({ entries: [entry('ike', 'PPK', 'PPK_PAYROLL')] }) }), { ...context, currency: 'EUR' })).toBe('routingCurrency');
    expect(firePlanProblem(plan({ householdPersonIds: ['gone'] }), { ...context, checkHousehold: false })).toBeNull();
  });
});

describe('save body', () => {
  it('sends numbers as decimal texts and keeps the PPK employer rate', () => {
    const body = firePlanSaveBody(plan({
      expectedAnnualReturn: 1.5,
      contributionPhases: [{ fromMonth: '2027-01', toMonth: '2027-12', monthlyAmount: 2500 }],
      contributionRoutingSettings: routing({ entries: [entry('ppk', 'PPK', 'PPK_PAYROLL')], standardAccountAllocations: [{ accountId: 'a', weight: 60 }] }),
      retirementIncomeSettings: { enabled: true, members: [{ personId: 'p1', name: 'Ann', startMonth: '2050-01', initialMonthlyAmount: 3000 }, { personId: null, name: 'X', startMonth: '', initialMonthlyAmount: 1 }] },
    }));
    expect(body).toMatchObject({
      expectedAnnualReturn: '1.5', desiredMonthlySpending: '8000', householdPersonIds: ['p1'],
      contributionPhases: [{ fromMonth: '2027-01', toMonth: '2027-12', monthlyAmount: '2500' }],
      retirementIncomeSettings: { enabled: true, members: [{ personId: 'p1', startMonth: '2050-01', initialMonthlyAmount: '3000' }] },
    });
    const routed = body.contributionRoutingSettings as { entries: Array<Record<string, unknown>>; standardAccountAllocations: unknown[] };
    expect(routed.entries[0]).toMatchObject({ mode: 'PPK_PAYROLL', ppkEmployeePercent: '2', ppkEmployerPercent: '1.5', ppkAnnualStateSubsidyToday: '0' });
    expect(routed.standardAccountAllocations).toEqual([{ accountId: 'a', weight: '60' }]);
  });
});
