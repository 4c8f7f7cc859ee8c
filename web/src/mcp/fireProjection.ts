// The FIRE projection of the paired workspace, as the FIRE tools see it: the
// plan, the current capital and the accounts read from the local service,
// turned into the FIRE engine's input and run once with summary detail.

import {
  buildProjectionInput, buildProjectionSnapshot, engineLimitRules, engineRouting, engineWithdrawalSources, engineYearToDate,
  normalizeFirePlan,
  type FireAccountBalance, type FireDataSource, type FireProjectionSnapshot, type FireReadiness, type FireReadinessIssue, type FireRecurringIncomeStream, type FireTaxLot,
} from '../fire/engine';
import { fnv1a } from '../vault/resultCache';

type Rec = Record<string, unknown>;
type FirePlanRecord = NonNullable<Parameters<typeof normalizeFirePlan>[0]>;
type FireFactsRecord = Parameters<typeof buildProjectionInput>[1];
type FireCapitalComponent = NonNullable<FireFactsRecord['capitalComponents']>[number];
type FirePropertyLike = NonNullable<FireFactsRecord['properties']>[number];

export interface FireProjectionRecord {
  /** The engine's snapshot (its `input` and `result`) with the readiness of the built input. */
  projection: FireProjectionSnapshot & { readiness: FireReadiness };
  plan: Rec;
  properties: unknown[];
  netWorth: Rec;
}

export interface FireProjectionSources {
  read(path: string): Promise<unknown>;
  baseCurrency: string;
  now: Date;
}

const ACCOUNT_TYPES = new Set(['STANDARD', 'OIPE', 'IKE', 'IKZE', 'PPK']);
const LIMIT_TYPES = new Set(['OIPE', 'IKE', 'IKZE']);
const LIMIT_VARIANTS = new Set(['DEFAULT', 'BUSINESS']);
const MONTH = /^(\d{4})-(0[1-9]|1[0-2])$/;

const isRecord = (value: unknown): value is Rec => value !== null && typeof value === 'object' && !Array.isArray(value);
const recordOf = (value: unknown): Rec => (isRecord(value) ? value : {});
const listOf = (value: unknown): Rec[] => (Array.isArray(value) ? value.filter(isRecord) : []);

function num(value: unknown): number | null {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : null;
}

function monthNumber(month: unknown): number | null {
  const match = typeof month === 'string' ? MONTH.exec(month) : null;
  return match ? Number(match[1]) * 12 + Number(match[2]) - 1 : null;
}

/** "local-", the 32-bit FNV-1a hash of the values' JSON text in hexadecimal, "-" and that text's length. */
export function localRevision(values: unknown): string {
  const json = JSON.stringify(values ?? null) ?? 'null';
  return `local-${fnv1a(json)}-${json.length}`;
}

/** Months from the forecast start month to the projection end month, both counted, at least 1. */
export function forecastMonths(startMonth: string, projectionEndMonth: unknown): number {
  const start = monthNumber(startMonth);
  const end = monthNumber(projectionEndMonth);
  if (start === null || end === null) return 1;
  return Math.max(1, end - start + 1);
}

function summaryRows(summary: Rec): Rec[] {
  return [...listOf(summary.accounts), ...listOf(summary.inactiveAccounts)];
}

/** The as-of date: the net worth's, else the summary chart's last point, else today in UTC. */
export function projectionAsOfDate(netWorth: Rec, summary: Rec, now: Date): string {
  if (typeof netWorth.asOfDate === 'string' && netWorth.asOfDate !== '') return netWorth.asOfDate;
  const chart = Array.isArray(summary.chart) ? summary.chart : [];
  const last = chart[chart.length - 1];
  if (isRecord(last) && typeof last.date === 'string' && last.date !== '') return last.date;
  return now.toISOString().slice(0, 10);
}

