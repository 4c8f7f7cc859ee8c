// Monte Carlo resilience of a FIRE plan: random futures that accumulate until FIRE
// and then live on the portfolio, stress scenarios, sensitivity, sequence risk and a
// replay of the portfolio's own monthly returns.
//
// Its rules differ from the projection's on purpose: FIRE is tested on a single
// month, money that no routing places goes to a taxable standard account, and the
// FIRE test of month k + 1 follows the booking and growth of month k.

import {
  type BookAccount, bookContribution, bookTotal, cloneBookAccount, type DeferredGrowth, findAccount, growBookDeferred,
  newBookAccount, scaleAccount, toBookAccount,
} from './book';
import { canonicalJson, fnv1a32, hex8, PROJECTION_MODEL_VERSION, projectionSemanticHash } from './canonical';
import { guardrailStep, normalizeWithdrawalStrategy } from './drawdown';
import { validIncomeStreams, validPhases, type IncomeStream } from './projection';
import {
  createRandom, DEFAULT_RESILIENCE_SEED, drawMonthlyRate, type MonthlyLognormal, monthlyLognormal,
} from './random';
import { routeContributions } from './routing';
import {
  indexSourceSettings, newSourceRule, type RuleDate, ruleDateOf, ruleReason, type SourceRule, type SourceSettingsIndex, sourceRuleOf,
} from './taxRules';
import type {
  FireContributionAllocation, FireProjectionInput, FireProjectionSnapshot, FireQuality, FireReadiness, FireTargetMode,
  FireWithdrawalAllocation, NormalizedWithdrawalStrategy,
} from './types';
import {
  isFiniteNumber, monthEndDate, requireStartMonth, roundCents, roundTenths, worseQuality,
} from './util';
import { allocateOnBook } from './withdrawal';

export const RESILIENCE_MODEL_VERSION = 'fire-resilience-v4';
export const RESILIENCE_OTHER_ID = '__FIRE_RESILIENCE_OTHER__';
export const RESILIENCE_UNASSIGNED_ID = '__FIRE_RESILIENCE_UNASSIGNED_STANDARD__';
const HALF_CENT = 0.005;

export interface FireHistoryPoint {
  date: string;
  accountValue: number | string;
  netDeposits: number | string;
  quality?: string | null;
  riskMetricsReliable?: boolean | null;
}

export interface FireMonthlyReturn { date: string; returnPercent: number }

/** The version, hash and readiness fields an analysis carries into its result. */
export interface FireResilienceIdentity {
  resilienceModelVersion: string;
  projectionModelVersion: string;
  projectionInputHash: string;
  projectionSemanticHash: string;
  projectionReadiness: string;
  projectionFactsReadiness: FireReadiness | null;
  historyReadiness: 'READY' | 'PARTIAL';
  historyQualityRevision: string;
}

/** Fields copied from the projection input. */
export type FireResilienceProjectionFields = Pick<FireProjectionInput,
  'startDate' | 'currentValue' | 'annualReturnPercent' | 'annualInflationPercent' | 'withdrawalRatePercent'
  | 'externalIncomeByMonth' | 'recurringIncomeStreams' | 'contributionPhases' | 'contributionRouting'
  | 'contributionLimitRules' | 'yearToDateContributions' | 'initialAccountBalances' | 'withdrawalSourceSettings'
  | 'withdrawalTargetMode' | 'withdrawalStrategy' | 'allowRetirementIncomeBridge'>;

export interface FireResilienceInput extends FireResilienceIdentity, FireResilienceProjectionFields {
  monthlySpending: number;
  annualVolatilityPercent: number;
  inflationVolatilityPercent: number;
  monthlyPropertyIncome: number;
  accumulationHorizonYears: number;
  retirementYears: number;
  historicalReturns: FireMonthlyReturn[];
  minimumHistoricalReturns: number;
  simulationCount: number;
  seed?: number;
}

export interface FireResilienceOptions {
  annualVolatilityPercent?: number;
  inflationVolatilityPercent?: number;
  historicalPoints?: FireHistoryPoint[];
  minimumHistoricalReturns?: number;
  retirementYears?: number;
  simulationCount?: number;
}

export interface FireTraceAccount {
  accountId: string;
  accountName: string;
  accountType: string;
  grossWithdrawalToday: number;
  taxOrCostToday: number | null;
  netWithdrawalToday: number;
  grossWithdrawalNominal: number;
  taxOrCostNominal: number | null;
  netWithdrawalNominal: number;
  quality: FireQuality;
  reason: string;
  /** The reason's code (its dictionary text) and the rule set it comes from; absent in a result stored before codes. */
  reasonCode?: string;
  ruleVersion?: string;
  endingBalanceToday: number;
  endingBalanceNominal: number;
}

export interface FireWithdrawalTrace {
  firstWithdrawalDate: string;
  firstInflationFactor: number;
  firstGrossWithdrawal: number;
  firstTaxOrCost: number;
  firstNetWithdrawal: number;
  firstAllocations: FireWithdrawalAllocation[];
  lifetimeGrossWithdrawalToday: number;
  lifetimeTaxOrCostToday: number | null;
  lifetimeNetWithdrawalToday: number;
  lifetimeGrossWithdrawalNominal: number;
  lifetimeTaxOrCostNominal: number | null;
  lifetimeNetWithdrawalNominal: number;
  taxDataQuality: FireQuality;
  accounts: FireTraceAccount[];
}

export interface FireResilienceOutcome {
  reached: boolean;
  sustained: boolean;
  monthsToFire: number | null;
  endingValueToday: number;
  endingValueNominal: number;
  earlyRetirementReturn: number | null;
  withdrawalTrace: FireWithdrawalTrace | null;
}

export interface FireResilienceSummary {
  reachedFirePercent: number;
  reachedAndSustainedPercent: number;
  sustainedAfterReachingPercent: number | null;
  medianYearsToFire: number | null;
  withdrawalTrace: FireWithdrawalTrace | null;
}

export interface FirePercentiles<T> { p10: T; p50: T; p90: T }

export type FireScenarioId = 'BASE' | 'LOWER_RETURN' | 'HIGHER_INFLATION' | 'HIGHER_SPENDING' | 'LONGER_RETIREMENT';

