import { describe, expect, it } from 'vitest';
import { AllocationError } from './errors.ts';
import { fillGroupGaps, optimizeSplitPurchases, planPurchases, type PlanPurchasesContext, type PlanPurchasesRequest } from './purchases.ts';
import { analyzeScopes, type AllocationHolding } from './scopes.ts';
import type { AllocationStructureInput } from './structure.ts';

const STEP = 0.01;

function candidate(groupId: string, instrumentId: string, share = 100, unitPrice: number | null = null) {
  return { groupId, instrumentId, share, unitPrice };
}

function close(values: readonly number[], digits = 8): number[] {
  return values.map((value) => Number(value.toFixed(digits)));
}

describe('group gap filler', () => {
  it('gives nothing to a group above its target and fills the other entirely', () => {
    // Budget 200, A at 0 and B at 1,000, targets 50/50: B is above 600 and drops out;
    // measured again without B, A's gap is the whole budget.
    const result = fillGroupGaps(
      [{ groupId: 'A', currentValue: 0, target: 50 }, { groupId: 'B', currentValue: 1000, target: 50 }],
      200,
      [candidate('A', 'a'), candidate('B', 'b')],
      true,
      STEP,
    );
    expect(result.allocations.map((a) => [a.groupId, a.instrumentId, Number(a.amount.toFixed(2))])).toEqual([['A', 'a', 200]]);
    expect(result.unallocatedAmount).toBeCloseTo(0, 8);
  });

  it('splits the budget by the gaps and within a group by the purchase shares', () => {
    // Total after the purchase 1,000: A should hold 400 (gap 400), B 600 (gap 100).
    // 50,000 steps of 0.01 go 40,000 : 10,000; A's 40,000 split 75 : 25 between a1 and a2.
    const result = fillGroupGaps(
      [{ groupId: 'A', currentValue: 0, target: 40 }, { groupId: 'B', currentValue: 500, target: 60 }],
      500,
      [candidate('A', 'a1', 75), candidate('A', 'a2', 25), candidate('B', 'b')],
      true,
      STEP,
    );
    expect(close(result.allocations.map((a) => a.amount), 2)).toEqual([300, 100, 100]);
  });

  it('apportions exactly 10,000 steps of a budget of 100.00 and never spends more', () => {
    const result = fillGroupGaps(
      ['A', 'B', 'C'].map((groupId) => ({ groupId, currentValue: 0, target: 1 })),
      100,
      ['A', 'B', 'C'].map((groupId) => candidate(groupId, groupId.toLowerCase())),
      true,
      STEP,
    );
    // Equal gaps: 3,334 + 3,333 + 3,333 steps.
    expect(close(result.allocations.map((a) => a.amount), 2)).toEqual([33.34, 33.33, 33.33]);
    expect(result.unallocatedAmount).toBeGreaterThanOrEqual(-1e-9);
  });

  it.each([
    // floor((89.99 + 1e-8) / 30) = 2 units for 60; 89.99 − 60 = 29.99 stays in cash.
    ['whole units', false, 2, 60, 29.99],
    // 89.99 / 30 = 2.99966666… cut to 8 decimals; 2.99966666 × 30 = 89.9899998.
    ['fractional units', true, 2.99966666, 89.9899998, 0.0000002],
  ])('buys %s at a known price, leaving the remainder as cash', (_case, fractional, quantity, cost, cash) => {
    const result = fillGroupGaps([{ groupId: 'A', currentValue: 0, target: 100 }], 89.99, [candidate('A', 'a', 100, 30)], fractional, STEP);
    const [allocation] = result.allocations;
    expect(allocation.quantity).toBe(quantity);
    expect(allocation.estimatedCost).toBeCloseTo(cost, 7);
    expect(result.cashAfterPurchases).toBeCloseTo(cash, 7);
  });

  it('counts a purchase without a price as spent and reports groups without candidates', () => {
    const result = fillGroupGaps(
      [{ groupId: 'A', currentValue: 0, target: 50 }, { groupId: 'B', currentValue: 0, target: 50 }, { groupId: 'C', currentValue: 0, target: 0 }],
      100,
      [candidate('A', 'a')],
      false,
      STEP,
    );
    expect(result.allocations).toMatchObject([{ instrumentId: 'a', quantity: null, estimatedCost: null }]);
    expect(result.cashAfterPurchases).toBeCloseTo(0, 8);
    expect(result.blockedGroupIds).toEqual(['B']);
  });
});

