// From the saved FIRE plan and the workspace facts to the projection input: plan
// normalisation, the account book with tax lots, data sources and their qualities,
// property income and the final assembly with its defaults.

import { DAY_MS, isIsoDate } from '../../money/dates';
import { factsHash } from './canonical';
import { isFeeMissing } from './growth';
import type {
  FireAccountBalance, FireContributionLimitRule, FireContributionPhase, FireContributionRouting, FireDataSource,
  FireProjectionInput, FireReadiness, FireReadinessIssue, FireRecurringIncomeStream, FireRoutingEntry,
  FireTaxLot, FireWithdrawalSourceSettings, FireWithdrawalStrategyName,
} from './types';
import { isFiniteNumber, isMonth, monthIndexOf } from './util';

export { factsHash };

/** A number from a number or a decimal text; NaN otherwise. */
function toNum(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value.trim());
  return Number.NaN;
}

function atLeast(value: unknown, low: number, fallback: number): number {
  const v = toNum(value);
  return Number.isFinite(v) ? Math.max(low, v) : fallback;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function todayUtc(): string {
  return new Date().toISOString().slice(0, 10);
}

const DATE_PREFIX = /^(\d{4}-\d{2}-\d{2})(T.*)?$/;

// ---------------------------------------------------------------- working plan

export interface WorkingWithdrawalStrategy {
  strategy: FireWithdrawalStrategyName;
  guardrailLowerRatePercent: number;
  guardrailUpperRatePercent: number;
  guardrailAdjustmentPercent: number;
  monthlyTargetMode: 'GROSS' | 'NET';
}

export interface WorkingRoutingEntry {
  accountId: string;
  accountName: string;
  accountType: string;
  ownerKey: string;
  enabled: boolean;
  mode: string;
  annualAmountToday: number;
  grossMonthlyIncomeToday: number;
  incomePercent: number;
  ppkAnnualStateSubsidyToday: number;
  ikzeBusinessLimit: boolean;
  ppkEmployeePercent: number;
  ppkEmployerPercent: number;
}

export interface WorkingRouting {
  enabled: boolean;
  entries: WorkingRoutingEntry[];
  standardAccountIds: string[];
  standardAccountAllocations: Array<{ accountId: string; weight: number }>;
}

export interface WorkingWithdrawalSourceEntry {
  accountId: string;
  accountName: string;
  accountType: string;
  ownerPersonId: string | null;
  enabled: boolean;
  monthlyLimit: number;
  blockBeforePreferredAccess: boolean;
  lotDisposalMethod: 'FIFO' | 'LOWEST_TAX';
}

export interface WorkingWithdrawalSources {
  mode: 'TAX_OPTIMAL' | 'MANUAL';
  allowEarlyWithdrawals: boolean;
  estimatedIkzeEarlyTaxRatePercent: number;
  ppkPreferredPayoutMode: 'LUMP_SUM_25_AND_INSTALLMENTS_120' | 'INSTALLMENTS_120';
  entries: WorkingWithdrawalSourceEntry[];
}

export interface WorkingRetirementMember { personId: string | null; name: string; startMonth: string; initialMonthlyAmount: number }
export interface WorkingRetirementIncome { enabled: boolean; members: WorkingRetirementMember[] }
export interface WorkingAdditionalSource { id: string; name: string; startMonth: string; endMonth: string; monthlyAmount: number }
export interface WorkingAdditionalIncome { sources: WorkingAdditionalSource[] }

export interface FireHouseholdPerson { id: string; name?: string | null; displayName?: string | null }

/** The saved plan as delivered (decimal texts for the money and percent fields). */
export interface FirePlanRecord {
  expectedAnnualReturn?: string | number | null;
  annualInflation?: string | number | null;
  safeWithdrawalRate?: string | number | null;
  desiredMonthlySpending?: string | number | null;
  desiredMonthlySpendingBaseDate?: string | null;
  valueDisplayMode?: string | null;
  projectionEndMonth?: string | null;
  householdSize?: number | null;
  householdPersonIds?: string[] | null;
  includePropertyIncome?: boolean | null;
  retirementIncomeSettings?: unknown;
  additionalIncomeSettings?: unknown;
  withdrawalStrategySettings?: unknown;
  contributionRoutingSettings?: unknown;
  withdrawalSourceSettings?: unknown;
  contributionPhases?: Array<{ fromMonth: string; toMonth: string; monthlyAmount: string | number }> | null;
  persisted?: boolean;
  contributionRoutingContext?: { limitRules?: unknown[]; yearToDateContributions?: Record<string, unknown> } | null;
  withdrawalAccountContext?: unknown;
  fireFactsReadiness?: FireReadiness | null;
  scenarioSettings?: unknown;
  [extra: string]: unknown;
}

export interface WorkingFirePlan {
  expectedAnnualReturn: string | number | null;
  annualInflation: string | number | null;
  safeWithdrawalRate: string | number | null;
  desiredMonthlySpending: string | number | null;
  desiredMonthlySpendingBaseDate: string;
  valueDisplayMode: 'TODAY_PURCHASING_POWER' | 'FUTURE_NOMINAL_VALUE';
  projectionEndMonth: string;
  householdSize: number;
  householdPersonIds: string[];
  includePropertyIncome: boolean;
  retirementIncomeSettings: WorkingRetirementIncome;
  additionalIncomeSettings: WorkingAdditionalIncome;
  withdrawalStrategySettings: WorkingWithdrawalStrategy;
  contributionRoutingSettings: WorkingRouting;
  withdrawalSourceSettings: WorkingWithdrawalSources;
  contributionPhases: FireContributionPhase[];
  persisted: boolean;
  contributionRoutingContext: { limitRules: unknown[]; yearToDateContributions: Record<string, unknown> };
  withdrawalAccountContext: unknown;
  fireFactsReadiness: FireReadiness | null;
  scenarioSettings: unknown;
}

type Loose = Record<string, unknown>;

function asRecord(value: unknown): Loose {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Loose) : {};
}

function asList(value: unknown): Loose[] {
  return Array.isArray(value) ? value.map(asRecord) : [];
}

const STRATEGY_NAMES = new Set(['FIXED_REAL', 'PERCENT_OF_PORTFOLIO', 'GUARDRAILS', 'PENSION_BRIDGE']);

