// Allocation of a monthly withdrawal over the account book: source order, tax lots
// (FIFO or lowest tax first), gross needed for a net target, and the book update.

import {
  basisOrNull, type BookAccount, type BookLot, makeLot, orderedLots, toBookAccount, toRecord, worstLotQuality,
} from './book';
import {
  indexSourceSettings, newSourceRule, ppkInstallments, ppkLumpSum, type RuleDate, ruleDateOf, ruleReason, settingsEntryOf,
  type SourceRule, type SourceSettingsIndex, sourceRuleOf,
} from './taxRules';
import type {
  FireAccountBalance, FireDisposedTaxLot, FireQuality, FireTargetMode, FireWithdrawalAllocation,
  FireWithdrawalResult, FireWithdrawalSourceSettings,
} from './types';
import { isFiniteNumber, qualityRank, worseQuality } from './util';

const HALF_CENT = 0.005;

/** Gross needed for a net target N under a maximum gross M, lots first, then the fallback rate. */
export function grossForNet(net: number, maxGross: number, lots: readonly BookLot[], lotRate: number, fallbackRate: number): number {
  let remaining = net;
  let gross = 0;
  for (let i = 0; i < lots.length; i++) {
    if (!(remaining > HALF_CENT && gross < maxGross - HALF_CENT)) break;
    const lot = lots[i];
    if (!(lot.value > 0)) continue;
    const usable = Math.min(lot.value, maxGross - gross);
    const ratio = (lot.value - lot.costBasis) / lot.value;
    const taxFraction = Math.min(0.999999, Math.max(0, ratio * lotRate));
    if (usable * (1 - taxFraction) >= remaining) {
      gross += remaining / (1 - taxFraction);
      remaining = 0;
      break;
    }
    gross += usable;
    remaining -= usable * (1 - taxFraction);
  }
  if (remaining > HALF_CENT && gross < maxGross) {
    gross += Math.min(maxGross - gross, remaining / Math.max(0.000001, 1 - fallbackRate));
  }
  return Math.min(gross, maxGross);
}

interface Disposal {
  tax: number;
  covered: number;
  /** Cost basis of the lots that remain after the disposal. */
  remainingLotCost: number;
  records: FireDisposedTaxLot[] | null;
}

// One disposal result reused by every call: the allocation reads it before the next disposal.
const disposal: Disposal = { tax: 0, covered: 0, remainingLotCost: 0, records: null };

// Lots a disposal emptied, the first `emptiedCount` of a scratch list: a month usually
// empties none or one. (A count, not the list's length: setting an array's length is a
// call into the runtime.)
const emptied: BookLot[] = [];
let emptiedCount = 0;
// What an emptied slot is set back to, so that the scratch list keeps no lot of a finished future.
const NO_LOT = makeLot('', '', 0, 0, null);

function isEmptied(lot: BookLot): boolean {
  for (let i = 0; i < emptiedCount; i++) if (emptied[i] === lot) return true;
  return false;
}

/** Drops the emptied lots from a list in place, keeping the order of the others. */
function dropEmptied(lots: BookLot[]): void {
  let kept = 0;
  for (let i = 0; i < lots.length; i++) {
    const lot = lots[i];
    if (!isEmptied(lot)) lots[kept++] = lot;
  }
  lots.length = kept;
}

/**
 * Takes a gross amount out of the ordered lots at tax rate t. With `apply` the lots
 * lose the disposed value and basis and lots left at ≤ 0.005 disappear.
 */
