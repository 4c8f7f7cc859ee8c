// The FIRE plan of a Private Vault: the plan answer that the page's FIRE
// engine reads (stored plan, normalised contribution routing and withdrawal
// sources, tax lots per account, year-to-date contributions, the public
// contribution limits and a readiness verdict), the plan and scenario
// updates, and the public FIRE rules with their stored copy.

import { isIsoDate } from '../../money/dates.ts';
import { transferAcquiredAt } from '../../transfers/metadata.ts';
import type { Rec, VaultDocument } from '../document.ts';
import { errorCode } from '../errors.ts';
import { serverMarketReference } from '../marketReference.ts';
import { readinessRevision } from '../resultCache.ts';
import { fireAccounts, normalizeWithdrawalSources } from '../withdrawalSources.ts';
import { papersResponse, type QuotesMap } from './papers.ts';
import { privateVaultCurrentQuotes } from './quotes.ts';
import { compareOccurrence, endOfDayDate, isoNow, numberOrZero, roundToCents, transactionInstrumentKey, vaultToday } from './shared.ts';
import { endOfDayInput } from './summary.ts';
import type { LocalService } from './types.ts';

export const RULES_NOT_PREPARED = 'Private Vault public rules are not prepared.';
/** The date from which the withdrawal tax rules of the account context apply. */
export const RULE_EFFECTIVE_FROM = '2026-01-29';

const DUMMY_BASE = 'https://tallowmere.invalid';
const CONFLICT = 'PRIVATE_VAULT_WRITE_CONFLICT';
const TOLERANCE = 1e-7;
const ROUTING_MODES = ['STATUTORY_LIMIT', 'FIXED_ANNUAL', 'PERCENT_OF_INCOME', 'PPK_PAYROLL'] as const;
const STATUTORY_TYPES = new Set(['IKE', 'IKZE', 'OIPE']);
const VALUE_MODES = ['TODAY_PURCHASING_POWER', 'FUTURE_NOMINAL_VALUE'];

const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);
const records = (value: unknown): Rec[] => (Array.isArray(value) ? value.filter(isRecord) : []);
const accountTypeOf = (account: Rec): string => (typeof account.investmentAccountType === 'string' ? account.investmentAccountType : 'UNKNOWN');
/** A non-negative amount rounded to cents, as a number (unreadable values give 0). */
const nonNegative = (value: unknown): number => Number(roundToCents(Math.max(0, numberOrZero(value))));
const rateToBase = (transaction: Rec): number => numberOrZero(transaction.fxRateToBase) || 1;

// ---------------------------------------------------------------- dates

const utcDate = (nowMs: number) => new Date(nowMs).toISOString().slice(0, 10);

/** A valid month: four digits, a hyphen and a month 01 to 12. */
const isMonth = (value: unknown): value is string => typeof value === 'string' && /^\d{4}-(0[1-9]|1[0-2])$/.test(value);

/** The current UTC month sixty years ahead. */
export function defaultProjectionEndMonth(nowMs: number): string {
  const end = new Date(nowMs);
  end.setUTCDate(1);
  end.setUTCFullYear(end.getUTCFullYear() + 60);
  return end.toISOString().slice(0, 7);
}

/** The date a text begins with when it is a valid `YYYY-MM-DD` date, else today's UTC date. */
export function normalizePlanDate(value: unknown, nowMs: number): string {
  const head = typeof value === 'string' ? value.slice(0, 10) : '';
  return isIsoDate(head) ? head : utcDate(nowMs);
}

// ---------------------------------------------------------------- contribution routing

export type ContributionRoutingMode = (typeof ROUTING_MODES)[number];

export interface ContributionRoutingEntry {
  accountId: string;
  accountName: unknown;
  accountType: string;
  ownerKey: string;
  enabled: boolean;
  mode: ContributionRoutingMode;
  annualAmountToday: number;
  grossMonthlyIncomeToday: number;
  incomePercent: number;
  ikzeBusinessLimit: boolean;
  ppkEmployeePercent: number;
  ppkEmployerPercent: number;
  ppkAnnualStateSubsidyToday: number;
}

export interface ContributionRoutingSettings {
  enabled: boolean;
  entries: ContributionRoutingEntry[];
  standardAccountIds: string[];
  standardAccountAllocations: Array<{ accountId: string; weight: number }>;
}

