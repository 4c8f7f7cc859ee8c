// Open lots and open positions of a workspace, derived from its transactions.
// Quantities are tracked exactly (decimal strings scaled to integers); costs
// are binary numbers scaled to what remains of each lot.

import { formatDecimal, parseDecimal } from '../../money/decimalMath.ts';
import { instantMs } from '../../transfers/instants.ts';
import type { Rec } from '../document.ts';
import { storeOfDocument } from '../store.ts';
import { memoised, numberOrZero, roundToCents, sortedByOccurrence, transactionInstrumentKey } from './shared.ts';

export const COST_ALLOCATION_INVALID = 'TRANSACTION_COST_ALLOCATION_INVALID';
// 1e-7 in the 10^10 scale of the decimal module.
const TOLERANCE = 1000n;

export interface OpenLot {
  transaction: Rec;
  instrumentId: string;
  /** What remains of the purchase, as a decimal string. */
  remainingQuantity: string;
  /** Base-currency cost of what remains. */
  costBase: number;
  /** Instrument-currency cost of what remains. */
  paperCost: number;
}

export interface OpenPosition {
  instrumentId: string;
  accountId: string;
  ticker: string;
  exchangeCode: string;
  name: string;
  assetClass: string;
  currency: string;
  quantity: number;
  cost: number;
  paperCost: number;
  currentPrice: number;
  fxRate: number;
}

interface WorkingLot {
  transaction: Rec;
  instrumentId: string;
  quantity: bigint;
  remaining: bigint;
  acquiredMs: number;
  costBase: number;
  paperCost: number;
}

function exact(value: unknown): bigint {
  const text = typeof value === 'number' ? (Number.isFinite(value) ? String(value) : '') : typeof value === 'string' ? value.trim() : '';
  if (text === '') return 0n;
  try {
    return parseDecimal(text);
  } catch {
    return 0n;
  }
}

const abs = (value: bigint) => (value < 0n ? -value : value);

function isOpening(transaction: Rec): boolean {
  return transaction.type === 'BUY' || transaction.corporateActionLeg === 'POSITION_OPEN';
}

function isClosing(transaction: Rec): boolean {
  return transaction.type === 'SELL' || transaction.corporateActionLeg === 'POSITION_CLOSE';
}

function isIncomingTransfer(transaction: Rec): boolean {
  const metadata = transaction.positionTransfer;
  return typeof metadata === 'object' && metadata !== null && metadata.direction === 'IN';
}

function lotCosts(transaction: Rec): { costBase: number; paperCost: number } {
  const hasBasis =
    transaction.corporateActionLeg === 'POSITION_OPEN' && transaction.costBasisBase !== undefined && transaction.costBasisBase !== null && transaction.costBasisBase !== '';
  const costBase = hasBasis
    ? numberOrZero(transaction.costBasisBase)
    : numberOrZero(roundToCents(Math.abs(numberOrZero(transaction.cashAmount) * numberOrZero(transaction.fxRateToBase))));
  const paperCost = isIncomingTransfer(transaction)
    ? numberOrZero(transaction.positionTransfer.costCurrency)
    : numberOrZero(transaction.quantity) * numberOrZero(transaction.unitPrice) + numberOrZero(transaction.commission);
  return { costBase, paperCost };
}

/**
 * Puts a lot into a list kept in order of acquisition, after every lot
 * acquired at the same instant or before (as a stable sort of the list with
 * the lot at its end places it).
 */
function insertByAcquisition(list: WorkingLot[], lot: WorkingLot): void {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (list[middle].acquiredMs <= lot.acquiredMs) low = middle + 1;
    else high = middle;
  }
  list.splice(low, 0, lot);
}

/** `Date.parse(transferAcquiredAt(tx))`, without writing the instant out as text and reading it back. */
function acquiredMsOf(tx: Rec): number {
  const metadata = tx.positionTransfer;
  const acquired = metadata && metadata.direction === 'IN' ? instantMs(metadata.acquiredAt) : null;
  return acquired ?? instantMs(tx.occurredAt) ?? Date.parse(String(tx.occurredAt));
}

