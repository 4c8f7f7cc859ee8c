// Yearly contribution limits of IKE, IKZE and OIPE accounts: the workspace's settings and the
// status per person and account type. Amounts are binary floating point in PLN, rounded to
// whole grosze with round(x × 100) / 100.

import { parseInstant, yearInZone } from '../money/dates.ts';
import { isPlainObject } from './plainObject.ts';

export const CONTRIBUTION_ACCOUNT_TYPES = ['IKE', 'IKZE', 'OIPE'] as const;
export type ContributionAccountType = (typeof CONTRIBUTION_ACCOUNT_TYPES)[number];

export const CONTRIBUTION_VARIANTS = ['DEFAULT', 'BUSINESS', 'INHERIT'] as const;
export type ContributionVariant = (typeof CONTRIBUTION_VARIANTS)[number];

export const INVALID_CONTRIBUTION_SETTING = 'Invalid retirement contribution setting.';
export const DEFAULT_TAX_RATE = 12;

export interface ContributionSetting {
  year: number | null;
  ownerKey: string;
  accountType: ContributionAccountType;
  variant: ContributionVariant;
  limit: number | null;
  taxRate: number | null;
}

function invalid(): never {
  throw new Error(INVALID_CONTRIBUTION_SETTING);
}

function numberFrom(value: unknown): number | null {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && /^-?\d+(\.\d+)?$/.test(value.trim())) return Number(value.trim());
  return null;
}

/** Checks one retirement-contribution setting; throws "Invalid retirement contribution setting." when it breaks a rule. */
export function normalizeContributionSetting(setting: unknown): ContributionSetting {
  if (!isPlainObject(setting)) invalid();
  const { year, ownerKey, accountType, variant, limit, taxRate } = setting;

  if (typeof ownerKey !== 'string' || ownerKey.trim() === '' || ownerKey.length > 200) invalid();
  if (typeof accountType !== 'string' || !(CONTRIBUTION_ACCOUNT_TYPES as readonly string[]).includes(accountType)) invalid();
  const type = accountType as ContributionAccountType;
  if (typeof variant !== 'string' || !(CONTRIBUTION_VARIANTS as readonly string[]).includes(variant)) invalid();
  const chosenVariant = variant as ContributionVariant;
  if (type !== 'IKZE' && chosenVariant !== 'DEFAULT') invalid();

  let normalizedLimit: number | null = null;
  if (limit !== null && limit !== undefined) {
    const n = numberFrom(limit);
    if (n === null || !Number.isFinite(n) || n < 0 || n > 1_000_000_000) invalid();
    if (Math.abs(n * 100 - Math.round(n * 100)) > 0.00001) invalid();
    normalizedLimit = n;
  }

  let normalizedYear: number | null;
  if (year === null || year === undefined) {
    if (type !== 'IKZE' || chosenVariant === 'INHERIT' || normalizedLimit !== null) invalid();
    normalizedYear = null;
  } else {
    if (typeof year !== 'number' || !Number.isInteger(year) || year < 2000 || year > 2200) invalid();
    normalizedYear = year;
    if (chosenVariant === 'BUSINESS' && year < 2021) invalid();
  }

  let normalizedRate: number | null = null;
  if (taxRate !== null && taxRate !== undefined) {
    const n = numberFrom(taxRate);
    if (n === null || !Number.isFinite(n) || n < 0 || n > 100) invalid();
    normalizedRate = n;
  }

  return { year: normalizedYear, ownerKey, accountType: type, variant: chosenVariant, limit: normalizedLimit, taxRate: normalizedRate };
}

/** The list without settings of the same year, owner and type, with the new setting appended. */
export function upsertContributionSetting(list: readonly ContributionSetting[] | null | undefined, setting: unknown): ContributionSetting[] {
  const next = normalizeContributionSetting(setting);
  return [
    ...(list ?? []).filter((s) => !(s.year === next.year && s.ownerKey === next.ownerKey && s.accountType === next.accountType)),
    next,
  ];
}

