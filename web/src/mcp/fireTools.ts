// The FIRE read tools: the plan and its result, the saved scenarios evaluated
// against it, the forecast over time, the FIRE date recalculated with past
// month-end capital, the (unsaved) resilience analysis and life on FIRE. All
// of them start from the executor's cached FIRE projection.

import { inflateMonthlySpending, normalizeFirePlan, projectFire, propertyIncomeSeries, simulateRetirement, type FireProjectionInput, type FireProjectionRow } from '../fire/engine';
import { monthIndexOf } from '../fire/engine/util';
import { aiScenarioReferences } from '../fire/aiScenarios';
import { displayOrder } from '../fire/scenarioEdits';
import {
  catalogueValue, compositeOptions, findCompositeScenario, findCustomScenario, isCatalogueScenario, normalizeScenarioSettings, scenarioInput,
  scenarioOptions, type FireCatalogueScenarioId, type FireCompositeBlock, type FireSaleProperty, type FireScenarioAuthor, type FireScenarioContext,
  type FireScenarioSettings,
} from '../fire/scenarios';
import { completeDateHistory, dateHistoryMonths, type HistoryBookAccount, type HistoryContributionRow, type HistoryNetWorthRow } from '../fire/timeline';
import { valuationIssueReport } from '../fire/valuationReport';
import type { LocalToolContext } from './toolContext';
import type { FireProjectionRecord } from './fireProjection';

type Rec = Record<string, unknown>;

const isRec = (value: unknown): value is Rec => value !== null && typeof value === 'object' && !Array.isArray(value);
const rec = (value: unknown): Rec => (isRec(value) ? value : {});
const records = (value: unknown): Rec[] => (Array.isArray(value) ? value.filter(isRec) : []);
const rowsOf = (answer: unknown): Rec[] => (Array.isArray(answer) ? records(answer) : records(rec(answer).rows));
const month7 = (date: string | null | undefined): string | null => (typeof date === 'string' && date.length >= 7 ? date.slice(0, 7) : null);

function num(value: unknown): number | null {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : null;
}

/** A month argument: trimmed text "YYYY-MM" with a month from 01 to 12; anything else counts as not given. */
export function monthArg(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  return /^\d{4}-(0[1-9]|1[0-2])$/.test(text) ? text : null;
}

/** Whole months from one month (or date) to another; null when either is missing. */
function monthsBetween(from: string | null | undefined, to: string | null | undefined): number | null {
  const a = monthIndexOf(month7(from));
  const b = monthIndexOf(month7(to));
  return a === null || b === null ? null : b - a;
}

/** The plan counts as saved unless the local service says it is not. */
export const planSaved = (plan: Rec): boolean => plan.persisted !== false;

const baseCurrencyOf = (record: FireProjectionRecord, tools: LocalToolContext): string => record.projection.input.baseCurrency ?? tools.options.baseCurrency;

const today = (value: number, row: { inflationFactor: number } | undefined): number | null =>
  row && Number.isFinite(row.inflationFactor) && row.inflationFactor !== 0 ? value / row.inflationFactor : null;

/** The projection's readiness as the scenario and timeline tools give it. */
function projectionQuality(record: FireProjectionRecord) {
  const readiness = record.projection.readiness;
  return {
    status: readiness?.status ?? 'PARTIAL',
    issues: (readiness?.issues ?? []).map((issue) => {
      const source = typeof issue.source === 'string' ? issue.source : '';
      const colon = source.indexOf(':');
      return { area: colon >= 0 ? source.slice(0, colon) : source, quality: issue.quality ?? null, code: typeof issue.message === 'string' ? issue.message : null };
    }),
  };
}

// ---------------------------------------------------------------- get_fire_plan