function ownerKey(account: Rec): string {
  if (typeof account.ownerPersonId === 'string' && account.ownerPersonId !== '') return account.ownerPersonId;
  const name = typeof account.ownerName === 'string' ? account.ownerName.trim() : '';
  return name !== '' ? name : (account.id as string);
}

const percentOr = (value: unknown, fallback: number) => {
  const number = value === null || value === undefined || value === '' ? NaN : Number(value);
  return Number.isFinite(number) ? nonNegative(number) : fallback;
};

/** The stored contribution routing settings, checked against the FIRE accounts. */
export function normalizeContributionRouting(document: Rec): ContributionRoutingSettings {
  const plan = isRecord(document.firePlan) ? document.firePlan : {};
  const stored = isRecord(plan.contributionRoutingSettings) ? plan.contributionRoutingSettings : {};
  const accounts = fireAccounts(document);
  const byId = new Map(accounts.map((a) => [a.id as string, a]));

  const entries: ContributionRoutingEntry[] = [];
  const named = new Set<string>();
  for (const entry of records(stored.entries)) {
    if (typeof entry.accountId !== 'string') continue;
    const account = byId.get(entry.accountId);
    if (!account || named.has(entry.accountId)) continue;
    if (!(ROUTING_MODES as readonly unknown[]).includes(entry.mode)) continue;
    named.add(entry.accountId);
    entries.push({
      accountId: entry.accountId,
      accountName: account.name ?? null,
      accountType: accountTypeOf(account),
      ownerKey: ownerKey(account),
      enabled: entry.enabled !== false,
      mode: entry.mode as ContributionRoutingMode,
      annualAmountToday: nonNegative(entry.annualAmountToday),
      grossMonthlyIncomeToday: nonNegative(entry.grossMonthlyIncomeToday),
      incomePercent: nonNegative(entry.incomePercent),
      ikzeBusinessLimit: entry.ikzeBusinessLimit === true,
      ppkEmployeePercent: percentOr(entry.ppkEmployeePercent, 2),
      ppkEmployerPercent: percentOr(entry.ppkEmployerPercent, 1.5),
      ppkAnnualStateSubsidyToday: nonNegative(entry.ppkAnnualStateSubsidyToday),
    });
  }

  const standard = accounts.filter((a) => accountTypeOf(a) === 'STANDARD').map((a) => a.id as string);
  const standardSet = new Set(standard);
  const standardAccountIds = Array.isArray(stored.standardAccountIds)
    ? [...new Set(stored.standardAccountIds.filter((id: unknown): id is string => typeof id === 'string' && standardSet.has(id)))]
    : standard;
  const chosen = new Set(standardAccountIds);
  const standardAccountAllocations: Array<{ accountId: string; weight: number }> = [];
  const allocated = new Set<string>();
  for (const allocation of records(stored.standardAccountAllocations)) {
    if (typeof allocation.accountId !== 'string' || !chosen.has(allocation.accountId) || allocated.has(allocation.accountId)) continue;
    allocated.add(allocation.accountId);
    const weight = nonNegative(allocation.weight);
    if (weight > 0) standardAccountAllocations.push({ accountId: allocation.accountId, weight });
  }
  return { enabled: stored.enabled === true, entries, standardAccountIds, standardAccountAllocations };
}

// ---------------------------------------------------------------- withdrawal account context

export interface TaxLot {
  id: string;
  acquiredAt: string;
  currentValueBase: string;
  costBasisBase: string;
  quality: 'EXACT';
}

export interface WithdrawalAccountContext {
  accountId: string;
  accountName: unknown;
  accountType: string;
  managementFeeAnnualPercent: unknown;
  managementFeeIncludedInReturn: boolean;
  ownerPersonId: string | null;
  ownerBirthMonth: unknown;
  ownerHasEarlyRetirementRights: boolean;
  contributionYears: number[];
  contributionAmountsByYear: Record<string, string>;
  openLotCostBase: string;
  taxLots: TaxLot[];
  taxBasisQuality: 'EXACT' | 'MISSING' | 'ESTIMATE';
  taxBasisIssues: Rec[];
  ppkEmployerShare: null;
  ppkStateShare: null;
  ruleEffectiveFrom: string;
}

