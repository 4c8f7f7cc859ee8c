// What-if scenarios of a FIRE plan: the stored settings and their reading, the
// catalogue, the options each scenario applies to the plan's projection input,
// the merge of a composite's members, and the estimate of a property sale.
// Shared by the FIRE page, the AI chat and the local MCP tools.

import { propertyIncomeSeries, type FirePropertyLike } from './engine/planInputs';
import type { FireAdditionalContribution, FireCapitalEvent, FireContributionPause, FireProjectionInput } from './engine/types';
import { projectionInputHash } from './engine/canonical';
import { isFiniteNumber, monthIndexOf, monthText, roundCents } from './engine/util';

// ---------------------------------------------------------------- model

export interface FireScenarioPeriod { id: string; startMonth: string; durationMonths: number; monthlyAmount: number }
export interface FireScenarioSale { id: string; propertyId: string; saleMonth: string; netProceedsOverride: number | null }
export interface FireScenarioAuthor { kind: 'ai'; source: string; client: string; at: string }

export const FIRE_SCENARIO_CATALOGUE = [
  'higher-contributions', 'lower-contributions', 'higher-return', 'lower-return', 'lower-inflation', 'higher-inflation',
  'extended-contributions', 'shorter-contributions', 'additional-contributions', 'contribution-pause', 'property-sale',
] as const;
export type FireCatalogueScenarioId = (typeof FIRE_SCENARIO_CATALOGUE)[number];
export type FireScenarioType = 'custom-income' | FireCatalogueScenarioId;

export const CUSTOM_SCENARIO_PREFIX = 'custom-scenario-';
export const COMPOSITE_SCENARIO_PREFIX = 'composite-';
export const SCENARIO_LABEL_LIMIT = 80;

/** A label's first `limit` UTF-16 units at most, never ending in half a surrogate pair. */
export function cutLabel(text: string, limit: number = SCENARIO_LABEL_LIMIT): string {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit);
}

export interface FireCustomScenario {
  id: string;
  label: string;
  requiredMonthlyIncome: number;
  scenarioType: FireScenarioType;
  scenarioValue?: number;
  additionalContributions?: FireScenarioPeriod[];
  pauseStartMonth?: string;
  propertySales?: FireScenarioSale[];
  createdBy?: FireScenarioAuthor;
}

export interface FireCompositeScenario {
  id: string;
  label: string;
  scenarioIds: string[];
  disabledScenarioIds?: string[];
  createdBy?: FireScenarioAuthor;
}

export interface FireScenarioSettings {
  scenarioLabels: Record<string, string>;
  contributionIncreasePercent: number;
  contributionDecreasePercent: number;
  returnIncreasePoints: number;
  returnDecreasePoints: number;
  inflationIncreasePoints: number;
  inflationDecreasePoints: number;
  pauseStartMonth: string;
  pauseDurationMonths: number;
  contributionDurationPercent: number;
  contributionExtensionPercent: number;
  additionalContributions: FireScenarioPeriod[];
  propertySales: FireScenarioSale[];
  hiddenDefaultScenarioIds: string[];
  customIncomeScenarios: FireCustomScenario[];
  compositeScenarios: FireCompositeScenario[];
  scenarioOrder: string[];
}

/** A sale resolved against the properties: when it happens and what it brings. */
export interface FireResolvedSale { propertyId: string; monthIndex: number; netProceeds: number }

export interface FireScenarioOptions {
  contributionMultiplier?: number;
  contributionDurationMultiplier?: number;
  returnDelta?: number;
  inflationDelta?: number;
  contributionPause?: FireContributionPause;
  contributionPauses?: FireContributionPause[];
  additionalContributions?: FireAdditionalContribution[];
  sales?: FireResolvedSale[];
  requiredMonthlyIncome?: number;
}

export type FireScenarioConflict = null | 'sale' | 'income';

/** What the scenario functions need besides the settings. */
export interface FireScenarioContext {
  /** "YYYY-MM" the month indexes count from; the current month when absent. */
  referenceMonth?: string | null;
  properties?: readonly FireSaleProperty[] | null;
}

// ---------------------------------------------------------------- helpers

type Loose = Record<string, unknown>;

