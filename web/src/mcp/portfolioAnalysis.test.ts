import { describe, expect, it } from 'vitest';
import { ledgerTransaction } from '../vault/service/transactionFixture';
import { toolsFixture } from './toolsFixture';

/** Monday 16 March 2026, 10:00 UTC: the focus week is 9–15 March. */
const MONDAY = Date.parse('2026-03-16T10:00:00.000Z');

/** A cash-only ledger: the four weeks before the focus week, the focus week, and a deposit on the Monday itself. */
const LEDGER = [
  ledgerTransaction('t1', 'a1', 'DEPOSIT', '2026-01-05', '10000'),
  ledgerTransaction('t2', 'a1', 'DEPOSIT', '2026-02-10', '2000'), // week of 9 February
  ledgerTransaction('t3', 'a1', 'INTEREST', '2026-02-18', '40'), // week of 16 February
  ledgerTransaction('t4', 'a1', 'COST', '2026-02-25', '-10'), // week of 23 February
  ledgerTransaction('t5', 'a1', 'WITHDRAWAL', '2026-03-04', '-500'), // week of 2 March
  ledgerTransaction('t6', 'a1', 'INTEREST', '2026-03-11', '25'), // focus week
  ledgerTransaction('t7', 'a1', 'DEPOSIT', '2026-03-12', '1000'),
  ledgerTransaction('t8', 'a1', 'COST', '2026-03-13', '-5'),
  ledgerTransaction('t9', 'a1', 'DEPOSIT', '2026-03-16', '700'), // the Monday: not part of any week
];

const PLAN = {
  expectedAnnualReturn: '6',
  annualInflation: '2.5',
  safeWithdrawalRate: '4',
  desiredMonthlySpending: '5000',
  desiredMonthlySpendingBaseDate: '2025-03-15',
  projectionEndMonth: '2066-02',
  contributionPhases: [{ fromMonth: '2026-03', toMonth: '2045-12', monthlyAmount: '2000' }],
  persisted: true,
};

describe('get_portfolio_analysis', () => {
  it('reports the last full week of a cash-only ledger against the four weeks before it', async () => {
    const f = await toolsFixture({ now: MONDAY, transactions: LEDGER, plan: PLAN, history: true });
    const answer = await f.data('get_portfolio_analysis');
    expect(answer.reporting).toEqual({
      baseCurrency: 'PLN',
      focusPeriod: { from: '2026-03-09', through: '2026-03-15' },
      portfolioDataThrough: '2026-03-16',
      historyDataThrough: '2026-03-15',
    });
    // Start (8 March): 10,000 + 2,000 + 40 − 10 − 500; end: + 25 + 1,000 − 5. The Monday's 700 is in the current cash only.
    expect(answer.focusWeek).toEqual({
      startValue: 11530,
      endValue: 12550,
      valueChange: 1020,
      valueChangePercent: 8.85,
      netDepositsAndWithdrawals: 1000,
      investmentResultExcludingExternalFlows: 20,
      dividendsAndInterest: 25,
      costsAndCommissions: 5,
      purchasesCount: 0,
      salesCount: 0,
      // Weeks of 2 March, 23, 16 and 9 February: 0, −10, +40 and 0.
      comparisonWithPreviousFourWeeks: {
        weeksWithData: 4,
        averageInvestmentResult: 7.5,
        differenceFromAverage: 12.5,
        positiveWeeks: 1,
        negativeWeeks: 1,
        averageWeeklyIncome: 10,
        averageWeeklyCosts: 2.5,
      },
    });
    expect(answer.currentPortfolio).toEqual({
      totalValue: 13250,
      investedValue: 0,
      cashValue: 13250,
      cashPercent: 100,
      openPositionProfitLoss: 0,
      totalProfitLossSinceFirstContribution: 750,
      portfolios: [{ anonymousLabel: 'Portfolio 1', value: 13250, portfolioPercent: 100 }],
    });
    expect(answer.concentration).toMatchObject({ holdingsCount: 0, topHoldingPercent: 0, topHoldingShareOfOpenProfitPercent: null, profitableHoldingsCount: 0 });
    expect(answer.holdings).toEqual([]);
    expect(answer.allocation).toEqual([{ assetClass: 'Cash', value: 13250, portfolioPercent: 100, targetPercent: 0, deviationFromTargetPercentagePoints: 100 }]);
    expect(answer.history).toEqual({
      firstValuationDate: '2026-01-05',
      lifetimeNetContributions: 12500,
      lifetimeDividendsAndInterest: 65,
      lifetimeCostsAndCommissions: 15,
      totalProfitAsPercentOfNetContributions: 6,
      highestRecordedValue: 12555,
      distanceFromHighestRecordedValue: -5,
      distanceFromHighestRecordedValuePercent: -0.04,
    });
    // 5,000 a month grown by 2.5% over the year to 15 March 2026, less the riverside flat and garage rents (1,500 each, not counted in FIRE capital).
    const spending = 5000 * Math.pow(1.025, 365 / 365.2425);
    const target = (spending - 3000) * 12 / 0.04;
    expect(answer.fire).toEqual({
      configured: true,
      desiredMonthlySpending: Math.round(spending * 100) / 100,
      expectedAnnualReturnPercent: 6,
      annualInflationPercent: 2.5,
      safeWithdrawalRatePercent: 4,
      includedCurrentMonthlyPropertyIncome: 3000,
      targetValue: Math.round(target * 100) / 100,
      fundedPercent: Math.round((13250 * 100 / target) * 100) / 100,
      remainingValue: Math.round((target - 13250) * 100) / 100,
      currentPlannedMonthlyContribution: 2000,
    });
  });

  it('without a saved plan or any history', async () => {
    const f = await toolsFixture({ now: MONDAY, transactions: LEDGER, plan: null });
    const answer = await f.data('get_portfolio_analysis');
    expect(answer.fire).toEqual({ configured: false });
    expect(answer.focusWeek).toMatchObject({
      startValue: null, endValue: null, valueChange: null, valueChangePercent: null, investmentResultExcludingExternalFlows: null, netDepositsAndWithdrawals: 1000,
      comparisonWithPreviousFourWeeks: { weeksWithData: 0, averageInvestmentResult: null, differenceFromAverage: null, positiveWeeks: 0, negativeWeeks: 0, averageWeeklyIncome: null, averageWeeklyCosts: null },
    });
    expect(answer.reporting.historyDataThrough).toBeNull();
  });
});