interface WalkLot {
  id: string;
  acquiredAt: string;
  quantity: number;
  costBasis: number;
}

const isBuyLeg = (t: Rec) => t.type === 'BUY' || t.corporateActionLeg === 'POSITION_OPEN';
const isSaleLeg = (t: Rec) => t.type === 'SELL' || t.corporateActionLeg === 'POSITION_CLOSE';
const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');

function byOccurrence(a: Rec, b: Rec): number {
  const order = compareOccurrence(a, b);
  if (order !== 0) return order;
  const x = String(a.id ?? '');
  const y = String(b.id ?? '');
  return x < y ? -1 : x > y ? 1 : 0;
}

function transactionIssue(transaction: Rec, account: Rec, reason: string, key: string | null): Rec {
  const currency = upper(transaction.instrumentCurrency) || upper(transaction.currency);
  return {
    id: transaction.id ?? null,
    transactionId: transaction.id ?? null,
    kind: 'TRANSACTION',
    reason,
    accountId: account.id,
    accountName: account.name ?? null,
    transactionDate: typeof transaction.occurredAt === 'string' ? transaction.occurredAt.slice(0, 10) : null,
    transactionType: transaction.type ?? null,
    quantity: transaction.quantity === null || transaction.quantity === undefined ? null : String(transaction.quantity),
    name: transaction.instrumentName ?? transaction.ticker ?? null,
    ticker: transaction.ticker ?? null,
    exchangeCode: transaction.exchangeCode ?? null,
    instrumentId: key,
    currency: currency === '' ? null : currency,
  };
}

/** Takes a sale out of an instrument's lots: its named allocations first, then first in, first out. */
function applySale(lots: WalkLot[], transaction: Rec, quantity: number): string | null {
  let reason: string | null = null;
  let left = quantity;
  const allocations = Array.isArray(transaction.saleAllocations) ? transaction.saleAllocations : [];
  for (const entry of allocations) {
    const allocation = isRecord(entry) ? entry : {};
    const lot = lots.find((l) => l.id === allocation.purchaseTransactionId);
    const taken = Number(allocation.quantity);
    if (!lot || !Number.isFinite(taken) || taken < 0 || taken > lot.quantity + TOLERANCE || taken > left + TOLERANCE) {
      reason ??= 'SALE_ALLOCATION_INVALID';
      continue;
    }
    const share = Math.min(taken, lot.quantity);
    lot.costBasis = lot.quantity > 0 ? lot.costBasis * ((lot.quantity - share) / lot.quantity) : 0;
    lot.quantity -= share;
    left -= taken;
  }
  if (allocations.length > 0 && left > TOLERANCE) reason ??= 'SALE_ALLOCATION_INVALID';
  removeEmpty(lots);
  // What no valid allocation named is taken from the oldest acquisitions.
  lots.sort((a, b) => (a.acquiredAt < b.acquiredAt ? -1 : a.acquiredAt > b.acquiredAt ? 1 : 0));
  while (left > TOLERANCE && lots.length > 0) {
    const lot = lots[0];
    const share = Math.min(left, lot.quantity);
    lot.costBasis = lot.costBasis * ((lot.quantity - share) / lot.quantity);
    lot.quantity -= share;
    left -= share;
    removeEmpty(lots);
  }
  if (left > TOLERANCE) reason ??= 'SALE_EXCEEDS_PURCHASES';
  return reason;
}

function removeEmpty(lots: WalkLot[]): void {
  for (let i = lots.length - 1; i >= 0; i -= 1) if (lots[i].quantity <= TOLERANCE) lots.splice(i, 1);
}

/** The parts of an instrument key: the exchange before the first colon, the currency after the last, the ticker (which may hold colons) between. */
function instrumentParts(key: string): { exchangeCode: string | null; ticker: string | null; currency: string | null } {
  const first = key.indexOf(':');
  const last = key.lastIndexOf(':');
  const exchangeCode = key.slice(0, first);
  const ticker = key.slice(first + 1, last);
  const currency = key.slice(last + 1);
  return { exchangeCode: exchangeCode || null, ticker: ticker || null, currency: currency || null };
}