const asRecord = (value: unknown): Loose | null => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Loose) : null);

function toNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value.trim().replace(',', '.'));
  return Number.NaN;
}

function numberOr(value: unknown, fallback: number, low = -Infinity, high = Infinity): number {
  const n = toNumber(value);
  if (!Number.isFinite(n)) return fallback;
  return Math.min(high, Math.max(low, n));
}

/** The current month as "YYYY-MM". */
export function currentMonth(now: Date = new Date()): string {
  return monthText(now.getFullYear() * 12 + now.getMonth());
}

/** The reference month of a plan's scenarios: the month of the last history row, else the current month. */
export function scenarioReferenceMonth(historyDates?: readonly string[] | null, now: Date = new Date()): string {
  const last = historyDates && historyDates.length > 0 ? historyDates[historyDates.length - 1] : null;
  const month = typeof last === 'string' ? last.slice(0, 7) : null;
  return month && monthIndexOf(month) !== null ? month : currentMonth(now);
}

function referenceOf(context: FireScenarioContext | undefined): string {
  const month = context?.referenceMonth;
  return month && monthIndexOf(month) !== null ? month : currentMonth();
}

/** Whole months from `from` to `to` ("YYYY-MM"), at least 0; 0 when either is not a month. */
function monthsFrom(from: string, to: unknown): number {
  const a = monthIndexOf(from);
  const b = monthIndexOf(typeof to === 'string' ? to.slice(0, 7) : null);
  return a === null || b === null ? 0 : Math.max(0, b - a);
}

function addMonths(month: string, count: number): string {
  const index = monthIndexOf(month);
  return index === null ? month : monthText(index + count);
}

function monthOr(value: unknown, fallback: string): string {
  return typeof value === 'string' && monthIndexOf(value.slice(0, 7)) !== null ? value.slice(0, 7) : fallback;
}

/** A random id (UUID), else `prefix` with the time and a random number. */
export function newScenarioId(prefix: 'contribution' | 'sale' | 'income'): string {
  const crypto = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (crypto?.randomUUID) return crypto.randomUUID();
  return `${prefix}-${Date.now()}-${Math.floor(Math.random() * 1e9)}`;
}

function textId(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : typeof value === 'number' && Number.isFinite(value) ? String(value) : null;
}

function cleanLabel(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  return text ? cutLabel(text) : null;
}

function authorOf(value: unknown): FireScenarioAuthor | undefined {
  const record = asRecord(value);
  if (!record || record.kind !== 'ai' || typeof record.source !== 'string') return undefined;
  return {
    kind: 'ai',
    source: record.source.slice(0, 20),
    client: typeof record.client === 'string' && record.client ? record.client.slice(0, 120) : 'AI',
    at: typeof record.at === 'string' ? record.at.slice(0, 40) : '',
  };
}

function periodOf(value: unknown, reference: string): FireScenarioPeriod | null {
  const record = asRecord(value);
  if (!record) return null;
  return {
    id: textId(record.id) ?? newScenarioId('contribution'),
    startMonth: monthOr(record.startMonth, reference),
    durationMonths: Math.round(numberOr(record.durationMonths, 12, 1)),
    monthlyAmount: numberOr(record.monthlyAmount, 1000, 0),
  };
}

function periodsOf(value: unknown, reference: string): FireScenarioPeriod[] | null {
  if (!Array.isArray(value)) return null;
  return value.map((item) => periodOf(item, reference)).filter((item): item is FireScenarioPeriod => item !== null);
}

function saleOf(value: unknown, reference: string): FireScenarioSale | null {
  const record = asRecord(value);
  const propertyId = record ? textId(record.propertyId) : null;
  if (!record || !propertyId) return null;
  const override = toNumber(record.netProceedsOverride);
  return {
    id: textId(record.id) ?? newScenarioId('sale'),
    propertyId,
    saleMonth: monthOr(record.saleMonth, addMonths(reference, 60)),
    netProceedsOverride: record.netProceedsOverride === null || !Number.isFinite(override) ? null : override,
  };
}

function salesOf(value: unknown, reference: string): FireScenarioSale[] | null {
  if (!Array.isArray(value)) return null;
  return value.map((item) => saleOf(item, reference)).filter((item): item is FireScenarioSale => item !== null);
}