export interface FireResilienceScenario extends FireResilienceSummary {
  id: FireScenarioId;
  returnDeltaPercentagePoints: number;
  inflationDeltaPercentagePoints: number;
  spendingMultiplier: number;
  retirementYears: number;
  changeVersusBasePercentagePoints: number;
}

export interface FireResilienceResult {
  assumptions: FireResilienceIdentity & {
    annualReturnPercent: number;
    annualVolatilityPercent: number;
    annualInflationPercent: number;
    inflationVolatilityPercent: number;
    withdrawalRatePercent: number;
    monthlySpending: number;
    monthlyPropertyIncome: number;
    accumulationHorizonYears: number;
    retirementYears: number;
    withdrawalStrategy: NormalizedWithdrawalStrategy;
    allowRetirementIncomeBridge: boolean;
  };
  monteCarlo: FireResilienceSummary & {
    simulations: number;
    fireYearPercentiles: FirePercentiles<number | null>;
    endingValueTodayPercentiles: FirePercentiles<number>;
    endingValueNominalPercentiles: FirePercentiles<number>;
  };
  sequenceRisk: {
    earlyWeakReturnsSustainedPercent: number | null;
    earlyStrongReturnsSustainedPercent: number | null;
    impactPercentagePoints: number | null;
    comparedPlans: number;
  };
  scenarios: FireResilienceScenario[];
  sensitivity: Array<{ factor: 'RETURN' | 'INFLATION' | 'SPENDING' | 'LONGEVITY'; impactPercentagePoints: number }>;
  historicalStress: {
    status: 'READY' | 'INSUFFICIENT_HISTORY';
    observations: number;
    minimumRequired: number;
    testedStartDates: number;
    reachedAndSustainedPercent: number | null;
    worstStartDate: string | null;
    worstStartSustained: boolean | null;
    medianYearsToFire: number | null;
  };
}

// ---------------------------------------------------------------- history

function toNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

function reliablePoint(point: FireHistoryPoint): boolean {
  return point.riskMetricsReliable !== false && point.quality !== 'SYNTHETIC' && point.quality !== 'INCOMPLETE';
}

/** Month-to-month returns of the last point of each calendar month, net of deposits. */
export function monthlyHistoricalReturns(points: readonly FireHistoryPoint[] | null | undefined): FireMonthlyReturn[] {
  const sorted = (Array.isArray(points) ? points : [])
    .filter((point) => point && typeof point.date === 'string')
    .map((point, order) => ({ point, order }))
    .sort((a, b) => (a.point.date < b.point.date ? -1 : a.point.date > b.point.date ? 1 : a.order - b.order))
    .map((item) => item.point);
  const kept: FireHistoryPoint[] = [];
  for (const point of sorted) {
    const last = kept[kept.length - 1];
    if (last && last.date.slice(0, 7) === point.date.slice(0, 7)) kept[kept.length - 1] = point;
    else kept.push(point);
  }
  const out: FireMonthlyReturn[] = [];
  for (let j = 1; j < kept.length; j++) {
    const earlier = kept[j - 1];
    const later = kept[j];
    const a = Number(earlier.date.slice(0, 4)) * 12 + Number(earlier.date.slice(5, 7));
    const b = Number(later.date.slice(0, 4)) * 12 + Number(later.date.slice(5, 7));
    if (b - a !== 1 || !reliablePoint(earlier) || !reliablePoint(later)) continue;
    const base = toNumber(earlier.accountValue);
    if (!(base > 0)) continue;
    const flow = toNumber(later.netDeposits) - toNumber(earlier.netDeposits);
    const ret = (toNumber(later.accountValue) - flow) / base - 1;
    if (!Number.isFinite(ret)) continue;
    out.push({ date: later.date, returnPercent: Math.round(ret * 100 * 10000) / 10000 });
  }
  return out;
}

/** Annual volatility of monthly returns (sample deviation × √12), 5 … 50; 12 with under 12 returns. */
export function historicalVolatilityPercent(returns: readonly FireMonthlyReturn[] | null | undefined): number {
  const values = (Array.isArray(returns) ? returns : []).map((r) => r.returnPercent).filter(isFiniteNumber);
  if (values.length < 12) return 12;
  const mean = values.reduce((sum, v) => sum + v, 0) / values.length;
  const variance = values.reduce((sum, v) => sum + (v - mean) * (v - mean), 0) / (values.length - 1);
  return Math.min(50, Math.max(5, Math.sqrt(variance) * Math.sqrt(12)));
}

// ---------------------------------------------------------------- input