/**
 * The tax context of each FIRE account for withdrawals: its open purchase lots
 * with their current value and cost basis (valued with the quotes on the day),
 * its contributions by year, and the problems that leave a standard account's
 * tax basis unknown.
 */
export function withdrawalAccountContext(document: Rec, quotes: QuotesMap, day: string, clock: { now?: number; realNow?: number } = {}): WithdrawalAccountContext[] {
  const values = new Map<string, { value: number; name: unknown }>();
  let rows: Rec[] = [];
  try {
    rows = papersResponse(document, '/papers', quotes, day, clock).rows;
  } catch {
    // A ledger the papers cannot value (broken sale allocations) leaves every
    // position without a value; the walk below names the transactions at fault.
  }
  for (const row of rows) {
    if (row.kind !== 'PAPER') continue;
    const value = row.currentValueBase === null || row.currentValueBase === undefined ? NaN : Number(row.currentValueBase);
    values.set(`${row.accountId}\u0000${row.instrumentId}`, { value, name: row.name });
  }
  const people = new Map(records(document.people).map((p) => [p.id, p]));
  const transactions = records(document.transactions);

  return fireAccounts(document).map((account) => {
    const accountId = account.id as string;
    const own = transactions.filter((t) => t.accountId === accountId).sort(byOccurrence);
    const issues: Rec[] = [];
    const flagged = new Set<unknown>();
    const flag = (transaction: Rec, reason: string, key: string | null) => {
      if (flagged.has(transaction)) return;
      flagged.add(transaction);
      issues.push(transactionIssue(transaction, account, reason, key));
    };

    const lotsByInstrument = new Map<string, WalkLot[]>();
    const namesByInstrument = new Map<string, unknown>();
    const contributions = new Map<string, number>();
    for (const transaction of own) {
      if (transaction.type === 'DEPOSIT') {
        const amount = numberOrZero(transaction.cashAmount);
        const year = typeof transaction.occurredAt === 'string' ? transaction.occurredAt.slice(0, 4) : '';
        if (amount > 0 && /^\d{4}$/.test(year)) contributions.set(year, (contributions.get(year) ?? 0) + amount * rateToBase(transaction));
      }
      const buy = isBuyLeg(transaction);
      if (!buy && !isSaleLeg(transaction)) continue;
      const key = transactionInstrumentKey(transaction);
      const quantity = Number(transaction.quantity);
      if (key === null || !Number.isFinite(quantity) || quantity <= 0) {
        flag(transaction, 'TRANSACTION_WITHOUT_INSTRUMENT', key);
        continue;
      }
      let lots = lotsByInstrument.get(key);
      if (!lots) lotsByInstrument.set(key, (lots = []));
      if (!namesByInstrument.has(key)) namesByInstrument.set(key, transaction.instrumentName ?? transaction.ticker ?? null);
      if (buy) {
        const hasBasis = transaction.corporateActionLeg === 'POSITION_OPEN' && transaction.costBasisBase !== undefined && transaction.costBasisBase !== null && transaction.costBasisBase !== '';
        lots.push({
          id: String(transaction.id ?? ''),
          acquiredAt: transferAcquiredAt({ occurredAt: transaction.occurredAt, positionTransfer: transaction.positionTransfer }).slice(0, 10),
          quantity,
          costBasis: hasBasis ? numberOrZero(transaction.costBasisBase) : Math.abs(numberOrZero(transaction.cashAmount)) * rateToBase(transaction),
        });
        continue;
      }
      const reason = applySale(lots, transaction, quantity);
      if (reason) flag(transaction, reason, key);
    }

    const taxLots: TaxLot[] = [];
    let openCost = 0;
    for (const [key, lots] of lotsByInstrument) {
      if (lots.length === 0) continue;
      for (const lot of lots) openCost += lot.costBasis;
      const total = lots.reduce((sum, lot) => sum + lot.quantity, 0);
      const current = values.get(`${accountId}\u0000${key}`);
      if (!current || !Number.isFinite(current.value) || total === 0) {
        issues.push({
          id: `${accountId}:${key}`,
          kind: 'POSITION',
          reason: 'POSITION_WITHOUT_VALUE',
          accountId,
          accountName: account.name ?? null,
          name: current?.name ?? namesByInstrument.get(key) ?? null,
          ...instrumentParts(key),
        });
        continue;
      }
      for (const lot of lots) {
        taxLots.push({
          id: lot.id,
          acquiredAt: lot.acquiredAt,
          currentValueBase: roundToCents((current.value * lot.quantity) / total),
          costBasisBase: roundToCents(lot.costBasis),
          quality: 'EXACT',
        });
      }
    }

    const years = [...contributions.keys()].sort();
    const owner = typeof account.ownerPersonId === 'string' ? people.get(account.ownerPersonId) : undefined;
    const type = accountTypeOf(account);
    const standard = type === 'STANDARD';
    return {
      accountId,
      accountName: account.name ?? null,
      accountType: type,
      managementFeeAnnualPercent: account.managementFeeAnnualPercent ?? null,
      managementFeeIncludedInReturn: account.managementFeeIncludedInReturn === true,
      ownerPersonId: typeof account.ownerPersonId === 'string' ? account.ownerPersonId : null,
      ownerBirthMonth: owner?.birthMonth ?? null,
      ownerHasEarlyRetirementRights: owner?.hasEarlyRetirementRights === true,
      contributionYears: years.map(Number),
      contributionAmountsByYear: Object.fromEntries(years.map((year) => [year, roundToCents(contributions.get(year) as number)])),
      openLotCostBase: roundToCents(openCost),
      taxLots,
      taxBasisQuality: standard ? (issues.length > 0 ? 'MISSING' : 'EXACT') : 'ESTIMATE',
      taxBasisIssues: standard ? issues : [],
      ppkEmployerShare: null,
      ppkStateShare: null,
      ruleEffectiveFrom: RULE_EFFECTIVE_FROM,
    };
  });
}