function idList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const item of value) {
    const id = textId(item);
    if (id && !out.includes(id)) out.push(id);
  }
  return out;
}

const SCENARIO_TYPES = new Set<string>(['custom-income', ...FIRE_SCENARIO_CATALOGUE]);

// ---------------------------------------------------------------- normalisation

/** The defaults, relative to the reference month. */
export function defaultScenarioSettings(referenceMonth: string = currentMonth()): FireScenarioSettings {
  return {
    scenarioLabels: {},
    contributionIncreasePercent: 10,
    contributionDecreasePercent: 10,
    returnIncreasePoints: 1,
    returnDecreasePoints: 1,
    inflationIncreasePoints: 1,
    inflationDecreasePoints: 1,
    pauseStartMonth: referenceMonth,
    pauseDurationMonths: 12,
    contributionDurationPercent: 50,
    contributionExtensionPercent: 20,
    additionalContributions: [{ id: newScenarioId('contribution'), startMonth: referenceMonth, durationMonths: 12, monthlyAmount: 1000 }],
    propertySales: [],
    hiddenDefaultScenarioIds: [],
    customIncomeScenarios: [],
    compositeScenarios: [],
    scenarioOrder: [],
  };
}

/** Reads stored settings (also their older forms); anything unreadable gives the defaults. */
export function normalizeScenarioSettings(stored: unknown, defaultLabel: string, referenceMonth: string = currentMonth()): FireScenarioSettings {
  const defaults = defaultScenarioSettings(referenceMonth);
  const s = asRecord(stored);
  if (!s) return defaults;

  const labels: Record<string, string> = {};
  for (const [id, label] of Object.entries(asRecord(s.scenarioLabels) ?? {})) {
    const text = cleanLabel(label);
    if (text) labels[id] = text;
  }

  let additional = periodsOf(s.additionalContributions, referenceMonth);
  if (additional === null) {
    const legacy = ['additionalContributionStartMonth', 'additionalContributionDurationMonths', 'additionalContributionMonthlyAmount'].some((k) => s[k] !== undefined);
    additional = legacy
      ? [periodOf({
        startMonth: s.additionalContributionStartMonth,
        durationMonths: s.additionalContributionDurationMonths,
        monthlyAmount: s.additionalContributionMonthlyAmount,
      }, referenceMonth) as FireScenarioPeriod]
      : defaults.additionalContributions;
  }

  let sales = salesOf(s.propertySales, referenceMonth);
  if (sales === null) {
    const legacy = textId(s.propertySalePropertyId)
      ? saleOf({ propertyId: s.propertySalePropertyId, saleMonth: s.propertySaleMonth, netProceedsOverride: s.propertySaleNetProceeds ?? null }, referenceMonth)
      : null;
    sales = legacy ? [legacy] : [];
  }

  let extension = numberOr(s.contributionExtensionPercent, 20, 0);
  if (extension > 100) extension -= 100;

  const custom: FireCustomScenario[] = [];
  for (const item of Array.isArray(s.customIncomeScenarios) ? s.customIncomeScenarios : []) {
    const record = asRecord(item);
    if (!record) continue;
    const income = toNumber(record.requiredMonthlyIncome);
    if (!Number.isFinite(income) || income < 0) continue;
    const type = typeof record.scenarioType === 'string' && SCENARIO_TYPES.has(record.scenarioType) ? (record.scenarioType as FireScenarioType) : 'custom-income';
    const scenario: FireCustomScenario = {
      id: textId(record.id) ?? newScenarioId('income'),
      label: cleanLabel(record.label) ?? defaultLabel,
      requiredMonthlyIncome: income,
      scenarioType: type,
    };
    const value = toNumber(record.scenarioValue);
    if (Number.isFinite(value)) scenario.scenarioValue = value;
    if (type === 'additional-contributions') {
      const periods = periodsOf(record.additionalContributions, referenceMonth);
      scenario.additionalContributions = periods ?? [{
        ...(additional[0] ?? defaults.additionalContributions[0]),
        id: newScenarioId('contribution'),
        monthlyAmount: Math.max(0, scenario.scenarioValue ?? additional[0]?.monthlyAmount ?? 1000),
      }];
    }
    if (typeof record.pauseStartMonth === 'string' && monthIndexOf(record.pauseStartMonth.slice(0, 7)) !== null) scenario.pauseStartMonth = record.pauseStartMonth.slice(0, 7);
    const ownSales = salesOf(record.propertySales, referenceMonth);
    if (ownSales) scenario.propertySales = ownSales;
    const author = authorOf(record.createdBy);
    if (author) scenario.createdBy = author;
    if (!custom.some((c) => c.id === scenario.id)) custom.push(scenario);
  }

  const composites: FireCompositeScenario[] = [];
  const claimed = new Set<string>();
  for (const item of Array.isArray(s.compositeScenarios) ? s.compositeScenarios : []) {
    const record = asRecord(item);
    const id = record ? textId(record.id) : null;
    if (!record || !id || composites.some((c) => c.id === id)) continue;
    const members = idList(record.scenarioIds).filter((member) => !claimed.has(member));
    members.forEach((member) => claimed.add(member));
    const composite: FireCompositeScenario = { id, label: cleanLabel(record.label) ?? defaultLabel, scenarioIds: members };
    const disabled = idList(record.disabledScenarioIds).filter((member) => members.includes(member));
    if (disabled.length > 0) composite.disabledScenarioIds = disabled;
    const author = authorOf(record.createdBy);
    if (author) composite.createdBy = author;
    composites.push(composite);
  }

  return {
    scenarioLabels: labels,
    contributionIncreasePercent: numberOr(s.contributionIncreasePercent, 10, 0, 200),
    contributionDecreasePercent: numberOr(s.contributionDecreasePercent, 10, 0, 100),
    returnIncreasePoints: numberOr(s.returnIncreasePoints, 1, 0, 20),
    returnDecreasePoints: numberOr(s.returnDecreasePoints, 1, 0, 20),
    inflationIncreasePoints: numberOr(s.inflationIncreasePoints, 1, 0, 20),
    inflationDecreasePoints: numberOr(s.inflationDecreasePoints, 1, 0, 20),
    pauseStartMonth: monthOr(s.pauseStartMonth, referenceMonth),
    pauseDurationMonths: Math.round(numberOr(s.pauseDurationMonths, 12, 1, 120)),
    contributionDurationPercent: numberOr(s.contributionDurationPercent, 50, 0, 100),
    contributionExtensionPercent: Math.min(200, extension),
    additionalContributions: additional,
    propertySales: sales,
    hiddenDefaultScenarioIds: idList(s.hiddenDefaultScenarioIds).filter((id) => (FIRE_SCENARIO_CATALOGUE as readonly string[]).includes(id)),
    customIncomeScenarios: custom,
    compositeScenarios: composites,
    scenarioOrder: idList(s.scenarioOrder),
  };
}