async function getFirePlan(tools: LocalToolContext) {
  const record = await tools.fire();
  const { plan, netWorth } = record;
  const { input, result, readiness } = record.projection;
  const working = normalizeFirePlan(plan as never, [], undefined, input.startDate);
  const context = records(plan.withdrawalAccountContext);
  const names = new Map(context.filter((c) => typeof c.accountId === 'string').map((c) => [String(c.accountId), String(c.accountName ?? '')]));
  const rows = result.rows;
  const fireRow = result.fireMonthIndex === null ? undefined : rows[result.fireMonthIndex];
  const issues = [
    ...(readiness?.issues ?? []),
    ...records(rec(plan.fireFactsReadiness).issues),
    ...records(rec(netWorth.readiness).issues),
  ];
  const sources = working.withdrawalSourceSettings;
  return {
    planSaved: planSaved(plan),
    baseCurrency: baseCurrencyOf(record, tools),
    assumptions: {
      expectedAnnualReturnPercent: num(plan.expectedAnnualReturn),
      annualInflationPercent: num(plan.annualInflation),
      safeWithdrawalRatePercent: num(plan.safeWithdrawalRate),
      desiredMonthlySpending: num(plan.desiredMonthlySpending),
      desiredMonthlySpendingBaseDate: working.desiredMonthlySpendingBaseDate,
      monthlySpendingAtForecastStart: input.monthlySpendingToday ?? null,
      valueDisplayMode: working.valueDisplayMode,
      includePropertyIncome: working.includePropertyIncome,
      projectionEndMonth: working.projectionEndMonth || null,
      householdSize: working.householdSize,
    },
    contributionPhases: Array.isArray(plan.contributionPhases) ? plan.contributionPhases : [],
    retirementIncome: {
      enabled: working.retirementIncomeSettings.enabled,
      sources: working.retirementIncomeSettings.members.map((m) => ({ startMonth: m.startMonth || null, monthlyAmountToday: m.initialMonthlyAmount })),
    },
    additionalIncome: working.additionalIncomeSettings.sources.map((s) => ({
      name: s.name,
      startMonth: s.startMonth || null,
      endMonth: s.endMonth || null,
      monthlyAmountToday: s.monthlyAmount,
    })),
    withdrawalStrategy: plan.withdrawalStrategySettings ?? null,
    contributionRouting: {
      enabled: working.contributionRoutingSettings.enabled,
      accounts: working.contributionRoutingSettings.entries.map((e) => ({
        account: e.accountName || names.get(e.accountId) || null,
        accountType: e.accountType,
        enabled: e.enabled,
        mode: e.mode,
        annualAmountToday: e.annualAmountToday,
        grossMonthlyIncomeToday: e.grossMonthlyIncomeToday,
        incomePercent: e.incomePercent,
        ikzeBusinessLimit: e.ikzeBusinessLimit,
        ppkEmployeePercent: e.ppkEmployeePercent,
        ppkEmployerPercent: e.ppkEmployerPercent,
      })),
    },
    withdrawalSources: {
      mode: sources.mode,
      allowEarlyWithdrawals: sources.allowEarlyWithdrawals,
      estimatedIkzeEarlyTaxRatePercent: sources.estimatedIkzeEarlyTaxRatePercent,
      ppkPreferredPayoutMode: sources.ppkPreferredPayoutMode,
      accounts: sources.entries.map((e) => ({
        account: names.get(e.accountId) || e.accountName || null,
        enabled: e.enabled,
        monthlyLimit: e.monthlyLimit,
        blockBeforePreferredAccess: e.blockBeforePreferredAccess,
        lotDisposalMethod: e.lotDisposalMethod,
      })),
    },
    result: {
      forecastStartDate: input.startDate,
      fireCapitalNow: input.currentValue ?? null,
      contributionsSoFar: input.currentContributions ?? null,
      safeMonthlyWithdrawalNetNow: rows[0]?.safeWithdrawalNet ?? null,
      monthlyNeedNow: rows[0]?.monthlyNeed ?? null,
      fireDate: month7(result.fireDate),
      monthsUntilFire: monthsBetween(input.startDate, result.fireDate),
      capitalAtFire: fireRow ? fireRow.value : null,
      capitalAtFireToday: fireRow ? today(fireRow.value, fireRow) : null,
      fireReachedWithinForecast: result.fireDate !== null,
    },
    dataQuality: valuationIssueReport(readiness?.status ?? null, issues as never, names),
  };
}

// ---------------------------------------------------------------- scenario evaluation

export type ScenarioIssue = 'configuration' | 'income' | 'sale';

export interface EvaluatedScenario {
  id: string;
  label: string;
  composite: boolean;
  assumptions: string[];
  fireDate: string | null;
  monthsDifference: number | null;
  issue: ScenarioIssue | null;
}