// ---------------------------------------------------------------- public rules

export type PublicRulesQuality = 'PUBLISHED' | 'CACHED' | 'UNAVAILABLE';

export interface FirePublicRules {
  rules: Rec;
  quality: PublicRulesQuality;
}

// Rules prepared with a frozen document in the vault worker.
const preparedRules = new WeakMap<object, FirePublicRules>();

/** Attaches the public rules prepared with a (frozen) vault document in the vault worker. */
export function attachPreparedFireRules(document: object, rules: FirePublicRules): void {
  preparedRules.set(document, rules);
}

export function preparedFireRulesOf(document: object): FirePublicRules | undefined {
  return preparedRules.get(document);
}

const unavailableRules = (checkedAt: unknown): Rec => ({ revision: 'unavailable', checkedAt: checkedAt ?? null, limitRules: [] });

/** A fetched rules answer in the stored form; null when it is not one. */
function readRules(answer: unknown): Rec | null {
  if (!isRecord(answer) || typeof answer.revision !== 'string' || answer.revision === '') return null;
  return { ...answer, limitRules: Array.isArray(answer.limitRules) ? answer.limitRules : [] };
}

/**
 * The public FIRE rules: the stored copy for a read-only vault, the prepared
 * rules in the worker, otherwise fetched from the server (a new revision is
 * stored in the vault); a failed fetch falls back to the stored copy.
 */
export async function loadFirePublicRules(service: LocalService, document: VaultDocument): Promise<FirePublicRules> {
  const workspaceId = document.workspace.id;
  const stored = isRecord(document.firePublicRules) ? document.firePublicRules : null;
  if (service.store.isReadOnly(workspaceId)) {
    return stored ? { rules: stored, quality: 'CACHED' } : { rules: unavailableRules(document.updatedAt), quality: 'UNAVAILABLE' };
  }
  if (service.host.workerOwned && Object.isFrozen(document)) {
    const prepared = preparedFireRulesOf(document);
    if (!prepared) throw new Error(RULES_NOT_PREPARED);
    return prepared;
  }
  let rules: Rec | null = null;
  try {
    rules = readRules(await serverMarketReference(service.host, '/fire-plan/rules'));
  } catch {
    rules = null;
  }
  if (!rules) {
    const now = service.host.now ? service.host.now() : Date.now();
    return stored ? { rules: stored, quality: 'CACHED' } : { rules: unavailableRules(isoNow(now)), quality: 'UNAVAILABLE' };
  }
  if (rules.revision !== stored?.revision) {
    try {
      await storeRules(service, document, rules);
    } catch {
      // The rules are stored again with the next read.
    }
  }
  return { rules, quality: 'PUBLISHED' };
}