/** The resilience input of a projection snapshot. */
export function buildResilienceInput(
  snapshot: Pick<FireProjectionSnapshot, 'input'> & Partial<Pick<FireProjectionSnapshot, 'modelVersion' | 'inputHash' | 'semanticHash' | 'readiness'>>,
  options: FireResilienceOptions = {},
): FireResilienceInput {
  const input: FireProjectionInput = snapshot.input;
  const points = Array.isArray(options.historicalPoints) ? options.historicalPoints : [];
  const returns = monthlyHistoricalReturns(points);
  const minimum = Math.max(2, Math.round(isFiniteNumber(options.minimumHistoricalReturns) ? options.minimumHistoricalReturns : 12));
  const unreliable = points.some((p) => p.riskMetricsReliable === false || !p.quality || p.quality === 'SYNTHETIC' || p.quality === 'INCOMPLETE');
  const semanticHash = snapshot.semanticHash ?? projectionSemanticHash(input);
  const projectionModelVersion = snapshot.modelVersion ?? PROJECTION_MODEL_VERSION;
  const external = Array.isArray(input.externalIncomeByMonth) ? input.externalIncomeByMonth : [];
  const firstYear = external.slice(0, 12);
  const months = isFiniteNumber(input.months) ? input.months : 600;
  return {
    resilienceModelVersion: RESILIENCE_MODEL_VERSION,
    projectionModelVersion,
    projectionInputHash: snapshot.inputHash ?? '',
    projectionSemanticHash: semanticHash,
    projectionReadiness: snapshot.readiness?.status ?? 'PARTIAL',
    projectionFactsReadiness: snapshot.readiness ?? null,
    historyReadiness: returns.length < minimum || unreliable ? 'PARTIAL' : 'READY',
    historyQualityRevision: hex8(fnv1a32(canonicalJson(points.map((p) => [p.date, p.quality ?? 'MARKET', p.riskMetricsReliable !== false])))),
    startDate: input.startDate,
    currentValue: input.currentValue,
    annualReturnPercent: input.annualReturnPercent,
    annualInflationPercent: input.annualInflationPercent,
    withdrawalRatePercent: input.withdrawalRatePercent,
    externalIncomeByMonth: input.externalIncomeByMonth,
    recurringIncomeStreams: input.recurringIncomeStreams,
    contributionPhases: input.contributionPhases,
    contributionRouting: input.contributionRouting,
    contributionLimitRules: input.contributionLimitRules,
    yearToDateContributions: input.yearToDateContributions,
    initialAccountBalances: input.initialAccountBalances,
    withdrawalSourceSettings: input.withdrawalSourceSettings,
    withdrawalTargetMode: input.withdrawalTargetMode,
    withdrawalStrategy: input.withdrawalStrategy,
    allowRetirementIncomeBridge: input.allowRetirementIncomeBridge,
    monthlySpending: isFiniteNumber(input.monthlySpendingToday) ? input.monthlySpendingToday : 0,
    annualVolatilityPercent: isFiniteNumber(options.annualVolatilityPercent) ? options.annualVolatilityPercent : 12,
    inflationVolatilityPercent: isFiniteNumber(options.inflationVolatilityPercent) ? options.inflationVolatilityPercent : 1.5,
    monthlyPropertyIncome: firstYear.length === 0 ? 0
      : firstYear.reduce((sum: number, v) => sum + (isFiniteNumber(v) ? v : 0), 0) / firstYear.length,
    accumulationHorizonYears: Math.max(1, Math.ceil(months / 12)),
    retirementYears: Math.max(1, Math.round(isFiniteNumber(options.retirementYears) ? options.retirementYears : 40)),
    historicalReturns: returns,
    minimumHistoricalReturns: minimum,
    simulationCount: Math.max(250, Math.round(isFiniteNumber(options.simulationCount) ? options.simulationCount : 1500)),
    seed: fnv1a32([RESILIENCE_MODEL_VERSION, projectionModelVersion, semanticHash].join(':')),
  };
}

// ---------------------------------------------------------------- one future

/** A scenario's change to the plan. */
export interface FutureChange {
  returnDelta?: number;
  inflationDelta?: number;
  spendingMultiplier?: number;
  retirementYearsDelta?: number;
}

interface MonthContribution { total: number; allocations: FireContributionAllocation[] }

/** Everything a batch of futures shares, computed once per scenario. */
export interface FuturePlan {
  returnPercent: number;
  inflationPercent: number;
  volatilityPercent: number;
  inflationVolatilityPercent: number;
  spending: number;
  rate: number;
  mode: FireTargetMode;
  strategy: NormalizedWithdrawalStrategy;
  accumulationMonths: number;
  retirementMonths: number;
  startMonth: number;
  dates: RuleDate[];
  contributions: MonthContribution[];
  /** Property income of a month when the input gives it, else NaN (then the average × c). */
  external: Float64Array;
  propertyFallback: number;
  recurringToday: Float64Array;
  template: BookAccount[];
  index: SourceSettingsIndex;
  bridge: boolean;
  lifelong: IncomeStream[];
  accountNames: Map<string, string>;
}

function finiteOr(value: unknown, fallback: number): number {
  return isFiniteNumber(value) ? value : fallback;
}

function resilienceBook(input: FireResilienceInput): BookAccount[] {
  const current = Math.max(0, finiteOr(input.currentValue, 0));
  const book = (Array.isArray(input.initialAccountBalances) ? input.initialAccountBalances : [])
    .filter((record) => record && typeof record.accountId === 'string' && record.accountId !== ''
      && isFiniteNumber(record.value) && record.value >= 0)
    .map((record) => toBookAccount(record, true));
  const total = bookTotal(book);
  if (total > current && total > 0) {
    for (const account of book) scaleAccount(account, current / total, false);
  } else if (current - total > HALF_CENT) {
    const other = newBookAccount({ accountId: RESILIENCE_OTHER_ID, accountType: 'OTHER' });
    other.value = current - total;
    book.push(other);
  }
  return book;
}

/** The plan's assumptions under a scenario change, as a batch and the result's assumptions use them. */
function planSettings(input: FireResilienceInput, change: FutureChange = {}) {
  const accumulationMonths = Math.max(1, Math.round(finiteOr(input.accumulationHorizonYears, 50))) * 12;
  const retirementMonths = (Math.max(1, Math.round(finiteOr(input.retirementYears, 40))) + (change.retirementYearsDelta ?? 0)) * 12;
  return {
    returnPercent: finiteOr(input.annualReturnPercent, 0) + (change.returnDelta ?? 0),
    inflationPercent: finiteOr(input.annualInflationPercent, 0) + (change.inflationDelta ?? 0),
    volatilityPercent: finiteOr(input.annualVolatilityPercent, 12),
    inflationVolatilityPercent: finiteOr(input.inflationVolatilityPercent, 1.5),
    spending: finiteOr(input.monthlySpending, 0) * (change.spendingMultiplier ?? 1),
    rate: finiteOr(input.withdrawalRatePercent, 4),
    mode: (input.withdrawalTargetMode === 'GROSS' ? 'GROSS' : 'NET') as FireTargetMode,
    strategy: normalizeWithdrawalStrategy(input.withdrawalStrategy),
    accumulationMonths,
    retirementMonths,
    retirementYears: retirementMonths / 12,
    bridge: input.allowRetirementIncomeBridge === true,
  };
}

