// The engine's working account book: mutable accounts and tax lots that the
// projection, the drawdown and the resilience simulation change month by month.
// Public functions take and return plain FireAccountBalance records; they convert
// at the edges so that the monthly loops never copy the whole book.

import { feeFactorOf } from './growth';
import type {
  FireAccountBalance, FireContributionSource, FireQuality, FireTaxLot,
} from './types';
import type { SourceRule, SourceSettingsEntry, SourceSettingsIndex } from './taxRules';
import { isFiniteNumber, monthIndexOf } from './util';

export const OTHER_ASSETS_ID = '__FIRE_OTHER_ASSETS__';

export interface BookLot {
  id: string;
  acquiredAt: string;
  value: number;
  costBasis: number;
  quality: string | null | undefined;
  /** Gain ratio (value − cost) / value, filled when the lots are ordered. */
  ratio: number;
  /** Months of the account's deferred growth already applied to this lot. */
  grownTo: number;
}

/**
 * Monthly growth not yet applied to the lots: the factors max(0, 1 + r) of the months
 * so far, shared by the accounts of one book. Account values grow every month; a lot
 * catches up (month by month, so with exactly the same rounding) only when something
 * reads or changes it, and most months nothing does.
 */
export interface DeferredGrowth {
  bases: Float64Array;
  count: number;
}

export interface ContributionFacts {
  distinctYears: number;
  positiveTotal: number;
  /** [year, positive amount] pairs sorted by year. */
  amounts: Array<[number, number]>;
  /** The last old-money answer and the year it was asked for. */
  oldMoneyYear: number | null;
  oldMoney: boolean;
}

export interface BookAccount {
  /** The account's own record: every property the engine does not model is carried from here. */
  record: FireAccountBalance;
  accountId: string;
  accountName: string;
  accountType: string;
  value: number;
  /** Cost basis; NaN when unknown (kept numeric so the hot loops store it unboxed). */
  taxBasis: number;
  taxBasisQuality: string | null | undefined;
  lots: BookLot[];
  contributionYears: number[];
  /**
   * Amounts by year as of the last write; read it through contributionAmounts (and write
   * through writableContributionAmounts), which first write the booked years in. Copies
   * of an account share it until one of them writes.
   */
  contributionAmountsByYear: Record<string, number>;
  amountsShared: boolean;
  /**
   * Years booked since, with their running amounts, kept out of the record until someone
   * reads it: a year number is a sparse index there, and every write of a sparse index
   * stores a fresh boxed number.
   */
  bookedYears: number[];
  bookedAmounts: number[];
  /** PPK employer and state parts as amounts; NaN when the split is unknown. */
  ppkEmployerPart: number;
  ppkStatePart: number;
  ppkInstallmentsRemaining: number | null | undefined;
  ppkLumpSumRemaining: number | null | undefined;
  feeFactor: number;
  /** Deferred lot growth of the book the account belongs to; null when lots grow at once. */
  deferred: DeferredGrowth | null;
  /** Every lot has caught up with the deferred growth up to this month. */
  lotsGrownTo: number;
  /** Owner's birth month as a month number, or null. */
  birthMonth: number | null;
  /** Lots in disposal order, per method; dropped whenever a lot is added, changed by a booking or removed. */
  orderedFifo: BookLot[] | null;
  orderedLowestTax: BookLot[] | null;
  facts: ContributionFacts | null;
  /** The lot of the last contribution booking, to skip the search while bookings repeat. */
  lastBooked: { lot: BookLot; prefix: string; year: number; source: string } | null;
  /** The withdrawal settings last looked up for this account and its entry there. */
  settingsIndex: SourceSettingsIndex | null;
  settingsEntry: SourceSettingsEntry | undefined;
  /** Scratch record the withdrawal allocation fills with this account's source rule. */
  ruleScratch: SourceRule | null;
  /** Scratch record of this account's part of the month's withdrawal. */
  partScratch: { account: BookAccount; rule: SourceRule; gross: number; tax: number; net: number } | null;
}

// Lots and accounts are always made by these two literals (never by object spread):
// spread copies get boxed number fields, and every monthly update of such a field
// would allocate.
export function makeLot(
  id: string, acquiredAt: string, value: number, costBasis: number, quality: string | null | undefined, ratio = 0, grownTo = 0,
): BookLot {
  return { id, acquiredAt, value, costBasis, quality, ratio, grownTo };
}