export interface RetirementAccount {
  id: string;
  name?: string | null;
  investmentAccountType?: string | null;
  ownerPersonId?: string | null;
  ownerName?: string | null;
}

/** One key per person across accounts: the owner id, else the owner's name, else the account. */
export function retirementOwnerKey(account: RetirementAccount): string {
  if (typeof account.ownerPersonId === 'string' && account.ownerPersonId !== '') return account.ownerPersonId;
  if (typeof account.ownerName === 'string' && account.ownerName.trim() !== '') {
    return `name:${account.ownerName.trim().normalize('NFC').toLocaleLowerCase('pl')}`;
  }
  return `account:${account.id}`;
}

export interface DepositTransaction {
  currency?: string | null;
  cashAmount?: string | number | null;
  cashAmountBase?: string | number | null;
}

function finiteNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/** The PLN value of a transaction's cash, or null when none can be known. */
export function depositAmountPln(transaction: DepositTransaction, baseCurrency: string | null | undefined, rate: unknown): number | null {
  const currency = typeof transaction.currency === 'string' ? transaction.currency.toUpperCase() : '';
  if (currency === 'PLN') return finiteNumber(transaction.cashAmount);
  if (typeof baseCurrency === 'string' && baseCurrency.toUpperCase() === 'PLN') {
    const base = finiteNumber(transaction.cashAmountBase);
    if (base !== null) return base;
  }
  const r = finiteNumber(rate);
  const amount = finiteNumber(transaction.cashAmount);
  if (r === null || r <= 0 || amount === null) return null;
  const value = amount * r;
  return Number.isFinite(value) ? value : null;
}

export interface PublishedLimitRule {
  year: number;
  accountType: string;
  variant: string;
  amount: string | number;
}

export interface ContributionDeposit {
  id: string;
  accountId: string;
  type: string;
  occurredAt: string | number;
  amountPln: number | null;
}

export type ReferenceQuality = 'PUBLISHED' | 'ESTIMATE';

export interface ContributionStatus {
  ownerKey: string;
  accountType: ContributionAccountType;
  accounts: RetirementAccount[];
  year: number;
  variant: 'DEFAULT' | 'BUSINESS';
  defaultVariant: 'DEFAULT' | 'BUSINESS';
  yearVariant: ContributionVariant;
  limit: number | null;
  referenceLimit: number | null;
  referenceQuality: ReferenceQuality | null;
  requiresPersonalLimit: boolean;
  override: number | null;
  taxRate: number;
  paid: number;
  complete: boolean;
  remaining: number | null;
  excess: number | null;
  estimatedTaxRelief: number | null;
  byAccount: Array<{ accountId: string; paid: number }>;
}

function toGrosze(x: number): number {
  return Math.round(x * 100);
}

function roundGrosze(x: number): number {
  return Math.round(x * 100) / 100;
}

/** The workspace's zone when the platform knows it, else UTC, so the year is never the device's. */
function usableTimeZone(timeZone: unknown): string {
  if (typeof timeZone !== 'string' || timeZone.trim() === '') return 'UTC';
  try {
    new Intl.DateTimeFormat('en-US', { timeZone });
    return timeZone;
  } catch {
    return 'UTC';
  }
}

function ruleAmount(rules: readonly PublishedLimitRule[], year: number, accountType: string, variant: string): number | null {
  for (const rule of rules ?? []) {
    if (!rule || Number(rule.year) !== year || rule.accountType !== accountType || rule.variant !== variant) continue;
    const amount = finiteNumber(rule.amount);
    if (amount !== null) return amount;
  }
  return null;
}

/**
 * Limit usage of one year per person and account type. Never throws: deposits without a PLN
 * value make the status incomplete, a year without a published rule has no limit, and a
 * missing or unknown time zone counts deposits by the UTC year.
 */
