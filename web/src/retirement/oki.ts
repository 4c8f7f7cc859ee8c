// OKI accounts: the workspace's settings and the yearly asset-value tax report.

import { addDays, isIsoDate } from '../money/dates.ts';
import { lastPolishBusinessDay } from '../market/polishCalendar.ts';
import { isPlainObject } from './plainObject.ts';

export const OKI_CATEGORIES = ['SAVINGS', 'INVESTMENT', 'NONE', 'UNREVIEWED'] as const;
export type OkiCategory = (typeof OKI_CATEGORIES)[number];

export const OKI_FIRST_DATE = '2027-01-01';
export const OKI_LAST_DATE = '2100-12-31';
const MAX_ENTRIES = 10_000;
const MAX_REFERENCE = 120;

export interface OkiAccountSetting {
  accountId: string;
  openedOn: string;
  closedOn: string | null;
  cashCategory: OkiCategory;
  contributionAdjustment: boolean;
}

export interface OkiInstrumentSetting {
  instrumentId: string;
  category: OkiCategory;
}

export interface OkiSettings {
  accounts: OkiAccountSetting[];
  instruments: OkiInstrumentSetting[];
}

/** An OKI rule error; its message is the error code. */
export class OkiRuleError extends Error {
  readonly code: string;

  constructor(code: string) {
    super(code);
    this.name = 'OkiRuleError';
    this.code = code;
  }
}

function fail(code: string): never {
  throw new OkiRuleError(code);
}

function okiDate(value: unknown): string {
  if (typeof value !== 'string' || !isIsoDate(value) || value < OKI_FIRST_DATE || value > OKI_LAST_DATE) fail('INVALID_OKI_DATE');
  return value;
}

function category(value: unknown): OkiCategory {
  if (typeof value !== 'string' || !(OKI_CATEGORIES as readonly string[]).includes(value)) fail('INVALID_OKI_CATEGORY');
  return value as OkiCategory;
}

function reference(value: unknown): string {
  if (typeof value !== 'string' || value.length < 1 || value.length > MAX_REFERENCE) fail('INVALID_OKI_REFERENCE');
  return value;
}

function list(value: unknown): unknown[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.length > MAX_ENTRIES) fail('INVALID_OKI_SETTINGS');
  return value;
}

/** Checks and normalises the workspace's OKI settings; throws an `OkiRuleError` with the code of the first fault. */
export function normalizeOkiSettings(settings: unknown): OkiSettings {
  if (!isPlainObject(settings)) fail('INVALID_OKI_SETTINGS');
  const accountEntries = list(settings.accounts);
  const instrumentEntries = list(settings.instruments);

  const accountIds = new Set<string>();
  const accounts = accountEntries.map((entry): OkiAccountSetting => {
    if (!isPlainObject(entry)) fail('INVALID_OKI_SETTINGS');
    const accountId = reference(entry.accountId);
    if (accountIds.has(accountId)) fail('DUPLICATE_OKI_REFERENCE');
    accountIds.add(accountId);
    const openedOn = okiDate(entry.openedOn);
    const closedOn = entry.closedOn === null || entry.closedOn === undefined || entry.closedOn === '' ? null : okiDate(entry.closedOn);
    if (closedOn !== null && closedOn < openedOn) fail('INVALID_OKI_DATE');
    const cashCategory = category(entry.cashCategory);
    if (typeof entry.contributionAdjustment !== 'boolean') fail('INVALID_OKI_SETTINGS');
    return { accountId, openedOn, closedOn, cashCategory, contributionAdjustment: entry.contributionAdjustment };
  });

  const instrumentIds = new Set<string>();
  const instruments = instrumentEntries.map((entry): OkiInstrumentSetting => {
    if (!isPlainObject(entry)) fail('INVALID_OKI_SETTINGS');
    const instrumentId = reference(entry.instrumentId);
    if (instrumentIds.has(instrumentId)) fail('DUPLICATE_OKI_REFERENCE');
    instrumentIds.add(instrumentId);
    return { instrumentId, category: category(entry.category) };
  });
  return { accounts, instruments };
}

/**
 * Checks, before the settings are stored, that every account id names one of the workspace's
 * OKI accounts and every instrument id an instrument of its transactions.
 */
export function validateOkiReferences(settings: OkiSettings, okiAccountIds: Iterable<string>, instrumentIds: Iterable<string>): void {
  const accounts = new Set(okiAccountIds);
  const instruments = new Set(instrumentIds);
  if (settings.accounts.some((a) => !accounts.has(a.accountId))) fail('INVALID_OKI_REFERENCE');
  if (settings.instruments.some((i) => !instruments.has(i.instrumentId))) fail('INVALID_OKI_REFERENCE');
}