/** Prepares the shared part of a batch of futures under a scenario change. */
export function prepareFutures(input: FireResilienceInput, change: FutureChange = {}): FuturePlan {
  const startMonth = requireStartMonth(input.startDate);
  const settings = planSettings(input, change);
  const { returnPercent, inflationPercent, accumulationMonths, retirementMonths } = settings;
  const total = accumulationMonths + retirementMonths + 1;
  const dates: RuleDate[] = new Array(total);
  for (let k = 0; k < total; k++) dates[k] = ruleDateOf(monthEndDate(startMonth + k));

  const phases = validPhases({ startDate: input.startDate, contributionPhases: input.contributionPhases });
  const phaseSums = new Array<number>(accumulationMonths).fill(0);
  for (const phase of phases) {
    for (let m = Math.max(phase.from, startMonth); m <= Math.min(phase.to, startMonth + accumulationMonths - 1); m++) {
      phaseSums[m - startMonth] += phase.amount;
    }
  }
  let contributions: MonthContribution[];
  if (input.contributionRouting?.enabled === true) {
    contributions = routeContributions({
      startDate: input.startDate,
      plannedMonthlyContributionsToday: phaseSums,
      annualInflationPercent: inflationPercent,
      settings: input.contributionRouting,
      limitRules: input.contributionLimitRules,
      yearToDateContributions: input.yearToDateContributions,
    }).months.map((month) => ({ total: month.totalContribution, allocations: month.allocations }));
  } else {
    contributions = phaseSums.map((amount) => ({ total: amount, allocations: [] }));
  }

  const externalInput = Array.isArray(input.externalIncomeByMonth) ? input.externalIncomeByMonth : [];
  const external = new Float64Array(total);
  const streams = validIncomeStreams(input.recurringIncomeStreams);
  const recurringToday = new Float64Array(total);
  for (let k = 0; k < total; k++) {
    external[k] = isFiniteNumber(externalInput[k]) ? externalInput[k] : Number.NaN;
    let sum = 0;
    for (const s of streams) if (s.start <= startMonth + k && (s.end === null || startMonth + k <= s.end)) sum += s.amountToday;
    recurringToday[k] = sum;
  }
  const accountNames = new Map<string, string>();
  for (const entry of Array.isArray(input.contributionRouting?.entries) ? input.contributionRouting.entries : []) {
    if (entry && typeof entry.accountName === 'string' && !accountNames.has(entry.accountId)) accountNames.set(entry.accountId, entry.accountName);
  }

  return {
    returnPercent,
    inflationPercent,
    volatilityPercent: settings.volatilityPercent,
    inflationVolatilityPercent: settings.inflationVolatilityPercent,
    spending: settings.spending,
    rate: settings.rate,
    mode: settings.mode,
    strategy: settings.strategy,
    accumulationMonths,
    retirementMonths,
    startMonth,
    dates,
    contributions,
    external,
    propertyFallback: Math.max(0, finiteOr(input.monthlyPropertyIncome, 0)),
    recurringToday,
    template: resilienceBook(input),
    index: indexSourceSettings(input.withdrawalSourceSettings),
    bridge: settings.bridge,
    lifelong: streams.filter((s) => s.end === null),
    accountNames,
  };
}

/**
 * Monthly draws of one future. `next` draws a month: its inflation first, then its
 * return, both left in the fields (a number kept in a field costs nothing, one handed
 * back from a call that is not inlined is boxed).
 */
export interface FutureDraws {
  next(): void;
  inflation: number;
  ret: number;
}

class RandomDraws implements FutureDraws {
  inflation = Number.NaN;
  ret = Number.NaN;

  constructor(
    private readonly random: () => number,
    private readonly inflationRate: MonthlyLognormal,
    private readonly returnRate: MonthlyLognormal,
  ) {}

  next(): void {
    this.inflation = drawMonthlyRate(this.random, this.inflationRate);
    this.ret = drawMonthlyRate(this.random, this.returnRate);
  }
}

/** Random draws from a batch generator under the plan's means and volatilities. */
export function randomDraws(plan: FuturePlan, random: () => number): FutureDraws {
  return new RandomDraws(
    random,
    monthlyLognormal(plan.inflationPercent, plan.inflationVolatilityPercent),
    monthlyLognormal(plan.returnPercent, plan.volatilityPercent),
  );
}

class HistoricalDraws implements FutureDraws {
  inflation: number;
  ret = Number.NaN;
  private cursor = 0;

  constructor(inflation: number, private readonly returns: readonly number[]) {
    this.inflation = inflation;
  }

  next(): void {
    const r = this.returns[this.cursor % this.returns.length];
    this.cursor++;
    this.ret = r < -0.95 ? -0.95 : r > 3 ? 3 : r;
  }
}

/** Deterministic inflation and the given monthly returns in order, cycling (historical replay). */
export function historicalDraws(plan: FuturePlan, returns: readonly number[]): FutureDraws {
  return new HistoricalDraws(Math.pow(1 + plan.inflationPercent / 100, 1 / 12) - 1, returns);
}

/** Income of month k at inflation factor c: property income (or its average × c) and recurring income. */
export function income(plan: FuturePlan, k: number, c: number): number {
  const external = plan.external[k];
  return (Number.isNaN(external) ? plan.propertyFallback * c : external) + plan.recurringToday[k] * c;
}

/** The FIRE test of one month of a future (the single-month rule of the simulation). */
export function fireReached(plan: FuturePlan, book: BookAccount[], k: number, c: number, portfolio: number): boolean {
  const need = Math.max(0, plan.spending * c - income(plan, k, c));
  const rate = Math.max(0.001, plan.rate / 100);
  if (portfolio >= need * 12 / rate - HALF_CENT) {
    const w = allocateOnBook(book, plan.dates[k], portfolio * plan.rate / 1200, 'GROSS', plan.index, false, false);
    if ((plan.mode === 'GROSS' ? w.gross : w.net) >= need - HALF_CENT) return true;
  }
  if (!plan.bridge) return false;
  let last = -1;
  for (const s of plan.lifelong) {
    const index = s.start - plan.startMonth;
    if (index > k && index > last) last = index;
  }
  if (last < 0) return false;
  const gap = last - k;
  let laterIncome = 0;
  for (const s of plan.lifelong) if (s.start - plan.startMonth <= last) laterIncome += s.amountToday;
  const capital = Math.max(0, plan.spending - laterIncome) * 12 / rate;
  const real = Math.pow(Math.max(0.01, 1 + plan.returnPercent / 100) / Math.max(0.01, 1 + plan.inflationPercent / 100), 1 / 12) - 1;
  const presentValue = capital / Math.pow(Math.max(0.01, 1 + real), gap);
  const bridgeSpending = Math.max(0, need / c) * gap;
  if (portfolio + HALF_CENT < bridgeSpending + presentValue) return false;
  return allocateOnBook(book, plan.dates[k], need, plan.mode, plan.index, false, false).shortfall <= HALF_CENT;
}

