import { describe, expect, it } from 'vitest';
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
