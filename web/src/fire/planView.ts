// What the FIRE page derives from its loads: the plan definition (shared with
// the server's saved-plan projection, so a clean draft gives the same input
// hash), the FIRE row, the complete-plan rule, the targets and the household
// income benchmarks.

import { buildFireDefinition, fireAccountBook, fireFacts, normalizeFirePlan, roundCents, type FireProjectionSnapshot } from './engine';
import type {
  DashboardSummaryLike, FireDefinition, FireHouseholdPerson, FirePlanRecord, FirePropertyLike, NetWorthSnapshotLike, WorkingFirePlan,
  WorkspaceAccountLike,
} from './engine/planInputs';

export interface FirePlanReads {
  summary: (DashboardSummaryLike & { baseCurrency?: string | null }) | null;
  accounts: readonly WorkspaceAccountLike[] | null;
  plan: FirePlanRecord | null;
  properties: readonly FirePropertyLike[] | null;
  netWorth: NetWorthSnapshotLike | null;
  /** The server's saved projection (its current value is the fallback capital). */
  savedProjection?: Pick<FireProjectionSnapshot, 'input'> | null;
}

const toNumber = (value: unknown): number | null => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : null;
};

const todayUtc = () => new Date().toISOString().slice(0, 10);

/** The working plan of a saved plan (the page's draft when nothing was edited). */
export function fireDraftOf(plan: FirePlanRecord | null, people: readonly FireHouseholdPerson[], additionalIncomeName: string, today = todayUtc()): WorkingFirePlan {
  return normalizeFirePlan(plan, people, additionalIncomeName, today);
}

/** The projection job of a plan draft over the workspace facts. */
export function firePlanDefinition(reads: FirePlanReads, draft: WorkingFirePlan, today = todayUtc()): FireDefinition {
  const chart = Array.isArray(reads.summary?.chart) ? reads.summary.chart : [];
  const lastChartDate = chart.map((point) => point?.date).filter((d): d is string => typeof d === 'string').sort().pop();
  const asOfDate = reads.netWorth?.asOfDate || lastChartDate || today;
  const book = fireAccountBook(reads.summary, reads.accounts, draft.withdrawalAccountContext ?? reads.plan?.withdrawalAccountContext, asOfDate);
  const facts = fireFacts({
    summary: reads.summary, netWorth: reads.netWorth, planReadiness: draft.fireFactsReadiness ?? reads.plan?.fireFactsReadiness ?? null,
    initialAccountBalances: book, fallbackDate: today,
  });
  const currentValue = toNumber(reads.netWorth?.totals?.fireCapitalBase) ?? toNumber(reads.savedProjection?.input?.currentValue) ?? 0;
  return buildFireDefinition({
    startDate: facts.asOfDate,
    currentValue,
    currentContributions: facts.currentContributions,
    householdPersonIds: draft.householdPersonIds,
    phases: draft.contributionPhases,
    properties: [...(reads.properties ?? [])],
    annualReturn: draft.expectedAnnualReturn,
    annualInflation: draft.annualInflation,
    withdrawalRate: draft.safeWithdrawalRate,
    monthlySpending: draft.desiredMonthlySpending,
    monthlySpendingBaseDate: draft.desiredMonthlySpendingBaseDate,
    baseCurrency: typeof reads.summary?.baseCurrency === 'string' && reads.summary.baseCurrency ? reads.summary.baseCurrency : 'PLN',
    includeRentalIncome: draft.includePropertyIncome,
    retirementIncomeSettings: draft.retirementIncomeSettings,
    additionalIncomeSettings: draft.additionalIncomeSettings,
    withdrawalStrategySettings: draft.withdrawalStrategySettings,
    contributionRoutingSettings: draft.contributionRoutingSettings,
    contributionRoutingContext: draft.contributionRoutingContext,
    withdrawalSourceSettings: draft.withdrawalSourceSettings,
    initialAccountBalances: book,
    projectionEndMonth: draft.projectionEndMonth || null,
    factsRevision: facts.factsRevision,
    dataSources: facts.dataSources,
  });
}

/** The same input with another annual return (the chart's variants), clamped to -50 … 100. */
export function returnVariant(definition: FireDefinition, delta: number): FireDefinition {
  const base = definition.input.annualReturnPercent ?? 0;
  const annualReturnPercent = Math.min(100, Math.max(-50, base + delta));
  return { ...definition, input: { ...definition.input, annualReturnPercent } };
}

// ---------------------------------------------------------------- complete plan and the FIRE row

const MONTH = /^\d{4}-(0[1-9]|1[0-2])$/;

/** A plan the overview may show: saved, valid, with people, an end month, spending and a withdrawal rate. */
export function isCompletePlan(draft: WorkingFirePlan | null, validationMessage: string | null = null): boolean {
  if (!draft || !draft.persisted || validationMessage) return false;
  return draft.householdPersonIds.length > 0
    && MONTH.test(draft.projectionEndMonth)
    && (toNumber(draft.desiredMonthlySpending) ?? 0) > 0
    && (toNumber(draft.safeWithdrawalRate) ?? 0) > 0;
}