function lotOf(lot: FireTaxLot): BookLot {
  return makeLot(lot.id, lot.acquiredAt, lot.value, lot.costBasis, lot.quality);
}

/** A tax lot the withdrawal rules can use: an id, a value > 0 and a cost basis ≥ 0. */
export function isUsableLot(lot: { id?: unknown; value?: unknown; costBasis?: unknown }): boolean {
  return typeof lot.id === 'string' && lot.id !== ''
    && isFiniteNumber(lot.value) && lot.value > 0
    && isFiniteNumber(lot.costBasis) && lot.costBasis >= 0;
}

function part(record: FireAccountBalance, share: unknown, value: number): number {
  if (record.accountType !== 'PPK' || !isFiniteNumber(share)) return Number.NaN;
  return Math.min(1, Math.max(0, share)) * value;
}

/** A working copy of an account record; `usableLotsOnly` drops lots the rules cannot use. */
export function toBookAccount(record: FireAccountBalance, usableLotsOnly: boolean): BookAccount {
  const value = isFiniteNumber(record.value) ? record.value : 0;
  const lots = Array.isArray(record.taxLots) ? record.taxLots : [];
  const years = Array.isArray(record.contributionYears) ? record.contributionYears : [];
  const amounts: Record<string, number> = {};
  if (record.contributionAmountsByYear && typeof record.contributionAmountsByYear === 'object') {
    for (const [year, amount] of Object.entries(record.contributionAmountsByYear)) amounts[year] = amount;
  }
  return makeAccount(
    record,
    typeof record.accountName === 'string' ? record.accountName : record.accountId,
    value,
    isFiniteNumber(record.taxBasis) ? record.taxBasis : Number.NaN,
    (usableLotsOnly ? lots.filter(isUsableLot) : lots).map(lotOf),
    [...years],
    amounts,
    part(record, record.ppkEmployerShare, value),
    part(record, record.ppkStateShare, value),
    record.ppkInstallmentsRemaining,
    record.ppkLumpSumRemaining,
    record.taxBasisQuality,
  );
}

function makeAccount(
  record: FireAccountBalance, accountName: string, value: number, taxBasis: number, lots: BookLot[], contributionYears: number[],
  contributionAmountsByYear: Record<string, number>, ppkEmployerPart: number, ppkStatePart: number,
  ppkInstallmentsRemaining: number | null | undefined, ppkLumpSumRemaining: number | null | undefined,
  taxBasisQuality: string | null | undefined,
): BookAccount {
  return {
    record,
    accountId: record.accountId,
    accountName,
    accountType: record.accountType,
    value,
    taxBasis,
    taxBasisQuality,
    lots,
    contributionYears,
    contributionAmountsByYear,
    amountsShared: false,
    bookedYears: [],
    bookedAmounts: [],
    ppkEmployerPart,
    ppkStatePart,
    ppkInstallmentsRemaining,
    ppkLumpSumRemaining,
    feeFactor: feeFactorOf(record),
    deferred: null,
    lotsGrownTo: 0,
    birthMonth: monthIndexOf(record.ownerBirthMonth),
    orderedFifo: null,
    orderedLowestTax: null,
    facts: null,
    lastBooked: null,
    settingsIndex: null,
    settingsEntry: undefined,
    ruleScratch: null,
    partScratch: null,
  };
}

/** The account's amounts by year, with the years booked since written in. */
export function contributionAmounts(account: BookAccount): Record<string, number> {
  const years = account.bookedYears;
  if (years.length > 0) {
    const amounts = ownAmounts(account);
    for (let i = 0; i < years.length; i++) amounts[years[i]] = account.bookedAmounts[i];
    years.length = 0;
    account.bookedAmounts.length = 0;
  }
  return account.contributionAmountsByYear;
}

/** The account's amounts by year, its own to change. */
export function writableContributionAmounts(account: BookAccount): Record<string, number> {
  contributionAmounts(account);
  return ownAmounts(account);
}