export function contributionStatus(
  accounts: readonly RetirementAccount[],
  deposits: readonly ContributionDeposit[],
  limitRules: readonly PublishedLimitRule[],
  settings: readonly ContributionSetting[],
  year: number,
  timeZone: string,
): ContributionStatus[] {
  const groups = new Map<string, { ownerKey: string; accountType: ContributionAccountType; accounts: RetirementAccount[] }>();
  for (const account of accounts ?? []) {
    const type = account?.investmentAccountType;
    if (!type || !(CONTRIBUTION_ACCOUNT_TYPES as readonly string[]).includes(type)) continue;
    const ownerKey = retirementOwnerKey(account);
    const key = `${ownerKey}\u0000${type}`;
    const group = groups.get(key);
    if (group) group.accounts.push(account);
    else groups.set(key, { ownerKey, accountType: type as ContributionAccountType, accounts: [account] });
  }

  const zone = usableTimeZone(timeZone);
  const results: ContributionStatus[] = [];
  for (const { ownerKey, accountType, accounts: groupAccounts } of groups.values()) {
    const own = (settings ?? []).filter((s) => s && s.ownerKey === ownerKey && s.accountType === accountType);
    const yearSetting = own.filter((s) => s.year === year).pop() ?? null;
    const defaultSetting = own.filter((s) => s.year === null).pop() ?? null;
    const defaultVariant = defaultSetting?.variant === 'BUSINESS' ? 'BUSINESS' : 'DEFAULT';
    const yearVariant: ContributionVariant = yearSetting?.variant ?? 'INHERIT';
    let variant: 'DEFAULT' | 'BUSINESS';
    if (accountType === 'IKZE' && year < 2021) variant = 'DEFAULT';
    else if (yearVariant === 'INHERIT') variant = defaultVariant;
    else variant = yearVariant;

    let referenceLimit = ruleAmount(limitRules, year, accountType, variant);
    let referenceQuality: ReferenceQuality | null = referenceLimit !== null ? 'PUBLISHED' : null;
    if (referenceLimit === null && accountType === 'OIPE' && year >= 2024) {
      referenceLimit = ruleAmount(limitRules, year, 'IKE', 'DEFAULT');
      referenceQuality = referenceLimit !== null ? 'ESTIMATE' : null;
    }

    const override = yearSetting?.limit ?? null;
    const requiresPersonalLimit = accountType === 'IKZE' && (year === 2012 || year === 2013) && override === null;
    const limit = override ?? (requiresPersonalLimit ? null : referenceLimit);

    const accountIds = new Set(groupAccounts.map((a) => a.id));
    const counted = (deposits ?? []).filter((d) => {
      if (!d || d.type !== 'DEPOSIT' || !accountIds.has(d.accountId)) return false;
      const at = parseInstant(d.occurredAt);
      return at !== null && yearInZone(at, zone) === year;
    });
    const complete = counted.every((d) => typeof d.amountPln === 'number' && Number.isFinite(d.amountPln));
    const paidGrosze = (list: readonly ContributionDeposit[]): number =>
      list.reduce((sum, d) => (typeof d.amountPln === 'number' && Number.isFinite(d.amountPln) ? sum + toGrosze(d.amountPln) : sum), 0);
    const paid = paidGrosze(counted) / 100;

    const taxRate = yearSetting?.taxRate ?? DEFAULT_TAX_RATE;
    const withLimit = complete && limit !== null;
    results.push({
      ownerKey,
      accountType,
      accounts: groupAccounts,
      year,
      variant,
      defaultVariant,
      yearVariant,
      limit,
      referenceLimit,
      referenceQuality,
      requiresPersonalLimit,
      override,
      taxRate,
      paid,
      complete,
      remaining: withLimit ? roundGrosze(Math.max(0, limit - paid)) : null,
      excess: withLimit ? roundGrosze(Math.max(0, paid - limit)) : null,
      estimatedTaxRelief: withLimit && accountType === 'IKZE' ? Math.round(Math.max(0, Math.min(paid, limit)) * taxRate) / 100 : null,
      byAccount: groupAccounts.map((a) => ({ accountId: a.id, paid: paidGrosze(counted.filter((d) => d.accountId === a.id)) / 100 })),
    });
  }
  return results;
}