const CATALOGUE_LABELS: Record<FireCatalogueScenarioId, string> = {
  'higher-contributions': 'Higher contributions',
  'lower-contributions': 'Lower contributions',
  'higher-return': 'Better return',
  'lower-return': 'More cautious return',
  'lower-inflation': 'Lower inflation',
  'higher-inflation': 'Higher inflation',
  'extended-contributions': 'Longer contribution period',
  'shorter-contributions': 'Shorter contribution period',
  'additional-contributions': 'Additional contributions',
  'contribution-pause': 'Contribution break',
  'property-sale': 'Sell a property',
};
export const CUSTOM_SCENARIO_LABEL = 'Expected FIRE withdrawal';
export const COMPOSITE_SCENARIO_LABEL = 'Composite scenario';

const BLOCK_ISSUES: Record<FireCompositeBlock, ScenarioIssue> = {
  'no-members': 'configuration',
  'missing-member': 'configuration',
  'no-sale': 'configuration',
  income: 'income',
  sale: 'sale',
};

const amount = (value: number, currency: string) => `${Math.round(value * 100) / 100} ${currency}`;
const signed = (value: number) => (value > 0 ? `+${value}` : value < 0 ? `-${Math.abs(value)}` : '0');
const monthsWord = (count: number) => `${count} ${count === 1 ? 'month' : 'months'}`;

/** The label of a listed scenario in English (the settings' own labels first). */
function scenarioLabel(id: string, settings: FireScenarioSettings): string {
  if (isCatalogueScenario(id)) return settings.scenarioLabels[id] ?? CATALOGUE_LABELS[id];
  const custom = findCustomScenario(settings, id);
  if (custom) return settings.scenarioLabels[id] ?? (custom.label || CUSTOM_SCENARIO_LABEL);
  const composite = findCompositeScenario(settings, id);
  return settings.scenarioLabels[id] ?? (composite?.label || COMPOSITE_SCENARIO_LABEL);
}

/** What a catalogue or custom scenario assumes, one line each ("label: detail"). */
function assumptionLines(id: string, settings: FireScenarioSettings, context: FireScenarioContext & { currency: string; names: Map<string, string> }): string[] {
  const label = scenarioLabel(id, settings);
  const custom = findCustomScenario(settings, id);
  const type = isCatalogueScenario(id) ? id : custom?.scenarioType;
  if (!type) return [];
  if (type === 'custom-income') return [`${label}: monthly spending ${amount(custom?.requiredMonthlyIncome ?? 0, context.currency)} in today's money`];
  const value = custom?.scenarioValue ?? catalogueValue(type, settings);
  const line = (detail: string) => `${label}: ${detail}`;
  switch (type) {
    case 'higher-contributions': return [line(`contributions +${value}%`)];
    case 'lower-contributions': return [line(`contributions -${value}%`)];
    case 'higher-return': return [line(`return +${value} pp`)];
    case 'lower-return': return [line(`return -${value} pp`)];
    case 'lower-inflation': return [line(`inflation -${value} pp`)];
    case 'higher-inflation': return [line(`inflation +${value} pp`)];
    case 'extended-contributions': return [line(`contribution period +${value}%`)];
    case 'shorter-contributions': return [line(`contribution period ${value}% of the plan`)];
    case 'contribution-pause':
      return [line(`no contributions for ${monthsWord(value)} from ${custom?.pauseStartMonth ?? settings.pauseStartMonth}`)];
    case 'additional-contributions':
      return (custom?.additionalContributions ?? settings.additionalContributions).map((p) =>
        line(`${amount(p.monthlyAmount, context.currency)} more per month for ${monthsWord(p.durationMonths)} from ${p.startMonth}`));
    case 'property-sale':
      return (custom?.propertySales ?? settings.propertySales).map((s) =>
        line(`sell ${context.names.get(s.propertyId) ?? 'a property'} in ${s.saleMonth}${s.netProceedsOverride === null ? '' : ` for ${amount(s.netProceedsOverride, context.currency)}`}`));
  }
}

export interface ScenarioEvaluation {
  planFireDate: string | null;
  settings: FireScenarioSettings;
  scenarios: EvaluatedScenario[];
}

