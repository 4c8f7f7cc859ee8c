import { describe, expect, it } from 'vitest';
import { allocateWithdrawal, normalizeWithdrawalStrategy, projectFire, simulateRetirement, withdrawalSourceRule } from './index';
import { FIRE_TAX_RULE_SETS, reasonTexts } from './taxRules';
import type { FireAccountBalance } from './types';

const DATE = '2026-06-30';

// Value 3000, basis 1500 (gain share 0.5, account rate 0.5 × 0.19 = 0.095) in three lots:
// A 2020: 1000 at cost 1000 (no gain), B 2021: 1000 at cost 500, C 2019: 1000 at cost 0.
const broker: FireAccountBalance = {
  accountId: 'broker', accountName: 'Broker', accountType: 'STANDARD', value: 3000, taxBasis: 1500, taxBasisQuality: 'EXACT',
  taxLots: [
    { id: 'A', acquiredAt: '2020-01-01', value: 1000, costBasis: 1000, quality: 'EXACT' },
    { id: 'B', acquiredAt: '2021-01-01', value: 1000, costBasis: 500, quality: 'EXACT' },
    { id: 'C', acquiredAt: '2019-06-01', value: 1000, costBasis: 0, quality: 'EXACT' },
  ],
};

describe('tax lots', () => {
  it('FIFO: gross for a net of 1000 walks C then A', () => {
    // C first (oldest): tax fraction 1 × 0.19; its 1000 nets 810, leaving 190 of net.
    // A next: no gain, so 190 more gross. Gross 1190, tax 190 (all from C), net 1000.
    const result = allocateWithdrawal({ date: DATE, targetAmount: 1000, accounts: [broker] });
    const [allocation] = result.allocations;
    expect(allocation.lotDisposalMethod).toBe('FIFO');
    expect(allocation.grossWithdrawal).toBeCloseTo(1190, 9);
    expect(allocation.taxOrCost).toBeCloseTo(190, 9);
    expect(result.netWithdrawal).toBeCloseTo(1000, 9);
    expect(allocation.disposedTaxLots.map((lot) => [lot.id, lot.grossWithdrawal, lot.tax, lot.balanceAfter]))
      .toEqual([['C', 1000, 190, 0], ['A', expect.closeTo(190, 9), 0, expect.closeTo(810, 9)]]);
    // C is gone; the basis is what the lots left keep: A 810 + B 500.
    expect(allocation.balanceAfter).toBeCloseTo(1810, 9);
    expect(allocation.taxBasisAfter).toBeCloseTo(1310, 9);
    expect(result.accountBalances[0].taxLots?.map((lot) => lot.id)).toEqual(['A', 'B']);
    expect(broker.value).toBe(3000);
  });

  it('LOWEST_TAX: the lot without gain pays the whole net tax-free', () => {
    // Gain ratios: A 0, B 0.5, C 1. A alone nets 1000 at no tax; the basis left is B 500 + C 0.
    const result = allocateWithdrawal({
      date: DATE, targetAmount: 1000, accounts: [broker],
      settings: { entries: [{ accountId: 'broker', lotDisposalMethod: 'LOWEST_TAX' }] },
    });
    const [allocation] = result.allocations;
    expect(allocation.lotDisposalMethod).toBe('LOWEST_TAX');
    expect(allocation.grossWithdrawal).toBe(1000);
    expect(allocation.taxOrCost).toBe(0);
    expect(allocation.taxBasisAfter).toBe(500);
  });

  it('a single half-gain lot needs 1000 / (1 − 0.095) gross', () => {
    const account: FireAccountBalance = {
      accountId: 's', accountType: 'STANDARD', value: 5000, taxBasis: 2500,
      taxLots: [{ id: 'x', acquiredAt: '2022-01-01', value: 5000, costBasis: 2500 }],
    };
    const result = allocateWithdrawal({ date: DATE, targetAmount: 1000, accounts: [account] });
    expect(result.grossWithdrawal).toBeCloseTo(1000 / 0.905, 9);
    expect(result.netWithdrawal).toBeCloseTo(1000, 9);
  });

  it('taxes a standard account without basis at 19 % of the gross; lots at cost pay nothing', () => {
    const noBasis = allocateWithdrawal({ date: DATE, targetAmount: 810, targetMode: 'GROSS', accounts: [{ accountId: 's', accountType: 'STANDARD', value: 5000 }] });
    expect(noBasis.taxOrCost).toBeCloseTo(810 * 0.19, 9);
    expect(noBasis.quality).toBe('MISSING');
    const atCost = allocateWithdrawal({
      date: DATE, targetAmount: 500, accounts: [{ accountId: 's', accountType: 'STANDARD', value: 1000, taxBasis: 1000, taxLots: [{ id: 'l', acquiredAt: '2020-01-01', value: 1000, costBasis: 1000 }] }],
    });
    expect(atCost.taxOrCost).toBe(0);
    expect(atCost.grossWithdrawal).toBe(500);
  });
});