/** Books month k's contribution into a future's book (unrouted money to a standard account). */
export function bookMonth(plan: FuturePlan, book: BookAccount[], k: number): void {
  const month = plan.contributions[k];
  if (!month) return;
  const year = Math.floor((plan.startMonth + k) / 12);
  let allocated = 0;
  for (let i = 0; i < month.allocations.length; i++) {
    const allocation = month.allocations[i];
    let account = findAccount(book, allocation.accountId);
    if (!account) {
      account = newBookAccount({
        accountId: allocation.accountId, accountType: allocation.accountType, accountName: plan.accountNames.get(allocation.accountId),
      });
      book.push(account);
    }
    bookContribution(account, allocation.amount, allocation.source, year, 'resilience:');
    allocated += allocation.amount;
  }
  const rest = month.total - allocated;
  if (rest > 1e-9) {
    let standard = book.find((account) => account.accountType === 'STANDARD');
    if (!standard) {
      standard = newBookAccount({ accountId: RESILIENCE_UNASSIGNED_ID, accountType: 'STANDARD' });
      book.push(standard);
    }
    bookContribution(standard, rest, 'PLANNED', year, 'resilience:');
  }
}

// Running sums of one account in a future; NaN marks a tax sum that became unknown.
interface TraceAccountSlot {
  account: BookAccount;
  gross: number;
  tax: number;
  net: number;
  grossToday: number;
  taxToday: number;
  netToday: number;
  quality: FireQuality;
  /** The rule of the account's last withdrawal: its reason and rule set. */
  rule: SourceRule;
}

// The reason and rule set of a part's rule (the part's rule record is scratch, reused next month).
function keepRuleReason(into: SourceRule, rule: SourceRule): void {
  into.reasonCode = rule.reasonCode;
  into.texts = rule.texts;
  into.ruleSet = rule.ruleSet;
}

/**
 * Adds the accounts the path never withdrew from but that still hold money at its end,
 * in the book's order after the withdrawn ones, each with the rule it would be withdrawn
 * under at the path's last month: the trace then accounts for the path's whole ending balance.
 */
function addUntouchedAccounts(slots: TraceAccountSlot[], book: readonly BookAccount[], plan: FuturePlan, lastMonth: number): void {
  for (const account of book) {
    if (!(account.value > HALF_CENT) || slots.some((slot) => slot.account === account)) continue;
    const rule = sourceRuleOf(account, plan.dates[lastMonth], plan.index, newSourceRule());
    slots.push({ account, gross: 0, tax: 0, net: 0, grossToday: 0, taxToday: 0, netToday: 0, quality: rule.quality, rule });
  }
}

// Kept out of simulateFuture: a closure there would capture its running doubles and
// make every monthly update allocate.
function traceAccounts(slots: readonly TraceAccountSlot[], c: number): FireTraceAccount[] {
  return slots.map((slot) => ({
    accountId: slot.account.accountId,
    accountName: slot.account.accountName,
    accountType: slot.account.accountType,
    grossWithdrawalToday: slot.grossToday,
    taxOrCostToday: Number.isNaN(slot.tax) ? null : slot.taxToday,
    netWithdrawalToday: slot.netToday,
    grossWithdrawalNominal: slot.gross,
    taxOrCostNominal: Number.isNaN(slot.tax) ? null : slot.tax,
    netWithdrawalNominal: slot.net,
    quality: slot.quality,
    reason: ruleReason(slot.rule),
    reasonCode: slot.rule.reasonCode,
    ruleVersion: slot.rule.ruleSet.id,
    endingBalanceToday: slot.account.value / c,
    endingBalanceNominal: slot.account.value,
  }));
}

// Month log of the deferred lot growth, reused by every future (a future never
// outlives its call, and its book is dropped when it returns).
let growthLog = new Float64Array(0);