function disposeLots(
  account: BookAccount, lots: BookLot[], gross: number, rate: number, lotsCost: number, apply: boolean, collect: boolean,
): Disposal {
  let remaining = gross;
  let tax = 0;
  let covered = 0;
  // The lots' cost basis less what the disposal takes and what leaves with emptied lots.
  let remainingLotCost = lotsCost;
  emptiedCount = 0;
  const records: FireDisposedTaxLot[] | null = collect ? [] : null;
  for (let i = 0; i < lots.length; i++) {
    const lot = lots[i];
    if (remaining < HALF_CENT) break;
    if (!(lot.value > 0)) continue;
    const taken = Math.min(remaining, lot.value);
    const cost = lot.costBasis * taken / lot.value;
    const gain = Math.max(0, taken - cost);
    const lotTax = gain * rate;
    const valueAfter = lot.value - taken;
    tax += lotTax;
    covered += taken;
    remaining -= taken;
    if (records) {
      records.push({
        id: lot.id, acquiredAt: lot.acquiredAt, grossWithdrawal: taken, costBasis: cost, taxableGain: gain,
        tax: lotTax, balanceAfter: valueAfter, quality: worstLotQuality(lot, account),
      });
    }
    remainingLotCost -= valueAfter > HALF_CENT ? cost : lot.costBasis;
    if (apply) {
      lot.value = valueAfter;
      lot.costBasis -= cost;
      if (valueAfter <= HALF_CENT) emptied[emptiedCount++] = lot;
    }
  }
  if (emptiedCount > 0) {
    // Removing lots keeps the order of the others. The lists are the account's own
    // (the ordered ones are built by filtering), so they shrink in place.
    dropEmptied(account.lots);
    if (account.orderedFifo) dropEmptied(account.orderedFifo);
    if (account.orderedLowestTax) dropEmptied(account.orderedLowestTax);
    for (let i = 0; i < emptiedCount; i++) emptied[i] = NO_LOT;
    emptiedCount = 0;
    account.lastBooked = null;
  }
  disposal.tax = tax;
  disposal.covered = covered;
  disposal.remainingLotCost = remainingLotCost;
  disposal.records = records;
  return disposal;
}

/** One account's part of a withdrawal. */
export interface WithdrawalPart {
  account: BookAccount;
  rule: SourceRule;
  gross: number;
  tax: number;
  net: number;
}

export interface BookWithdrawal {
  gross: number;
  tax: number;
  net: number;
  shortfall: number;
  quality: FireQuality;
  /** The accounts' parts: the first `partCount` entries (the list is reused and never shrinks). */
  parts: WithdrawalPart[];
  partCount: number;
  allocations: FireWithdrawalAllocation[];
}

// Source order of the allocation, kept in module scratch arrays: the allocation runs
// once per simulated month and must not allocate per account.
let order: number[] = [];
let rules: SourceRule[] = [];
let positions: number[] = [];

function before(a: number, b: number, manual: boolean): boolean {
  if (manual) return positions[a] !== positions[b] ? positions[a] < positions[b] : a < b;
  const ra = rules[a];
  const rb = rules[b];
  const missingA = ra.quality === 'MISSING' ? 1 : 0;
  const missingB = rb.quality === 'MISSING' ? 1 : 0;
  if (missingA !== missingB) return missingA < missingB;
  const rateA = ra.hasRate ? ra.rate : Infinity;
  const rateB = rb.hasRate ? rb.rate : Infinity;
  if (rateA !== rateB) return rateA < rateB;
  const rankA = qualityRank(ra.quality);
  const rankB = qualityRank(rb.quality);
  if (rankA !== rankB) return rankA < rankB;
  return a < b;
}

const NO_ALLOCATIONS: FireWithdrawalAllocation[] = Object.freeze([]) as unknown as FireWithdrawalAllocation[];

// The allocation runs once per simulated month; its result record is reused and is
// valid until the next call (callers read it at once; allocation records are fresh).
const result: BookWithdrawal = {
  gross: 0, tax: 0, net: 0, shortfall: 0, quality: 'EXACT', parts: [], partCount: 0, allocations: NO_ALLOCATIONS,
};

/**
 * Allocates a withdrawal over a working book. With `apply` the accounts change
 * (value, basis, lots, PPK lump sum and instalments); without it the book is left
 * as it was and only the result is computed. `collect` builds the allocation records.
 */