describe('source rules and allocation order', () => {
  const ike = (birth: string): FireAccountBalance => ({
    accountId: 'ike', accountType: 'IKE', value: 10000, taxBasis: 6000, ownerBirthMonth: birth,
    contributionYears: [2018, 2019, 2020, 2021, 2022], contributionAmountsByYear: { 2018: 1, 2019: 1, 2020: 1, 2021: 1, 2022: 1 },
  });

  it('IKE: tax-free at 61 with five contribution years, locked at 59 without early withdrawals', () => {
    const preferred = withdrawalSourceRule(ike('1965-01'), DATE);
    expect(preferred).toMatchObject({ preferred: true, available: true, effectiveTaxRate: 0, quality: 'EXACT', ruleVersion: 'PL-2026-01-29' });
    expect(preferred.reason).toContain('wpłat w co najmniej 5 latach');
    const locked = withdrawalSourceRule(ike('1967-01'), DATE);
    expect(locked).toMatchObject({ preferred: false, available: false, reason: 'IKE pozostaje zablokowane do spełnienia preferencyjnych warunków wypłaty.' });
    // Early: available, 19 % of the gain share 0.4.
    const early = withdrawalSourceRule(ike('1967-01'), DATE, { allowEarlyWithdrawals: true });
    expect(early.available).toBe(true);
    expect(early.effectiveTaxRate).toBeCloseTo(0.4 * 0.19, 12);
    expect(withdrawalSourceRule({ ...ike('1967-01'), ownerBirthMonth: null }, DATE).reason).toBe('Brak daty urodzenia właściciela IKE.');
  });

  it('gives each rule a reason code whose Polish text is the rule\'s reason', () => {
    const rules = [
      [withdrawalSourceRule(ike('1965-01'), DATE), 'ikePreferredFiveYears'],
      [withdrawalSourceRule(ike('1967-01'), DATE), 'ikeLocked'],
      [withdrawalSourceRule(ike('1967-01'), DATE, { allowEarlyWithdrawals: true }), 'ikeEarly'],
      [withdrawalSourceRule({ ...ike('1967-01'), ownerBirthMonth: null }, DATE), 'ikeNoBirth'],
      [withdrawalSourceRule({ accountId: 'x', accountType: 'OTHER', value: 100, taxBasis: null }, DATE), 'other'],
      [withdrawalSourceRule({ accountId: 's', accountType: 'STANDARD', value: 0, taxBasis: 0 }, DATE), 'empty'],
    ] as const;
    for (const [rule, code] of rules) {
      expect(rule.reasonCode).toBe(code);
      const set = FIRE_TAX_RULE_SETS.find((candidate) => candidate.id === rule.ruleVersion)!;
      expect(reasonTexts(set)[code]).toBe(rule.reason);
    }
  });

  it('PPK: preferred lump sum limit and the early cost, capped below the whole withdrawal', () => {
    const ppk = (birth: string, employer: number, state: number, basis: number): FireAccountBalance => ({
      accountId: 'ppk', accountType: 'PPK', value: 10000, taxBasis: basis, ownerBirthMonth: birth, ppkEmployerShare: employer, ppkStateShare: state,
    });
    // At 61: lump sum 25 % = 2500, then (10000 − 2500) / 120 per month: 2562.5.
    expect(withdrawalSourceRule(ppk('1965-01', 0.3, 0.1, 8000), DATE).statutoryMonthlyLimit).toBe(2562.5);
    // At 50, early: state 0.1 + 0.3 × employer 0.3 + gain 0.2 × 0.19 = 0.228.
    const early = withdrawalSourceRule(ppk('1976-01', 0.3, 0.1, 8000), DATE, { allowEarlyWithdrawals: true });
    expect(early.effectiveTaxRate).toBeCloseTo(0.228, 12);
    expect(early.quality).toBe('ESTIMATE');
    // All state money, all employer money and all gain: 1 + 0.3 + 0.19 would exceed the withdrawal.
    const extreme = withdrawalSourceRule(ppk('1976-01', 1, 1, 0), DATE, { allowEarlyWithdrawals: true });
    expect(extreme.effectiveTaxRate).toBeLessThan(1);
    const result = allocateWithdrawal({ date: DATE, targetAmount: 100, targetMode: 'GROSS', accounts: [ppk('1976-01', 1, 1, 0)], settings: { allowEarlyWithdrawals: true } });
    expect(result.netWithdrawal).toBeGreaterThan(0);
    expect(result.shortfall).toBe(0);
  });

  it('tax-optimal order, manual order with a monthly limit, and the shortfall', () => {
    const standard: FireAccountBalance = { accountId: 's', accountType: 'STANDARD', value: 1000, taxBasis: 500 };
    const other: FireAccountBalance = { accountId: 'o', accountType: 'OTHER', value: 1000 };
    // Tax-optimal: the known-quality standard account first, even though OTHER costs 0.
    const optimal = allocateWithdrawal({ date: DATE, targetAmount: 300, targetMode: 'GROSS', accounts: [other, standard] });
    expect(optimal.allocations.map((a) => a.accountId)).toEqual(['s']);
    const manual = allocateWithdrawal({
      date: DATE, targetAmount: 800, targetMode: 'GROSS', accounts: [standard, other],
      settings: { mode: 'MANUAL', entries: [{ accountId: 'o', monthlyLimit: 500 }, { accountId: 's' }] },
    });
    expect(manual.allocations.map((a) => [a.accountId, a.grossWithdrawal])).toEqual([['o', 500], ['s', 300]]);
    const short = allocateWithdrawal({ date: DATE, targetAmount: 5000, targetMode: 'GROSS', accounts: [standard, other] });
    expect(short.shortfall).toBe(3000);
  });

  it('reads the settings as they are at each call, also when the caller changed the same object', () => {
    const locked: FireAccountBalance = { ...ike('1967-01'), accountId: 'ike' };
    const settings: { allowEarlyWithdrawals: boolean; mode?: string } = { allowEarlyWithdrawals: false };
    const request = { date: DATE, targetAmount: 100, targetMode: 'GROSS' as const, accounts: [locked], settings };
    expect(allocateWithdrawal(request).shortfall).toBe(100);
    settings.allowEarlyWithdrawals = true;
    expect(allocateWithdrawal(request).shortfall).toBe(0);
    expect(withdrawalSourceRule(locked, DATE, settings).available).toBe(true);
  });
});