/** The category of an instrument without a setting. */
export function defaultOkiCategory(instrument: { category?: string | null; currency?: string | null } | null | undefined): OkiCategory {
  return instrument?.category === 'RETAIL_TREASURY_BOND' && typeof instrument.currency === 'string' && instrument.currency.toUpperCase() === 'PLN'
    ? 'SAVINGS'
    : 'UNREVIEWED';
}

// ---------------------------------------------------------------------------------------------
// Yearly report

export const OKI_ISSUES = ['OWNER', 'PERIOD', 'RULES', 'DAY', 'HISTORY', 'FX', 'CLASSIFICATION', 'NO_DATA', 'ADJUSTMENT'] as const;
export type OkiIssue = (typeof OKI_ISSUES)[number];

/** Tax rate in percent per year; a year without published rules is absent. */
const OKI_RATE_PERCENT: Readonly<Record<number, number>> = { 2027: 0.85 };

const SAVINGS_EXEMPTION = 25_000;
const COMBINED_EXEMPTION = 100_000;

export interface OkiReportAccount {
  id: string;
  name?: string | null;
  investmentAccountType?: string | null;
  ownerPersonId?: string | null;
  ownerName?: string | null;
}

export interface OkiReportInstrument {
  id: string;
  category?: string | null;
  currency?: string | null;
}

export interface OkiValuation {
  accountId: string;
  date: string;
  quality?: string | null;
  cashCurrencyAmounts?: Record<string, number | string> | null;
  instrumentValues?: Record<string, { value: number | string; currency: string }> | null;
}

export interface OkiFlow {
  accountId: string;
  date: string;
  valuationDate?: string | null;
  type: string;
  currency: string;
  amount: number | string;
}

export interface OkiRate {
  currency: string;
  date: string;
  rate: number | string;
}

export interface OkiReportInput {
  year: number;
  through?: string | null;
  settings?: Partial<OkiSettings> | null;
  accounts?: readonly OkiReportAccount[] | null;
  instruments?: readonly OkiReportInstrument[] | null;
  valuations?: readonly OkiValuation[] | null;
  flows?: readonly OkiFlow[] | null;
  rates?: readonly OkiRate[] | null;
}

export interface OkiAverages {
  savings: number;
  investment: number;
  other: number;
}

export interface OkiAccountReport {
  inactive: boolean;
  accountId: string;
  accountName: string | null;
  ownerPersonId: string | null;
  ownerName: string | null;
  from: string | null;
  through: string | null;
  days: number;
  issues: OkiIssue[];
  averages: OkiAverages;
}

export interface OkiPersonReport {
  ownerId: string;
  ownerName: string | null;
  issues: OkiIssue[];
  savings: number;
  investment: number;
  other: number;
  savingsExemption: number;
  investmentExemption: number;
  taxableBase: number | null;
  estimatedTax: number | null;
  accounts: string[];
}

export interface OkiReport {
  year: number;
  through: string;
  ratePercent: number | null;
  provisional: boolean;
  people: OkiPersonReport[];
  accounts: OkiAccountReport[];
}

function toNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

function dateOf(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const day = value.slice(0, 10);
  return isIsoDate(day) ? day : null;
}

/**
 * The OKI report of one year. Throws "INVALID_OKI_YEAR" for a year outside 2027-2100; after
 * that it never throws: every doubt becomes an issue of the account and nulls its owner's tax.
 */