/** The scenarios of stored settings in display order, each projected on the plan's input with summary detail. */
export function evaluateScenarios(record: FireProjectionRecord, stored: unknown): ScenarioEvaluation {
  const planInput = record.projection.input;
  const planResult = record.projection.result;
  const start = planInput.startDate.slice(0, 7);
  const settings = normalizeScenarioSettings(stored, '', start);
  const properties = record.properties.filter(isRec) as unknown as FireSaleProperty[];
  const names = new Map(properties.map((p) => [String(p.id), String((p as unknown as Rec).name ?? '')]));
  const context = { referenceMonth: start, properties, currency: planInput.baseCurrency ?? '', names };
  const includeRentalIncome = normalizeFirePlan(record.plan as never, [], undefined, planInput.startDate).includePropertyIncome;
  const planFireMonth = monthIndexOf(month7(planResult.fireDate));

  const scenarios = displayOrder(settings, context, { withUnsaleable: true }).map((id): EvaluatedScenario => {
    const composite = findCompositeScenario(settings, id);
    let options;
    let issue: ScenarioIssue | null = null;
    let assumptions: string[];
    if (composite) {
      const state = compositeOptions(composite, settings, context);
      options = state.options;
      if (state.block) issue = BLOCK_ISSUES[state.block];
      const disabled = new Set(composite.disabledScenarioIds ?? []);
      assumptions = composite.scenarioIds.filter((member) => !disabled.has(member)).flatMap((member) => assumptionLines(member, settings, context));
    } else {
      options = scenarioOptions(id, settings, context);
      const saleType = id === 'property-sale' || findCustomScenario(settings, id)?.scenarioType === 'property-sale';
      if (!options || (saleType && (options.sales ?? []).length === 0)) issue = 'configuration';
      assumptions = assumptionLines(id, settings, context);
    }
    let fireDate: string | null = null;
    let monthsDifference: number | null = null;
    if (!issue && options) {
      const input = scenarioInput(planInput, options, { properties, includeRentalIncome });
      if (input) {
        const result = projectFire(input, { detail: 'SUMMARY', stopAfterFireDate: true });
        fireDate = month7(result.fireDate);
        const scenarioMonth = monthIndexOf(fireDate);
        monthsDifference = scenarioMonth === null || planFireMonth === null ? null : scenarioMonth - planFireMonth;
      }
    }
    return { id, label: scenarioLabel(id, settings), composite: Boolean(composite), assumptions, fireDate, monthsDifference, issue };
  });
  return { planFireDate: month7(planResult.fireDate), settings, scenarios };
}

function authorOf(settings: FireScenarioSettings, id: string): FireScenarioAuthor | null {
  const author = findCustomScenario(settings, id)?.createdBy ?? findCompositeScenario(settings, id)?.createdBy;
  return author && author.kind === 'ai' && typeof author.source === 'string' ? author : null;
}

/** The scenario list view given to AI applications. */
export function scenarioListView(evaluation: ScenarioEvaluation) {
  const refs = new Set(aiScenarioReferences(evaluation.settings));
  return evaluation.scenarios.map((s) => {
    const author = authorOf(evaluation.settings, s.id);
    const entry: Rec = {
      label: s.label,
      combined: s.composite,
      assumptions: s.assumptions,
      fireDate: s.fireDate,
      monthsDifference: s.monthsDifference,
      issue: s.issue,
      createdByAi: author !== null,
    };
    if (author && refs.has(s.id)) {
      entry.aiScenarioRef = s.id;
      entry.createdWith = author.client;
    }
    return entry;
  });
}

export const SCENARIOS_NOTE = 'monthsDifference is the scenario FIRE date minus the plan FIRE date; positive means later.';
export const NO_SCENARIOS_NOTE = 'No FIRE scenarios are saved in this workspace.';

async function getFireScenarios(tools: LocalToolContext) {
  const record = await tools.fire();
  const stored = record.plan.scenarioSettings;
  const configured = isRec(stored);
  const evaluation = configured ? evaluateScenarios(record, stored) : null;
  const scenarios = evaluation ? scenarioListView(evaluation) : [];
  return {
    planFireDate: month7(record.projection.result.fireDate),
    scenariosConfigured: configured,
    note: scenarios.length > 0 ? SCENARIOS_NOTE : NO_SCENARIOS_NOTE,
    scenarios,
    dataQuality: projectionQuality(record),
  };
}