export function normalizeWithdrawalStrategySettings(value: unknown): WorkingWithdrawalStrategy {
  const s = asRecord(value);
  return {
    strategy: (STRATEGY_NAMES.has(text(s.strategy)) ? s.strategy : 'FIXED_REAL') as FireWithdrawalStrategyName,
    guardrailLowerRatePercent: atLeast(s.guardrailLowerRatePercent, 0.1, 3),
    guardrailUpperRatePercent: atLeast(s.guardrailUpperRatePercent, 0.1, 5),
    guardrailAdjustmentPercent: atLeast(s.guardrailAdjustmentPercent, 0, 10),
    monthlyTargetMode: s.monthlyTargetMode === 'GROSS' ? 'GROSS' : 'NET',
  };
}

export function normalizeRoutingSettings(value: unknown): WorkingRouting {
  const s = asRecord(value);
  return {
    enabled: s.enabled === true,
    entries: asList(s.entries).map((e) => ({
      accountId: text(e.accountId),
      accountName: text(e.accountName),
      accountType: text(e.accountType),
      ownerKey: text(e.ownerKey),
      enabled: e.enabled !== false,
      mode: text(e.mode),
      annualAmountToday: atLeast(e.annualAmountToday, 0, 0),
      grossMonthlyIncomeToday: atLeast(e.grossMonthlyIncomeToday, 0, 0),
      incomePercent: atLeast(e.incomePercent, 0, 0),
      ppkAnnualStateSubsidyToday: atLeast(e.ppkAnnualStateSubsidyToday, 0, 0),
      ikzeBusinessLimit: e.ikzeBusinessLimit === true,
      ppkEmployeePercent: Number.isFinite(toNum(e.ppkEmployeePercent)) ? toNum(e.ppkEmployeePercent) : 2,
      ppkEmployerPercent: Number.isFinite(toNum(e.ppkEmployerPercent)) ? toNum(e.ppkEmployerPercent) : 1.5,
    })),
    standardAccountIds: (Array.isArray(s.standardAccountIds) ? s.standardAccountIds : []).filter((id): id is string => typeof id === 'string'),
    standardAccountAllocations: asList(s.standardAccountAllocations)
      .map((a) => ({ accountId: text(a.accountId), weight: atLeast(a.weight, 0, 0) })),
  };
}

export function normalizeWithdrawalSources(value: unknown): WorkingWithdrawalSources {
  const s = asRecord(value);
  const ikze = toNum(s.estimatedIkzeEarlyTaxRatePercent);
  return {
    mode: s.mode === 'MANUAL' ? 'MANUAL' : 'TAX_OPTIMAL',
    allowEarlyWithdrawals: s.allowEarlyWithdrawals === true,
    estimatedIkzeEarlyTaxRatePercent: Number.isFinite(ikze) ? Math.min(60, Math.max(0, ikze)) : 32,
    ppkPreferredPayoutMode: s.ppkPreferredPayoutMode === 'INSTALLMENTS_120' ? 'INSTALLMENTS_120' : 'LUMP_SUM_25_AND_INSTALLMENTS_120',
    entries: asList(s.entries).map((e) => ({
      accountId: text(e.accountId),
      accountName: text(e.accountName),
      accountType: text(e.accountType),
      ownerPersonId: typeof e.ownerPersonId === 'string' ? e.ownerPersonId : null,
      enabled: e.enabled !== false,
      monthlyLimit: atLeast(e.monthlyLimit, 0, 0),
      blockBeforePreferredAccess: e.blockBeforePreferredAccess !== false,
      lotDisposalMethod: e.lotDisposalMethod === 'LOWEST_TAX' ? 'LOWEST_TAX' : 'FIFO',
    })),
  };
}

function personName(person: FireHouseholdPerson | undefined): string {
  return (typeof person?.name === 'string' && person.name.trim()) || (typeof person?.displayName === 'string' && person.displayName.trim()) || '';
}

export function normalizeFirePlan(
  plan: FirePlanRecord | null | undefined, people: readonly FireHouseholdPerson[] = [],
  additionalIncomeDefaultName = 'Additional inflow', today: string = todayUtc(),
): WorkingFirePlan {
  const p: FirePlanRecord = plan ?? {};
  const storedIds = (Array.isArray(p.householdPersonIds) ? p.householdPersonIds : []).filter((id): id is string => typeof id === 'string');
  const known = new Map((Array.isArray(people) ? people : []).map((person) => [person.id, person]));
  const selected = storedIds.filter((id) => known.size === 0 || known.has(id));
  const householdSize = selected.length > 0 ? selected.length : Math.max(1, Math.round(atLeast(p.householdSize, 1, 1)));

  const retirement = asRecord(p.retirementIncomeSettings);
  const storedMembers = asList(retirement.members);
  const memberOf = (stored: Loose | undefined, personId: string | null, fallbackName: string): WorkingRetirementMember => ({
    personId,
    name: (typeof stored?.name === 'string' && stored.name.trim()) || fallbackName,
    startMonth: isMonth(stored?.startMonth) ? (stored?.startMonth as string) : '',
    initialMonthlyAmount: atLeast(stored?.initialMonthlyAmount, 0, 0),
  });
  const members = selected.length > 0
    ? selected.map((id) => memberOf(storedMembers.find((m) => m.personId === id), id, personName(known.get(id))))
    : Array.from({ length: householdSize }, (_, i) => memberOf(storedMembers[i], null, `Osoba ${i + 1}`));

  const sources = asList(asRecord(p.additionalIncomeSettings).sources).map((source, i) => {
    const startMonth = isMonth(source.startMonth) ? (source.startMonth as string) : '';
    const end = source.endMonth;
    const endMonth = isMonth(end) && (startMonth === '' || (end as string) >= startMonth) ? (end as string) : '';
    const amount = toNum(source.monthlyAmount);
    return {
      id: text(source.id).trim() || `additional-income-${i + 1}`,
      name: text(source.name).trim().slice(0, 80) || additionalIncomeDefaultName,
      startMonth,
      endMonth,
      monthlyAmount: Number.isFinite(amount) ? Math.max(0, amount) : 0,
    };
  });

  const phases = (Array.isArray(p.contributionPhases) ? p.contributionPhases : [])
    .filter((phase) => phase && typeof phase === 'object')
    .map((phase) => ({ fromMonth: text(phase.fromMonth), toMonth: text(phase.toMonth), monthlyAmount: toNum(phase.monthlyAmount) }))
    .sort((a, b) => (a.fromMonth < b.fromMonth ? -1 : a.fromMonth > b.fromMonth ? 1 : a.toMonth < b.toMonth ? -1 : a.toMonth > b.toMonth ? 1 : 0));

  const baseMatch = typeof p.desiredMonthlySpendingBaseDate === 'string' ? DATE_PREFIX.exec(p.desiredMonthlySpendingBaseDate) : null;
  const context = asRecord(p.contributionRoutingContext);

  return {
    expectedAnnualReturn: p.expectedAnnualReturn ?? null,
    annualInflation: p.annualInflation ?? null,
    safeWithdrawalRate: p.safeWithdrawalRate ?? null,
    desiredMonthlySpending: p.desiredMonthlySpending ?? null,
    desiredMonthlySpendingBaseDate: baseMatch && isIsoDate(baseMatch[1]) ? baseMatch[1] : today,
    valueDisplayMode: p.valueDisplayMode === 'FUTURE_NOMINAL_VALUE' ? 'FUTURE_NOMINAL_VALUE' : 'TODAY_PURCHASING_POWER',
    projectionEndMonth: isMonth(p.projectionEndMonth) ? p.projectionEndMonth : '',
    householdSize,
    householdPersonIds: selected,
    includePropertyIncome: p.includePropertyIncome !== false,
    retirementIncomeSettings: { enabled: retirement.enabled === true, members },
    additionalIncomeSettings: { sources },
    withdrawalStrategySettings: normalizeWithdrawalStrategySettings(p.withdrawalStrategySettings),
    contributionRoutingSettings: normalizeRoutingSettings(p.contributionRoutingSettings),
    withdrawalSourceSettings: normalizeWithdrawalSources(p.withdrawalSourceSettings),
    contributionPhases: phases,
    persisted: p.persisted === true,
    contributionRoutingContext: {
      limitRules: Array.isArray(context.limitRules) ? context.limitRules : [],
      yearToDateContributions: asRecord(context.yearToDateContributions),
    },
    withdrawalAccountContext: p.withdrawalAccountContext ?? [],
    fireFactsReadiness: p.fireFactsReadiness ?? null,
    scenarioSettings: p.scenarioSettings ?? null,
  };
}