// ---------------------------------------------------------------- property sales

export interface FireSaleFinancing {
  outstandingBalanceBase?: string | number | null;
  monthlyPaymentBase?: string | number | null;
  monthlyPrincipalBase?: string | number | null;
  loanProfile?: { annualInterestRate?: string | number | null; startDate?: string | null; maturityDate?: string | null } | null;
}

export interface FireSaleProperty extends FirePropertyLike {
  ownedValueBase?: string | number | null;
  currentValue?: string | number | null;
  ownershipPercent?: string | number | null;
  annualValueChange?: string | number | null;
  financing?: Array<FireSaleFinancing & NonNullable<FirePropertyLike['financing']>[number]> | null;
}

export interface RemainingLoanRequest {
  currentBalance: number;
  monthlyPayment: number;
  annualInterestRatePercent: number;
  months: number;
  startDate?: string | null;
  maturityDate?: string | null;
}

const DATE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})/;

function wholeMonthsBetween(start: string, end: string): number | null {
  const a = DATE_PATTERN.exec(start);
  const b = DATE_PATTERN.exec(end);
  if (!a || !b) return null;
  let months = (Number(b[1]) - Number(a[1])) * 12 + (Number(b[2]) - Number(a[2]));
  if (Number(b[3]) < Number(a[3])) months -= 1;
  return Math.max(0, months);
}