// ---------------------------------------------------------------- get_fire_timeline

export const TIMELINE_YEAR_ROWS = 30;
export const TIMELINE_MONTH_ROWS = 36;
const TIMELINE_NOTE =
  'Forecast for the current plan, not actual balances. "Today" values are in today\'s purchasing power. Cumulative contributions include contributions made so far.';

async function getFireTimeline(tools: LocalToolContext, args: Rec) {
  const record = await tools.fire();
  const { input, result } = record.projection;
  const rows = result.rows;
  const granularity = args.granularity === 'MONTHS' ? 'MONTHS' : 'YEARS';
  const from = monthArg(args.fromMonth) ?? month7(rows[0]?.date) ?? '';
  const to = monthArg(args.toMonth) ?? month7(rows[rows.length - 1]?.date) ?? '';
  const picked: Array<{ row: FireProjectionRow; index: number }> = [];
  rows.forEach((row, index) => {
    const month = row.date.slice(0, 7);
    if (month < from || month > to) return;
    if (granularity === 'YEARS' && index % 12 !== 0 && index !== result.fireMonthIndex && index !== rows.length - 1) return;
    picked.push({ row, index });
  });
  const size = granularity === 'YEARS' ? TIMELINE_YEAR_ROWS : TIMELINE_MONTH_ROWS;
  const page = picked.slice(0, size);
  return {
    baseCurrency: baseCurrencyOf(record, tools),
    forecastStartMonth: input.startDate.slice(0, 7),
    fireDate: month7(result.fireDate),
    granularity,
    note: TIMELINE_NOTE,
    nextFromMonth: picked.length > size ? picked[size].row.date.slice(0, 7) : null,
    rows: page.map(({ row, index }) => ({
      month: row.date.slice(0, 7),
      isFireMonth: index === result.fireMonthIndex,
      fireCapital: row.value,
      fireCapitalToday: today(row.value, row),
      cumulativeContributions: row.contributions,
      cumulativeContributionsToday: row.contributionsToday,
      growth: row.surplus,
      monthlyNeed: row.monthlyNeed,
      monthlyNeedToday: today(row.monthlyNeed, row),
      safeMonthlyWithdrawalNet: row.safeWithdrawalNet,
      otherMonthlyIncome: row.externalIncome,
      monthlyIncomeNet: row.monthlyIncomeNet,
    })),
    dataQuality: projectionQuality(record),
  };
}

// ---------------------------------------------------------------- get_fire_date_history

export const DATE_HISTORY_DEFAULT = 12;
const DATE_HISTORY_METHOD =
  'Each row recalculates the current FIRE plan with the FIRE capital at that month-end. It is not the forecast shown at that time; historical tax costs may be unknown, so past rows can differ from the current forecast even at the same capital. Rows are newest first; the first row is the current forecast.';

/** `months` clamped into 2–36; anything but an integer gives 12. */
export function dateHistoryPoints(value: unknown): number {
  if (typeof value !== 'number' || !Number.isInteger(value)) return DATE_HISTORY_DEFAULT;
  return Math.min(36, Math.max(2, value));
}

export interface DateHistoryRow {
  balanceMonth: string;
  balanceDate: string;
  valuationQuality: string;
  capital: number;
  fireDate: string | null;
  monthsUntilFire: number | null;
  changeFromPreviousMonths: number | null;
  changeFromStartMonths: number | null;
}

