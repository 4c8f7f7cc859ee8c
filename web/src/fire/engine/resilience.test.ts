import { describe, expect, it } from 'vitest';
import { createHash } from 'node:crypto';
import {
  buildProjectionSnapshot, buildResilienceInput, historicalVolatilityPercent, monthlyHistoricalReturns, prepareFutures,
  projectFire, runResilience, simulateFuture, randomDraws, createRandom, combineResilience, RESILIENCE_TASKS, runResiliencePart,
} from './index';
import { FIRE_TAX_RULE_SETS, reasonTexts } from './taxRules';
import type { FireProjectionInput } from './types';

// Return, inflation and both volatilities 0: every draw is exp(0) − 1 = 0, the inflation factor stays 1.
const still: FireProjectionInput = {
  startDate: '2026-01-15',
  currentValue: 95000,
  contributionPhases: [{ fromMonth: '2026-01', toMonth: '2026-12', monthlyAmount: 1000 }],
  annualReturnPercent: 0,
  annualInflationPercent: 0,
  withdrawalRatePercent: 6,
  monthlySpendingToday: 500,
  months: 120,
};

function stillInput(simulationCount = 250) {
  return buildResilienceInput(buildProjectionSnapshot(still, [], { detail: 'SUMMARY' }), {
    annualVolatilityPercent: 0, inflationVolatilityPercent: 0, retirementYears: 1, simulationCount,
  });
}