/** The loan balance left after `months` payments (0 once the loan has matured), in cents. */
export function remainingLoanBalance(request: RemainingLoanRequest): number {
  let balance = Math.max(0, toNumber(request.currentBalance) || 0);
  const payment = Math.max(0, toNumber(request.monthlyPayment) || 0);
  const rate = Math.max(0, toNumber(request.annualInterestRatePercent) || 0) / 1200;
  let n = Math.max(0, Math.round(toNumber(request.months) || 0));
  if (request.startDate && request.maturityDate) {
    const m = wholeMonthsBetween(request.startDate, request.maturityDate);
    if (m !== null) {
      if (n >= m) return 0;
      n = Math.min(n, m);
    }
  }
  for (let k = 0; k < n && balance > 0; k++) {
    const principal = Math.max(0, payment - balance * rate);
    balance = Math.max(0, balance - Math.min(balance, principal));
  }
  return roundCents(balance);
}

export interface PropertySaleEstimate { futureOwnedValue: number; remainingDebt: number; netProceeds: number }

/** What selling `property` `monthIndex` months after the reference month would bring. */
export function propertySaleEstimate(property: FireSaleProperty, monthIndex: number, referenceMonth: string = currentMonth()): PropertySaleEstimate {
  const k = Math.max(0, Math.round(monthIndex) || 0);
  const base = toNumber(property.ownedValueBase);
  const owned = Number.isFinite(base) ? base
    : (toNumber(property.currentValue) || 0) * numberOr(property.ownershipPercent, 100) / 100;
  const futureOwnedValue = owned * Math.pow(1 + (toNumber(property.annualValueChange) || 0) / 100, k / 12);
  let remainingDebt = 0;
  for (const loan of Array.isArray(property.financing) ? property.financing : []) {
    const rateValue = loan?.loanProfile?.annualInterestRate;
    const noRate = rateValue === null || rateValue === undefined || rateValue === '';
    remainingDebt += remainingLoanBalance({
      currentBalance: toNumber(loan?.outstandingBalanceBase) || 0,
      monthlyPayment: toNumber(noRate ? loan?.monthlyPrincipalBase : loan?.monthlyPaymentBase) || 0,
      annualInterestRatePercent: noRate ? 0 : toNumber(rateValue) || 0,
      months: k,
      startDate: `${referenceMonth}-01`,
      maturityDate: loan?.loanProfile?.maturityDate ?? null,
    });
  }
  return { futureOwnedValue, remainingDebt, netProceeds: Math.max(0, futureOwnedValue - remainingDebt) };
}

/** Properties that may be sold in a scenario: those whose equity is not part of the FIRE capital. */
export function saleableProperties<T extends FireSaleProperty>(properties: readonly T[] | null | undefined): T[] {
  return (properties ?? []).filter((property) => property && property.includeEquityInFire === false);
}

/** The sales of a list that can happen: one per saleable property, the first one winning. */
export function resolveSales(sales: readonly FireScenarioSale[], context: FireScenarioContext = {}): FireResolvedSale[] {
  const reference = referenceOf(context);
  const saleable = saleableProperties(context.properties);
  const out: FireResolvedSale[] = [];
  for (const sale of sales) {
    const property = saleable.find((p) => p.id === sale.propertyId);
    if (!property || out.some((s) => s.propertyId === sale.propertyId)) continue;
    const monthIndex = monthsFrom(reference, sale.saleMonth);
    const netProceeds = sale.netProceedsOverride ?? propertySaleEstimate(property, monthIndex, reference).netProceeds;
    out.push({ propertyId: sale.propertyId, monthIndex, netProceeds });
  }
  return out;
}

/** Drops the sales of properties that no longer qualify (their equity is now part of the FIRE capital). */
export function withoutIncludedPropertySales(settings: FireScenarioSettings, properties: readonly FireSaleProperty[] | null | undefined): FireScenarioSettings {
  const included = new Set((properties ?? []).filter((p) => p && p.includeEquityInFire !== false).map((p) => p.id));
  if (included.size === 0) return settings;
  const keep = (sales: FireScenarioSale[]) => sales.filter((sale) => !included.has(sale.propertyId));
  const changed = settings.propertySales.some((s) => included.has(s.propertyId))
    || settings.customIncomeScenarios.some((c) => (c.propertySales ?? []).some((s) => included.has(s.propertyId)));
  if (!changed) return settings;
  return {
    ...settings,
    propertySales: keep(settings.propertySales),
    customIncomeScenarios: settings.customIncomeScenarios.map((c) => (c.propertySales ? { ...c, propertySales: keep(c.propertySales) } : c)),
  };
}