/** Equal surplus weights: 10,000 basis points split evenly, the remainder to the last; in percent. */
export function equalSurplusWeights(accountIds: readonly string[]): Array<{ accountId: string; weight: number }> {
  const n = accountIds.length;
  if (n === 0) return [];
  const each = Math.floor(10000 / n);
  return accountIds.map((accountId, i) => ({ accountId, weight: (i === n - 1 ? 10000 - each * (n - 1) : each) / 100 }));
}

// ---------------------------------------------------------------- engine forms

const ROUTED_TYPES = new Set(['OIPE', 'IKE', 'IKZE', 'PPK', 'STANDARD']);

export function engineWithdrawalSources(settings: WorkingWithdrawalSources): FireWithdrawalSourceSettings {
  return {
    mode: settings.mode,
    allowEarlyWithdrawals: settings.allowEarlyWithdrawals,
    estimatedIkzeEarlyTaxRatePercent: settings.estimatedIkzeEarlyTaxRatePercent,
    ppkPreferredPayoutMode: settings.ppkPreferredPayoutMode,
    entries: settings.entries.map((e) => ({
      accountId: e.accountId,
      enabled: e.enabled,
      monthlyLimit: e.monthlyLimit,
      blockBeforePreferredAccess: e.blockBeforePreferredAccess,
      lotDisposalMethod: e.lotDisposalMethod,
    })),
  };
}

export function engineRouting(settings: WorkingRouting): FireContributionRouting {
  return {
    ...settings,
    entries: settings.entries.map((e): FireRoutingEntry => ({ ...e, accountType: ROUTED_TYPES.has(e.accountType) ? e.accountType : 'OTHER' })),
    standardAccountIds: [...settings.standardAccountIds],
    standardAccountAllocations: settings.standardAccountAllocations.map((a) => ({ ...a })),
  };
}

export function engineLimitRules(rules: readonly unknown[] | null | undefined): FireContributionLimitRule[] {
  return asList(rules).map((rule) => ({
    ...(rule as unknown as FireContributionLimitRule),
    amount: toNum(rule.amount),
  }));
}

export function engineYearToDate(map: Record<string, unknown> | null | undefined): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [id, amount] of Object.entries(asRecord(map))) out[id] = toNum(amount);
  return out;
}

// ---------------------------------------------------------------- account book and facts

export interface DashboardAccountRow {
  accountId: string;
  account?: string | null;
  kind?: string | null;
  accountValueBase?: string | number | null;
  netDepositsBase?: string | number | null;
  cashBase?: string | number | null;
  [extra: string]: unknown;
}

export interface DashboardSummaryLike {
  asOfDate?: string | null;
  valuationQuality?: string | null;
  missingMarketData?: unknown;
  accounts?: DashboardAccountRow[] | null;
  inactiveAccounts?: DashboardAccountRow[] | null;
  chart?: Array<{ date: string }> | null;
  [extra: string]: unknown;
}

export interface WorkspaceAccountLike {
  id: string;
  name?: string | null;
  investmentAccountType?: string | null;
  includeInFire?: boolean | null;
  managementFeeAnnualPercent?: string | number | null;
  managementFeeIncludedInReturn?: boolean | null;
  [extra: string]: unknown;
}

export interface WithdrawalAccountContextItem {
  accountId: string;
  openLotCostBase?: string | number | null;
  taxBasisQuality?: string | null;
  taxLots?: Array<{ id: string; acquiredAt: string; currentValueBase: string | number; costBasisBase: string | number; quality?: string | null }> | null;
  ownerPersonId?: string | null;
  ownerBirthMonth?: string | null;
  ownerHasEarlyRetirementRights?: boolean | null;
  contributionYears?: unknown[] | null;
  contributionAmountsByYear?: Record<string, unknown> | null;
  ppkEmployerShare?: number | string | null;
  ppkStateShare?: number | string | null;
}

const BOOK_TYPES = new Set(['STANDARD', 'OIPE', 'IKE', 'IKZE', 'PPK']);

function summaryRows(summary: DashboardSummaryLike | null | undefined): DashboardAccountRow[] {
  return [...(Array.isArray(summary?.accounts) ? summary.accounts : []), ...(Array.isArray(summary?.inactiveAccounts) ? summary.inactiveAccounts : [])];
}

function contextMap(context: unknown): Map<string, WithdrawalAccountContextItem> {
  const items = Array.isArray(context) ? context : Object.values(asRecord(context));
  const map = new Map<string, WithdrawalAccountContextItem>();
  for (const item of items) {
    const record = asRecord(item) as unknown as WithdrawalAccountContextItem;
    if (typeof record.accountId === 'string' && !map.has(record.accountId)) map.set(record.accountId, record);
  }
  return map;
}

