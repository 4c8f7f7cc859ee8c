// Limit usage of IKE, IKZE and OIPE accounts as the limits card, the dashboard
// tile and the transaction form show it: the year and month in the settings'
// zone, the year's deposits, the PLN rates they need (the calendar day before
// each deposit), their PLN amounts, and the status of each limit group.

import { addDays, parseInstant } from '../money/dates.ts';
import { CONTRIBUTION_ACCOUNT_TYPES, contributionStatus, depositAmountPln, type ContributionDeposit, type ContributionSetting, type ContributionStatus, type PublishedLimitRule, type RetirementAccount } from './contributions.ts';

export const DEFAULT_LIMIT_ZONE = 'Europe/Warsaw';
export const FIRST_LIMIT_YEAR = 2004;
export const FIRST_BUSINESS_VARIANT_YEAR = 2021;

export interface LimitTransaction {
  id: string;
  accountId: string;
  type: string;
  occurredAt: string;
  currency?: string | null;
  cashAmount?: string | number | null;
  cashAmountBase?: string | number | null;
}

function zoneParts(instant: number, zone: string): { year: number; month: number; day: number } {
  let parts: Intl.DateTimeFormatPart[];
  try {
    parts = new Intl.DateTimeFormat('en-US', { timeZone: zone, year: 'numeric', month: 'numeric', day: 'numeric' }).formatToParts(instant);
  } catch {
    parts = new Intl.DateTimeFormat('en-US', { timeZone: 'UTC', year: 'numeric', month: 'numeric', day: 'numeric' }).formatToParts(instant);
  }
  const get = (type: string) => Number(parts.find((p) => p.type === type)?.value);
  return { year: get('year'), month: get('month'), day: get('day') };
}