async function storeRules(service: LocalService, document: VaultDocument, rules: Rec): Promise<void> {
  const store = service.store;
  const workspaceId = document.workspace.id;
  await store.withVaultLock(workspaceId, async () => {
    for (let attempt = 0; ; attempt += 1) {
      const fresh = await store.readVault(workspaceId);
      const before = fresh.updatedAt;
      if (isRecord(fresh.firePublicRules) && fresh.firePublicRules.revision === rules.revision) return;
      fresh.firePublicRules = structuredClone(rules);
      try {
        await store.writeVault(fresh, false, { domains: ['settings'], source: 'public-rules' });
      } catch (error) {
        if (errorCode(error) === CONFLICT && attempt < 2) continue;
        throw error;
      }
      if (!Object.isFrozen(document)) {
        document.firePublicRules = structuredClone(rules);
        // A copy that was current stays current; an older copy keeps its own revision.
        if (document.updatedAt === before) document.updatedAt = fresh.updatedAt;
      }
      return;
    }
  });
}

// ---------------------------------------------------------------- plan answer

export interface FirePlanInputs {
  /** The document the figures are computed from (the end-of-day input with `eod`). */
  document: Rec;
  quotes: QuotesMap;
  asOfDate: string;
  eod: boolean;
  rules: FirePublicRules;
  now: number;
  realNow?: number;
}

function validPhases(value: unknown): Rec[] {
  return records(value)
    .filter((phase) => isMonth(phase.fromMonth) && isMonth(phase.toMonth) && phase.fromMonth <= phase.toMonth)
    .sort((a, b) => (a.fromMonth < b.fromMonth ? -1 : a.fromMonth > b.fromMonth ? 1 : 0));
}

/** Deposits of each FIRE account in the as-of year, in the base currency. */
function yearToDateContributions(document: Rec, asOfDate: string): Record<string, string> {
  const year = asOfDate.slice(0, 4);
  const totals: Record<string, string> = {};
  const ids = new Set<string>();
  for (const account of fireAccounts(document)) {
    totals[account.id as string] = '0';
    ids.add(account.id as string);
  }
  for (const transaction of records(document.transactions)) {
    if (transaction.type !== 'DEPOSIT' || !ids.has(transaction.accountId)) continue;
    if (typeof transaction.occurredAt !== 'string' || transaction.occurredAt.slice(0, 4) !== year) continue;
    const amount = Math.max(0, numberOrZero(transaction.cashAmount)) * Math.max(0, rateToBase(transaction));
    totals[transaction.accountId] = roundToCents(Number(totals[transaction.accountId]) + amount);
  }
  return totals;
}

function ruleIssues(routing: ContributionRoutingSettings, rules: FirePublicRules, year: number): Rec[] {
  if (!routing.enabled) return [];
  const limits = routing.entries
    .filter((entry) => entry.enabled && entry.mode === 'STATUTORY_LIMIT' && STATUTORY_TYPES.has(entry.accountType))
    .map((entry) => ({ accountType: entry.accountType, variant: entry.accountType === 'IKZE' && entry.ikzeBusinessLimit ? 'BUSINESS' : 'DEFAULT' }));
  const source = (limit: { accountType: string; variant: string }) => `public-limit:${limit.accountType}:${limit.variant}:${year}`;
  if (rules.quality === 'UNAVAILABLE') {
    return limits.map((limit) => ({ source: source(limit), quality: 'UNAVAILABLE', message: 'FIRE_PUBLIC_RULE_INCOMPLETE' }));
  }
  if (rules.quality === 'CACHED') {
    return limits.map((limit) => ({ source: source(limit), quality: 'STALE', message: 'FIRE_PUBLIC_RULE_STALE' }));
  }
  const published = records(rules.rules.limitRules);
  return limits
    .filter(
      (limit) =>
        !published.some(
          (rule) => rule.accountType === limit.accountType && rule.variant === limit.variant && Number(rule.year) === year && rule.quality === 'PUBLISHED',
        ),
    )
    .map((limit) => ({ source: source(limit), quality: 'PARTIAL', message: 'FIRE_PUBLIC_RULE_INCOMPLETE' }));
}