// ---------------------------------------------------------------- options

export const customScenarioId = (id: string) => `${CUSTOM_SCENARIO_PREFIX}${id}`;
export const compositeScenarioId = (id: string) => `${COMPOSITE_SCENARIO_PREFIX}${id}`;

export function findCustomScenario(settings: FireScenarioSettings, scenarioId: string): FireCustomScenario | undefined {
  if (!scenarioId.startsWith(CUSTOM_SCENARIO_PREFIX)) return undefined;
  const id = scenarioId.slice(CUSTOM_SCENARIO_PREFIX.length);
  return settings.customIncomeScenarios.find((c) => c.id === id);
}

export function findCompositeScenario(settings: FireScenarioSettings, scenarioId: string): FireCompositeScenario | undefined {
  if (!scenarioId.startsWith(COMPOSITE_SCENARIO_PREFIX)) return undefined;
  const id = scenarioId.slice(COMPOSITE_SCENARIO_PREFIX.length);
  return settings.compositeScenarios.find((c) => c.id === id);
}

export const isCatalogueScenario = (id: string): id is FireCatalogueScenarioId => (FIRE_SCENARIO_CATALOGUE as readonly string[]).includes(id);

/** The catalogue value a scenario type is tuned by. */
export function catalogueValue(type: FireCatalogueScenarioId, settings: FireScenarioSettings): number {
  switch (type) {
    case 'higher-contributions': return settings.contributionIncreasePercent;
    case 'lower-contributions': return settings.contributionDecreasePercent;
    case 'higher-return': return settings.returnIncreasePoints;
    case 'lower-return': return settings.returnDecreasePoints;
    case 'lower-inflation': return settings.inflationDecreasePoints;
    case 'higher-inflation': return settings.inflationIncreasePoints;
    case 'extended-contributions': return settings.contributionExtensionPercent;
    case 'shorter-contributions': return settings.contributionDurationPercent;
    case 'contribution-pause': return settings.pauseDurationMonths;
    case 'additional-contributions': return settings.additionalContributions[0]?.monthlyAmount ?? 1000;
    case 'property-sale': return 0;
  }
}

function periodsToOptions(periods: readonly FireScenarioPeriod[], reference: string): FireAdditionalContribution[] {
  return periods.map((p) => ({ startMonthIndex: monthsFrom(reference, p.startMonth), durationMonths: p.durationMonths, monthlyAmount: p.monthlyAmount }));
}

interface TypeInputs {
  value: number;
  periods: readonly FireScenarioPeriod[];
  pauseStartMonth: string;
  sales: readonly FireScenarioSale[];
}

function typeOptions(type: FireCatalogueScenarioId, inputs: TypeInputs, context: FireScenarioContext): FireScenarioOptions {
  const reference = referenceOf(context);
  const v = inputs.value;
  switch (type) {
    case 'higher-contributions': return { contributionMultiplier: 1 + v / 100 };
    case 'lower-contributions': return { contributionMultiplier: Math.max(0, 1 - v / 100) };
    case 'higher-return': return { returnDelta: v };
    case 'lower-return': return { returnDelta: -v };
    case 'lower-inflation': return { inflationDelta: -v };
    case 'higher-inflation': return { inflationDelta: v };
    case 'extended-contributions': return { contributionDurationMultiplier: 1 + v / 100 };
    case 'shorter-contributions': return { contributionDurationMultiplier: v / 100 };
    case 'additional-contributions': return { additionalContributions: periodsToOptions(inputs.periods, reference) };
    case 'contribution-pause':
      return { contributionPause: { startMonthIndex: monthsFrom(reference, inputs.pauseStartMonth), durationMonths: Math.max(1, Math.round(v)) } };
    case 'property-sale': return { sales: resolveSales(inputs.sales, context) };
  }
}