function computeOpenLots(transactions: readonly Rec[]): OpenLot[] {
  const relevant = sortedByOccurrence(transactions.filter((tx) => tx && transactionInstrumentKey(tx) !== null && (isOpening(tx) || isClosing(tx))));
  const lists = new Map<string, WorkingLot[]>();
  const byId = new Map<string, WorkingLot>();

  for (const tx of relevant) {
    const instrumentId = transactionInstrumentKey(tx) as string;
    const listKey = `${tx.accountId}\u0000${instrumentId}`;
    let list = lists.get(listKey);
    if (!list) lists.set(listKey, (list = []));

    if (isOpening(tx)) {
      const quantity = exact(tx.quantity);
      if (quantity > 0n) {
        const acquired = acquiredMsOf(tx);
        const lot: WorkingLot = { transaction: tx, instrumentId, quantity, remaining: quantity, acquiredMs: Number.isFinite(acquired) ? acquired : 0, ...lotCosts(tx) };
        insertByAcquisition(list, lot);
        if (typeof tx.id === 'string') byId.set(tx.id, lot);
      }
    } else {
      let left = abs(exact(tx.quantity));
      const allocations: unknown[] = Array.isArray(tx.saleAllocations) ? tx.saleAllocations : [];
      for (const entry of allocations) {
        const allocation = (entry ?? {}) as Rec;
        const lot = byId.get(allocation.purchaseTransactionId);
        const quantity = exact(allocation.quantity);
        if (!lot || quantity < 0n || quantity > lot.remaining + TOLERANCE || quantity > left + TOLERANCE) throw new Error(COST_ALLOCATION_INVALID);
        lot.remaining -= quantity;
        left -= quantity;
      }
      // Allocations must account for the whole sale.
      if (allocations.length > 0 && abs(left) > TOLERANCE) throw new Error(COST_ALLOCATION_INVALID);
      for (const lot of list) {
        if (left < TOLERANCE) break;
        if (lot.remaining <= 0n) continue;
        const taken = lot.remaining < left ? lot.remaining : left;
        lot.remaining -= taken;
        left -= taken;
      }
    }
  }

  const lots: OpenLot[] = [];
  for (const list of lists.values()) {
    for (const lot of list) {
      if (lot.remaining <= TOLERANCE) continue;
      const share = Number(lot.remaining) / Number(lot.quantity);
      lots.push({
        transaction: lot.transaction,
        instrumentId: lot.instrumentId,
        remainingQuantity: formatDecimal(lot.remaining),
        costBase: lot.costBase * share,
        paperCost: lot.paperCost * share,
      });
    }
  }
  return lots;
}

/** The open lots of the document's transactions. */
export function openLots(document: Rec): OpenLot[] {
  return computeOpenLots(Array.isArray(document.transactions) ? document.transactions : []);
}

// The open positions of each frozen transactions list (a kept document's,
// shared by every read of it), and per store the last ones computed from
// other lists with the JSON text they came from: a request that reads its own
// copy of the document sees equal transactions as a new list, recognised by
// its text instead. A fresh store recognises nothing.
const RECENT_POSITIONS = 4;
const frozenPositions = new WeakMap<readonly Rec[], OpenPosition[]>();

type RecentPositions = Array<{ text: string; positions: unknown }>;

function positionsByContent(transactions: readonly Rec[], recentPositions: RecentPositions | undefined): OpenPosition[] {
  if (Object.isFrozen(transactions)) {
    let positions = frozenPositions.get(transactions);
    if (!positions) frozenPositions.set(transactions, (positions = positionsOf(computeOpenLots(transactions))));
    return positions;
  }
  let text: string | null = null;
  try {
    if (recentPositions) text = JSON.stringify(transactions);
  } catch {
    // Not JSON data: computed directly.
  }
  if (text !== null && recentPositions) {
    const hit = recentPositions.findIndex((entry) => entry.text === text);
    if (hit >= 0) {
      const [entry] = recentPositions.splice(hit, 1);
      recentPositions.unshift(entry);
      return entry.positions as OpenPosition[];
    }
  }
  const positions = positionsOf(computeOpenLots(transactions));
  if (text !== null && recentPositions) {
    recentPositions.unshift({ text, positions });
    recentPositions.length = Math.min(recentPositions.length, RECENT_POSITIONS);
  }
  return positions;
}

/** One open position per account and instrument (remembered per transactions list and per their content). */
export function openPositions(document: Rec): OpenPosition[] {
  const transactions = Array.isArray(document.transactions) ? document.transactions : [];
  return memoised(document, 'positions:', [transactions], () => positionsByContent(transactions, storeOfDocument(document)?.recentPositions));
}

function positionsOf(lots: readonly OpenLot[]): OpenPosition[] {
  const positions = new Map<string, OpenPosition>();
  for (const lot of lots) {
    const tx = lot.transaction;
    const key = `${tx.accountId}\u0000${lot.instrumentId}`;
    let position = positions.get(key);
    if (!position) {
      position = {
        instrumentId: lot.instrumentId,
        accountId: tx.accountId,
        ticker: tx.ticker,
        exchangeCode: tx.exchangeCode,
        name: tx.instrumentName || tx.ticker,
        assetClass: tx.assetClass || 'Other',
        // The currency is the key's last part (a ticker may itself hold a colon).
        currency: lot.instrumentId.slice(lot.instrumentId.lastIndexOf(':') + 1),
        quantity: 0,
        cost: 0,
        paperCost: 0,
        currentPrice: 0,
        fxRate: 1,
      };
      positions.set(key, position);
    }
    position.quantity += Number(lot.remainingQuantity);
    position.cost += lot.costBase;
    position.paperCost += lot.paperCost;
    position.currentPrice = numberOrZero(tx.unitPrice);
  }
  for (const position of positions.values()) position.fxRate = position.paperCost === 0 ? 1 : position.cost / position.paperCost;
  return [...positions.values()];
}