type SnapshotLike = Pick<FireProjectionSnapshot, 'input' | 'result'>;

/** The FIRE row: the projection's FIRE month, else the first of 12 months whose income covers the spending. */
export function fireRowIndex(snapshot: SnapshotLike | null): number | null {
  const rows = snapshot?.result?.rows ?? [];
  const flagged = snapshot?.result?.fireMonthIndex;
  if (typeof flagged === 'number' && flagged >= 0 && flagged < rows.length) return flagged;
  const spending = snapshot?.input?.monthlySpendingToday ?? 0;
  let run = 0;
  for (let i = 0; i < rows.length; i += 1) {
    run = rows[i].monthlyIncome >= spending * rows[i].inflationFactor ? run + 1 : 0;
    if (run === 12) return i - 11;
  }
  return null;
}

/** Whole months from the current calendar month to the month of a date. */
export function monthsUntil(date: string, today = todayUtc()): number {
  const months = (d: string) => Number(d.slice(0, 4)) * 12 + Number(d.slice(5, 7)) - 1;
  return months(date) - months(today);
}

/** The capital needed at the FIRE row (or the last row): spending less rental income, over the withdrawal rate. */
export function targetCapitalAtFire(snapshot: SnapshotLike | null, rowIndex: number | null): { nominal: number; today: number } {
  const rows = snapshot?.result?.rows ?? [];
  const input = snapshot?.input;
  const spending = input?.monthlySpendingToday ?? 0;
  const rate = input?.withdrawalRatePercent ?? 4;
  const row = rowIndex !== null ? rows[rowIndex] : rows[rows.length - 1];
  if (!row || !(rate > 0)) {
    const simple = Math.max(0, spending) * 12 / Math.max(0.001, rate / 100);
    return { nominal: simple, today: simple };
  }
  const nominal = Math.max(0, spending * row.inflationFactor - row.externalIncome) * 12 / (rate / 100);
  return { nominal, today: row.inflationFactor > 0 ? nominal / row.inflationFactor : nominal };
}

// ---------------------------------------------------------------- income benchmarks

/** The benchmark incomes are Polish salaries: they are amounts in this currency whatever the workspace's. */
export const BENCHMARK_CURRENCY = 'PLN';

export type BenchmarkId = 'minimumWage' | 'medianSalary' | 'averageSalary' | 'middleClass' | 'upperClass';

export interface IncomeBenchmark {
  id: BenchmarkId;
  grossMonthly: number;
  /** Dictionary key of the source line (gross and net variants differ for the two classes). */
  source: string;
  perPerson: number;
  people: number;
  household: number;
}

const BENCHMARKS: ReadonlyArray<{ id: BenchmarkId; gross: number; source: string; netSource?: string }> = [
  { id: 'minimumWage', gross: 4806, source: 'fire.benchmarkSourceMinimum' },
  { id: 'medianSalary', gross: 7690.82, source: 'fire.benchmarkSourceMedian' },
  { id: 'averageSalary', gross: 9505.91, source: 'fire.benchmarkSourceAverage' },
  { id: 'middleClass', gross: 11536.23, source: 'fire.benchmarkSourceMiddle', netSource: 'fire.benchmarkSourceMiddleNet' },
  { id: 'upperClass', gross: 15381.64, source: 'fire.benchmarkSourceUpper', netSource: 'fire.benchmarkSourceUpperNet' },
];

const TAX_THRESHOLD = 120_000;

/** Yearly income tax so far on a cumulative base: 12 % up to the threshold, 32 % above it. */
function annualTax(base: number): number {
  return base <= TAX_THRESHOLD ? base * 0.12 : TAX_THRESHOLD * 0.12 + (base - TAX_THRESHOLD) * 0.32;
}

/** Net monthly salary of a Polish employment contract, averaged over the year. */
export function netMonthlySalary(gross: number): number {
  if (!Number.isFinite(gross) || gross <= 0) return 0;
  const social = roundCents(roundCents(gross * 0.0976) + roundCents(gross * 0.015) + roundCents(gross * 0.0245));
  const health = roundCents((gross - social) * 0.09);
  const monthlyBase = Math.max(0, Math.round(gross - social - 250));
  let cumulative = 0;
  let total = 0;
  for (let month = 0; month < 12; month += 1) {
    const previous = cumulative;
    cumulative += monthlyBase;
    const advance = Math.max(0, Math.round(annualTax(cumulative) - annualTax(previous) - 300));
    total += roundCents(gross - social - health - advance);
  }
  return roundCents(total / 12);
}

/** The five benchmark incomes for a household, per person and for everyone. */
export function householdIncomeBenchmarks(mode: 'GROSS' | 'NET', people: number): IncomeBenchmark[] {
  const count = Math.max(1, Number.isFinite(people) ? Math.floor(people) : 1);
  return BENCHMARKS.map((b) => {
    const perPerson = mode === 'GROSS' ? b.gross : netMonthlySalary(b.gross);
    return {
      id: b.id,
      grossMonthly: b.gross,
      source: mode === 'NET' && b.netSource ? b.netSource : b.source,
      perPerson,
      people: count,
      household: roundCents(perPerson * count),
    };
  });
}