describe('resilience, one future by hand', () => {
  it('reaches FIRE at month 5, one month after the projection, and lives 12 months', () => {
    // Capital needed: 500 × 12 / 0.06 = 100000. The 95000 sits in "__FIRE_RESILIENCE_OTHER__".
    // Month 0 is tested first: 95000 < 100000. Each month k books 1000 unrouted into the taxable
    // "__FIRE_RESILIENCE_UNASSIGNED_STANDARD__" and then tests month k + 1:
    // P = 95000 + 1000 × (k + 1) reaches 100000 at the test of month 5. The safe withdrawal 500,
    // gross mode, comes from the standard account first (known quality, rate 0: its lot is at cost).
    const plan = prepareFutures(stillInput());
    const outcome = simulateFuture(plan, randomDraws(plan, createRandom(1)));
    expect(outcome).toMatchObject({ reached: true, sustained: true, monthsToFire: 5, earlyRetirementReturn: 0 });
    // Twelve months of 500 out of 100000: 94000 left. The standard account's 5000 pays ten months,
    // the other assets the last two.
    expect(outcome.endingValueNominal).toBe(94000);
    expect(outcome.endingValueToday).toBe(94000);
    const trace = outcome.withdrawalTrace!;
    expect(trace).toMatchObject({
      firstWithdrawalDate: '2026-06-30', firstInflationFactor: 1, firstGrossWithdrawal: 500, firstTaxOrCost: 0, firstNetWithdrawal: 500,
      lifetimeGrossWithdrawalNominal: 6000, lifetimeNetWithdrawalToday: 6000,
    });
    expect(trace.firstAllocations.map((a) => a.accountId)).toEqual(['__FIRE_RESILIENCE_UNASSIGNED_STANDARD__']);
    expect(trace.accounts.map((a) => [a.accountId, a.grossWithdrawalNominal, a.endingBalanceNominal])).toEqual([
      ['__FIRE_RESILIENCE_UNASSIGNED_STANDARD__', 5000, 0],
      ['__FIRE_RESILIENCE_OTHER__', 1000, 94000],
    ]);
    // Each account names its rule by code beside the Polish text.
    expect(trace.accounts.map((a) => [a.reasonCode, a.ruleVersion])).toEqual([['standardWithBasis', 'PL-2026-01-29'], ['other', 'PL-2026-01-29']]);
    expect(trace.accounts.map((a) => a.reason)).toEqual(trace.accounts.map((a) => reasonTexts(FIRE_TAX_RULE_SETS.find((set) => set.id === a.ruleVersion)!)[a.reasonCode as 'other']));
    // Other assets have no tax rule: their tax is unknown, so the lifetime tax sum is null.
    expect(trace.lifetimeTaxOrCostNominal).toBeNull();
    expect(trace.taxDataQuality).toBe('MISSING');
    // The projection of the same plan needs a twelve-month window and counts the month of the
    // contribution itself: row 4 already holds 100000.
    expect(projectFire(still).fireMonthIndex).toBe(4);
  });

  it('lists every account holding money at the end of the path, also one never withdrawn from', () => {
    // 100000 in two taxable accounts at cost: 500 × 12 / 0.06 = 100000 is reached at month 0.
    // Twelve withdrawals of 500 come from the first account (both are equal, the book's order
    // decides): 60000 − 6000 = 54000 left there, the second keeps its 40000 untouched.
    const atCost = (accountId: string, accountName: string, value: number) => ({
      accountId, accountName, accountType: 'STANDARD', value, taxBasis: value, taxLots: [{ id: accountId, acquiredAt: '2020-01-01', value, costBasis: value }],
    });
    const input = buildResilienceInput(buildProjectionSnapshot({
      ...still, currentValue: 100000, contributionPhases: [], initialAccountBalances: [atCost('A', 'Broker', 60000), atCost('B', 'Savings', 40000)],
    }, [], { detail: 'SUMMARY' }), { annualVolatilityPercent: 0, inflationVolatilityPercent: 0, retirementYears: 1, simulationCount: 10 });
    const plan = prepareFutures(input);
    const outcome = simulateFuture(plan, randomDraws(plan, createRandom(1)));
    expect(outcome).toMatchObject({ reached: true, sustained: true, monthsToFire: 0, endingValueNominal: 94000 });
    const accounts = outcome.withdrawalTrace!.accounts;
    expect(accounts.map((a) => [a.accountName, a.grossWithdrawalNominal, a.netWithdrawalToday, a.taxOrCostNominal, a.endingBalanceNominal, a.endingBalanceToday])).toEqual([
      ['Broker', 6000, 6000, 0, 54000, 54000],
      ['Savings', 0, 0, 0, 40000, 40000],
    ]);
    // The untouched account names the rule it would be withdrawn under.
    expect(accounts[1]).toMatchObject({ reasonCode: 'standardWithBasis', ruleVersion: accounts[0].ruleVersion, quality: accounts[0].quality });
  });

  it('summarises identical futures', () => {
    const result = runResilience(stillInput(100));
    expect(result.monteCarlo).toMatchObject({
      simulations: 250, reachedFirePercent: 100, reachedAndSustainedPercent: 100, sustainedAfterReachingPercent: 100,
      // 5 / 12 = 0.4166… years → 0.4.
      medianYearsToFire: 0.4, fireYearPercentiles: { p10: 0.4, p50: 0.4, p90: 0.4 },
      endingValueTodayPercentiles: { p10: 94000, p50: 94000, p90: 94000 },
    });
    expect(result.scenarios.map((s) => s.id)).toEqual(['BASE', 'LOWER_RETURN', 'HIGHER_INFLATION', 'HIGHER_SPENDING', 'LONGER_RETIREMENT']);
    expect(result.scenarios[4].retirementYears).toBe(11);
    expect(result.sequenceRisk).toMatchObject({ comparedPlans: 124, earlyWeakReturnsSustainedPercent: 100, impactPercentagePoints: 0 });
    expect(result.historicalStress).toMatchObject({ status: 'INSUFFICIENT_HISTORY', observations: 0, minimumRequired: 12 });
  });

  it('is byte-identical run after run with the same seed; the facts revision keeps the seed', () => {
    const input: FireProjectionInput = { ...still, annualReturnPercent: 5, annualInflationPercent: 2.5, factsRevision: 'a' };
    const build = (facts: string) => buildResilienceInput(buildProjectionSnapshot({ ...input, factsRevision: facts }), {
      annualVolatilityPercent: 15, retirementYears: 30, simulationCount: 300,
    });
    expect(build('a').seed).toBe(build('b').seed);
    const first = JSON.stringify(runResilience(build('a')));
    const second = JSON.stringify(runResilience(build('a')));
    expect(second).toBe(first);
    const parsed = JSON.parse(first);
    expect(parsed.monteCarlo.reachedFirePercent).toBeGreaterThan(0);
    expect(parsed.monteCarlo.reachedFirePercent).toBeLessThanOrEqual(100);
  });

  it('gives the same result from its tasks run apart and joined in any order', () => {
    const input = buildResilienceInput(buildProjectionSnapshot({ ...still, annualReturnPercent: 5, annualInflationPercent: 2.5 }), {
      annualVolatilityPercent: 15, retirementYears: 30, simulationCount: 250,
    });
    const parts = RESILIENCE_TASKS.map((task) => JSON.parse(JSON.stringify(runResiliencePart(input, task))));
    expect(JSON.stringify(combineResilience(input, [...parts].reverse()))).toBe(JSON.stringify(runResilience(input)));
    expect(() => combineResilience(input, parts.slice(1))).toThrow('BASE');
    for (const task of [{ kind: 'BATCH', scenario: 'LOWER_RETURNS' }, { kind: 'HISTORIC' }, null]) {
      expect(() => runResiliencePart(input, task as never)).toThrow('Unknown resilience task');
    }
  });
});