function fireAccounts(summary: Rec, context: unknown, asOfDate: string): Array<FireAccountBalance & { netContributions: number }> {
  const items = new Map<string, Rec>();
  for (const item of listOf(context)) if (typeof item.accountId === 'string' && !items.has(item.accountId)) items.set(item.accountId, item);
  const out: Array<FireAccountBalance & { netContributions: number }> = [];
  // Accounts with no activity yet are missing from the summary; they join at zero.
  const rows = summaryRows(summary);
  const listed = new Set(rows.map((row) => row.accountId));
  for (const id of items.keys()) if (!listed.has(id)) rows.push({ accountId: id, accountValueBase: '0', netDepositsBase: '0', cashBase: '0' });
  for (const row of rows) {
    const id = row.accountId;
    if (typeof id !== 'string' || !items.has(id)) continue;
    const item = items.get(id) as Rec;
    const type = typeof item.accountType === 'string' && ACCOUNT_TYPES.has(item.accountType) ? item.accountType : 'OTHER';
    const cash = num(row.cashBase) ?? 0;
    const lots: FireTaxLot[] = listOf(item.taxLots).map((lot) => ({
      id: String(lot.id ?? ''),
      acquiredAt: String(lot.acquiredAt ?? ''),
      value: Math.max(0, num(lot.currentValueBase) ?? 0),
      costBasis: Math.max(0, num(lot.costBasisBase) ?? 0),
      quality: typeof lot.quality === 'string' ? lot.quality : null,
    }));
    if (cash > 0) lots.push({ id: `cash:${id}`, acquiredAt: asOfDate, value: cash, costBasis: cash, quality: 'EXACT' });
    const amounts: Record<string, number> = {};
    for (const [year, amount] of Object.entries(recordOf(item.contributionAmountsByYear))) {
      const value = num(amount);
      if (/^\d{4}$/.test(year) && value !== null) amounts[year] = value;
    }
    out.push({
      accountId: id,
      accountName: typeof row.account === 'string' ? row.account : typeof item.accountName === 'string' ? item.accountName : id,
      accountType: type,
      value: Math.max(0, num(row.accountValueBase) ?? 0),
      taxBasis: Math.max(0, (num(item.openLotCostBase) ?? 0) + cash),
      taxBasisQuality: typeof item.taxBasisQuality === 'string' ? item.taxBasisQuality : 'MISSING',
      taxLots: lots,
      managementFeeAnnualPercent: num(item.managementFeeAnnualPercent),
      managementFeeIncludedInReturn: item.managementFeeIncludedInReturn === true,
      ownerPersonId: typeof item.ownerPersonId === 'string' ? item.ownerPersonId : null,
      ownerBirthMonth: typeof item.ownerBirthMonth === 'string' ? item.ownerBirthMonth : null,
      ownerHasEarlyRetirementRights: item.ownerHasEarlyRetirementRights === true,
      contributionYears: (Array.isArray(item.contributionYears) ? item.contributionYears : []).map(num).filter((y): y is number => y !== null),
      contributionAmountsByYear: amounts,
      ppkEmployerShare: num(item.ppkEmployerShare),
      ppkStateShare: num(item.ppkStateShare),
      includeInFire: true,
      netContributions: num(row.netDepositsBase) ?? 0,
    });
  }
  return out;
}

type Quality = 'VERIFIED' | 'ESTIMATED' | 'PARTIAL';

function portfolioQuality(summary: Rec, issues: FireReadinessIssue[]): Quality {
  const quality = summary.valuationQuality;
  if ((quality !== 'COMPLETE' && quality !== 'ESTIMATED') || issues.some((i) => i.quality === 'PARTIAL')) return 'PARTIAL';
  if (quality === 'ESTIMATED' || issues.length > 0) return 'ESTIMATED';
  return 'VERIFIED';
}

function capitalQuality(issues: FireReadinessIssue[]): Quality {
  if (issues.length === 0) return 'VERIFIED';
  return issues.some((i) => i.quality === 'PARTIAL') ? 'PARTIAL' : 'ESTIMATED';
}

function oldestDate(items: Rec[]): string | null {
  const dates = items.map((item) => item.valuationDate).filter((d): d is string => typeof d === 'string' && d !== '').sort();
  return dates[0] ?? null;
}