function finiteOrNull(value: unknown): number | null {
  const v = toNum(value);
  return Number.isFinite(v) ? v : null;
}

/** The account book of the investment accounts counted for FIRE, with tax lots where the context has them. */
export function fireAccountBook(
  summary: DashboardSummaryLike | null | undefined, accounts: readonly WorkspaceAccountLike[] | null | undefined,
  context: unknown, date: string,
): FireAccountBalance[] {
  const byId = new Map((Array.isArray(accounts) ? accounts : []).map((a) => [a.id, a]));
  const items = contextMap(context);
  const out: FireAccountBalance[] = [];
  // The summary leaves out investment accounts that have seen no activity yet; a
  // new account counted for FIRE still joins the book at zero so that routed
  // contributions and withdrawal sources can name it.
  const rows = summaryRows(summary).filter((row) => row && row.kind === 'INVESTMENT' && typeof row.accountId === 'string');
  const listed = new Set(rows.map((row) => row.accountId));
  for (const account of byId.values()) {
    if (account && account.kind === 'INVESTMENT' && typeof account.id === 'string' && !listed.has(account.id)) {
      listed.add(account.id);
      rows.push({ accountId: account.id, account: text(account.name) || null, kind: 'INVESTMENT', accountValueBase: '0', netDepositsBase: '0', cashBase: '0' });
    }
  }
  for (const row of rows) {
    const account = byId.get(row.accountId);
    if (account?.includeInFire === false) continue;
    const type = text(account?.investmentAccountType);
    const value = Math.max(0, finiteOrNull(row.accountValueBase) ?? 0);
    const record: FireAccountBalance = {
      accountId: row.accountId,
      accountName: typeof row.account === 'string' ? row.account : text(account?.name) || row.accountId,
      accountType: BOOK_TYPES.has(type) ? type : 'OTHER',
      value,
      managementFeeAnnualPercent: finiteOrNull(account?.managementFeeAnnualPercent),
      managementFeeIncludedInReturn: account?.managementFeeIncludedInReturn === true,
    };
    const item = items.get(row.accountId);
    if (item) {
      const cash = finiteOrNull(row.cashBase) ?? 0;
      const lots: FireTaxLot[] = (Array.isArray(item.taxLots) ? item.taxLots : []).map((lot) => ({
        id: lot.id,
        acquiredAt: lot.acquiredAt,
        value: Math.max(0, finiteOrNull(lot.currentValueBase) ?? 0),
        costBasis: Math.max(0, finiteOrNull(lot.costBasisBase) ?? 0),
        quality: lot.quality ?? null,
      }));
      if (cash > 0) lots.push({ id: `cash:${row.accountId}`, acquiredAt: date, value: cash, costBasis: cash, quality: 'EXACT' });
      const amounts: Record<string, number> = {};
      for (const [year, amount] of Object.entries(asRecord(item.contributionAmountsByYear))) {
        const y = toNum(year);
        const a = toNum(amount);
        if (Number.isFinite(y) && Number.isFinite(a)) amounts[String(y)] = a;
      }
      Object.assign(record, {
        taxBasis: Math.max(0, (finiteOrNull(item.openLotCostBase) ?? 0) + cash),
        taxBasisQuality: item.taxBasisQuality ?? null,
        taxLots: lots,
        ownerPersonId: item.ownerPersonId ?? null,
        ownerBirthMonth: item.ownerBirthMonth ?? null,
        ownerHasEarlyRetirementRights: item.ownerHasEarlyRetirementRights === true,
        contributionYears: (Array.isArray(item.contributionYears) ? item.contributionYears : []).map(toNum).filter(Number.isFinite),
        contributionAmountsByYear: amounts,
        ppkEmployerShare: finiteOrNull(item.ppkEmployerShare),
        ppkStateShare: finiteOrNull(item.ppkStateShare),
      });
    } else {
      Object.assign(record, { taxBasis: null, taxBasisQuality: 'MISSING', taxLots: [] });
    }
    out.push(record);
  }
  return out;
}

type SourceQuality = 'VERIFIED' | 'ESTIMATED' | 'PARTIAL' | 'STALE' | 'UNAVAILABLE';
const SOURCE_ORDER: SourceQuality[] = ['UNAVAILABLE', 'STALE', 'PARTIAL', 'ESTIMATED', 'VERIFIED'];

function worseSource(a: SourceQuality, b: SourceQuality): SourceQuality {
  return SOURCE_ORDER.indexOf(a) <= SOURCE_ORDER.indexOf(b) ? a : b;
}

function readinessQuality(status: unknown): SourceQuality {
  return status === 'READY' ? 'VERIFIED' : status === 'STALE' ? 'STALE' : status === 'FAILED' ? 'UNAVAILABLE' : 'PARTIAL';
}

function summaryQuality(valuationQuality: unknown): SourceQuality {
  return valuationQuality === 'COMPLETE' ? 'VERIFIED' : valuationQuality === 'UNAVAILABLE' ? 'UNAVAILABLE'
    : valuationQuality === 'ESTIMATED' ? 'ESTIMATED' : 'PARTIAL';
}

export const FIRE_DATA_SOURCE_DESCRIPTIONS: ReadonlyArray<[string, 'CURRENT' | 'ASSUMPTION', string]> = [
  ['portfolio', 'CURRENT', 'Current portfolio account balances'],
  ['otherAssets', 'CURRENT', 'Other assets included in FIRE'],
  ['properties', 'CURRENT', 'Property equity, rent, costs and debt'],
  ['liabilities', 'CURRENT', 'Current property financing balances'],
  ['contributions', 'CURRENT', 'Configured contribution schedule'],
  ['withdrawals', 'ASSUMPTION', 'Withdrawal strategy and tax rules'],
  ['retirementIncome', 'ASSUMPTION', 'Configured retirement income'],
  ['additionalIncome', 'ASSUMPTION', 'Configured additional income'],
  ['household', 'ASSUMPTION', 'Selected household profiles'],
  ['marketAssumptions', 'ASSUMPTION', 'Return and inflation assumptions'],
];

export interface NetWorthSnapshotLike {
  asOfDate?: string | null;
  totals?: { fireCapitalBase?: string | number | null } | null;
  items?: Array<{ kind?: string; effect?: string; includeInFire?: boolean; valuationDate?: string | null }> | null;
  readiness?: FireReadiness | null;
}