/** The plan recalculated with each past month-end's FIRE capital, then the current forecast; oldest first. */
export function fireDateHistory(record: FireProjectionRecord, netWorthHistory: unknown, accountHistory: unknown, points: number): { rows: DateHistoryRow[]; available: number } {
  const base = record.projection.input;
  const plan = record.plan;
  const start = base.startDate.slice(0, 7);
  const netWorthRows = rowsOf(netWorthHistory).filter((r) => typeof r.date === 'string') as unknown as HistoryNetWorthRow[];
  const contributionRows = rowsOf(accountHistory).filter((r) => typeof r.date === 'string') as unknown as HistoryContributionRow[];
  const months = dateHistoryMonths({
    netWorthRows,
    accountHistoryRows: contributionRows,
    summaryHistoryRows: [],
    book: (base.initialAccountBalances ?? []) as HistoryBookAccount[],
    projectionStartMonth: start,
  }) ?? [];
  const past = months.slice(-(points - 1));
  const endMonth = monthIndexOf(plan.projectionEndMonth);
  const includeRentalIncome = normalizeFirePlan(plan as never, [], undefined, base.startDate).includePropertyIncome;
  const quality = new Map<string, string>();
  const parts = past.map((month) => {
    const startIndex = monthIndexOf(month.startDate.slice(0, 7)) as number;
    const horizon = endMonth === null ? (base.months ?? 1) : Math.max(1, endMonth - startIndex + 1);
    const input: FireProjectionInput = {
      ...base,
      startDate: month.startDate,
      factsAsOfDate: month.snapshotDate,
      factsRevision: month.factsRevision,
      months: horizon,
      currentValue: Math.max(0, month.currentValue),
      currentContributions: month.currentContributions,
      monthlySpendingToday: inflateMonthlySpending(num(plan.desiredMonthlySpending), base.annualInflationPercent, base.monthlySpendingBaseDate, month.startDate),
      initialAccountBalances: month.book as FireProjectionInput['initialAccountBalances'],
      yearToDateContributions: {},
      externalIncomeByMonth: propertyIncomeSeries({
        properties: record.properties as never,
        months: horizon,
        startDate: month.startDate,
        fallbackAnnualRentChange: base.annualInflationPercent ?? 0,
        includeRentalIncome,
      }),
    };
    const result = projectFire(input, { detail: 'SUMMARY', stopAfterFireDate: true });
    const row = netWorthRows.find((r) => r.date.slice(0, 10) === month.snapshotDate);
    quality.set(month.snapshotMonth, typeof row?.valuationQuality === 'string' ? row.valuationQuality : 'COMPLETE');
    return {
      snapshotMonth: month.snapshotMonth,
      snapshotDate: month.snapshotDate,
      projectionStartDate: month.startDate,
      capital: input.currentValue ?? 0,
      modelVersion: '',
      inputHash: '',
      fireDate: result.fireDate,
    };
  });
  parts.push({
    snapshotMonth: start,
    snapshotDate: base.startDate,
    projectionStartDate: base.startDate,
    capital: base.currentValue ?? 0,
    modelVersion: '',
    inputHash: '',
    fireDate: record.projection.result.fireDate,
  });
  quality.set(start, 'CURRENT');
  const rows = completeDateHistory(parts).map((entry) => ({
    balanceMonth: entry.snapshotMonth,
    balanceDate: entry.snapshotDate,
    valuationQuality: quality.get(entry.snapshotMonth) ?? 'COMPLETE',
    capital: entry.capital,
    fireDate: month7(entry.fireDate),
    monthsUntilFire: entry.monthsUntilFire,
    changeFromPreviousMonths: entry.fireDateChangeMonths,
    changeFromStartMonths: entry.fireDateChangeFromStartMonths,
  }));
  return { rows, available: months.length + 1 };
}

async function getFireDateHistory(tools: LocalToolContext, args: Rec) {
  const [record, netWorthHistory, accountHistory] = await Promise.all([
    tools.fire(),
    tools.options.read('/net-worth/history?fireOnly=true'),
    tools.options.read('/account-history?fireOnly=true'),
  ]);
  const history = fireDateHistory(record, netWorthHistory, accountHistory, dateHistoryPoints(args.months));
  return {
    baseCurrency: baseCurrencyOf(record, tools),
    availableHistoryMonths: history.available,
    rows: [...history.rows].reverse(),
    method: DATE_HISTORY_METHOD,
  };
}

// ---------------------------------------------------------------- get_fire_resilience

async function getFireResilience() {
  return {
    status: 'NOT_SAVED',
    available: false,
    note: 'Private Vault does not save FIRE resilience analyses, so there is no result to read. The user can run the analysis in the Brannoway app: FIRE → Plan → Resilience.',
  };
}

// ---------------------------------------------------------------- get_life_on_fire