/** The plan answer from its inputs. */
export function firePlanAnswer(stored: Rec, inputs: FirePlanInputs): Rec {
  const plan = isRecord(stored.firePlan) ? stored.firePlan : {};
  const { document, asOfDate, rules } = inputs;
  const withdrawalSourceSettings = normalizeWithdrawalSources(document);
  const context = withdrawalAccountContext(document, inputs.quotes, asOfDate, { now: inputs.now, realNow: inputs.realNow ?? inputs.now });
  const routing = normalizeContributionRouting(document);
  const yearToDate = yearToDateContributions(document, asOfDate);

  const issues: Rec[] = ruleIssues(routing, rules, Number(asOfDate.slice(0, 4)));
  for (const account of context) {
    if (account.taxBasisQuality !== 'MISSING') continue;
    issues.push({
      source: `withdrawal-tax:${account.accountId}`,
      quality: 'PARTIAL',
      message: 'FIRE_TAX_CONTEXT_INCOMPLETE',
      details:
        account.taxBasisIssues.length > 0
          ? account.taxBasisIssues
          : [{ id: account.accountId, accountId: account.accountId, kind: 'ACCOUNT', accountName: account.accountName, reason: 'OTHER' }],
    });
  }
  const publicRulesRevision = rules.rules.revision ?? null;
  const revisionInputs = {
    ...(inputs.eod ? { asOfDate } : { vaultUpdatedAt: stored.updatedAt ?? null }),
    publicRulesRevision,
    withdrawalAccountContext: context,
    yearToDateContributions: yearToDate,
  };
  const status = issues.some((issue) => issue.quality !== 'STALE') ? 'PARTIAL' : issues.length > 0 ? 'STALE' : 'READY';

  return {
    ...plan,
    desiredMonthlySpendingBaseDate: normalizePlanDate(plan.desiredMonthlySpendingBaseDate, inputs.now),
    valueDisplayMode: plan.valueDisplayMode === 'FUTURE_NOMINAL_VALUE' ? 'FUTURE_NOMINAL_VALUE' : 'TODAY_PURCHASING_POWER',
    projectionEndMonth: isMonth(plan.projectionEndMonth) ? plan.projectionEndMonth : defaultProjectionEndMonth(inputs.now),
    contributionPhases: validPhases(plan.contributionPhases),
    contributionRoutingSettings: routing,
    withdrawalSourceSettings,
    withdrawalAccountContext: context,
    contributionRoutingContext: {
      limitRules: Array.isArray(rules.rules.limitRules) ? rules.rules.limitRules : [],
      yearToDateContributions: yearToDate,
    },
    fireFactsReadiness: {
      status,
      asOfDate,
      revision: readinessRevision('private-vault:', revisionInputs),
      issues,
    },
  };
}

/** The plan answer for a request (query `eod=true`: as at the end of the previous day). */
export async function firePlanResponse(service: LocalService, document: VaultDocument, requestUrl: string): Promise<Rec> {
  const eod = new URL(requestUrl, DUMMY_BASE).searchParams.get('eod') === 'true';
  const now = service.store.vaultNow(document).getTime();
  const realNow = service.host.now ? service.host.now() : Date.now();
  const rules = await loadFirePublicRules(service, document);
  if (eod) {
    const input = endOfDayInput(document, { now, realNow });
    return firePlanAnswer(document, { document: input.input, quotes: input.quotes, asOfDate: endOfDayDate(document, now), eod, rules, now, realNow });
  }
  const quotes = await privateVaultCurrentQuotes(service, document, requestUrl);
  return firePlanAnswer(document, { document, quotes, asOfDate: vaultToday(document, now), eod, rules, now, realNow });
}

// ---------------------------------------------------------------- updates

const textOr = (value: unknown, fallback: unknown): unknown => (value === undefined || value === null ? fallback : String(value));
const objectOr = (value: unknown, fallback: unknown): Rec | null => (isRecord(value) ? value : isRecord(fallback) ? fallback : null);

function storedRouting(routing: ContributionRoutingSettings): Rec {
  return {
    ...routing,
    entries: routing.entries.map(({ accountName: _name, accountType: _type, ownerKey: _owner, ...entry }) => entry),
  };
}