export interface FireFactsRequest {
  summary?: DashboardSummaryLike | null;
  netWorth?: NetWorthSnapshotLike | null;
  planReadiness?: FireReadiness | null;
  initialAccountBalances?: readonly FireAccountBalance[] | null;
  fallbackDate?: string;
}

export interface FireFactsResult {
  asOfDate: string;
  currentContributions: number;
  dataSources: FireDataSource[];
  factsRevision: string;
}

function issuesOf(readiness: FireReadiness | null | undefined, sources: readonly string[]): FireReadinessIssue[] {
  return (Array.isArray(readiness?.issues) ? readiness.issues : []).filter((issue) => sources.includes(issue?.source));
}

function earliest(dates: Array<string | null | undefined>): string | null {
  const valid = dates.filter((d): d is string => typeof d === 'string' && d !== '').sort();
  return valid[0] ?? null;
}

/** The as-of date, contributions so far, the ten data sources and the facts revision. */
export function fireFacts(request: FireFactsRequest): FireFactsResult {
  const { summary, netWorth, planReadiness } = request;
  const chart = Array.isArray(summary?.chart) ? summary.chart : [];
  const lastChartDate = chart.map((p) => p?.date).filter((d): d is string => typeof d === 'string').sort().pop();
  const asOfDate = netWorth?.asOfDate || lastChartDate || request.fallbackDate || todayUtc();
  const bookIds = new Set((Array.isArray(request.initialAccountBalances) ? request.initialAccountBalances : []).map((a) => a.accountId));
  const rows = summaryRows(summary);
  const currentContributions = rows.filter((row) => bookIds.has(row.accountId))
    .reduce((sum, row) => sum + (finiteOrNull(row.netDepositsBase) ?? 0), 0);

  const q = summaryQuality(summary?.valuationQuality);
  const readiness = netWorth?.readiness ?? null;
  const portfolioIssues = issuesOf(readiness, ['portfolio']);
  const capitalIssues = issuesOf(readiness, ['fire-capital', 'model-valuations']);
  let portfolioQuality: SourceQuality = q;
  let capitalQuality: SourceQuality = 'PARTIAL';
  if (readiness) {
    if (portfolioIssues.length > 0) portfolioQuality = worseSource(q, readinessQuality(readiness.status));
    if (capitalIssues.length === 0) capitalQuality = 'VERIFIED';
    else {
      const qualities = capitalIssues.map((issue) => issue.quality);
      capitalQuality = qualities.includes('UNAVAILABLE') ? 'UNAVAILABLE' : qualities.includes('STALE') ? 'STALE'
        : qualities.includes('PARTIAL') ? 'PARTIAL' : 'ESTIMATED';
    }
  }
  const portfolioRevision = factsHash({
    valuationQuality: summary?.valuationQuality ?? null,
    missingMarketData: summary?.missingMarketData ?? null,
    accounts: rows.map((row) => [row.accountId, row.accountValueBase ?? null, row.netDepositsBase ?? null]),
  });
  const capitalRevision = readiness?.revision
    ?? factsHash({ asOfDate, capital: netWorth?.totals?.fireCapitalBase ?? null, readiness });
  const missingMarket = Array.isArray(summary?.missingMarketData) ? summary.missingMarketData.length > 0 : Boolean(summary?.missingMarketData);
  const portfolioMessage = portfolioIssues[0]?.message ?? (missingMarket ? 'FIRE_PORTFOLIO_QUOTES_INCOMPLETE' : 'FIRE_PORTFOLIO_QUALITY_UNKNOWN');
  const capitalMessage = capitalIssues[0]?.message ?? 'FIRE_CAPITAL_INCOMPLETE';
  const items = (Array.isArray(netWorth?.items) ? netWorth.items : []).filter((item) => item?.includeInFire === true);
  const capitalFallbackDate = readiness?.asOfDate ?? netWorth?.asOfDate ?? null;
  const observed = (match: (item: NonNullable<NetWorthSnapshotLike['items']>[number]) => boolean): string | null =>
    earliest(items.filter(match).map((item) => item.valuationDate)) ?? capitalFallbackDate;
  const planQuality = readinessQuality(planReadiness?.status);
  const planIssues = (Array.isArray(planReadiness?.issues) ? planReadiness.issues : []).map((issue) => ({
    ...issue,
    quality: issue.quality === 'UNAVAILABLE' ? 'UNAVAILABLE' : issue.quality === 'STALE' ? 'STALE' : 'PARTIAL',
  }));

  const source = (
    key: string, quality: SourceQuality, message: string | null, revision: string | null, observedAt: string | null,
  ): FireDataSource => {
    const [, kind, description] = FIRE_DATA_SOURCE_DESCRIPTIONS.find(([k]) => k === key) as [string, 'CURRENT' | 'ASSUMPTION', string];
    return { key, kind, description, quality, message: quality === 'VERIFIED' ? null : message, revision, observedAt, required: true };
  };
  const dataSources: FireDataSource[] = [
    source('portfolio', portfolioQuality, portfolioMessage, portfolioRevision, asOfDate),
    source('otherAssets', capitalQuality, capitalMessage, capitalRevision,
      observed((item) => item.kind === 'WEALTH_ASSET' || (item.kind === 'BALANCE' && item.effect === 'ASSET'))),
    source('properties', capitalQuality, capitalMessage, capitalRevision, observed((item) => item.kind === 'PROPERTY')),
    source('liabilities', capitalQuality, capitalMessage, capitalRevision, observed((item) => item.effect === 'LIABILITY')),
    source('contributions', summary ? 'VERIFIED' : 'UNAVAILABLE', 'FIRE_CONTRIBUTIONS_UNAVAILABLE', portfolioRevision, asOfDate),
    {
      ...source('withdrawals', planQuality, planIssues[0]?.message ?? 'FIRE_PLAN_FACTS_INCOMPLETE',
        planReadiness?.revision ?? factsHash(planReadiness ?? null), planReadiness?.asOfDate ?? null),
      issues: planIssues,
    },
    source('retirementIncome', 'VERIFIED', null, null, null),
    source('additionalIncome', 'VERIFIED', null, null, null),
    source('household', 'VERIFIED', null, null, null),
    source('marketAssumptions', 'VERIFIED', null, null, null),
  ];
  const factsRevision = factsHash(dataSources.map((s) => [s.key, s.quality, s.revision ?? null, s.observedAt ?? null, s.message ?? null]));
  return { asOfDate, currentContributions, dataSources, factsRevision };
}

// ---------------------------------------------------------------- property income