/** The ten data sources of the projection with their qualities, in their fixed order. */
export function projectionDataSources(plan: Rec, summary: Rec, netWorth: Rec, asOfDate: string, working: ReturnType<typeof normalizeFirePlan>): FireDataSource[] {
  const readinessIssues = listOf(recordOf(netWorth.readiness).issues) as FireReadinessIssue[];
  const portfolioIssues = readinessIssues.filter((i) => i.source === 'portfolio');
  const capitalIssues = readinessIssues.filter((i) => i.source === 'fire-capital' || i.source === 'model-valuations');
  const portfolio = portfolioQuality(summary, portfolioIssues);
  const capital = capitalQuality(capitalIssues);
  const fireItems = listOf(netWorth.items).filter((item) => item.includeInFire === true);
  const netWorthDate = typeof netWorth.asOfDate === 'string' ? netWorth.asOfDate : null;
  const observed = (items: Rec[]) => oldestDate(items) ?? netWorthDate;
  const groups = {
    otherAssets: fireItems.filter((i) => i.kind === 'WEALTH_ASSET' || (i.kind === 'BALANCE' && i.effect === 'ASSET')),
    properties: fireItems.filter((i) => i.kind === 'PROPERTY'),
    liabilities: fireItems.filter((i) => i.effect === 'LIABILITY'),
  };
  const capitalMessage = typeof capitalIssues[0]?.message === 'string' ? capitalIssues[0].message : 'FIRE_CAPITAL_INCOMPLETE';
  const itemFacts = (items: Rec[]) => items.map((i) => [i.kind, i.effect, i.valueBase ?? null, i.valuationDate ?? null]);
  const planReadiness = isRecord(plan.fireFactsReadiness) ? plan.fireFactsReadiness : null;
  const planReady = planReadiness === null || planReadiness.status === undefined || planReadiness.status === 'READY';

  const source = (key: string, kind: 'CURRENT' | 'ASSUMPTION', description: string, quality: Quality, message: string | null,
    revisionOf: unknown, observedAt: string | null): FireDataSource => ({
    key, kind, description, quality, message: quality === 'VERIFIED' ? null : message, revision: localRevision(revisionOf), observedAt, required: true,
  });
  const withdrawals = source('withdrawals', 'ASSUMPTION', 'Withdrawal strategy, tax contexts and public rules', planReady ? 'VERIFIED' : 'PARTIAL',
    'FIRE_PLAN_FACTS_INCOMPLETE', { strategy: working.withdrawalStrategySettings, sources: working.withdrawalSourceSettings, readiness: planReadiness?.revision ?? null },
    typeof planReadiness?.asOfDate === 'string' ? planReadiness.asOfDate : null);
  if (!planReady) withdrawals.issues = listOf(planReadiness?.issues) as FireReadinessIssue[];

  return [
    source('portfolio', 'CURRENT', 'Current portfolio account balances', portfolio,
      typeof portfolioIssues[0]?.message === 'string' ? portfolioIssues[0].message : 'FIRE_PORTFOLIO_QUOTES_INCOMPLETE',
      { valuationQuality: summary.valuationQuality ?? null, accounts: summaryRows(summary).map((r) => [r.accountId ?? null, r.accountValueBase ?? null, r.netDepositsBase ?? null, r.cashBase ?? null]) },
      asOfDate),
    source('otherAssets', 'CURRENT', 'Other assets included in FIRE', capital, capitalMessage, itemFacts(groups.otherAssets), observed(groups.otherAssets)),
    source('properties', 'CURRENT', 'Property equity, rent, costs and debt', capital, capitalMessage, itemFacts(groups.properties), observed(groups.properties)),
    source('liabilities', 'CURRENT', 'Current property financing balances', capital, capitalMessage, itemFacts(groups.liabilities), observed(groups.liabilities)),
    source('contributions', 'CURRENT', 'Current contributions and configured contribution schedule', 'VERIFIED', null,
      { phases: working.contributionPhases, routing: working.contributionRoutingSettings }, asOfDate),
    source('retirementIncome', 'ASSUMPTION', 'Configured retirement income', 'VERIFIED', null, working.retirementIncomeSettings, null),
    source('additionalIncome', 'ASSUMPTION', 'Configured additional income', 'VERIFIED', null, working.additionalIncomeSettings, null),
    source('household', 'ASSUMPTION', 'Selected household profiles', 'VERIFIED', null, working.householdPersonIds, null),
    withdrawals,
    source('marketAssumptions', 'ASSUMPTION', 'Return and inflation assumptions', 'VERIFIED', null,
      [working.expectedAnnualReturn, working.annualInflation, working.safeWithdrawalRate], null),
  ];
}

function incomeStreams(working: ReturnType<typeof normalizeFirePlan>): { streams: FireRecurringIncomeStream[]; retirement: number; openEnded: number } {
  const streams: FireRecurringIncomeStream[] = [];
  let retirement = 0;
  let openEnded = 0;
  if (working.retirementIncomeSettings.enabled) {
    for (const member of working.retirementIncomeSettings.members) {
      if (monthNumber(member.startMonth) === null || !(member.initialMonthlyAmount > 0)) continue;
      streams.push({ startMonth: member.startMonth, monthlyAmountToday: member.initialMonthlyAmount });
      retirement += 1;
    }
  }
  for (const source of working.additionalIncomeSettings.sources) {
    if (monthNumber(source.startMonth) === null || !(source.monthlyAmount > 0)) continue;
    if (monthNumber(source.endMonth) !== null) {
      streams.push({ startMonth: source.startMonth, endMonth: source.endMonth, monthlyAmountToday: source.monthlyAmount });
    } else {
      streams.push({ startMonth: source.startMonth, monthlyAmountToday: source.monthlyAmount });
      openEnded += 1;
    }
  }
  return { streams, retirement, openEnded };
}