/** The calendar date (YYYY-MM-DD) of an instant in the zone. */
export function dateInZone(instant: number, zone: string): string {
  const { year, month, day } = zoneParts(instant, zone);
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

/** The year asked for (a number, else the year of the date or of now) and the current month, both in the zone. */
export function limitPeriod(zone: string | null | undefined, yearOrDate: number | string | Date | null | undefined, now: Date = new Date()): { year: number; month: number } {
  const tz = zone || DEFAULT_LIMIT_ZONE;
  const month = zoneParts(now.getTime(), tz).month;
  if (typeof yearOrDate === 'number') return { year: yearOrDate, month };
  const at = yearOrDate instanceof Date ? yearOrDate.getTime() : yearOrDate ? parseInstant(yearOrDate) : null;
  return { year: zoneParts(at ?? now.getTime(), tz).year, month };
}

const RETIREMENT_TYPES: readonly string[] = CONTRIBUTION_ACCOUNT_TYPES;

/** DEPOSIT transactions into IKE, IKZE or OIPE accounts dated in the year (in the zone). */
export function yearDeposits(transactions: readonly LimitTransaction[], accounts: readonly RetirementAccount[], year: number, zone: string): LimitTransaction[] {
  const ids = new Set(accounts.filter((a) => RETIREMENT_TYPES.includes(a.investmentAccountType ?? '')).map((a) => a.id));
  return transactions.filter((t) => {
    if (t.type !== 'DEPOSIT' || !ids.has(t.accountId)) return false;
    const at = parseInstant(t.occurredAt);
    return at !== null && zoneParts(at, zone).year === year;
  });
}

export interface FxNeed {
  currency: string;
  date: string;
}

const upper = (value: unknown) => (typeof value === 'string' ? value.toUpperCase() : '');

/** The (currency, day before) pairs the deposits need: none in a PLN workspace and none for PLN deposits. */
export function neededRates(deposits: readonly LimitTransaction[], baseCurrency: string, zone: string): FxNeed[] {
  if (upper(baseCurrency) === 'PLN') return [];
  const seen = new Map<string, FxNeed>();
  for (const deposit of deposits) {
    const currency = upper(deposit.currency);
    const at = parseInstant(deposit.occurredAt);
    if (currency === '' || currency === 'PLN' || at === null) continue;
    const date = addDays(dateInZone(at, zone), -1);
    seen.set(`${currency} ${date}`, { currency, date });
  }
  return [...seen.values()];
}

/** One rate request per currency, covering its first to its last needed day. */
export function rateRequests(needs: readonly FxNeed[]): Array<{ currency: string; from: string; to: string }> {
  const ranges = new Map<string, { currency: string; from: string; to: string }>();
  for (const need of needs) {
    const range = ranges.get(need.currency);
    if (!range) ranges.set(need.currency, { currency: need.currency, from: need.date, to: need.date });
    else {
      if (need.date < range.from) range.from = need.date;
      if (need.date > range.to) range.to = need.date;
    }
  }
  return [...ranges.values()].sort((a, b) => a.currency.localeCompare(b.currency));
}

/** Rates keyed "CURRENCY date" from the answers of the rate requests. */
export function rateTable(answers: ReadonlyArray<{ currency: string; points: ReadonlyArray<{ date?: unknown; rate?: unknown }> }>): Map<string, number> {
  const table = new Map<string, number>();
  for (const answer of answers) {
    for (const point of answer.points) {
      const rate = Number(point.rate);
      if (typeof point.date === 'string' && Number.isFinite(rate) && rate > 0) table.set(`${answer.currency} ${point.date}`, rate);
    }
  }
  return table;
}

/** The deposits as the limit rules take them: PLN amounts, null where no rate of the day before is known. */
export function contributionDeposits(deposits: readonly LimitTransaction[], baseCurrency: string, zone: string, rates: ReadonlyMap<string, number>): ContributionDeposit[] {
  return deposits.map((deposit) => {
    const at = parseInstant(deposit.occurredAt);
    const currency = upper(deposit.currency);
    const rate = at === null ? null : (rates.get(`${currency} ${addDays(dateInZone(at, zone), -1)}`) ?? null);
    return {
      id: deposit.id,
      accountId: deposit.accountId,
      type: deposit.type,
      occurredAt: deposit.occurredAt,
      amountPln: depositAmountPln(deposit, baseCurrency, rate),
    };
  });
}

export interface LimitUsageInput {
  accounts: readonly RetirementAccount[];
  transactions: readonly LimitTransaction[];
  settings: readonly ContributionSetting[];
  publishedRules: readonly PublishedLimitRule[];
  baseCurrency: string;
  zone: string;
  year: number;
  rates: ReadonlyMap<string, number>;
}

/** The limit groups of the year. */
export function retirementLimitGroups(input: LimitUsageInput): { groups: ContributionStatus[]; deposits: ContributionDeposit[] } {
  const deposits = contributionDeposits(yearDeposits(input.transactions, input.accounts, input.year, input.zone), input.baseCurrency, input.zone, input.rates);
  return { groups: contributionStatus(input.accounts, deposits, input.publishedRules, input.settings, input.year, input.zone), deposits };
}

export type LimitState = 'unknown' | 'excess' | 'used' | 'remaining';

export function limitState(group: ContributionStatus, amountsHidden: boolean): LimitState {
  if (amountsHidden || !group.complete || group.limit === null) return 'unknown';
  if ((group.excess ?? 0) > 0) return 'excess';
  if ((group.remaining ?? 0) <= 0) return 'used';
  return 'remaining';
}

/** Percentage of the limit used, held between 0 and 100; 100 for a zero limit; null when unknown. */
export function usagePercent(group: ContributionStatus, amountsHidden: boolean): number | null {
  if (limitState(group, amountsHidden) === 'unknown' || group.limit === null) return null;
  if (group.limit === 0) return 100;
  return Math.min(100, Math.max(0, (group.paid / group.limit) * 100));
}

/** The dashboard tile shows in October, November and December only, and only with groups. */
export const limitsTileVisible = (groups: readonly unknown[], month: number) => groups.length > 0 && month >= 10;

/** The years of the year selector: the current year down to 2004. */
export function limitYears(currentYear: number): number[] {
  const years: number[] = [];
  for (let year = currentYear; year >= FIRST_LIMIT_YEAR; year -= 1) years.push(year);
  return years;
}

/** The variants the year editor offers: "Self-employed" only from 2021. */
export function yearVariantChoices(year: number): Array<'INHERIT' | 'DEFAULT' | 'BUSINESS'> {
  return year >= FIRST_BUSINESS_VARIANT_YEAR ? ['INHERIT', 'DEFAULT', 'BUSINESS'] : ['INHERIT', 'DEFAULT'];
}

/** The variant the "use account default" choice stands for in the year. */
export function inheritedVariant(defaultVariant: 'DEFAULT' | 'BUSINESS', year: number): 'DEFAULT' | 'BUSINESS' {
  return defaultVariant === 'BUSINESS' && year >= FIRST_BUSINESS_VARIANT_YEAR ? 'BUSINESS' : 'DEFAULT';
}

/** Initials of an owner: first letters of the first and last word, else the first two characters; "?" without a name. */
export function ownerInitials(name: string | null | undefined): string {
  const words = (name ?? '').trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  if (words.length === 1) return [...words[0]].slice(0, 2).join('').toUpperCase();
  return `${[...words[0]][0]}${[...words[words.length - 1]][0]}`.toUpperCase();
}