export interface FirePropertyLike {
  id: string;
  includeEquityInFire?: boolean | null;
  useMode?: string | null;
  rentalSharePercent?: string | number | null;
  monthlyNetRent?: string | number | null;
  occupancyMonths?: string | number | null;
  annualRentChange?: string | number | null;
  recurringCosts?: Array<{ amount?: string | number | null; frequency?: string | null; endDate?: string | null; monthlyEquivalent?: string | number | null }> | null;
  financing?: Array<{ monthlyPaymentBase?: string | number | null; loanProfile?: { startDate?: string | null; maturityDate?: string | null } | null }> | null;
  [extra: string]: unknown;
}

export interface PropertyIncomeRequest {
  properties?: readonly FirePropertyLike[] | null;
  months: number;
  monthOffset?: number;
  fallbackAnnualRentChange?: number;
  startDate: string;
  includeRentalIncome?: boolean;
  /** Property ids left out per month index (a sale, for instance). */
  excludedPropertyIdsByMonth?: ReadonlyArray<readonly string[] | null | undefined> | Record<number, readonly string[]> | null;
}

function monthStart(monthNumber: number): string {
  const y = Math.floor(monthNumber / 12);
  const m = (monthNumber % 12) + 1;
  return `${String(y).padStart(4, '0')}-${String(m).padStart(2, '0')}-01`;
}

/** Net property income per month: rent of rental properties less their costs and loan payments. */
export function propertyIncomeSeries(request: PropertyIncomeRequest): number[] {
  const count = Math.max(0, Math.round(isFiniteNumber(request.months) ? request.months : 0));
  const offset = isFiniteNumber(request.monthOffset) ? Math.round(request.monthOffset) : 0;
  const start = monthIndexOf(typeof request.startDate === 'string' ? request.startDate.slice(0, 7) : '');
  const includeRent = request.includeRentalIncome !== false;
  const fallback = includeRent && isFiniteNumber(request.fallbackAnnualRentChange) ? request.fallbackAnnualRentChange : 0;
  const rentals = (Array.isArray(request.properties) ? request.properties : []).filter((property) =>
    property && property.includeEquityInFire === false && (property.useMode === 'INVESTMENT' || property.useMode === 'MIXED')
    && toNum(property.rentalSharePercent ?? 100) > 0);
  const excluded = request.excludedPropertyIdsByMonth ?? null;
  const out: number[] = [];
  for (let k = 0; k < count; k++) {
    const index = k + offset;
    if (start === null) { out.push(0); continue; }
    const d = monthStart(start + index);
    const skip = excluded ? (excluded as Record<number, readonly string[] | null | undefined>)[index] : null;
    let sum = 0;
    for (const property of rentals) {
      if (Array.isArray(skip) && skip.includes(property.id)) continue;
      const ownChange = toNum(property.annualRentChange);
      const change = Number.isFinite(ownChange) ? ownChange : fallback;
      const occupancy = toNum(property.occupancyMonths ?? 12);
      const share = toNum(property.rentalSharePercent ?? 100);
      const rent = (toNum(property.monthlyNetRent) || 0) * (Number.isFinite(occupancy) ? occupancy : 12) / 12
        * (Number.isFinite(share) ? share : 100) / 100 * Math.pow(1 + change / 100, index / 12);
      let costs = 0;
      for (const cost of Array.isArray(property.recurringCosts) ? property.recurringCosts : []) {
        if (cost?.endDate && cost.endDate.slice(0, 10) < d) continue;
        const monthly = toNum(cost?.monthlyEquivalent);
        const amount = toNum(cost?.amount) || 0;
        costs += Number.isFinite(monthly) && monthly !== 0 ? monthly
          : cost?.frequency === 'YEARLY' ? amount / 12 : cost?.frequency === 'QUARTERLY' ? amount / 3 : amount;
      }
      let loans = 0;
      for (const loan of Array.isArray(property.financing) ? property.financing : []) {
        const profile = loan?.loanProfile;
        if (profile?.startDate && profile.startDate.slice(0, 10) > d) continue;
        if (profile?.maturityDate && profile.maturityDate.slice(0, 10) < d) continue;
        loans += toNum(loan?.monthlyPaymentBase) || 0;
      }
      sum += rent - costs - loans;
    }
    out.push(sum);
  }
  return out;
}

// ---------------------------------------------------------------- assembly

export interface FireCapitalComponent { id: string; kind: string; effect: 'ASSET' | 'LIABILITY'; value: number; includeInFire?: boolean }

export interface FireFactsRecord {
  asOfDate: string;
  baseCurrency?: string;
  revision?: string | null;
  accounts?: Array<FireAccountBalance & { includeInFire?: boolean; netContributions?: number }>;
  capitalComponents?: FireCapitalComponent[];
  properties?: FirePropertyLike[];
  currentContributions?: number | null;
  dataSources?: FireDataSource[];
}

export interface FirePlanInputs {
  householdPersonIds?: string[];
  contributionPhases?: FireContributionPhase[];
  annualReturnPercent?: number;
  annualInflationPercent?: number;
  withdrawalRatePercent?: number;
  monthlySpending?: number;
  monthlySpendingBaseDate?: string | null;
  projectionEndMonth?: string | null;
  months?: number;
  includeRentalIncome?: boolean;
  recurringIncomeStreams?: FireRecurringIncomeStream[];
  allowRetirementIncomeBridge?: boolean;
  withdrawalStrategy?: FireProjectionInput['withdrawalStrategy'];
  contributionRouting?: FireContributionRouting;
  contributionLimitRules?: FireContributionLimitRule[];
  yearToDateContributions?: Record<string, number>;
  withdrawalSourceSettings?: FireWithdrawalSourceSettings;
  withdrawalTargetMode?: 'GROSS' | 'NET';
}

export interface FireDefinition {
  input: FireProjectionInput;
  dataSources: FireDataSource[];
  readiness: FireReadiness;
}

function utcDays(date: string): number {
  return Date.UTC(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10))) / DAY_MS;
}

function issuesFrom(sources: readonly FireDataSource[], accounts: readonly FireAccountBalance[]): FireReadinessIssue[] {
  const issues: FireReadinessIssue[] = [];
  for (const source of sources) {
    if (!source || source.required === false) continue;
    if (Array.isArray(source.issues) && source.issues.length > 0) {
      issues.push(...source.issues.filter((issue) => issue.quality !== 'VERIFIED'));
    } else if (source.quality !== 'VERIFIED') {
      issues.push({ source: source.key, quality: source.quality ?? 'PARTIAL', message: source.message ?? source.description });
    }
  }
  for (const account of accounts) {
    if (isFeeMissing(account)) {
      issues.push({ source: `account:${account.accountId}`, quality: 'PARTIAL', message: 'FIRE_OIPE_FEE_MISSING' });
    }
  }
  return issues;
}