describe('history', () => {
  const point = (date: string, accountValue: number, netDeposits: number, extra = {}) => ({ date, accountValue, netDeposits, quality: 'MARKET', ...extra });

  it('takes month-end returns net of deposits and skips gaps and unreliable points', () => {
    const returns = monthlyHistoricalReturns([
      point('2025-02-28', 1100, 600),
      point('2025-01-15', 999, 500),
      point('2025-01-31', 1000, 500),
      point('2025-03-31', 1210, 650, { riskMetricsReliable: false }),
      point('2025-05-31', 1300, 650),
      point('2025-06-30', 1326, 650),
    ]);
    // Jan → Feb: (1100 − 100) / 1000 − 1 = 0 %. Feb → Mar: unreliable. Mar → May: not one month apart.
    // May → Jun: 1326 / 1300 − 1 = 2 %.
    expect(returns).toEqual([{ date: '2025-02-28', returnPercent: 0 }, { date: '2025-06-30', returnPercent: 2 }]);
  });

  it('measures volatility from twelve returns on, within 5 … 50', () => {
    expect(historicalVolatilityPercent([{ date: 'x', returnPercent: 10 }])).toBe(12);
    const alternating = Array.from({ length: 12 }, (_, i) => ({ date: String(i), returnPercent: i % 2 ? 3 : -3 }));
    // Mean 0, sample variance 12 × 9 / 11; deviation 3 × √(12 / 11) × √12 = 10.85…
    expect(historicalVolatilityPercent(alternating)).toBeCloseTo(3 * Math.sqrt(12 / 11) * Math.sqrt(12), 12);
    expect(historicalVolatilityPercent(alternating.map((r) => ({ ...r, returnPercent: r.returnPercent / 3 })))).toBe(5);
    expect(historicalVolatilityPercent(alternating.map((r) => ({ ...r, returnPercent: r.returnPercent * 100 })))).toBe(50);
  });

  it('replays the history from up to 120 start offsets', () => {
    const history = Array.from({ length: 201 }, (_, i) => point(`${2008 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}-28`, 1000, 0));
    const input = buildResilienceInput(buildProjectionSnapshot(still), { historicalPoints: history, retirementYears: 1, simulationCount: 250, annualVolatilityPercent: 0, inflationVolatilityPercent: 0 });
    expect(input.historicalReturns).toHaveLength(200);
    expect(input.historyReadiness).toBe('READY');
    expect(runResilience(input).historicalStress).toMatchObject({ status: 'READY', testedStartDates: 120, reachedAndSustainedPercent: 100, worstStartSustained: true });
  });
});