/** What a catalogue or custom scenario changes; null for an id that names neither. */
export function scenarioOptions(scenarioId: string, settings: FireScenarioSettings, context: FireScenarioContext = {}): FireScenarioOptions | null {
  if (isCatalogueScenario(scenarioId)) {
    return typeOptions(scenarioId, {
      value: catalogueValue(scenarioId, settings),
      periods: settings.additionalContributions,
      pauseStartMonth: settings.pauseStartMonth,
      sales: settings.propertySales,
    }, context);
  }
  const custom = findCustomScenario(settings, scenarioId);
  if (!custom) return null;
  if (custom.scenarioType === 'custom-income') return { requiredMonthlyIncome: custom.requiredMonthlyIncome };
  const type = custom.scenarioType;
  return typeOptions(type, {
    value: custom.scenarioValue ?? catalogueValue(type, settings),
    periods: custom.additionalContributions ?? settings.additionalContributions,
    pauseStartMonth: custom.pauseStartMonth ?? settings.pauseStartMonth,
    sales: custom.propertySales ?? settings.propertySales,
  }, context);
}

const tidy = (x: number) => Math.round(x * 1e12) / 1e12;

/** The options of a composite's members applied together. */
export function composeScenarioOptions(list: readonly FireScenarioOptions[]): { options: FireScenarioOptions; conflict: FireScenarioConflict } {
  const incomes = [...new Set(list.map((o) => o.requiredMonthlyIncome).filter(isFiniteNumber))];
  if (incomes.length > 1) return { options: {}, conflict: 'income' };
  const sales = new Map<string, FireResolvedSale>();
  for (const options of list) {
    for (const sale of options.sales ?? []) {
      const known = sales.get(sale.propertyId);
      if (!known) sales.set(sale.propertyId, sale);
      else if (known.monthIndex !== sale.monthIndex || known.netProceeds !== sale.netProceeds) return { options: {}, conflict: 'sale' };
    }
  }
  const options: FireScenarioOptions = {};
  const sum = (pick: (o: FireScenarioOptions) => number | undefined) => {
    const values = list.map(pick).filter(isFiniteNumber);
    return values.length > 0 ? tidy(values.reduce((a, b) => a + b, 0)) : undefined;
  };
  const multiplier = (pick: (o: FireScenarioOptions) => number | undefined) => {
    const values = list.map(pick).filter(isFiniteNumber);
    return values.length > 0 ? Math.max(0, tidy(1 + values.reduce((a, b) => a + (b - 1), 0))) : undefined;
  };
  const returnDelta = sum((o) => o.returnDelta);
  const inflationDelta = sum((o) => o.inflationDelta);
  const contributionMultiplier = multiplier((o) => o.contributionMultiplier);
  const contributionDurationMultiplier = multiplier((o) => o.contributionDurationMultiplier);
  if (returnDelta !== undefined) options.returnDelta = returnDelta;
  if (inflationDelta !== undefined) options.inflationDelta = inflationDelta;
  if (contributionMultiplier !== undefined) options.contributionMultiplier = contributionMultiplier;
  if (contributionDurationMultiplier !== undefined) options.contributionDurationMultiplier = contributionDurationMultiplier;
  const pauses = list.flatMap((o) => [...(o.contributionPause ? [o.contributionPause] : []), ...(o.contributionPauses ?? [])]);
  if (pauses.length > 0) options.contributionPauses = pauses;
  const additional = list.flatMap((o) => o.additionalContributions ?? []);
  if (additional.length > 0) options.additionalContributions = additional;
  if (sales.size > 0) options.sales = [...sales.values()];
  if (incomes.length === 1) options.requiredMonthlyIncome = incomes[0];
  return { options, conflict: null };
}

/** Why a composite cannot be calculated, or null when it can. */
export type FireCompositeBlock = 'no-members' | 'missing-member' | 'no-sale' | 'income' | 'sale';

export interface FireCompositeState { options: FireScenarioOptions | null; block: FireCompositeBlock | null }