/**
 * The desired monthly spending of its base date grown to `asOfDate` by the
 * yearly inflation factor (never below 0.01) over the days between them;
 * without a valid base date the spending counts as of `asOfDate`.
 */
export function inflateMonthlySpending(monthlySpending: unknown, annualInflationPercent: unknown, baseDate: unknown, asOfDate: unknown): number {
  const spending = isFiniteNumber(monthlySpending) ? Math.max(0, monthlySpending) : 0;
  const inflation = isFiniteNumber(annualInflationPercent) ? annualInflationPercent : 0;
  const asOf = isIsoDate(asOfDate) ? asOfDate : null;
  const base = isIsoDate(baseDate) ? baseDate : asOf;
  const years = asOf && base ? (utcDays(asOf) - utcDays(base)) / 365.2425 : 0;
  return spending * Math.pow(Math.max(0.01, 1 + inflation / 100), years);
}

/** Assembles the projection input from the plan part and the facts. */
export function buildProjectionInput(plan: FirePlanInputs, facts: FireFactsRecord): FireDefinition {
  const included = (Array.isArray(facts.accounts) ? facts.accounts : []).filter((a) => a && a.includeInFire !== false);
  const ids = new Set(included.map((a) => a.accountId));
  const initialAccountBalances: FireAccountBalance[] = included.map((account) => {
    const { includeInFire: _included, netContributions: _net, ...rest } = account;
    return { ...rest, value: isFiniteNumber(account.value) ? Math.max(0, account.value) : 0 };
  });

  let contributionRouting: FireContributionRouting | undefined;
  if (plan.contributionRouting) {
    const routing = plan.contributionRouting;
    contributionRouting = {
      ...routing,
      entries: (routing.entries ?? []).filter((e) => ids.has(e.accountId)),
      standardAccountIds: (routing.standardAccountIds ?? []).filter((id) => ids.has(id)),
      standardAccountAllocations: (routing.standardAccountAllocations ?? []).filter((a) => ids.has(a.accountId)),
    };
  }
  const withdrawalSourceSettings = plan.withdrawalSourceSettings
    ? { ...plan.withdrawalSourceSettings, entries: (plan.withdrawalSourceSettings.entries ?? []).filter((e) => ids.has(e.accountId)) }
    : undefined;
  const yearToDateContributions: Record<string, number> = {};
  for (const [id, amount] of Object.entries(plan.yearToDateContributions ?? {})) if (ids.has(id)) yearToDateContributions[id] = amount;

  const currentContributions = isFiniteNumber(facts.currentContributions) ? facts.currentContributions
    : included.reduce((sum, a) => sum + (isFiniteNumber(a.netContributions) ? a.netContributions : 0), 0);

  const asOfMonth = monthIndexOf(typeof facts.asOfDate === 'string' ? facts.asOfDate.slice(0, 7) : '');
  const endMonth = monthIndexOf(plan.projectionEndMonth);
  const months = endMonth !== null
    ? Math.max(1, (asOfMonth === null ? 0 : Math.max(0, endMonth - asOfMonth)) + 1)
    : Math.max(1, Math.min(1800, Math.round(isFiniteNumber(plan.months) ? plan.months : 720)));

  const accountsValue = included.reduce((sum, a) => sum + (isFiniteNumber(a.value) ? Math.max(0, a.value) : 0), 0);
  const componentsValue = (Array.isArray(facts.capitalComponents) ? facts.capitalComponents : [])
    .filter((c) => c && c.includeInFire !== false)
    .reduce((sum, c) => {
      const v = isFiniteNumber(c.value) ? Math.max(0, c.value) : 0;
      return sum + (c.effect === 'LIABILITY' ? -v : v);
    }, 0);
  const currentValue = Math.max(0, accountsValue + componentsValue);

  const inflation = isFiniteNumber(plan.annualInflationPercent) ? plan.annualInflationPercent : 0;
  const annualReturn = isFiniteNumber(plan.annualReturnPercent) ? plan.annualReturnPercent : 0;
  const monthlySpendingToday = inflateMonthlySpending(plan.monthlySpending, inflation, plan.monthlySpendingBaseDate, facts.asOfDate);

  const externalIncomeByMonth = propertyIncomeSeries({
    properties: facts.properties ?? [],
    months,
    startDate: facts.asOfDate,
    fallbackAnnualRentChange: inflation,
    includeRentalIncome: plan.includeRentalIncome !== false,
  });

  const dataSources = Array.isArray(facts.dataSources) ? facts.dataSources : [];
  const input: FireProjectionInput = {
    inputContractVersion: 'fire-input-v1',
    factsRevision: facts.revision ?? null,
    factsAsOfDate: facts.asOfDate,
    baseCurrency: facts.baseCurrency,
    monthlySpendingBaseDate: plan.monthlySpendingBaseDate ?? null,
    startDate: facts.asOfDate,
    householdPersonIds: plan.householdPersonIds ?? [],
    currentValue,
    currentContributions,
    contributionPhases: plan.contributionPhases ?? [],
    annualReturnPercent: annualReturn,
    annualInflationPercent: inflation,
    withdrawalRatePercent: Math.max(0.001, isFiniteNumber(plan.withdrawalRatePercent) ? plan.withdrawalRatePercent : 4),
    monthlySpendingToday,
    months,
    recurringIncomeStreams: plan.recurringIncomeStreams ?? [],
    allowRetirementIncomeBridge: plan.allowRetirementIncomeBridge === true,
    externalIncomeByMonth,
    withdrawalStrategy: plan.withdrawalStrategy,
    contributionRouting,
    contributionLimitRules: plan.contributionLimitRules,
    yearToDateContributions,
    initialAccountBalances,
    withdrawalSourceSettings,
    withdrawalTargetMode: plan.withdrawalTargetMode ?? 'NET',
  };

  const issues = issuesFrom(dataSources, initialAccountBalances);
  const status: FireReadiness['status'] = issues.some((i) => i.quality === 'UNAVAILABLE') ? 'FAILED'
    : issues.some((i) => i.quality === 'STALE') ? 'STALE' : issues.length > 0 ? 'PARTIAL' : 'READY';
  return {
    input,
    dataSources,
    readiness: { status, asOfDate: facts.asOfDate ?? null, revision: facts.revision ?? null, issues },
  };
}