describe('split optimiser', () => {
  it('shares the budget between baskets to come closest to all targets', () => {
    // Targets A 40, B 30, C 30, nothing held, budget 100. A buys MIX (half A, half B), B buys pb, C buys pc.
    // The gap filler would spend 40/30/30 and end at A 20, B 50, C 30. Minimising
    // (0.5·x1 − 0.4)² + (0.5·x1 + x2 − 0.3)² + (x3 − 0.3)² over x1 + x2 + x3 = 1 gives x = (0.7, 0, 0.3):
    // A 35, B 35, C 30.
    const half = [{ groupId: 'A', percent: 50 }, { groupId: 'B', percent: 50 }];
    const result = optimizeSplitPurchases(
      [{ groupId: 'A', currentValue: 0, target: 40 }, { groupId: 'B', currentValue: 0, target: 30 }, { groupId: 'C', currentValue: 0, target: 30 }],
      100,
      [
        { ...candidate('A', 'mix'), exposures: half },
        { ...candidate('B', 'pb'), exposures: [{ groupId: 'B', percent: 100 }] },
        { ...candidate('C', 'pc'), exposures: [{ groupId: 'C', percent: 100 }] },
      ],
      true,
      STEP,
    );
    expect(result.allocations.map((a) => [a.groupId, a.instrumentId, Number(a.amount.toFixed(2))])).toEqual([['A', 'mix', 70], ['C', 'pc', 30]]);
  });

  it('counts a group without a target that a basket reaches', () => {
    // Targets A 50, B 50, Z 0, nothing held, budget 100. A buys MIX (half A, half Z), B buys pb.
    // Per unit spent over (A, B, Z): MIX (0, −0.5, 0.5), pb (−0.5, 0.5, 0). Minimising
    // 0.25·x2² + 0.25·(x2 − x1)² + 0.25·x1² over x1 + x2 = 1 gives x = (0.5, 0.5). Leaving Z out
    // of the deviations would ignore the value MIX leaks into it and buy 60 : 40.
    const result = optimizeSplitPurchases(
      [{ groupId: 'A', currentValue: 0, target: 50 }, { groupId: 'B', currentValue: 0, target: 50 }, { groupId: 'Z', currentValue: 0, target: 0 }],
      100,
      [
        { ...candidate('A', 'mix'), exposures: [{ groupId: 'A', percent: 50 }, { groupId: 'Z', percent: 50 }] },
        { ...candidate('B', 'pb'), exposures: [{ groupId: 'B', percent: 100 }] },
      ],
      true,
      STEP,
    );
    expect(result.allocations.map((a) => [a.instrumentId, Number(a.amount.toFixed(2))])).toEqual([['mix', 50], ['pb', 50]]);
    expect(result.blockedGroupIds).toEqual([]);
  });

  it('merges one instrument bought by several baskets under the first group', () => {
    const exposures = [{ groupId: 'A', percent: 50 }, { groupId: 'B', percent: 50 }];
    const result = optimizeSplitPurchases(
      [{ groupId: 'A', currentValue: 0, target: 50 }, { groupId: 'B', currentValue: 0, target: 50 }],
      10,
      [{ ...candidate('A', 'mix'), exposures }, { ...candidate('B', 'mix'), exposures }],
      true,
      STEP,
    );
    expect(result.allocations.map((a) => [a.groupId, a.instrumentId, Number(a.amount.toFixed(2))])).toEqual([['A', 'mix', 10]]);
  });
});