describe('drawdown', () => {
  it('normalises the strategy', () => {
    expect(normalizeWithdrawalStrategy({ strategy: 'X', guardrailLowerRatePercent: 0, guardrailUpperRatePercent: 50, guardrailAdjustmentPercent: -5 }))
      .toEqual({ strategy: 'FIXED_REAL', guardrailLowerRatePercent: 0.1, guardrailUpperRatePercent: 20, guardrailAdjustmentPercent: 0 });
  });

  it('withdraws the need after income and grows the rest', () => {
    // Start row: 12000 in one OTHER account (cost 0), need 500, no income, return 0:
    // every month takes 500 and the portfolio falls by 500.
    const rows = projectFire({ startDate: '2026-01-01', currentValue: 12000, monthlySpendingToday: 500, months: 6 }).rows;
    const drawdown = simulateRetirement({ rows, startIndex: 0, annualReturnPercent: 0 }, { detail: 'COMPACT' });
    expect(drawdown.map((row) => row.value)).toEqual([12000, 11500, 11000, 10500, 10000, 9500]);
    expect(drawdown[0]).toMatchObject({ netWithdrawal: 500, totalIncome: 500, shortfall: 0, balanceAfterWithdrawal: 11500 });
    expect(simulateRetirement({ rows, startIndex: 9 })).toEqual([]);
  });
});