export const LIFE_ON_FIRE_ROWS = 39;
const LIFE_THRESHOLD = 0.5;
const LIFE_NOTE =
  'Model projection for the current plan; "today" values are in today\'s purchasing power. Rows are the first month of each year from the withdrawal start.';

/** The row the withdrawals start at: the later of the FIRE month and the chosen month, at most the last row. */
export function lifeOnFireStart(fireMonthIndex: number, rowCount: number, forecastStart: string, chosen: string | null): number {
  const offset = chosen === null ? null : monthsBetween(forecastStart, chosen);
  const wanted = offset === null ? fireMonthIndex : Math.max(fireMonthIndex, offset);
  return Math.max(0, Math.min(wanted, rowCount - 1));
}

async function getLifeOnFire(tools: LocalToolContext, args: Rec) {
  const record = await tools.fire();
  const { input, result } = record.projection;
  if (result.fireMonthIndex === null) {
    return { available: false, note: 'The plan does not reach FIRE within the forecast horizon, so there is no life-on-FIRE projection.' };
  }
  const start = lifeOnFireStart(result.fireMonthIndex, result.rows.length, input.startDate, monthArg(args.withdrawalStartMonth));
  const projection = projectFire(input, { detail: 'SUMMARY', fullAccountBalanceMonthIndexes: [start] });
  const simulated = simulateRetirement({
    rows: projection.rows,
    startIndex: start,
    annualReturnPercent: input.annualReturnPercent,
    withdrawalRatePercent: input.withdrawalRatePercent,
    withdrawalStrategy: input.withdrawalStrategy,
    withdrawalSourceSettings: input.withdrawalSourceSettings,
    withdrawalTargetMode: input.withdrawalTargetMode,
  }, { detail: 'SUMMARY' });
  const last = simulated[simulated.length - 1];
  const qualities: string[] = [];
  for (const row of simulated) if (!qualities.includes(row.taxDataQuality)) qualities.push(row.taxDataQuality);
  const chosen = simulated.filter((_, index) => index % 12 === 0 || index === simulated.length - 1).slice(0, LIFE_ON_FIRE_ROWS);
  return {
    available: true,
    baseCurrency: baseCurrencyOf(record, tools),
    fireMonth: month7(result.fireDate),
    withdrawalStartMonth: month7(simulated[0]?.date ?? null),
    withdrawalTargetMode: input.withdrawalTargetMode ?? 'NET',
    note: LIFE_NOTE,
    summary: {
      months: simulated.length,
      firstShortfallMonth: month7(simulated.find((row) => row.shortfall > LIFE_THRESHOLD)?.date ?? null),
      capitalRunsOutMonth: month7(simulated.find((row) => row.balanceAfterWithdrawal <= LIFE_THRESHOLD)?.date ?? null),
      endingBalance: last ? last.balanceAfterWithdrawal : null,
      endingBalanceToday: last ? today(last.balanceAfterWithdrawal, last) : null,
      totalTaxOrCost: simulated.reduce((sum, row) => sum + (Number.isFinite(row.taxOrCost) ? row.taxOrCost : 0), 0),
      taxDataQuality: qualities,
    },
    rows: chosen.map((row) => ({
      month: row.date.slice(0, 7),
      portfolioValue: row.value,
      grossWithdrawal: row.grossWithdrawal,
      taxOrCost: row.taxOrCost,
      netWithdrawal: row.netWithdrawal,
      otherIncome: row.externalIncome,
      targetIncome: row.targetIncome,
      totalIncome: row.totalIncome,
      shortfall: row.shortfall,
      balanceAfterWithdrawal: row.balanceAfterWithdrawal,
      targetIncomeToday: today(row.targetIncome, row),
      balanceAfterWithdrawalToday: today(row.balanceAfterWithdrawal, row),
    })),
  };
}

export type FireToolRunner = (tools: LocalToolContext, args: Rec) => Promise<unknown>;

export const FIRE_RUNNERS: Readonly<Record<string, FireToolRunner>> = {
  get_fire_plan: getFirePlan,
  get_fire_scenarios: getFireScenarios,
  get_fire_timeline: getFireTimeline,
  get_fire_date_history: getFireDateHistory,
  get_fire_resilience: getFireResilience,
  get_life_on_fire: getLifeOnFire,
};