// Plan: equities (target 60) bought through VWCE and EIMI 50/50, bonds (target 40) through EDO; MIX is split 50/50.
const STRUCTURE: AllocationStructureInput = {
  groups: [
    { id: 'eq', name: 'Equities', instrumentIds: ['VWCE', 'EIMI'], purchases: [{ instrumentId: 'VWCE', percent: '50.00' }, { instrumentId: 'EIMI', percent: '50.00' }] },
    { id: 'bd', name: 'Bonds', instrumentIds: ['EDO'], purchases: [{ instrumentId: 'EDO', percent: '100.00' }] },
  ],
  splits: [{ instrumentId: 'MIX', allocations: [{ groupId: 'eq', percent: 50 }, { groupId: 'bd', percent: 50 }] }],
  scopes: [
    { id: 'global', name: 'Whole portfolio', accountIds: [], targets: [{ groupId: 'eq', targetPercent: '60.00' }, { groupId: 'bd', targetPercent: '40.00' }] },
    { id: 'ike', name: 'IKE', accountIds: ['ike'], targets: [] },
  ],
  includeNewInstrumentsAccountIds: ['broker'],
};

const HOLDINGS: AllocationHolding[] = [
  { accountId: 'broker', instrumentId: 'VWCE', kind: 'PAPER', currency: 'EUR', currentValueBase: 500, unitPriceBase: 50, fxRateToBase: 4 },
  { accountId: 'broker', instrumentId: 'EDO', kind: 'PAPER', currency: 'PLN', currentValueBase: 300, unitPriceBase: 100 },
  { accountId: 'broker', instrumentId: 'MIX', kind: 'PAPER', currency: 'PLN', currentValueBase: 200, unitPriceBase: 10 },
  { accountId: 'broker', kind: 'CASH', currency: 'PLN', cashAmount: 600, currentValueBase: 600 },
  { accountId: 'broker', kind: 'CASH', currency: 'USD', cashAmount: 100, currentValueBase: 400 },
  { accountId: 'ike', instrumentId: 'VWCE', kind: 'PAPER', currency: 'EUR', currentValueBase: 0, unitPriceBase: 50 },
];

function context(overrides: Partial<PlanPurchasesContext> = {}): PlanPurchasesContext {
  return {
    scopeAnalysis: analyzeScopes(STRUCTURE, HOLDINGS),
    options: {
      accounts: [
        { id: 'broker', supportedCurrencies: ['PLN', 'EUR'], fractionalSharesEnabled: false, currencyConversionEnabled: false },
        { id: 'ike', supportedCurrencies: ['PLN'] },
      ],
      instruments: [
        { id: 'VWCE', currency: 'EUR' },
        { id: 'EIMI', currency: 'PLN' },
        { id: 'EDO', currency: 'PLN' },
        { id: 'MIX', currency: 'PLN' },
      ],
    },
    incompleteAccountIds: [],
    holdings: HOLDINGS,
    baseCurrency: 'PLN',
    structure: STRUCTURE,
    ...overrides,
  };
}

function request(overrides: Partial<PlanPurchasesRequest> = {}): PlanPurchasesRequest {
  return { scopeId: 'global', accountId: 'broker', currency: 'PLN', amount: '1000', ...overrides };
}

describe('scope analysis', () => {
  it('spreads holdings over groups and keeps cash and the unsplit rest outside', () => {
    const [global] = analyzeScopes(STRUCTURE, HOLDINGS);
    // eq: VWCE 500 + MIX 200 × 50% = 600; bd: EDO 300 + MIX 100 = 400; outside: cash 600 + 400.
    expect(global).toMatchObject({ portfolioValueBase: 2000, cashValueBase: 1000, totalValueBase: 1000, excludedValueBase: 1000, unassignedValueBase: 1000 });
    expect(global.groups.map((g) => [g.groupId, g.currentValueBase, g.currentPercent, g.targetPercent, g.targetValueBase, g.deviationValueBase])).toEqual([
      ['eq', 600, 60, 60, 600, 0],
      ['bd', 400, 40, 40, 400, 0],
    ]);
  });
});