export function allocateOnBook(
  book: readonly BookAccount[], when: RuleDate, targetAmount: number, mode: FireTargetMode,
  index: SourceSettingsIndex, apply: boolean, collect: boolean,
): BookWithdrawal {
  const count = book.length;
  if (rules.length < count) {
    order = new Array(count);
    rules = new Array(count);
    positions = new Array(count);
  }
  let allRulesQuality: FireQuality | null = null;
  let available = 0;
  for (let i = 0; i < count; i++) {
    const account = book[i];
    const rule = sourceRuleOf(account, when, index, account.ruleScratch ??= newSourceRule());
    rules[i] = rule;
    allRulesQuality = allRulesQuality === null ? rule.quality : worseQuality(allRulesQuality, rule.quality);
    if (!rule.available) continue;
    positions[i] = settingsEntryOf(account, index)?.position ?? Infinity;
    // Insertion into the ordered prefix: the book holds a handful of accounts.
    let j = available++;
    while (j > 0 && before(i, order[j - 1], index.manual)) {
      order[j] = order[j - 1];
      j--;
    }
    order[j] = i;
  }

  const set = when.ruleSet;
  const gross = mode === 'GROSS';
  let remaining = isFiniteNumber(targetAmount) ? Math.max(0, targetAmount) : 0;
  let sumGross = 0;
  let sumTax = 0;
  let sumNet = 0;
  let quality: FireQuality | null = null;
  const parts = result.parts;
  let partCount = 0;
  const allocations: FireWithdrawalAllocation[] = collect ? [] : NO_ALLOCATIONS;

  for (let c = 0; c < available; c++) {
    if (!(remaining > HALF_CENT)) break;
    const account = book[order[c]];
    const rule = rules[order[c]];
    const entry = settingsEntryOf(account, index)?.entry;
    if (entry?.blockBeforePreferredAccess === true && !rule.preferred) continue;
    if (!rule.hasRate) continue;
    const rate = rule.rate;
    const lotTaxation = account.accountType === 'STANDARD' || (account.accountType === 'IKE' && !rule.preferred);
    const lowestTax = entry?.lotDisposalMethod === 'LOWEST_TAX';
    const monthlyLimit = entry?.monthlyLimit;
    const maxGross = Math.min(
      account.value,
      isFiniteNumber(monthlyLimit) && monthlyLimit > 0 ? monthlyLimit : Infinity,
      rule.hasLimit ? rule.limit : Infinity,
    );
    if (!(maxGross > 0)) continue;
    const lots = lotTaxation ? orderedLots(account, lowestTax) : null;
    const withLots = lots !== null && lots.length > 0;
    const lotRate = set.standardCapitalGainsTaxRate;

    let wanted: number;
    if (gross) wanted = remaining;
    else if (withLots) wanted = grossForNet(remaining, maxGross, lots, lotRate, rate);
    else wanted = remaining / Math.max(0.000001, 1 - rate);
    const taken = Math.min(maxGross, wanted);

    const valueBefore = account.value;
    const basisBefore = account.taxBasis;
    let lotsValue = 0;
    let lotsCost = 0;
    if (withLots) {
      for (let i = 0; i < lots.length; i++) {
        if (lots[i].value > 0) { lotsValue += lots[i].value; lotsCost += lots[i].costBasis; }
      }
    }
    let tax: number;
    let disposed: Disposal | null = null;
    if (withLots) {
      disposed = disposeLots(account, lots, taken, lotRate, lotsCost, apply, collect);
      tax = disposed.tax + (taken - disposed.covered) * rate;
    } else {
      tax = taken * rate;
    }
    const net = taken - tax;
    const valueAfter = Math.max(0, valueBefore - taken);
    let basisAfter = basisBefore;
    if (disposed && !Number.isNaN(basisBefore)) {
      const outsideValue = valueBefore - lotsValue;
      const outsideBasis = Math.max(0, basisBefore - lotsCost);
      const outsideAfter = Math.max(0, outsideValue - (taken - disposed.covered));
      basisAfter = disposed.remainingLotCost + (outsideValue > 0 ? outsideBasis * outsideAfter / outsideValue : 0);
    } else if (!disposed && !Number.isNaN(basisBefore) && valueBefore > 0) {
      basisAfter = basisBefore * valueAfter / valueBefore;
    }

    if (apply) {
      account.value = valueAfter;
      account.taxBasis = basisAfter;
      if (valueBefore > 0) {
        const factor = valueAfter / valueBefore;
        account.ppkEmployerPart *= factor;
        account.ppkStatePart *= factor;
      }
      if (account.accountType === 'PPK' && rule.preferred) {
        const n = ppkInstallments(account, set);
        if (index.ppkLumpSumMode) {
          const before = { ...account, value: valueBefore } as BookAccount;
          const lump = ppkLumpSum(before, set);
          account.ppkLumpSumRemaining = Math.max(0, lump - taken);
          if (taken > lump + HALF_CENT) account.ppkInstallmentsRemaining = Math.max(0, n - 1);
        } else {
          account.ppkInstallmentsRemaining = Math.max(0, n - 1);
        }
      }
    }

    sumGross += taken;
    sumTax += tax;
    sumNet += net;
    quality = quality === null ? rule.quality : worseQuality(quality, rule.quality);
    const part = account.partScratch ??= { account, rule, gross: 0, tax: 0, net: 0 };
    part.rule = rule;
    part.gross = taken;
    part.tax = tax;
    part.net = net;
    parts[partCount++] = part;
    if (collect) {
      allocations.push({
        accountId: account.accountId,
        accountName: account.accountName,
        accountType: account.accountType,
        grossWithdrawal: taken,
        taxOrCost: tax,
        netWithdrawal: net,
        balanceAfter: valueAfter,
        taxBasisAfter: basisOrNull(basisAfter),
        quality: rule.quality,
        preferredAccess: rule.preferred,
        reason: ruleReason(rule),
        reasonCode: rule.reasonCode,
        ruleEffectiveFrom: rule.ruleSet.effectiveFrom,
        ruleVersion: rule.ruleSet.id,
        lotDisposalMethod: lotTaxation ? (lowestTax ? 'LOWEST_TAX' : 'FIFO') : null,
        disposedTaxLots: disposed?.records ?? [],
      });
    }
    remaining -= gross ? taken : net;
  }

  result.gross = sumGross;
  result.tax = sumTax;
  result.net = sumNet;
  result.shortfall = Math.max(0, remaining);
  result.partCount = partCount;
  result.quality = quality ?? allRulesQuality ?? 'EXACT';
  result.allocations = allocations;
  return result;
}

export interface AllocateWithdrawalRequest {
  date: string;
  targetAmount: number;
  targetMode?: FireTargetMode;
  accounts: FireAccountBalance[];
  settings?: FireWithdrawalSourceSettings | null;
}

/** Allocates a withdrawal over copies of the accounts; the caller's records are unchanged. */
export function allocateWithdrawal(request: AllocateWithdrawalRequest): FireWithdrawalResult {
  const book = (Array.isArray(request.accounts) ? request.accounts : []).map((account) => toBookAccount(account, true));
  const outcome = allocateOnBook(
    book, ruleDateOf(request.date), request.targetAmount, request.targetMode === 'GROSS' ? 'GROSS' : 'NET',
    indexSourceSettings(request.settings), true, true,
  );
  return {
    grossWithdrawal: outcome.gross,
    taxOrCost: outcome.tax,
    netWithdrawal: outcome.net,
    shortfall: outcome.shortfall,
    allocations: outcome.allocations,
    accountBalances: book.map((account) => toRecord(account, true)),
    quality: outcome.quality,
  };
}
