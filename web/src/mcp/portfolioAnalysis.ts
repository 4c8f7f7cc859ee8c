// The weekly portfolio analysis read tool: the last full Monday-to-Sunday
// week against the four weeks before it, the current portfolio, its
// concentration and allocation, lifetime figures and the FIRE target,
// computed from six local-service answers.

import { inflateMonthlySpending } from '../fire/engine';
import { zonedDate } from '../market/zoned';
import { DAY_MS } from '../money/dates';
import type { LocalToolContext } from './toolContext';
import { analysisPeriods } from './toolContext';
import { planSaved } from './fireTools';

type Rec = Record<string, unknown>;

const isRec = (value: unknown): value is Rec => value !== null && typeof value === 'object' && !Array.isArray(value);
const rec = (value: unknown): Rec => (isRec(value) ? value : {});
const records = (value: unknown): Rec[] => (Array.isArray(value) ? value.filter(isRec) : []);
const rowsOf = (answer: unknown): Rec[] => (Array.isArray(answer) ? records(answer) : records(rec(answer).rows));
const str = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

function num(value: unknown): number | null {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : null;
}

const round2 = (value: number): number => {
  const rounded = Math.sign(value) * Math.round(Math.abs(value) * 100) / 100;
  return rounded === 0 ? 0 : rounded;
};
const money = (value: number | null): number | null => (value === null ? null : round2(value));
/** a·100/b rounded to 2 decimals; null when either is missing or b is 0. */
const percent = (a: number | null, b: number | null): number | null => (a === null || b === null || b === 0 ? null : round2((a * 100) / b));
const sum = (values: readonly number[]): number => values.reduce((total, value) => total + value, 0);
const dayText = (ms: number): string => new Date(ms).toISOString().slice(0, 10);
const rateOr1 = (value: unknown): number => {
  const n = num(value);
  return n === null || n === 0 ? 1 : n;
};

export const ANALYSIS_HOLDINGS = 12;
const COMPARISON_WEEKS = 4;

interface Flow {
  date: string;
  type: string;
  amount: number;
  cost: number;
}

/** The calendar date of a transaction in the workspace's zone. */
function transactionDate(occurredAt: unknown, timeZone: string): string | null {
  if (typeof occurredAt !== 'string') return null;
  if (/^\d{4}-\d{2}-\d{2}$/.test(occurredAt)) return occurredAt;
  const instant = new Date(occurredAt);
  if (Number.isNaN(instant.getTime())) return null;
  try {
    return zonedDate(instant, timeZone);
  } catch {
    return occurredAt.slice(0, 10);
  }
}