describe('seeded analysis of a full plan', () => {
  // Every path the simulation takes: lots sold FIFO and lowest tax first, an IKE and an IKZE
  // reaching preferred access, an OIPE with its fee, a PPK with employer and state parts,
  // routed contributions, unrouted money, other assets, the income bridge, the three
  // withdrawal strategies in both target modes, and the historical replay.
  const lots = (prefix: string, count: number, total: number) => Array.from({ length: count }, (_, i) => ({
    id: `${prefix}-${i}`, acquiredAt: `${2012 + (i % 12)}-${String((i % 12) + 1).padStart(2, '0')}-10`,
    value: total / count, costBasis: (total / count) * (0.4 + (i % 5) / 10), quality: i % 7 === 3 ? 'ESTIMATE' : 'EXACT',
  }));
  const years = [2017, 2018, 2019, 2020, 2021, 2022];
  const plan: FireProjectionInput = {
    startDate: '2026-01-15',
    currentValue: 520000,
    contributionPhases: [{ fromMonth: '2026-01', toMonth: '2040-12', monthlyAmount: 5000 }],
    annualReturnPercent: 6,
    annualInflationPercent: 2.5,
    withdrawalRatePercent: 4,
    monthlySpendingToday: 7000,
    months: 360,
    recurringIncomeStreams: [{ startMonth: '2049-05', monthlyAmountToday: 2500 }, { startMonth: '2030-01', endMonth: '2031-12', monthlyAmountToday: 800 }],
    allowRetirementIncomeBridge: true,
    contributionRouting: {
      enabled: true,
      entries: [
        { accountId: 'ike', accountName: 'IKE', accountType: 'IKE', mode: 'STATUTORY_LIMIT', ownerKey: 'me' },
        { accountId: 'ikze', accountName: 'IKZE', accountType: 'IKZE', mode: 'STATUTORY_LIMIT', ownerKey: 'me' },
      ],
      standardAccountIds: ['broker'],
    },
    contributionLimitRules: [
      { accountType: 'IKE', variant: 'DEFAULT', year: 2026, amount: 28260 },
      { accountType: 'IKZE', variant: 'DEFAULT', year: 2026, amount: 11304 },
    ],
    initialAccountBalances: [
      { accountId: 'broker', accountName: 'Broker', accountType: 'STANDARD', value: 200000, taxBasis: 130000, taxBasisQuality: 'EXACT', taxLots: lots('b', 24, 200000) },
      { accountId: 'ike', accountName: 'IKE', accountType: 'IKE', value: 120000, taxBasis: 90000, taxBasisQuality: 'EXACT', taxLots: lots('i', 9, 120000),
        ownerBirthMonth: '1980-04', contributionYears: years, contributionAmountsByYear: Object.fromEntries(years.map((y) => [String(y), 15000])) },
      { accountId: 'ikze', accountName: 'IKZE', accountType: 'IKZE', value: 60000, taxBasis: 50000, taxBasisQuality: 'EXACT', taxLots: [],
        ownerBirthMonth: '1980-04', contributionYears: years.slice(2), contributionAmountsByYear: { 2021: 9000, 2022: 9000 } },
      { accountId: 'oipe', accountName: 'OIPE', accountType: 'OIPE', value: 40000, taxBasis: 35000, taxBasisQuality: 'ESTIMATE', taxLots: [],
        managementFeeAnnualPercent: 0.6, managementFeeIncludedInReturn: false, ownerBirthMonth: '1980-04', contributionYears: years,
        contributionAmountsByYear: { 2017: 5000, 2022: 5000 } },
      { accountId: 'ppk', accountName: 'PPK', accountType: 'PPK', value: 50000, taxBasis: 30000, ownerBirthMonth: '1980-04', ppkEmployerShare: 0.3, ppkStateShare: 0.04, taxLots: [] },
    ],
    withdrawalSourceSettings: {
      mode: 'TAX_OPTIMAL', allowEarlyWithdrawals: true,
      entries: [{ accountId: 'broker', lotDisposalMethod: 'LOWEST_TAX' }, { accountId: 'ike', lotDisposalMethod: 'FIFO', monthlyLimit: 6000 }],
    },
    withdrawalStrategy: { strategy: 'FIXED_REAL' },
  };
  // Thirty month-ends growing 0.9 % a month with a 1 % fall every fourth month, 4,000 paid in each month.
  const history: Array<{ date: string; accountValue: number; netDeposits: number; quality: string }> = [];
  for (let i = 0, value = 400000; i < 30; i++, value = value * (i % 4 === 1 ? 0.99 : 1.009) + 4000) {
    history.push({ date: `${2023 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}-28`, accountValue: value, netDeposits: 300000 + 4000 * i, quality: 'MARKET' });
  }
  const analysis = (change: Partial<FireProjectionInput>) => runResilience(buildResilienceInput(
    buildProjectionSnapshot({ ...plan, ...change }, [], { detail: 'SUMMARY' }),
    { annualVolatilityPercent: 14, historicalPoints: history, retirementYears: 30, simulationCount: 250 },
  ));
  const digest = (value: unknown) => createHash('sha256').update(JSON.stringify(value)).digest('hex').slice(0, 16);

  // The digests pin every figure of the results to the last bit: faster code must give the same answers.
  it.each([
    ['fixed real spending, net', {}, '06e94c66983c87c8'],
    ['guardrails, gross', { withdrawalTargetMode: 'GROSS', withdrawalStrategy: { strategy: 'GUARDRAILS', guardrailLowerRatePercent: 4.5, guardrailUpperRatePercent: 9, guardrailAdjustmentPercent: 8 } }, 'dfb59f60c4068ea2'],
    ['percent of portfolio, manual order', {
      withdrawalStrategy: { strategy: 'PERCENT_OF_PORTFOLIO' }, allowRetirementIncomeBridge: false,
      withdrawalSourceSettings: { mode: 'MANUAL', allowEarlyWithdrawals: false, ppkPreferredPayoutMode: 'INSTALLMENTS_120',
        entries: [{ accountId: 'ppk' }, { accountId: 'ike', lotDisposalMethod: 'LOWEST_TAX' }, { accountId: 'broker' }] },
    }, 'c9831c949366c2b2'],
  ] as Array<[string, Partial<FireProjectionInput>, string]>)('%s', (_name, change, expected) => {
    const result = analysis(change);
    expect(result.historicalStress.status).toBe('READY');
    expect(result.monteCarlo.withdrawalTrace).not.toBeNull();
    expect(digest(result)).toBe(expected);
  });
});