/** Simulates one future: accumulation until FIRE, then the retirement years. */
export function simulateFuture(plan: FuturePlan, draws: FutureDraws): FireResilienceOutcome {
  const book = plan.template.map(cloneBookAccount);
  const months = plan.accumulationMonths + plan.retirementMonths;
  if (growthLog.length < months) growthLog = new Float64Array(months);
  const deferred: DeferredGrowth = { bases: growthLog, count: 0 };
  let c = 1;
  let portfolio = bookTotal(book);
  let k = 0;
  let reached = fireReached(plan, book, 0, c, portfolio);
  while (!reached && k < plan.accumulationMonths) {
    draws.next();
    c *= Math.max(0.01, 1 + draws.inflation);
    bookMonth(plan, book, k);
    const r = draws.ret;
    growBookDeferred(book, deferred, r);
    portfolio = bookTotal(book);
    k++;
    reached = fireReached(plan, book, k, c, portfolio);
  }
  if (!reached) {
    return {
      reached: false, sustained: false, monthsToFire: null, endingValueToday: portfolio / c,
      endingValueNominal: portfolio, earlyRetirementReturn: null, withdrawalTrace: null,
    };
  }

  const fireMonth = k;
  const gross = plan.mode === 'GROSS';
  let sustained = true;
  let earlySum = 0;
  let earlyCount = 0;
  let guardrail = 0;
  let trace: FireWithdrawalTrace | null = null;
  const slots: TraceAccountSlot[] = [];
  let lifeGross = 0;
  let lifeNet = 0;
  let lifeTax = 0;
  let lifeGrossToday = 0;
  let lifeNetToday = 0;
  let lifeTaxToday = 0;
  let taxKnown = true;
  let lastMonth = fireMonth;
  for (let o = 0; o < plan.retirementMonths; o++) {
    const t = fireMonth + o;
    lastMonth = t;
    draws.next();
    c *= Math.max(0.01, 1 + draws.inflation);
    const r = draws.ret;
    if (o < 60) { earlySum += r; earlyCount++; }
    growBookDeferred(book, deferred, r);
    portfolio = bookTotal(book);
    const monthIncome = income(plan, t, c);
    const need = Math.max(0, plan.spending * c - monthIncome);
    let target: number;
    if (plan.strategy.strategy === 'PERCENT_OF_PORTFOLIO') target = portfolio * plan.rate / 1200;
    else if (plan.strategy.strategy === 'GUARDRAILS') {
      if (o === 0) guardrail = need;
      guardrail = guardrailStep(guardrail, portfolio, plan.strategy);
      target = guardrail;
    } else target = need;
    const w = allocateOnBook(book, plan.dates[t], target, plan.mode, plan.index, true, trace === null);
    if (w.partCount > 0) {
      if (trace === null) {
        trace = {
          firstWithdrawalDate: plan.dates[t].date, firstInflationFactor: c, firstGrossWithdrawal: w.gross,
          firstTaxOrCost: w.tax, firstNetWithdrawal: w.net, firstAllocations: w.allocations,
          lifetimeGrossWithdrawalToday: 0, lifetimeTaxOrCostToday: 0, lifetimeNetWithdrawalToday: 0,
          lifetimeGrossWithdrawalNominal: 0, lifetimeTaxOrCostNominal: 0, lifetimeNetWithdrawalNominal: 0,
          taxDataQuality: w.quality, accounts: [],
        };
      }
      trace.taxDataQuality = worseQuality(trace.taxDataQuality, w.quality);
      lifeGrossToday += w.gross / c;
      lifeNetToday += w.net / c;
      lifeTaxToday += w.tax / c;
      lifeGross += w.gross;
      lifeNet += w.net;
      lifeTax += w.tax;
      for (let p = 0; p < w.partCount; p++) {
        const part = w.parts[p];
        let slot: TraceAccountSlot | undefined;
        for (let i = 0; i < slots.length; i++) if (slots[i].account === part.account) { slot = slots[i]; break; }
        if (!slot) {
          slot = {
            account: part.account, gross: 0, tax: 0, net: 0, grossToday: 0, taxToday: 0, netToday: 0,
            quality: part.rule.quality, rule: newSourceRule(),
          };
          slots.push(slot);
        }
        slot.grossToday += part.gross / c;
        slot.netToday += part.net / c;
        slot.gross += part.gross;
        slot.net += part.net;
        slot.quality = worseQuality(slot.quality, part.rule.quality);
        keepRuleReason(slot.rule, part.rule);
        if (part.rule.quality === 'MISSING') {
          taxKnown = false;
          slot.tax = Number.NaN;
        }
        slot.taxToday += part.tax / c;
        slot.tax += part.tax;
      }
    }
    portfolio = bookTotal(book);
    const failed = w.shortfall > HALF_CENT || monthIncome + (gross ? w.gross : w.net) < plan.spending * c - HALF_CENT;
    if (failed || !(portfolio > 0)) {
      sustained = false;
      break;
    }
  }
  if (trace) {
    trace.lifetimeGrossWithdrawalToday = lifeGrossToday;
    trace.lifetimeNetWithdrawalToday = lifeNetToday;
    trace.lifetimeTaxOrCostToday = taxKnown ? lifeTaxToday : null;
    trace.lifetimeGrossWithdrawalNominal = lifeGross;
    trace.lifetimeNetWithdrawalNominal = lifeNet;
    trace.lifetimeTaxOrCostNominal = taxKnown ? lifeTax : null;
    addUntouchedAccounts(slots, book, plan, lastMonth);
    trace.accounts = traceAccounts(slots, c);
  }
  return {
    reached: true,
    sustained,
    monthsToFire: fireMonth,
    endingValueToday: sustained ? portfolio / c : 0,
    endingValueNominal: sustained ? portfolio : 0,
    earlyRetirementReturn: earlyCount > 0 ? earlySum / earlyCount : null,
    withdrawalTrace: trace,
  };
}

// ---------------------------------------------------------------- batches

/** Linear interpolation on sorted values at position (count − 1) × p. */
export function percentile(sorted: readonly number[], p: number): number {
  if (sorted.length === 0) return Number.NaN;
  const position = (sorted.length - 1) * p;
  const low = Math.floor(position);
  const high = Math.ceil(position);
  return sorted[low] + (sorted[high] - sorted[low]) * (position - low);
}

function percentOf(part: number, whole: number): number {
  return roundTenths(part / whole * 100);
}

/** Summary of a batch of futures. */
export function summarizeFutures(outcomes: readonly FireResilienceOutcome[]): FireResilienceSummary {
  const reached = outcomes.filter((o) => o.reached);
  const sustained = reached.filter((o) => o.sustained);
  const years = reached.map((o) => (o.monthsToFire ?? 0) / 12).sort((a, b) => a - b);
  const traced = (sustained.some((o) => o.withdrawalTrace) ? sustained : reached).filter((o) => o.withdrawalTrace)
    .sort((a, b) => (a.monthsToFire ?? 0) - (b.monthsToFire ?? 0) || a.endingValueToday - b.endingValueToday);
  return {
    reachedFirePercent: outcomes.length ? percentOf(reached.length, outcomes.length) : 0,
    reachedAndSustainedPercent: outcomes.length ? percentOf(sustained.length, outcomes.length) : 0,
    sustainedAfterReachingPercent: reached.length ? percentOf(sustained.length, reached.length) : null,
    medianYearsToFire: years.length ? roundTenths(percentile(years, 0.5)) : null,
    withdrawalTrace: traced.length ? traced[Math.floor(traced.length / 2)].withdrawalTrace : null,
  };
}

/** Runs a batch of futures with a fresh generator from the seed. */
export function runFutures(plan: FuturePlan, count: number, seed: number): FireResilienceOutcome[] {
  const random = createRandom(seed);
  const draws = randomDraws(plan, random);
  const outcomes: FireResilienceOutcome[] = new Array(count);
  for (let s = 0; s < count; s++) outcomes[s] = simulateFuture(plan, draws);
  return outcomes;
}