describe('planPurchases', () => {
  it('buys whole units towards the targets and reports weights after the purchase', () => {
    // Budget 1,000 PLN (600 PLN in cash: deposit 400). Planning total 2,000: equities 1,200 (gap 600), bonds 800 (gap 400).
    // MIX is split but not bought, so the gap filler runs. Equities: VWCE is in EUR and the account does not convert,
    // so EIMI takes all 600 (no price: quantity unknown); bonds: EDO 400 at 100 = 4 units.
    const plan = planPurchases(context(), request());
    expect(plan).toMatchObject({ rateToBase: 1, budget: 1000, budgetBase: 1000, availableCash: 600, requiredDeposit: 400, requiredDepositBase: 400, planningValueBase: 2000 });
    expect(plan.allocations.map((a) => [a.groupId, a.instrumentId, a.amount, a.quantity, a.estimatedCost])).toEqual([
      ['eq', 'EIMI', 600, null, null],
      ['bd', 'EDO', 400, 4, 400],
    ]);
    // After: equities 600 + 600 = 1,200 and bonds 400 + 400 = 800 of 2,000.
    expect(plan.allocations.map((a) => [a.resultingValueBase, a.resultingPercent, a.unassignedPercent])).toEqual([[1200, 60, 0], [800, 40, 0]]);
    // 600 + 400 − 1,000 + 0 left over.
    expect([plan.unallocatedAmount, plan.cashAfterPurchases, plan.blockedGroupIds]).toEqual([0, 0, []]);
  });

  it('converts the budget at the rate its cash reveals and keeps the remainder of whole units as cash', () => {
    // 50 USD at 400 / 100 = 4 PLN per USD = 200 PLN. Planning total 1,200: equities 720 (gap 120), bonds 480 (gap 80).
    // With conversion VWCE is eligible: 60 PLN each for VWCE and EIMI, 80 PLN for EDO.
    // VWCE at 50: 1 unit for 50 PLN (12.5 USD); EIMI has no price; EDO at 100: 0 units.
    const plan = planPurchases(context(), request({ currency: 'USD', amount: '50', allowCurrencyConversion: true }));
    expect(plan.rateToBase).toBe(4);
    expect(plan.allocations.map((a) => [a.instrumentId, a.amount, a.quantity, a.estimatedCost])).toEqual([
      ['VWCE', 15, 1, 12.5],
      ['EIMI', 15, null, null],
      ['EDO', 20, 0, 0],
    ]);
    // Equities gain 50 + 60 (EIMI's budget, assumed spent): 710 of 1,110; bonds stay at 400.
    expect(close(plan.allocations.map((a) => a.resultingPercent), 6)).toEqual([63.963964, 63.963964, 36.036036]);
    // 100 USD of cash − 50 budgeted + (200 − 50 − 60 − 0) PLN not spent / 4 = 50 + 22.5.
    expect(plan.cashAfterPurchases).toBe(72.5);
  });

  it('keeps only held instruments in existing-holdings-only mode and rescales their shares', () => {
    // The IKE account holds VWCE with value 0 only, so no group has a buying instrument there.
    const ikeStructure = { ...STRUCTURE, scopes: [STRUCTURE.scopes[0], { ...STRUCTURE.scopes[1], targets: STRUCTURE.scopes[0].targets }] };
    const plan = planPurchases(context({ structure: ikeStructure, scopeAnalysis: analyzeScopes(ikeStructure, HOLDINGS) }), request({ scopeId: 'ike', accountId: 'ike', amount: 100 }));
    expect(plan.allocations).toEqual([]);
    expect(plan.blockedGroupIds).toEqual([]);
    expect(plan.unallocatedAmount).toBe(100);
    // The broker without the new-instrument switch: VWCE (held, EUR: not eligible), EIMI dropped (not held), EDO kept.
    const heldOnly = { ...STRUCTURE, includeNewInstrumentsAccountIds: [] };
    const broker = planPurchases(context({ structure: heldOnly }), request({ amount: 100 }));
    expect(broker.allocations.map((a) => a.instrumentId)).toEqual(['EDO']);
    expect(broker.blockedGroupIds).toEqual(['eq']);
  });

  it('uses the split optimiser when a split instrument is among the candidates', () => {
    const withMix = {
      ...STRUCTURE,
      groups: [{ ...STRUCTURE.groups[0], purchases: [{ instrumentId: 'MIX', percent: '100.00' }] }, STRUCTURE.groups[1]],
    };
    const plan = planPurchases(context({ structure: withMix, scopeAnalysis: analyzeScopes(withMix, HOLDINGS) }), request({ amount: 100 }));
    // Planning total 1,100: equities 660 (gap 60), bonds 440 (gap 40); the gap filler would buy MIX 60 and EDO 40
    // and end at 630 / 470 (57.3% / 42.7%). Per unit spent MIX moves the deviations by (−0.1, +0.1), EDO by
    // (−0.6, +0.6), so the least-squares optimum spends everything on MIX: 10 units at 10, ending at 650 / 450.
    expect(plan.allocations.map((a) => [a.groupId, a.instrumentId, a.amount, a.quantity, a.estimatedCost, a.unassignedPercent])).toEqual([
      ['eq', 'MIX', 100, 10, 100, 0],
    ]);
    expect(plan.allocations[0].exposures.map((e) => [e.groupId, e.percent, e.resultingValueBase, Number(e.resultingPercent.toFixed(4))])).toEqual([
      ['eq', 50, 650, 59.0909],
      ['bd', 50, 450, 40.9091],
    ]);
    // Scope total 1,000 plus the budget that reaches groups (100 × 50% + 100 × 50%).
    expect(plan.planningValueBase).toBe(1100);
  });

  it.each([
    ['an unknown scope', request({ scopeId: 'nope' }), {}, 'ALLOCATION_SCOPE_NOT_CONFIGURED'],
    ['a scope without targets', request({ scopeId: 'ike', accountId: 'ike' }), {}, 'ALLOCATION_SCOPE_NOT_CONFIGURED'],
    ['an account outside the options', request({ accountId: 'gone' }), {}, 'ALLOCATION_ACCOUNT_OUTSIDE_SCOPE'],
    ['an incomplete valuation anywhere for the whole portfolio', request(), { incompleteAccountIds: ['ike'] }, 'ALLOCATION_INCOMPLETE_VALUATION'],
    ['a zero budget', request({ amount: '0' }), {}, 'ALLOCATION_CASH_BUDGET_INVALID'],
    ['a budget that is not a number', request({ amount: '1,000' }), {}, 'ALLOCATION_CASH_BUDGET_INVALID'],
    ['a currency the account does not hold or support', request({ currency: 'GBP' }), {}, 'ALLOCATION_SHOPPING_CURRENCY_INVALID'],
    ['a currency without a known rate', request({ currency: 'EUR' }), { holdings: HOLDINGS.filter((h) => h.currency !== 'EUR') }, 'ALLOCATION_SHOPPING_FX_UNAVAILABLE'],
    ['a requested instrument in another currency', request({ instrumentIds: ['VWCE'] }), {}, 'ALLOCATION_SHOPPING_INSTRUMENT_INVALID'],
    ['a requested instrument not on a buying list', request({ instrumentIds: ['MIX'] }), {}, 'ALLOCATION_SHOPPING_INSTRUMENT_INVALID'],
  ])('refuses %s', (_case, req, overrides, code) => {
    let caught: unknown = null;
    try {
      planPurchases(context(overrides), req);
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeInstanceOf(AllocationError);
    expect((caught as AllocationError).code).toBe(code);
  });

  it('takes the rate from an instrument holding in the currency when the account has no such cash', () => {
    // VWCE is held in EUR with a rate of 4; a 10 EUR budget is 40 PLN.
    const plan = planPurchases(context(), request({ currency: 'EUR', amount: 10 }));
    expect([plan.rateToBase, plan.budgetBase, plan.requiredDeposit]).toEqual([4, 40, 10]);
  });
});