/** The merged options of a composite's active members, or why there are none. */
export function compositeOptions(composite: FireCompositeScenario, settings: FireScenarioSettings, context: FireScenarioContext = {}): FireCompositeState {
  const disabled = new Set(composite.disabledScenarioIds ?? []);
  const active = composite.scenarioIds.filter((id) => !disabled.has(id));
  if (active.length === 0) return { options: null, block: 'no-members' };
  const parts: FireScenarioOptions[] = [];
  for (const id of active) {
    if (isCatalogueScenario(id) && settings.hiddenDefaultScenarioIds.includes(id)) return { options: null, block: 'missing-member' };
    const options = scenarioOptions(id, settings, context);
    if (!options) return { options: null, block: 'missing-member' };
    const saleType = id === 'property-sale' || findCustomScenario(settings, id)?.scenarioType === 'property-sale';
    if (saleType && (options.sales ?? []).length === 0) return { options: null, block: 'no-sale' };
    parts.push(options);
  }
  const merged = composeScenarioOptions(parts);
  return merged.conflict ? { options: null, block: merged.conflict } : { options: merged.options, block: null };
}

// ---------------------------------------------------------------- projection input

export interface ScenarioInputContext {
  properties?: readonly FirePropertyLike[] | null;
  includeRentalIncome?: boolean;
}

/** The plan's projection input with a scenario's options applied; null without a plan input. */
export function scenarioInput(
  planInput: FireProjectionInput | null | undefined,
  options: FireScenarioOptions,
  context: ScenarioInputContext = {},
): FireProjectionInput | null {
  if (!planInput) return null;
  const q = planInput;
  const baseReturn = isFiniteNumber(q.annualReturnPercent) ? q.annualReturnPercent : 0;
  const baseInflation = isFiniteNumber(q.annualInflationPercent) ? q.annualInflationPercent : 0;
  const annualReturn = baseReturn + (options.returnDelta ?? 0);
  const inflation = baseInflation + (options.inflationDelta ?? 0);
  const rho = Math.pow(1 + annualReturn / 100, 1 / 12) - 1;
  const input: FireProjectionInput = {
    ...q,
    annualReturnPercent: annualReturn,
    annualInflationPercent: inflation,
    monthlySpendingToday: Math.max(0, options.requiredMonthlyIncome ?? q.monthlySpendingToday ?? 0),
  };
  if (options.contributionMultiplier !== undefined) input.contributionMultiplier = options.contributionMultiplier;
  if (options.contributionDurationMultiplier !== undefined) input.contributionDurationMultiplier = options.contributionDurationMultiplier;
  if (options.contributionPause) input.contributionPause = options.contributionPause;
  if (options.contributionPauses) input.contributionPauses = options.contributionPauses;
  if (options.additionalContributions) input.additionalContributions = options.additionalContributions;
  const sales = options.sales ?? [];
  if (sales.length > 0) {
    const events: FireCapitalEvent[] = sales.map((sale) => ({
      monthIndex: sale.monthIndex,
      amount: rho === -1 ? sale.netProceeds : sale.netProceeds / (1 + rho),
    }));
    input.capitalEvents = [...(q.capitalEvents ?? []), ...events];
  }
  if (sales.length > 0 || (options.inflationDelta !== undefined && options.inflationDelta !== 0)) {
    const months = isFiniteNumber(q.months) ? q.months : 1800;
    const excluded: Record<number, string[]> = {};
    if (sales.length > 0) {
      for (let k = 0; k < months; k++) {
        const ids = sales.filter((sale) => k >= sale.monthIndex).map((sale) => sale.propertyId);
        if (ids.length > 0) excluded[k] = ids;
      }
    }
    input.externalIncomeByMonth = propertyIncomeSeries({
      properties: context.properties ?? [],
      months,
      startDate: q.factsAsOfDate ?? q.startDate,
      fallbackAnnualRentChange: inflation,
      includeRentalIncome: context.includeRentalIncome !== false,
      excludedPropertyIdsByMonth: excluded,
    });
  }
  return input;
}

export interface FireScenarioJob { scenarioId: string; inputHash: string; input: FireProjectionInput }

/** The calculation job of a scenario: its input and that input's hash (the cache key of its result). */
export function scenarioJob(scenarioId: string, input: FireProjectionInput): FireScenarioJob {
  return { scenarioId, inputHash: projectionInputHash(input), input };
}