function seedOf(input: FireResilienceInput): number {
  return isFiniteNumber(input.seed) ? input.seed >>> 0 : DEFAULT_RESILIENCE_SEED;
}

const SCENARIOS: Array<{ id: FireScenarioId; change: FutureChange }> = [
  { id: 'LOWER_RETURN', change: { returnDelta: -2 } },
  { id: 'HIGHER_INFLATION', change: { inflationDelta: 1.5 } },
  { id: 'HIGHER_SPENDING', change: { spendingMultiplier: 1.1 } },
  { id: 'LONGER_RETIREMENT', change: { retirementYearsDelta: 10 } },
];

const SENSITIVITY: Array<[FireResilienceResult['sensitivity'][number]['factor'], FireScenarioId]> = [
  ['RETURN', 'LOWER_RETURN'], ['INFLATION', 'HIGHER_INFLATION'], ['SPENDING', 'HIGHER_SPENDING'], ['LONGEVITY', 'LONGER_RETIREMENT'],
];

function sustainedShare(group: readonly FireResilienceOutcome[]): number | null {
  return group.length ? percentOf(group.filter((o) => o.sustained).length, group.length) : null;
}

function historicalStress(input: FireResilienceInput, plan: FuturePlan): FireResilienceResult['historicalStress'] {
  const returns = Array.isArray(input.historicalReturns) ? input.historicalReturns : [];
  const minimum = Math.max(1, Math.round(finiteOr(input.minimumHistoricalReturns, 12)));
  if (returns.length < minimum) {
    return {
      status: 'INSUFFICIENT_HISTORY', observations: returns.length, minimumRequired: minimum, testedStartDates: 0,
      reachedAndSustainedPercent: null, worstStartDate: null, worstStartSustained: null, medianYearsToFire: null,
    };
  }
  const fractions = returns.map((r) => r.returnPercent / 100);
  const tested = Math.min(120, returns.length);
  const runs: Array<{ date: string; outcome: FireResilienceOutcome }> = [];
  for (let j = 0; j < tested; j++) {
    const rotated = fractions.slice(j).concat(fractions.slice(0, j));
    runs.push({ date: returns[j].date, outcome: simulateFuture(plan, historicalDraws(plan, rotated)) });
  }
  const reachedYears = runs.filter((r) => r.outcome.reached).map((r) => (r.outcome.monthsToFire ?? 0) / 12).sort((a, b) => a - b);
  const worst = [...runs].sort((a, b) => Number(a.outcome.sustained) - Number(b.outcome.sustained)
    || a.outcome.endingValueToday - b.outcome.endingValueToday)[0];
  return {
    status: 'READY',
    observations: returns.length,
    minimumRequired: minimum,
    testedStartDates: tested,
    reachedAndSustainedPercent: percentOf(runs.filter((r) => r.outcome.sustained).length, tested),
    worstStartDate: worst.date,
    worstStartSustained: worst.outcome.sustained,
    medianYearsToFire: reachedYears.length ? roundTenths(percentile(reachedYears, 0.5)) : null,
  };
}

/**
 * The independent pieces of an analysis: the five scenario batches (each from the
 * same seed) and the historical replay. A caller with several workers may run them
 * side by side with runResiliencePart and join the parts with combineResilience;
 * runResilience runs them one after another.
 */
export type FireResilienceTask = { kind: 'BATCH'; scenario: FireScenarioId } | { kind: 'HISTORICAL' };

export const RESILIENCE_TASKS: readonly FireResilienceTask[] = [
  { kind: 'BATCH', scenario: 'BASE' },
  ...SCENARIOS.map(({ id }): FireResilienceTask => ({ kind: 'BATCH', scenario: id })),
  { kind: 'HISTORICAL' },
];

/**
 * The tasks in the order a pool of workers should take them: the longest batch first
 * and the short historical replay last, so that with fewer workers than tasks the
 * slowest one is not left to start at the end.
 */
export const RESILIENCE_PARALLEL_ORDER: readonly FireResilienceTask[] = [
  ...RESILIENCE_TASKS.filter((task) => task.kind === 'BATCH' && task.scenario === 'LONGER_RETIREMENT'),
  ...RESILIENCE_TASKS.filter((task) => task.kind === 'BATCH' && task.scenario !== 'LONGER_RETIREMENT'),
  ...RESILIENCE_TASKS.filter((task) => task.kind === 'HISTORICAL'),
];

/** What the base batch adds to its summary: the spreads and the sequence risk over all its futures. */
export interface FireResilienceBaseDetail {
  simulations: number;
  fireYearPercentiles: FirePercentiles<number | null>;
  endingValueTodayPercentiles: FirePercentiles<number>;
  endingValueNominalPercentiles: FirePercentiles<number>;
  sequenceRisk: FireResilienceResult['sequenceRisk'];
}

/** The result of one task: plain data, small enough to post back from a worker. */
export type FireResiliencePart =
  | { kind: 'BATCH'; scenario: FireScenarioId; summary: FireResilienceSummary; base: FireResilienceBaseDetail | null }
  | { kind: 'HISTORICAL'; historicalStress: FireResilienceResult['historicalStress'] };

function simulationCountOf(input: FireResilienceInput): number {
  return Math.min(10000, Math.max(250, Math.round(finiteOr(input.simulationCount, 1500))));
}

function changeOf(scenario: FireScenarioId): FutureChange {
  return SCENARIOS.find((s) => s.id === scenario)?.change ?? {};
}