function capitalComponents(netWorth: Rec): FireCapitalComponent[] {
  return listOf(netWorth.items)
    .filter((item) => item.kind !== 'INVESTMENT')
    .map((item, index) => ({
      id: typeof item.id === 'string' ? item.id : `item-${index + 1}`,
      kind: item.kind === 'PROPERTY' ? 'PROPERTY_EQUITY' : item.kind === 'WEALTH_ASSET' ? 'WEALTH_ASSET' : 'BALANCE',
      effect: item.effect === 'LIABILITY' ? 'LIABILITY' : 'ASSET',
      value: num(item.valueBase) ?? 0,
      includeInFire: item.includeInFire === true,
      liquidity: typeof item.liquidity === 'string' ? item.liquidity : null,
    }));
}

/** Reads the four local-service answers and builds and runs the projection. */
export async function buildLocalFireProjection(sources: FireProjectionSources): Promise<FireProjectionRecord> {
  const [planAnswer, summaryAnswer, propertiesAnswer, netWorthAnswer] = await Promise.all([
    sources.read('/fire-plan'),
    sources.read('/dashboard/summary?eod=true'),
    sources.read('/properties'),
    sources.read('/net-worth?eod=true'),
  ]);
  const plan = recordOf(planAnswer);
  const summary = recordOf(summaryAnswer);
  const netWorth = recordOf(netWorthAnswer);
  const properties = Array.isArray(propertiesAnswer) ? propertiesAnswer : [];

  const asOfDate = projectionAsOfDate(netWorth, summary, sources.now);
  const startMonth = asOfDate.slice(0, 7);
  const working = normalizeFirePlan(plan as FirePlanRecord, [], undefined, asOfDate);
  const months = forecastMonths(startMonth, plan.projectionEndMonth);
  const accounts = fireAccounts(summary, plan.withdrawalAccountContext, asOfDate);
  const currentContributions = accounts.reduce((sum, account) => sum + account.netContributions, 0);
  const income = incomeStreams(working);
  const strategy = working.withdrawalStrategySettings;
  const dataSources = projectionDataSources(plan, summary, netWorth, asOfDate, working);
  const components = capitalComponents(netWorth);
  const limitRules = working.contributionRoutingContext.limitRules.filter((rule) => {
    const r = recordOf(rule);
    return LIMIT_TYPES.has(String(r.accountType)) && LIMIT_VARIANTS.has(String(r.variant)) && (r.quality === undefined || r.quality === 'PUBLISHED');
  });
  const revision = localRevision({
    asOfDate,
    baseCurrency: sources.baseCurrency,
    accounts: accounts.map((a) => [a.accountId, a.accountType, a.value, a.taxBasis, a.netContributions]),
    components: components.map((c) => [c.kind, c.effect, c.value, c.includeInFire]),
    properties,
    sources: dataSources.map((s) => [s.key, s.quality, s.revision, s.observedAt]),
  });

  const definition = buildProjectionInput(
    {
      householdPersonIds: working.householdPersonIds,
      contributionPhases: working.contributionPhases,
      annualReturnPercent: num(working.expectedAnnualReturn) ?? undefined,
      annualInflationPercent: num(working.annualInflation) ?? undefined,
      withdrawalRatePercent: num(working.safeWithdrawalRate) ?? undefined,
      monthlySpending: num(working.desiredMonthlySpending) ?? 0,
      monthlySpendingBaseDate: working.desiredMonthlySpendingBaseDate,
      projectionEndMonth: monthNumber(plan.projectionEndMonth) === null ? null : (plan.projectionEndMonth as string),
      months,
      includeRentalIncome: working.includePropertyIncome,
      recurringIncomeStreams: income.streams,
      allowRetirementIncomeBridge: strategy.strategy === 'PENSION_BRIDGE' && (income.retirement > 0 || income.openEnded > 0),
      withdrawalStrategy: {
        strategy: strategy.strategy,
        guardrailLowerRatePercent: strategy.guardrailLowerRatePercent,
        guardrailUpperRatePercent: strategy.guardrailUpperRatePercent,
        guardrailAdjustmentPercent: strategy.guardrailAdjustmentPercent,
      },
      contributionRouting: engineRouting(working.contributionRoutingSettings),
      contributionLimitRules: engineLimitRules(limitRules),
      yearToDateContributions: engineYearToDate(working.contributionRoutingContext.yearToDateContributions),
      withdrawalSourceSettings: engineWithdrawalSources(working.withdrawalSourceSettings),
      withdrawalTargetMode: strategy.monthlyTargetMode,
    },
    {
      asOfDate,
      baseCurrency: sources.baseCurrency,
      revision,
      accounts,
      capitalComponents: components,
      properties: properties as FirePropertyLike[],
      currentContributions,
      dataSources,
    },
  );
  const snapshot = buildProjectionSnapshot(definition.input, definition.dataSources, { detail: 'SUMMARY' });
  return { projection: { ...snapshot, readiness: definition.readiness }, plan, properties, netWorth };
}