function storedWithdrawalSources(document: Rec): Rec {
  const settings = normalizeWithdrawalSources(document);
  return {
    ...settings,
    entries: settings.entries.map(({ accountName: _name, accountType: _type, ownerPersonId: _owner, ...entry }) => entry),
  };
}

/**
 * Replaces the stored plan with the body's (inside the mutation wrapper). A
 * member the body leaves out keeps its stored value; an unchanged spending on
 * a saved plan keeps its base date.
 */
export function updateFirePlan(document: Rec, body: Rec, nowMs: number): Rec {
  const stored = isRecord(document.firePlan) ? document.firePlan : {};
  const spending = String(textOr(body.desiredMonthlySpending, stored.desiredMonthlySpending ?? ''));
  const sameSpending = stored.persisted === true && String(stored.desiredMonthlySpending ?? '') === spending;
  const ids = Array.isArray(body.householdPersonIds)
    ? body.householdPersonIds.map((id: unknown) => String(id))
    : Array.isArray(stored.householdPersonIds)
      ? stored.householdPersonIds
      : [];
  const size = Array.isArray(body.householdPersonIds)
    ? ids.length
    : Number.isFinite(Number(body.householdSize ?? NaN)) && body.householdSize !== null && body.householdSize !== ''
      ? Number(body.householdSize)
      : Number.isFinite(Number(stored.householdSize ?? NaN)) && stored.householdSize !== null
        ? Number(stored.householdSize)
        : 1;
  const plan: Rec = {
    ...stored,
    expectedAnnualReturn: textOr(body.expectedAnnualReturn, stored.expectedAnnualReturn ?? null),
    annualInflation: textOr(body.annualInflation, stored.annualInflation ?? null),
    safeWithdrawalRate: textOr(body.safeWithdrawalRate, stored.safeWithdrawalRate ?? null),
    desiredMonthlySpending: spending,
    desiredMonthlySpendingBaseDate: sameSpending ? normalizePlanDate(stored.desiredMonthlySpendingBaseDate, nowMs) : utcDate(nowMs),
    valueDisplayMode: VALUE_MODES.includes(body.valueDisplayMode)
      ? body.valueDisplayMode
      : VALUE_MODES.includes(stored.valueDisplayMode)
        ? stored.valueDisplayMode
        : 'TODAY_PURCHASING_POWER',
    householdSize: size,
    householdPersonIds: ids,
    includePropertyIncome: body.includePropertyIncome !== false,
    contributionPhases: Array.isArray(body.contributionPhases) ? body.contributionPhases : [],
    scenarioSettings: isRecord(stored.scenarioSettings) ? stored.scenarioSettings : null,
    retirementIncomeSettings: objectOr(body.retirementIncomeSettings, stored.retirementIncomeSettings),
    additionalIncomeSettings: objectOr(body.additionalIncomeSettings, stored.additionalIncomeSettings),
    withdrawalStrategySettings: objectOr(body.withdrawalStrategySettings, stored.withdrawalStrategySettings),
    contributionRoutingSettings: objectOr(body.contributionRoutingSettings, stored.contributionRoutingSettings),
    withdrawalSourceSettings: objectOr(body.withdrawalSourceSettings, stored.withdrawalSourceSettings),
    projectionEndMonth: isMonth(body.projectionEndMonth)
      ? body.projectionEndMonth
      : isMonth(stored.projectionEndMonth)
        ? stored.projectionEndMonth
        : defaultProjectionEndMonth(nowMs),
    persisted: true,
    updatedAt: isoNow(nowMs),
  };
  document.firePlan = plan;
  plan.contributionRoutingSettings = storedRouting(normalizeContributionRouting(document));
  plan.withdrawalSourceSettings = storedWithdrawalSources(document);
  return plan;
}

/** Stores the scenario settings (an object, else none) and answers them. */
export function updateFireScenarios(document: Rec, body: Rec, nowMs: number): Rec {
  if (!isRecord(document.firePlan)) document.firePlan = {};
  const scenarioSettings = isRecord(body.scenarioSettings) ? body.scenarioSettings : null;
  document.firePlan.scenarioSettings = scenarioSettings;
  document.firePlan.updatedAt = isoNow(nowMs);
  return { scenarioSettings, persisted: true };
}