export function computeOkiReport(input: OkiReportInput): OkiReport {
  const { year } = input;
  if (!Number.isInteger(year) || year < 2027 || year > 2100) fail('INVALID_OKI_YEAR');
  const ratePercent = OKI_RATE_PERCENT[year] ?? null;
  const yearStart = `${year}-01-01`;
  const yearEnd = `${year}-12-31`;
  const through = dateOf(input.through);
  const periodEnd = through !== null && through < yearEnd ? through : yearEnd;
  const provisional = periodEnd < yearEnd;

  // Rates by currency, then by date.
  const rates = new Map<string, Map<string, number>>();
  for (const r of input.rates ?? []) {
    const rate = toNumber(r?.rate);
    const date = dateOf(r?.date);
    if (!Number.isFinite(rate) || rate <= 0 || date === null || typeof r.currency !== 'string') continue;
    const currency = r.currency.toUpperCase();
    let byDate = rates.get(currency);
    if (!byDate) rates.set(currency, (byDate = new Map()));
    byDate.set(date, rate);
  }
  /** PLN value of an amount in the currency on the day; null when the rate is missing. */
  const toPln = (amount: number, currency: string, day: string): number | null => {
    const c = currency.toUpperCase();
    if (c === 'PLN') return amount;
    const rateDay = lastPolishBusinessDay(addDays(day, -1));
    const rate = rateDay !== null ? rates.get(c)?.get(rateDay) : undefined;
    return rate === undefined ? null : amount * rate;
  };

  // An entry whose dates are not real days cannot give a period; its account reports "PERIOD".
  const settingsAccounts = new Map<string, OkiAccountSetting>();
  for (const entry of input.settings?.accounts ?? []) {
    if (!entry || typeof entry.accountId !== 'string' || !isIsoDate(entry.openedOn)) continue;
    const closedOn = entry.closedOn === null || entry.closedOn === undefined || (entry.closedOn as unknown) === '' ? null : entry.closedOn;
    if (closedOn !== null && !isIsoDate(closedOn)) continue;
    settingsAccounts.set(entry.accountId, { ...entry, closedOn });
  }
  const configuredCategory = new Map<string, OkiCategory>();
  for (const entry of input.settings?.instruments ?? []) if (entry && typeof entry.instrumentId === 'string') configuredCategory.set(entry.instrumentId, entry.category);
  const instruments = new Map<string, OkiReportInstrument>();
  for (const instrument of input.instruments ?? []) if (instrument && typeof instrument.id === 'string') instruments.set(instrument.id, instrument);

  const valuations = new Map<string, OkiValuation>();
  for (const v of input.valuations ?? []) {
    const date = dateOf(v?.date);
    if (date !== null) valuations.set(`${v.accountId}|${date}`, v);
  }
  const flowsByAccount = new Map<string, OkiFlow[]>();
  for (const flow of input.flows ?? []) {
    if (!flow || typeof flow.accountId !== 'string') continue;
    const list = flowsByAccount.get(flow.accountId) ?? [];
    list.push(flow);
    flowsByAccount.set(flow.accountId, list);
  }

  const accountReports: OkiAccountReport[] = [];
  for (const account of input.accounts ?? []) {
    if (!account || account.investmentAccountType !== 'OKI') continue;
    const issues = new Set<OkiIssue>();
    const entry = settingsAccounts.get(account.id) ?? null;
    if (!account.ownerPersonId) issues.add('OWNER');
    if (!entry) issues.add('PERIOD');
    if (ratePercent === null) issues.add('RULES');

    let from: string | null = null;
    let to: string | null = null;
    let inactive = false;
    if (entry) {
      from = entry.openedOn > yearStart ? entry.openedOn : yearStart;
      to = entry.closedOn !== null && entry.closedOn < periodEnd ? entry.closedOn : periodEnd;
      inactive = entry.openedOn > yearEnd
        || (entry.closedOn !== null && entry.closedOn < yearStart)
        || (periodEnd >= yearStart && from > to);
    }
    const inPeriod = (day: string | null): boolean => day !== null && from !== null && to !== null && day >= from && day <= to;

    const flows = flowsByAccount.get(account.id) ?? [];
    for (const flow of flows) {
      const date = dateOf(flow.date);
      const valuationDate = dateOf(flow.valuationDate);
      if (valuationDate !== null && valuationDate !== date && (inPeriod(date) || inPeriod(valuationDate))) issues.add('DAY');
    }

    // Same-day deposits and withdrawals that no end-of-day value shows.
    let adjustment = 0;
    const perDay = new Map<string, { deposits: number; withdrawals: number }>();
    for (const flow of flows) {
      if (flow.type !== 'DEPOSIT' && flow.type !== 'WITHDRAWAL') continue;
      const date = dateOf(flow.date);
      if (!inPeriod(date)) continue;
      const amount = toNumber(flow.amount);
      if (!Number.isFinite(amount)) {
        issues.add('HISTORY');
        continue;
      }
      const pln = toPln(Math.abs(amount), String(flow.currency ?? ''), date!);
      if (pln === null) {
        issues.add('FX');
        continue;
      }
      const day = perDay.get(date!) ?? { deposits: 0, withdrawals: 0 };
      if (flow.type === 'DEPOSIT') day.deposits += pln;
      else day.withdrawals += pln;
      perDay.set(date!, day);
    }
    if (entry?.contributionAdjustment) for (const day of perDay.values()) adjustment += Math.min(day.deposits, day.withdrawals);

    const sums = { SAVINGS: 0, INVESTMENT: 0, NONE: 0 };
    let days = 0;
    if (entry && from !== null && to !== null && !inactive) {
      const firstFlow = flows.map((f) => dateOf(f.date)).filter((d): d is string => d !== null).sort()[0] ?? null;
      const add = (value: number, cat: OkiCategory): void => {
        if (!Number.isFinite(value) || value < -0.005) issues.add('HISTORY');
        else if (value === 0) return;
        else if (cat === 'UNREVIEWED') issues.add('CLASSIFICATION');
        else sums[cat] += value;
      };
      for (let day = from; day <= to; day = addDays(day, 1)) {
        days += 1;
        const valuation = valuations.get(`${account.id}|${day}`);
        if (!valuation && (firstFlow === null || day < firstFlow)) continue;
        const cash = valuation?.cashCurrencyAmounts;
        const held = valuation?.instrumentValues;
        const hasCash = cash !== null && typeof cash === 'object';
        const hasHeld = held !== null && typeof held === 'object';
        if (!valuation || (!hasCash && !hasHeld) || valuation.quality !== 'COMPLETE') {
          issues.add('HISTORY');
          continue;
        }
        for (const [currency, raw] of Object.entries(hasCash ? cash : {})) {
          const amount = toNumber(raw);
          if (!Number.isFinite(amount)) {
            issues.add('HISTORY');
            continue;
          }
          const pln = toPln(amount, currency, day);
          if (pln === null) {
            issues.add('FX');
            continue;
          }
          add(pln, currency.toUpperCase() === 'PLN' ? entry.cashCategory : 'NONE');
        }
        for (const [instrumentId, held1] of Object.entries(hasHeld ? held : {})) {
          const instrument = instruments.get(instrumentId);
          const cat = configuredCategory.get(instrumentId) ?? (instrument ? defaultOkiCategory(instrument) : null);
          if (cat === null) {
            issues.add('CLASSIFICATION');
            continue;
          }
          const amount = toNumber(held1?.value);
          if (!Number.isFinite(amount)) {
            issues.add('HISTORY');
            continue;
          }
          const pln = toPln(amount, String(held1?.currency ?? ''), day);
          if (pln === null) {
            issues.add('FX');
            continue;
          }
          add(pln, cat);
        }
      }
    }

    if (!inactive && days === 0) issues.add('NO_DATA');
    const total = sums.SAVINGS + sums.INVESTMENT + sums.NONE;
    if (total === 0 && adjustment > 0) issues.add('ADJUSTMENT');
    const average = (sum: number): number => {
      if (days === 0) return 0;
      const share = total !== 0 ? (adjustment * sum) / total : 0;
      return (sum + share) / days;
    };
    accountReports.push({
      inactive,
      accountId: account.id,
      accountName: account.name ?? null,
      ownerPersonId: account.ownerPersonId ?? null,
      ownerName: account.ownerName ?? null,
      from,
      through: to,
      days,
      issues: OKI_ISSUES.filter((issue) => issues.has(issue)),
      averages: { savings: average(sums.SAVINGS), investment: average(sums.INVESTMENT), other: average(sums.NONE) },
    });
  }

  const people = new Map<string, OkiAccountReport[]>();
  for (const report of accountReports) {
    if (report.inactive) continue;
    const ownerId = report.ownerPersonId || `unassigned:${report.accountId}`;
    const list = people.get(ownerId) ?? [];
    list.push(report);
    people.set(ownerId, list);
  }
  const rateHundredths = ratePercent === null ? null : Math.round(ratePercent * 100);
  const personReports: OkiPersonReport[] = [...people].map(([ownerId, reports]) => {
    const issueSet = new Set<OkiIssue>(reports.flatMap((r) => r.issues));
    const savings = reports.reduce((s, r) => s + r.averages.savings, 0);
    const investment = reports.reduce((s, r) => s + r.averages.investment, 0);
    const other = reports.reduce((s, r) => s + r.averages.other, 0);
    const savingsExemption = Math.min(SAVINGS_EXEMPTION, savings);
    const investmentExemption = Math.min(COMBINED_EXEMPTION - savingsExemption, investment);
    const hasIssues = issueSet.size > 0;
    const taxableBase = hasIssues ? null : Math.round(Math.max(0, savings + investment + other - savingsExemption - investmentExemption));
    // The rate is kept in hundredths of a percent so that, for example, 25,000 at 0.85 % is exactly 212.5.
    const estimatedTax = taxableBase === null || rateHundredths === null ? null : Math.round((taxableBase * rateHundredths) / 10_000);
    return {
      ownerId,
      ownerName: reports.find((r) => r.ownerName)?.ownerName ?? null,
      issues: OKI_ISSUES.filter((issue) => issueSet.has(issue)),
      savings,
      investment,
      other,
      savingsExemption,
      investmentExemption,
      taxableBase,
      estimatedTax,
      accounts: reports.map((r) => r.accountId),
    };
  });

  return { year, through: periodEnd, ratePercent, provisional, people: personReports, accounts: accountReports };
}