function flowsOf(transactions: Rec[], before: string, timeZone: string): Flow[] {
  const out: Flow[] = [];
  for (const t of transactions) {
    const date = transactionDate(t.occurredAt ?? t.date, timeZone);
    if (date === null || date >= before) continue;
    const type = String(t.type ?? '');
    const amount = num(t.cashAmountBase) ?? 0;
    let cost = 0;
    if (type === 'COST') cost = Math.abs(amount);
    else if (type === 'BUY' || type === 'SELL') cost = Math.abs(num(t.commission) ?? 0) * rateOr1(t.tradeFxRate) * rateOr1(t.fxRateToBase);
    out.push({ date, type, amount, cost });
  }
  return out.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

const external = (flows: readonly Flow[]) => sum(flows.filter((f) => f.type === 'DEPOSIT' || f.type === 'WITHDRAWAL').map((f) => f.amount));
const income = (flows: readonly Flow[]) => sum(flows.filter((f) => f.type === 'DIVIDEND' || f.type === 'INTEREST').map((f) => f.amount));
const costs = (flows: readonly Flow[]) => sum(flows.map((f) => f.cost));
const within = (flows: readonly Flow[], from: string, through: string) => flows.filter((f) => f.date >= from && f.date <= through);

/** The analysis of one executor's workspace. */
export async function getPortfolioAnalysis(tools: LocalToolContext) {
  const read = tools.options.read;
  const [papersAnswer, transactionsAnswer, historyAnswer, classesAnswer, planAnswer, propertiesAnswer] = await Promise.all([
    read('/papers'),
    read('/transactions'),
    read('/account-history'),
    read('/asset-classes'),
    read('/fire-plan'),
    read('/properties'),
  ]);
  const { options } = tools;
  const periods = analysisPeriods(options.now, options.timezone);
  const monday = dayText(periods.weekStart.getTime());
  const focusFrom = dayText(periods.periodStart.getTime());
  const focusThrough = dayText(periods.periodEnd.getTime());

  // ---- values
  const papers = rec(papersAnswer);
  const positions = rowsOf(papers);
  const valueOf = (row: Rec) => num(row.currentValueBase) ?? 0;
  const total = sum(positions.map(valueOf));
  const cash = sum(positions.filter((r) => r.kind === 'CASH').map(valueOf));
  const paperRows = positions.filter((r) => r.kind === 'PAPER');
  const openProfit = sum(paperRows.map((r) => num(r.profitLossBase) ?? 0));

  const history = rowsOf(historyAnswer)
    .filter((r) => typeof r.date === 'string' && r.date.slice(0, 10) <= focusThrough)
    .map((r) => ({ date: String(r.date).slice(0, 10), value: num(r.accountValueBase) }))
    .filter((r): r is { date: string; value: number } => r.value !== null)
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  const latest = (test: (date: string) => boolean) => {
    let found: { date: string; value: number } | null = null;
    for (const row of history) if (test(row.date)) found = row;
    return found;
  };
  const before = (date: string) => latest((d) => d < date);
  const onOrBefore = (date: string) => latest((d) => d <= date);

  // ---- transactions
  const flows = flowsOf(records(Array.isArray(transactionsAnswer) ? transactionsAnswer : rec(transactionsAnswer).rows), monday, options.timezone);
  const focusFlows = within(flows, focusFrom, focusThrough);
  const startRow = before(focusFrom);
  const endRow = onOrBefore(focusThrough);
  const change = startRow && endRow ? endRow.value - startRow.value : null;
  const focusExternal = external(focusFlows);
  const focusResult = change === null ? null : change - focusExternal;

  const weekly: number[] = [];
  for (let w = 1; w <= COMPARISON_WEEKS; w += 1) {
    const from = dayText(periods.periodStart.getTime() - 7 * w * DAY_MS);
    const through = dayText(periods.periodStart.getTime() - (7 * (w - 1) + 1) * DAY_MS);
    const start = before(from);
    const end = onOrBefore(through);
    if (!start || !end) continue;
    weekly.push(end.value - start.value - external(within(flows, from, through)));
  }
  const average = weekly.length > 0 ? sum(weekly) / weekly.length : null;
  const window = within(flows, dayText(periods.periodStart.getTime() - 28 * DAY_MS), dayText(periods.periodStart.getTime() - DAY_MS));

  // ---- concentration and holdings
  const held = paperRows.filter((r) => valueOf(r) > 0).sort((a, b) => valueOf(b) - valueOf(a));
  const topValue = (n: number) => sum(held.slice(0, n).map(valueOf));
  const topProfit = (n: number) => sum(held.slice(0, n).map((r) => num(r.profitLossBase) ?? 0));

  // ---- allocation and portfolios
  const targets = new Map<string, number | null>();
  for (const c of records(classesAnswer)) if (typeof c.name === 'string') targets.set(c.name, num(c.targetPercent));
  const byClass = new Map<string, number>();
  for (const row of positions) {
    const name = typeof row.assetClass === 'string' ? row.assetClass : '';
    byClass.set(name, (byClass.get(name) ?? 0) + valueOf(row));
  }
  const byPortfolio = new Map<string, number>();
  for (const row of positions) {
    const key = str(row.portfolioId) ?? `name:${String(row.portfolio ?? '')}`;
    byPortfolio.set(key, (byPortfolio.get(key) ?? 0) + valueOf(row));
  }

  // ---- lifetime
  const lifetimeFlows = external(flows);
  const highest = history.length > 0 ? Math.max(0, ...history.map((r) => r.value)) : 0;
  const distance = endRow ? endRow.value - highest : null;

  // ---- FIRE
  const plan = rec(planAnswer);
  let fire: Rec = { configured: false };
  if (planSaved(plan)) {
    const inflation = num(plan.annualInflation) ?? 0;
    const baseDate = str(plan.desiredMonthlySpendingBaseDate)?.slice(0, 10) ?? focusThrough;
    const spending = inflateMonthlySpending(num(plan.desiredMonthlySpending) ?? 0, inflation, baseDate, focusThrough);
    const propertyIncome = plan.includePropertyIncome === false ? 0 : sum(records(propertiesAnswer)
      .filter((p) => (p.useMode === 'INVESTMENT' || p.useMode === 'MIXED') && (num(p.rentalSharePercent) ?? 100) > 0 && p.includeEquityInFire !== true)
      .map((p) => num(p.currentMonthlyCashFlow) ?? 0));
    const rate = num(plan.safeWithdrawalRate);
    const target = rate !== null && rate > 0 ? (Math.max(0, spending - propertyIncome) * 12) / (rate / 100) : null;
    const firstPhase = records(plan.contributionPhases)[0];
    fire = {
      configured: true,
      desiredMonthlySpending: money(spending),
      expectedAnnualReturnPercent: num(plan.expectedAnnualReturn),
      annualInflationPercent: num(plan.annualInflation),
      safeWithdrawalRatePercent: rate,
      includedCurrentMonthlyPropertyIncome: money(propertyIncome),
      targetValue: money(target),
      fundedPercent: target === null || target === 0 ? null : percent(total, target),
      remainingValue: target === null ? null : money(Math.max(0, target - total)),
      currentPlannedMonthlyContribution: firstPhase ? money(num(firstPhase.monthlyAmount)) : null,
    };
  }

  let today: string;
  try {
    today = zonedDate(options.now, options.timezone);
  } catch {
    today = options.now.toISOString().slice(0, 10);
  }

  return {
    reporting: {
      baseCurrency: options.baseCurrency,
      focusPeriod: { from: focusFrom, through: focusThrough },
      portfolioDataThrough: str(papers.asOfDate) ?? today,
      historyDataThrough: endRow?.date ?? null,
    },
    currentPortfolio: {
      totalValue: money(total),
      investedValue: money(total - cash),
      cashValue: money(cash),
      cashPercent: percent(cash, total),
      openPositionProfitLoss: money(openProfit),
      totalProfitLossSinceFirstContribution: money(total - lifetimeFlows),
      portfolios: [...byPortfolio.values()].sort((a, b) => b - a).map((value, index) => ({
        anonymousLabel: `Portfolio ${index + 1}`,
        value: money(value),
        portfolioPercent: percent(value, total),
      })),
    },
    focusWeek: {
      startValue: money(startRow?.value ?? null),
      endValue: money(endRow?.value ?? null),
      valueChange: money(change),
      valueChangePercent: percent(change, startRow?.value ?? null),
      netDepositsAndWithdrawals: money(focusExternal),
      investmentResultExcludingExternalFlows: money(focusResult),
      dividendsAndInterest: money(income(focusFlows)),
      costsAndCommissions: money(costs(focusFlows)),
      purchasesCount: focusFlows.filter((f) => f.type === 'BUY').length,
      salesCount: focusFlows.filter((f) => f.type === 'SELL').length,
      comparisonWithPreviousFourWeeks: {
        weeksWithData: weekly.length,
        averageInvestmentResult: money(average),
        differenceFromAverage: focusResult === null || average === null ? null : money(focusResult - average),
        positiveWeeks: weekly.filter((v) => v > 0).length,
        negativeWeeks: weekly.filter((v) => v < 0).length,
        averageWeeklyIncome: weekly.length > 0 ? money(income(window) / 4) : null,
        averageWeeklyCosts: weekly.length > 0 ? money(costs(window) / 4) : null,
      },
    },
    concentration: {
      holdingsCount: held.length,
      topHoldingPercent: percent(topValue(1), total),
      topThreeHoldingsPercent: percent(topValue(3), total),
      topFiveHoldingsPercent: percent(topValue(5), total),
      topHoldingShareOfOpenProfitPercent: percent(topProfit(1), openProfit),
      topThreeShareOfOpenProfitPercent: percent(topProfit(3), openProfit),
      profitableHoldingsCount: held.filter((r) => (num(r.profitLossBase) ?? 0) > 0).length,
      losingHoldingsCount: held.filter((r) => (num(r.profitLossBase) ?? 0) < 0).length,
    },
    holdings: held.slice(0, ANALYSIS_HOLDINGS).map((r) => ({
      ticker: str(r.ticker),
      exchange: str(r.exchangeCode),
      assetClass: str(r.assetClass),
      currency: str(r.currency),
      quantity: num(r.quantity),
      currentValue: money(valueOf(r)),
      portfolioPercent: percent(valueOf(r), total),
      profitLoss: money(num(r.profitLossBase)),
      profitLossPercent: money(num(r.profitLossBasePercent)),
    })),
    allocation: [...byClass.entries()].sort((a, b) => b[1] - a[1]).map(([name, value]) => {
      const share = percent(value, total);
      const target = targets.get(name) ?? null;
      return {
        assetClass: name || null,
        value: money(value),
        portfolioPercent: share,
        targetPercent: target,
        deviationFromTargetPercentagePoints: target === null || share === null ? null : round2(share - target),
      };
    }),
    history: {
      firstValuationDate: history[0]?.date ?? null,
      lifetimeNetContributions: money(lifetimeFlows),
      lifetimeDividendsAndInterest: money(income(flows)),
      lifetimeCostsAndCommissions: money(costs(flows)),
      totalProfitAsPercentOfNetContributions: percent(total - lifetimeFlows, lifetimeFlows),
      highestRecordedValue: money(highest),
      distanceFromHighestRecordedValue: money(distance),
      distanceFromHighestRecordedValuePercent: percent(distance, highest),
    },
    fire,
  };
}