function baseDetail(outcomes: readonly FireResilienceOutcome[]): FireResilienceBaseDetail {
  const reached = outcomes.filter((o) => o.reached);
  const fireYears = reached.map((o) => (o.monthsToFire ?? 0) / 12).sort((a, b) => a - b);
  const today = outcomes.map((o) => o.endingValueToday).sort((a, b) => a - b);
  const nominal = outcomes.map((o) => o.endingValueNominal).sort((a, b) => a - b);
  const years = (p: number): number | null => (fireYears.length ? roundTenths(percentile(fireYears, p)) : null);
  const money = (sorted: number[], p: number): number => (sorted.length ? roundCents(percentile(sorted, p)) : 0);

  const early = reached.filter((o) => o.earlyRetirementReturn !== null)
    .map((o, order) => ({ o, order }))
    .sort((a, b) => (a.o.earlyRetirementReturn as number) - (b.o.earlyRetirementReturn as number) || a.order - b.order)
    .map((item) => item.o);
  const quarter = Math.floor(early.length / 4);
  const weak = sustainedShare(early.slice(0, quarter));
  const strong = sustainedShare(early.slice(early.length - quarter));
  return {
    simulations: outcomes.length,
    fireYearPercentiles: { p10: years(0.1), p50: years(0.5), p90: years(0.9) },
    endingValueTodayPercentiles: { p10: money(today, 0.1), p50: money(today, 0.5), p90: money(today, 0.9) },
    endingValueNominalPercentiles: { p10: money(nominal, 0.1), p50: money(nominal, 0.5), p90: money(nominal, 0.9) },
    sequenceRisk: {
      earlyWeakReturnsSustainedPercent: weak,
      earlyStrongReturnsSustainedPercent: strong,
      impactPercentagePoints: weak === null || strong === null ? null : roundTenths(strong - weak),
      comparedPlans: 2 * quarter,
    },
  };
}

/** Runs one piece of the analysis; a task that is none of RESILIENCE_TASKS is refused. */
export function runResiliencePart(input: FireResilienceInput, task: FireResilienceTask): FireResiliencePart {
  if (task?.kind === 'HISTORICAL') return { kind: 'HISTORICAL', historicalStress: historicalStress(input, prepareFutures(input)) };
  // A task usually arrives from another thread: a misspelled one must not run the base batch under its name.
  if (task?.kind !== 'BATCH' || !(task.scenario === 'BASE' || SCENARIOS.some((s) => s.id === task.scenario))) {
    throw new Error(`Unknown resilience task ${JSON.stringify(task)}.`);
  }
  const outcomes = runFutures(prepareFutures(input, changeOf(task.scenario)), simulationCountOf(input), seedOf(input));
  return {
    kind: 'BATCH',
    scenario: task.scenario,
    summary: summarizeFutures(outcomes),
    base: task.scenario === 'BASE' ? baseDetail(outcomes) : null,
  };
}

/** Joins the parts of every task (in any order) into the analysis result. */
export function combineResilience(input: FireResilienceInput, parts: readonly FireResiliencePart[]): FireResilienceResult {
  const batch = (id: FireScenarioId) => {
    const part = parts.find((p) => p.kind === 'BATCH' && p.scenario === id);
    if (!part || part.kind !== 'BATCH') throw new Error(`Resilience analysis is missing the ${id} batch.`);
    return part;
  };
  const historical = parts.find((p) => p.kind === 'HISTORICAL');
  if (!historical || historical.kind !== 'HISTORICAL') throw new Error('Resilience analysis is missing the historical replay.');
  const basePart = batch('BASE');
  const base = basePart.summary;
  const detail = basePart.base;
  if (!detail) throw new Error('Resilience analysis is missing the BASE batch details.');
  const settings = planSettings(input);

  const scenarioOf = (id: FireScenarioId, change: FutureChange, summary: FireResilienceSummary): FireResilienceScenario => ({
    id,
    ...summary,
    returnDeltaPercentagePoints: change.returnDelta ?? 0,
    inflationDeltaPercentagePoints: change.inflationDelta ?? 0,
    spendingMultiplier: change.spendingMultiplier ?? 1,
    retirementYears: settings.retirementYears + (change.retirementYearsDelta ?? 0),
    changeVersusBasePercentagePoints: roundTenths(summary.reachedAndSustainedPercent - base.reachedAndSustainedPercent),
  });
  const scenarios: FireResilienceScenario[] = [scenarioOf('BASE', {}, base)];
  for (const { id, change } of SCENARIOS) scenarios.push(scenarioOf(id, change, batch(id).summary));
  const sensitivity = SENSITIVITY.map(([factor, id]) => ({
    factor,
    impactPercentagePoints: scenarios.find((s) => s.id === id)?.changeVersusBasePercentagePoints ?? 0,
  })).sort((a, b) => a.impactPercentagePoints - b.impactPercentagePoints);

  return {
    assumptions: {
      resilienceModelVersion: RESILIENCE_MODEL_VERSION,
      projectionModelVersion: input.projectionModelVersion,
      projectionInputHash: input.projectionInputHash,
      projectionSemanticHash: input.projectionSemanticHash,
      projectionReadiness: input.projectionReadiness,
      projectionFactsReadiness: input.projectionFactsReadiness,
      historyReadiness: input.historyReadiness,
      historyQualityRevision: input.historyQualityRevision,
      annualReturnPercent: settings.returnPercent,
      annualVolatilityPercent: settings.volatilityPercent,
      annualInflationPercent: settings.inflationPercent,
      inflationVolatilityPercent: settings.inflationVolatilityPercent,
      withdrawalRatePercent: settings.rate,
      monthlySpending: settings.spending,
      monthlyPropertyIncome: finiteOr(input.monthlyPropertyIncome, 0),
      accumulationHorizonYears: settings.accumulationMonths / 12,
      retirementYears: settings.retirementYears,
      withdrawalStrategy: settings.strategy,
      allowRetirementIncomeBridge: settings.bridge,
    },
    monteCarlo: {
      ...base,
      simulations: detail.simulations,
      fireYearPercentiles: detail.fireYearPercentiles,
      endingValueTodayPercentiles: detail.endingValueTodayPercentiles,
      endingValueNominalPercentiles: detail.endingValueNominalPercentiles,
    },
    sequenceRisk: detail.sequenceRisk,
    scenarios,
    sensitivity,
    historicalStress: historical.historicalStress,
  };
}

/** The whole resilience analysis of an input (worker side). */
export function runResilience(input: FireResilienceInput): FireResilienceResult {
  return combineResilience(input, RESILIENCE_TASKS.map((task) => runResiliencePart(input, task)));
}