function ownAmounts(account: BookAccount): Record<string, number> {
  if (account.amountsShared) {
    account.contributionAmountsByYear = { ...account.contributionAmountsByYear };
    account.amountsShared = false;
  }
  return account.contributionAmountsByYear;
}

/** The account's contribution facts, kept up to date by its bookings. */
export function contributionFacts(account: BookAccount): ContributionFacts {
  if (account.facts && account.facts.distinctYears >= 0) return account.facts;
  const years = new Set<number>();
  for (const year of account.contributionYears) {
    const y = Number(year);
    if (Number.isInteger(y)) years.add(y);
  }
  const amounts: Array<[number, number]> = [];
  let positiveTotal = 0;
  const byYear = contributionAmounts(account);
  // Keys in the order Object.entries gives them, without building the pairs.
  for (const year of Object.keys(byYear)) {
    const amount = byYear[year];
    const y = Number(year);
    if (Number.isFinite(y) && isFiniteNumber(amount) && amount > 0) {
      amounts.push([y, amount]);
      positiveTotal += amount;
    }
  }
  amounts.sort((a, b) => a[0] - b[0]);
  account.facts = { distinctYears: years.size, positiveTotal, amounts, oldMoneyYear: null, oldMoney: false };
  return account.facts;
}

export function cloneBookAccount(account: BookAccount): BookAccount {
  syncLots(account);
  const copy = makeAccount(
    account.record, account.accountName, account.value, account.taxBasis,
    account.lots.map((lot) => makeLot(lot.id, lot.acquiredAt, lot.value, lot.costBasis, lot.quality, lot.ratio)),
    [...account.contributionYears], contributionAmounts(account), account.ppkEmployerPart, account.ppkStatePart,
    account.ppkInstallmentsRemaining, account.ppkLumpSumRemaining, account.taxBasisQuality,
  );
  copy.accountType = account.accountType;
  copy.accountId = account.accountId;
  account.amountsShared = true;
  copy.amountsShared = true;
  // The copy holds the same years and amounts, so it has the same facts (worked out once on the original).
  const facts = contributionFacts(account);
  copy.facts = {
    distinctYears: facts.distinctYears, positiveTotal: facts.positiveTotal, amounts: facts.amounts.map(([year, amount]): [number, number] => [year, amount]),
    oldMoneyYear: facts.oldMoneyYear, oldMoney: facts.oldMoney,
  };
  return copy;
}

/** Applies the deferred growth still owed to one lot. */
export function syncLot(account: BookAccount, lot: BookLot): void {
  const deferred = account.deferred;
  if (deferred === null || lot.grownTo >= deferred.count) return;
  const bases = deferred.bases;
  const fee = account.feeFactor;
  let value = lot.value;
  // The same steps as growAccount: value = max(0, value × base × fee) month by month.
  for (let j = lot.grownTo; j < deferred.count; j++) value = Math.max(0, value * (bases[j] * fee));
  lot.value = value;
  lot.grownTo = deferred.count;
}

// Scratch values of the lots a catch-up grows side by side.
let catchUp = new Float64Array(64);

/** Brings every lot of the account up to date with the deferred growth. */
export function syncLots(account: BookAccount): void {
  const deferred = account.deferred;
  if (deferred === null || account.lotsGrownTo >= deferred.count) return;
  const lots = account.lots;
  const from = account.lotsGrownTo;
  const to = deferred.count;
  if (to - from === 1) {
    // One month owed (a book read every month): one pass; a lot a booking brought up to date owes nothing.
    const g = deferred.bases[from] * account.feeFactor;
    for (let i = 0; i < lots.length; i++) {
      const lot = lots[i];
      if (lot.grownTo === from) {
        lot.value = Math.max(0, lot.value * g);
        lot.grownTo = to;
      }
    }
    account.lotsGrownTo = to;
    return;
  }
  // Lots a booking brought further catch up on their own; the rest, all at the
  // account's mark, go month by month side by side in a scratch array (independent
  // chains run faster than one lot's long chain). Each lot still sees the same steps
  // in the same order.
  let behind = 0;
  if (catchUp.length < lots.length) catchUp = new Float64Array(Math.max(lots.length, 2 * catchUp.length));
  const values = catchUp;
  for (let i = 0; i < lots.length; i++) {
    const lot = lots[i];
    if (lot.grownTo === from) values[behind++] = lot.value;
    else syncLot(account, lot);
  }
  if (behind > 0) {
    const bases = deferred.bases;
    const fee = account.feeFactor;
    for (let j = from; j < to; j++) {
      const g = bases[j] * fee;
      for (let i = 0; i < behind; i++) values[i] = Math.max(0, values[i] * g);
    }
    for (let i = 0, k = 0; i < lots.length; i++) {
      const lot = lots[i];
      if (lot.grownTo === from) {
        lot.value = values[k++];
        lot.grownTo = to;
      }
    }
  }
  account.lotsGrownTo = to;
}