export interface FireDefinitionRequest {
  startDate: string;
  currentValue: number;
  currentContributions?: number | null;
  householdPersonIds?: string[];
  phases?: Array<{ fromMonth: string; toMonth: string; monthlyAmount: string | number }>;
  properties?: FirePropertyLike[];
  annualReturn?: string | number | null;
  annualInflation?: string | number | null;
  withdrawalRate?: string | number | null;
  monthlySpending?: string | number | null;
  monthlySpendingBaseDate?: string | null;
  baseCurrency?: string;
  includeRentalIncome?: boolean;
  retirementIncomeSettings?: WorkingRetirementIncome | null;
  additionalIncomeSettings?: WorkingAdditionalIncome | null;
  withdrawalStrategySettings?: unknown;
  contributionRoutingSettings?: WorkingRouting | null;
  contributionRoutingContext?: { limitRules?: unknown[]; yearToDateContributions?: Record<string, unknown> } | null;
  withdrawalSourceSettings?: WorkingWithdrawalSources | null;
  initialAccountBalances?: FireAccountBalance[];
  projectionEndMonth?: string | null;
  months?: number;
  factsQuality?: string;
  factsRevision?: string | null;
  dataSources?: FireDataSource[] | null;
}

/** The job record of a plan: projection input, data sources and readiness. */
export function buildFireDefinition(request: FireDefinitionRequest): FireDefinition {
  const startDate = request.startDate;
  const baseCurrency = request.baseCurrency ?? 'PLN';
  const currentValue = toNum(request.currentValue);
  const accounts = Array.isArray(request.initialAccountBalances) ? request.initialAccountBalances : [];
  const strategy = normalizeWithdrawalStrategySettings(request.withdrawalStrategySettings);

  const retirementStreams: FireRecurringIncomeStream[] = [];
  if (request.retirementIncomeSettings?.enabled === true) {
    for (const member of request.retirementIncomeSettings.members ?? []) {
      const amount = toNum(member.initialMonthlyAmount);
      if (isMonth(member.startMonth) && Number.isFinite(amount) && amount > 0) {
        retirementStreams.push({ startMonth: member.startMonth, monthlyAmountToday: amount });
      }
    }
  }
  const additionalStreams: FireRecurringIncomeStream[] = [];
  for (const source of request.additionalIncomeSettings?.sources ?? []) {
    const amount = toNum(source.monthlyAmount);
    if (!isMonth(source.startMonth) || !(amount > 0)) continue;
    additionalStreams.push(isMonth(source.endMonth)
      ? { startMonth: source.startMonth, endMonth: source.endMonth, monthlyAmountToday: amount }
      : { startMonth: source.startMonth, monthlyAmountToday: amount });
  }

  const dataSources: FireDataSource[] = Array.isArray(request.dataSources) ? request.dataSources
    : FIRE_DATA_SOURCE_DESCRIPTIONS.map(([key, kind, description]) => ({
      key, kind, description,
      quality: kind === 'CURRENT' ? request.factsQuality ?? 'VERIFIED' : 'VERIFIED',
      observedAt: kind === 'CURRENT' ? startDate : null,
      required: true,
    }));

  const bridge = strategy.strategy === 'PENSION_BRIDGE'
    && (retirementStreams.length > 0 || additionalStreams.some((s) => s.endMonth === undefined));

  const accountsSum = accounts.reduce((sum, a) => sum + (isFiniteNumber(a.value) ? Math.max(0, a.value) : 0), 0);
  const value = Number.isFinite(currentValue) ? currentValue : 0;
  const difference = value - accountsSum;
  const capitalComponents: FireCapitalComponent[] = Math.abs(difference) > 0.005
    ? [{ id: '__FIRE_OTHER_ASSETS__', kind: 'OTHER', effect: difference < 0 ? 'LIABILITY' : 'ASSET', value: Math.abs(difference), includeInFire: true }]
    : [];
  const currentContributions = isFiniteNumber(request.currentContributions) ? request.currentContributions : undefined;
  const facts: FireFactsRecord = {
    asOfDate: startDate,
    baseCurrency,
    revision: request.factsRevision ?? factsHash({
      startDate, baseCurrency, currentValue: request.currentValue, currentContributions: request.currentContributions ?? null,
      initialAccountBalances: accounts, properties: request.properties ?? [], dataSources,
    }),
    accounts: accounts.map((account) => ({ ...account, includeInFire: true })),
    capitalComponents,
    properties: request.properties ?? [],
    currentContributions,
    dataSources,
  };

  const context = request.contributionRoutingContext ?? {};
  const plan: FirePlanInputs = {
    householdPersonIds: request.householdPersonIds ?? [],
    contributionPhases: (request.phases ?? []).map((phase) => ({ fromMonth: phase.fromMonth, toMonth: phase.toMonth, monthlyAmount: toNum(phase.monthlyAmount) })),
    annualReturnPercent: toNum(request.annualReturn),
    annualInflationPercent: toNum(request.annualInflation),
    withdrawalRatePercent: toNum(request.withdrawalRate),
    monthlySpending: Number.isFinite(toNum(request.monthlySpending)) ? toNum(request.monthlySpending) : 0,
    monthlySpendingBaseDate: request.monthlySpendingBaseDate ?? startDate,
    projectionEndMonth: request.projectionEndMonth ?? null,
    months: request.months ?? 1800,
    includeRentalIncome: request.includeRentalIncome !== false,
    recurringIncomeStreams: [...retirementStreams, ...additionalStreams],
    allowRetirementIncomeBridge: bridge,
    withdrawalStrategy: {
      strategy: strategy.strategy,
      guardrailLowerRatePercent: strategy.guardrailLowerRatePercent,
      guardrailUpperRatePercent: strategy.guardrailUpperRatePercent,
      guardrailAdjustmentPercent: strategy.guardrailAdjustmentPercent,
    },
    contributionRouting: request.contributionRoutingSettings ? engineRouting(request.contributionRoutingSettings) : undefined,
    contributionLimitRules: engineLimitRules(context.limitRules),
    yearToDateContributions: engineYearToDate(context.yearToDateContributions),
    withdrawalSourceSettings: request.withdrawalSourceSettings ? engineWithdrawalSources(request.withdrawalSourceSettings) : undefined,
    withdrawalTargetMode: strategy.monthlyTargetMode,
  };
  return buildProjectionInput(plan, facts);
}
