// Lot and cash arithmetic over an account's ledger: open purchase lots, cash
// balances and the first-in first-out cost basis of cash.

import { decimalMath, formatDecimal, parseDecimal, roundDiv } from '../money/decimalMath.ts';
import { amountOr } from './decimals.ts';
import { fail } from './errors.ts';
import { instantKey, instantMs } from './instants.ts';
import { transferAcquiredAt, transferMetadataOrNull } from './metadata.ts';
import type { CashContext, TransferTransaction } from './types.ts';

/** An open purchase lot: the purchase (or incoming transfer leg) with what is left of it. */
export type AvailableLot = TransferTransaction & { availableQuantity: string };

/** Milliseconds of a required instant argument; a text that does not parse is TRANSFER_DATE_INVALID. */
export function requireInstant(value: unknown): number {
  const ms = typeof value === 'number' && Number.isFinite(value) ? value : instantMs(value);
  if (ms === null) fail('TRANSFER_DATE_INVALID');
  return ms;
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Ledger order: by `occurredAt`, then `createdAt` (both as instants), then id. */
export function sortByOccurrence<T extends Pick<TransferTransaction, 'id' | 'occurredAt' | 'createdAt'>>(transactions: readonly T[]): T[] {
  return transactions
    .map((tx) => ({ tx, occurred: instantKey(tx.occurredAt), created: instantKey(tx.createdAt) }))
    .sort((a, b) => a.occurred - b.occurred || a.created - b.created || compareText(String(a.tx.id), String(b.tx.id)))
    .map((entry) => entry.tx);
}

function isPurchase(tx: TransferTransaction, accountId: string, instrumentId: string): boolean {
  return tx.accountId === accountId && tx.instrumentId === instrumentId && (tx.type === 'BUY' || tx.corporateActionLeg === 'POSITION_OPEN');
}

function isSale(tx: TransferTransaction, accountId: string, instrumentId: string): boolean {
  return tx.accountId === accountId && tx.instrumentId === instrumentId && (tx.type === 'SELL' || tx.corporateActionLeg === 'POSITION_CLOSE');
}

function absScaled(value: bigint): bigint {
  return value < 0n ? -value : value;
}

/**
 * The open purchase lots of an account in an instrument at an instant, oldest
 * acquisition first. Only the ledger up to the instant counts. A sale that its
 * lots cannot cover is TRANSFER_LOTS_INVALID.
 */
export function availableLots(
  transactions: readonly TransferTransaction[],
  accountId: string,
  instrumentId: string,
  at: unknown,
): AvailableLot[] {
  const atMs = requireInstant(at);
  const upToNow = transactions.filter((tx) => instantKey(tx.occurredAt) <= atMs);
  const purchases = upToNow
    .filter((tx) => isPurchase(tx, accountId, instrumentId))
    .map((tx) => ({ tx, acquired: instantKey(transferAcquiredAt(tx)), created: instantKey(tx.createdAt), occurred: instantKey(tx.occurredAt) }))
    .sort((a, b) => a.acquired - b.acquired || a.created - b.created || compareText(a.tx.id, b.tx.id));
  const left = new Map<string, bigint>(purchases.map(({ tx }) => [tx.id, parseDecimal(amountOr(tx.quantity))]));

  for (const tx of sortByOccurrence(upToNow)) {
    const allocations = Array.isArray(tx.saleAllocations) ? tx.saleAllocations : [];
    if (allocations.length > 0) {
      for (const allocation of allocations) {
        const remaining = left.get(allocation?.purchaseTransactionId);
        if (remaining === undefined) continue;
        const quantity = parseDecimal(amountOr(allocation.quantity));
        if (quantity <= 0n || quantity > remaining) fail('TRANSFER_LOTS_INVALID');
        left.set(allocation.purchaseTransactionId, remaining - quantity);
      }
      continue;
    }
    if (!isSale(tx, accountId, instrumentId)) continue;
    let toConsume = absScaled(parseDecimal(amountOr(tx.quantity)));
    const saleMs = instantKey(tx.occurredAt);
    for (const purchase of purchases) {
      if (toConsume === 0n) break;
      if (purchase.occurred > saleMs) continue;
      const remaining = left.get(purchase.tx.id) ?? 0n;
      if (remaining <= 0n) continue;
      const taken = remaining < toConsume ? remaining : toConsume;
      left.set(purchase.tx.id, remaining - taken);
      toConsume -= taken;
    }
    if (toConsume > 0n) fail('TRANSFER_LOTS_INVALID');
  }

  const lots: AvailableLot[] = [];
  for (const { tx } of purchases) {
    const remaining = left.get(tx.id) ?? 0n;
    if (remaining > 0n) lots.push({ ...tx, availableQuantity: formatDecimal(remaining) });
  }
  return lots;
}

function inCashLedger(tx: TransferTransaction, accountId: string, currency: string): boolean {
  return tx.accountId === accountId && tx.currency === currency;
}

/** The sum of `cashAmount` of an account's transactions in a currency up to and including an instant. */
export function cashBalanceAt(context: CashContext, accountId: string, currency: string, at: unknown): string {
  const atMs = requireInstant(at);
  let balance = 0n;
  for (const tx of context.transactions) {
    if (inCashLedger(tx, accountId, currency) && instantKey(tx.occurredAt) <= atMs) balance += parseDecimal(amountOr(tx.cashAmount));
  }
  return formatDecimal(balance);
}

const KIND_ORDER: Readonly<Record<string, number>> = {
  DEPOSIT: 1,
  DIVIDEND: 2,
  INTEREST: 2,
  SELL: 3,
  BUY: 4,
  COST: 5,
  WITHDRAWAL: 6,
};

function cashKindOrder(tx: TransferTransaction): number {
  if (transferMetadataOrNull(tx)?.assetKind === 'CASH') return 7;
  return KIND_ORDER[tx.type] ?? 7;
}

interface CashLot {
  amount: bigint;
  cost: bigint;
}

/** The base-currency cost of a cash inflow: a cash transfer's carried basis, else its base amount. */
function inflowCost(tx: TransferTransaction): bigint {
  const metadata = transferMetadataOrNull(tx);
  if (metadata?.assetKind === 'CASH') return parseDecimal(metadata.costBase);
  if (tx.cashAmountBase !== null && tx.cashAmountBase !== undefined && tx.cashAmountBase !== '') return parseDecimal(tx.cashAmountBase);
  return parseDecimal(decimalMath.multiply(amountOr(tx.cashAmount), amountOr(tx.fxRateToBase, '1')));
}

/** Removes `amount` from the oldest lots and answers the cost taken with it. */
function takeFromLots(lots: CashLot[], amount: bigint): bigint {
  let left = amount;
  let taken = 0n;
  while (left > 0n && lots.length > 0) {
    const lot = lots[0];
    const part = left < lot.amount ? left : lot.amount;
    const cost = roundDiv(lot.cost * part, lot.amount);
    lot.cost -= cost;
    lot.amount -= part;
    taken += cost;
    left -= part;
    if (lot.amount === 0n) lots.shift();
  }
  return taken;
}

/** The base-currency cost of `amount` of an account's cash in a currency taken first-in first-out, to 2 decimals. */
export function cashCostBasis(context: CashContext, accountId: string, currency: string, at: unknown, amount: string): string {
  const atMs = requireInstant(at);
  const ledger = context.transactions
    .filter((tx) => inCashLedger(tx, accountId, currency) && instantKey(tx.occurredAt) <= atMs)
    .map((tx) => ({ tx, occurred: instantKey(tx.occurredAt), kind: cashKindOrder(tx), created: instantKey(tx.createdAt) }))
    .sort((a, b) => a.occurred - b.occurred || a.kind - b.kind || a.created - b.created || compareText(a.tx.id, b.tx.id));
  const lots: CashLot[] = [];
  for (const { tx } of ledger) {
    const cash = parseDecimal(amountOr(tx.cashAmount));
    if (cash > 0n) lots.push({ amount: cash, cost: inflowCost(tx) });
    else if (cash < 0n) takeFromLots(lots, -cash);
  }
  const requested = parseDecimal(decimalMath.canonical(amount));
  return decimalMath.round(formatDecimal(takeFromLots(lots, requested > 0n ? requested : 0n)), 2);
}