/**
 * Puts the accounts of a book under deferred lot growth from now on. Their lots are
 * current, so they owe nothing yet. Accounts already under it are left alone.
 */
export function deferLotGrowth(book: readonly BookAccount[], deferred: DeferredGrowth): void {
  for (let a = 0; a < book.length; a++) {
    const account = book[a];
    if (account.deferred === deferred) continue;
    syncLots(account);
    account.deferred = deferred;
    account.lotsGrownTo = deferred.count;
    const lots = account.lots;
    for (let i = 0; i < lots.length; i++) lots[i].grownTo = deferred.count;
  }
}

export function lotsChanged(account: BookAccount): void {
  account.orderedFifo = null;
  account.orderedLowestTax = null;
  account.lastBooked = null;
}

function compareFifo(a: BookLot, b: BookLot): number {
  if (a.acquiredAt !== b.acquiredAt) return a.acquiredAt < b.acquiredAt ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

function compareLowestTax(a: BookLot, b: BookLot): number {
  const x = a.ratio;
  const y = b.ratio;
  // The sign of x − y (NaN when either is NaN), as a small integer: a fractional result
  // would be a fresh heap number on every comparison.
  if (x !== y) return x < y ? -1 : x > y ? 1 : Number.NaN;
  return compareFifo(a, b);
}

/**
 * Usable lots in disposal order. The order is kept on the account until a lot is
 * added, booked into or removed: growth multiplies every lot of an account by the
 * same factor and a partial disposal keeps a lot's gain ratio, so neither moves it.
 */
export function orderedLots(account: BookAccount, lowestTax: boolean): BookLot[] {
  syncLots(account);
  const cached = lowestTax ? account.orderedLowestTax : account.orderedFifo;
  if (cached) return cached;
  const lots = account.lots.filter(isUsableLot);
  if (lowestTax) {
    for (const lot of lots) lot.ratio = (lot.value - lot.costBasis) / lot.value;
    lots.sort(compareLowestTax);
    account.orderedLowestTax = lots;
  } else {
    lots.sort(compareFifo);
    account.orderedFifo = lots;
  }
  return lots;
}

/** Moves a lot whose gain ratio changed to its place in the cached lowest-tax order. */
function repositionLowestTax(account: BookAccount, lot: BookLot): void {
  const lots = account.orderedLowestTax;
  if (!lots) return;
  syncLots(account);
  const at = lots.indexOf(lot);
  if (at < 0 || !isUsableLot(lot)) {
    account.orderedLowestTax = null;
    return;
  }
  for (const other of lots) if (other.value > 0) other.ratio = (other.value - other.costBasis) / other.value;
  // Out of its place and into the first place after the lots that do not sort after it,
  // moving the lots in between (a splice would make a new array each time).
  const last = lots.length - 1;
  for (let k = at; k < last; k++) lots[k] = lots[k + 1];
  let i = 0;
  while (i < last && compareLowestTax(lots[i], lot) <= 0) i++;
  for (let k = last; k > i; k--) lots[k] = lots[k - 1];
  lots[i] = lot;
}

/** Share of a PPK part in the value; the stored share when the value is not positive. */
function shareOut(account: BookAccount, tracked: number, stored: unknown): number | null | undefined {
  if (account.accountType === 'PPK' && !Number.isNaN(tracked) && account.value > 0) return tracked / account.value;
  return stored as number | null | undefined;
}

/** Account record of a row: compact, or full with lots, owner and contribution data. */
export function toRecord(account: BookAccount, full: boolean): FireAccountBalance {
  syncLots(account);
  const record = account.record;
  const compact: FireAccountBalance = {
    accountId: account.accountId,
    accountName: account.accountName,
    accountType: account.accountType,
    value: account.value,
    taxBasis: basisOrNull(account.taxBasis),
    taxBasisQuality: account.taxBasisQuality,
    ppkEmployerShare: shareOut(account, account.ppkEmployerPart, record.ppkEmployerShare),
    ppkStateShare: shareOut(account, account.ppkStatePart, record.ppkStateShare),
    ppkInstallmentsRemaining: account.ppkInstallmentsRemaining,
    ppkLumpSumRemaining: account.ppkLumpSumRemaining,
  };
  if (account.accountType === 'OIPE') {
    compact.managementFeeAnnualPercent = record.managementFeeAnnualPercent;
    compact.managementFeeIncludedInReturn = record.managementFeeIncludedInReturn;
  }
  if (!full) return compact;
  return {
    ...record,
    ...compact,
    taxLots: account.lots.map((lot) => ({
      id: lot.id, acquiredAt: lot.acquiredAt, value: lot.value, costBasis: lot.costBasis, quality: lot.quality,
    })),
    ownerPersonId: record.ownerPersonId,
    ownerBirthMonth: record.ownerBirthMonth,
    ownerHasEarlyRetirementRights: record.ownerHasEarlyRetirementRights,
    contributionYears: [...account.contributionYears],
    contributionAmountsByYear: { ...contributionAmounts(account) },
  };
}

/**
 * Scales an account by a factor: value, basis, lot values and PPK parts; lot cost
 * bases too when `lotCosts` is set (money leaving the account).
 */
export function scaleAccount(account: BookAccount, factor: number, lotCosts: boolean): void {
  syncLots(account);
  account.value *= factor;
  account.taxBasis *= factor;
  for (const lot of account.lots) {
    lot.value *= factor;
    if (lotCosts) lot.costBasis *= factor;
  }
  account.ppkEmployerPart *= factor;
  account.ppkStatePart *= factor;
}

/**
 * One month of growth at monthly return r. Returns the fee drag of the account,
 * value × (1 + r − g), measured before the growth.
 */
export function growAccount(account: BookAccount, r: number): number {
  syncLots(account);
  const base = r > -1 ? 1 + r : 0;
  const g = base * account.feeFactor;
  const drag = account.value * (1 + r - g);
  account.value = Math.max(0, account.value * g);
  const lots = account.lots;
  for (let i = 0; i < lots.length; i++) {
    const lot = lots[i];
    lot.value = Math.max(0, lot.value * g);
  }
  // Max keeps an unknown (NaN) part unknown.
  account.ppkEmployerPart = Math.max(0, account.ppkEmployerPart * base);
  account.ppkStatePart = Math.max(0, account.ppkStatePart * base);
  return drag;
}

/**
 * One month of growth of a book under deferred lot growth: account values and PPK
 * parts as growAccount does, the lots only through the shared month log.
 */
export function growBookDeferred(book: readonly BookAccount[], deferred: DeferredGrowth, r: number): void {
  deferLotGrowth(book, deferred);
  const base = r > -1 ? 1 + r : 0;
  for (let a = 0; a < book.length; a++) {
    const account = book[a];
    account.value = Math.max(0, account.value * (base * account.feeFactor));
    account.ppkEmployerPart = Math.max(0, account.ppkEmployerPart * base);
    account.ppkStatePart = Math.max(0, account.ppkStatePart * base);
  }
  deferred.bases[deferred.count++] = base;
}

export function bookTotal(book: BookAccount[]): number {
  let total = 0;
  for (let i = 0; i < book.length; i++) total += book[i].value;
  return total;
}

export interface NewAccountTemplate {
  accountId: string;
  accountType: string;
  accountName?: string;
}

/** A new, empty account of the book (basis unknown and quality MISSING for OTHER). */
export function newBookAccount(template: NewAccountTemplate): BookAccount {
  const other = template.accountType === 'OTHER';
  const record: FireAccountBalance = {
    accountId: template.accountId,
    accountName: template.accountName ?? template.accountId,
    accountType: template.accountType,
    value: 0,
    taxBasis: other ? null : 0,
    taxBasisQuality: other ? 'MISSING' : 'ESTIMATE',
    taxLots: [],
  };
  if (template.accountType === 'PPK') {
    record.ppkEmployerShare = 0;
    record.ppkStateShare = 0;
  }
  return toBookAccount(record, false);
}

/**
 * Books a contribution: value, basis, the lot `prefix + id:year:source` (not for OTHER),
 * the year's contribution record and, for PPK, the employer or state part.
 */
export function bookContribution(
  account: BookAccount, amount: number, source: FireContributionSource, year: number, lotPrefix: string,
): void {
  if (amount === 0) return;
  // A year booked before is already in the contribution years.
  const years = account.bookedYears;
  let booked = years.length - 1;
  while (booked >= 0 && years[booked] !== year) booked--;
  const yearBooked = booked >= 0;
  const other = account.accountType === 'OTHER';
  if (!other) {
    const last = account.lastBooked;
    let lot: BookLot | undefined;
    if (last && last.year === year && last.source === source && last.prefix === lotPrefix) {
      lot = last.lot;
    } else {
      const id = `${lotPrefix}${account.accountId}:${year}:${source}`;
      for (let i = account.lots.length - 1; i >= 0; i--) {
        if (account.lots[i].id === id) { lot = account.lots[i]; break; }
      }
      if (!lot) {
        lot = makeLot(id, `${year}-01-01`, 0, 0, 'EXACT', 0, account.deferred?.count ?? 0);
        account.lots.push(lot);
        lotsChanged(account);
      }
      account.lastBooked = { lot, prefix: lotPrefix, year, source };
    }
    // The lot keeps its date and id, so the FIFO order stands; its gain ratio changed.
    syncLot(account, lot);
    lot.value += amount;
    lot.costBasis += amount;
    repositionLowestTax(account, lot);
  }
  account.value += amount;
  account.taxBasis = other ? Number.NaN : (Number.isNaN(account.taxBasis) ? 0 : account.taxBasis) + amount;
  // Indexed by the year number: the same property as its text, without making the text.
  const before = yearBooked ? account.bookedAmounts[booked] : account.contributionAmountsByYear[year];
  const newYear = !yearBooked && !hasYear(account.contributionYears, year);
  if (newYear) account.contributionYears.push(year);
  const after = (before ?? 0) + amount;
  if (yearBooked) account.bookedAmounts[booked] = after;
  else {
    years.push(year);
    account.bookedAmounts.push(after);
  }
  updateFacts(account.facts, year, isFiniteNumber(before) ? before : 0, after, newYear);
  if (account.accountType === 'PPK') {
    if (source === 'EMPLOYER') account.ppkEmployerPart += amount;
    if (source === 'STATE') account.ppkStatePart += amount;
  }
}

function hasYear(years: readonly number[], year: number): boolean {
  for (let i = 0; i < years.length; i++) if (Number(years[i]) === year) return true;
  return false;
}

/** Keeps the cached contribution facts in step with one booking (or drops them when that is not simple). */
function updateFacts(facts: ContributionFacts | null, year: number, before: number, after: number, newYear: boolean): void {
  if (!facts) return;
  facts.oldMoneyYear = null;
  if (newYear) facts.distinctYears++;
  const amounts = facts.amounts;
  let i = amounts.length - 1;
  while (i >= 0 && amounts[i][0] > year) i--;
  const present = i >= 0 && amounts[i][0] === year;
  if (before > 0 && after > 0 && present) {
    amounts[i][1] = after;
    facts.positiveTotal += after - before;
  } else if (before <= 0 && after > 0 && !present) {
    amounts.splice(i + 1, 0, [year, after]);
    facts.positiveTotal += after;
  } else if (!(before <= 0 && after <= 0)) {
    facts.distinctYears = -1;
  }
}

/** An internal basis as a record field: null when unknown. */
export function basisOrNull(basis: number): number | null {
  return Number.isNaN(basis) ? null : basis;
}

export function findAccount(book: BookAccount[], accountId: string): BookAccount | undefined {
  for (let i = 0; i < book.length; i++) if (book[i].accountId === accountId) return book[i];
  return undefined;
}

export function worstLotQuality(lot: BookLot, account: BookAccount): string {
  return lot.quality ?? account.taxBasisQuality ?? ('ESTIMATE' satisfies FireQuality);
}
