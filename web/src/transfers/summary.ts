// The transfer list and the one-sided transfer legs of a partial ledger view.

import { decimalMath } from '../money/decimalMath.ts';
import { abs, amountOr } from './decimals.ts';
import { TransferError } from './errors.ts';
import { instantKey, isoInstant } from './instants.ts';
import { validateTransferMetadata } from './metadata.ts';
import type { PositionTransferMetadata } from './types.ts';

/** A transaction as the transfer list reads it. */
export interface TransferSummaryTransaction {
  id?: string | null;
  occurredAt: string;
  quantity?: string | null;
  currency?: string | null;
  cashAmount?: string | null;
  /** Instrument name, else ticker, else "". */
  instrument?: string | null;
  ticker?: string | null;
  positionTransfer?: unknown;
}

export interface TransferSummary {
  id: string;
  occurredAt: string;
  instrument: string;
  ticker: string | null;
  assetKind: 'CASH' | null;
  cashCurrency: string | null;
  cashAmount: string | null;
  sourceAccountId: string;
  targetAccountId: string;
  quantity: string | null;
  valueBase: string;
  costBase: string;
  feeAmount: string | null;
  feeCurrency: string | null;
}

/** A record whose transfer metadata is invalid; it is left out of the list. */
export interface InvalidTransferRecord {
  transactionId: string | null;
  code: string;
}

function errorCode(error: unknown): string {
  if (error instanceof TransferError) return error.code;
  return error instanceof Error ? error.message : String(error);
}

/** The transfer records with valid metadata; each invalid one is reported and skipped. */
function transferLegs<T extends { id?: string | null; positionTransfer?: unknown }>(
  transactions: readonly T[],
  onInvalid?: (record: InvalidTransferRecord) => void,
): { tx: T; metadata: PositionTransferMetadata }[] {
  const legs: { tx: T; metadata: PositionTransferMetadata }[] = [];
  for (const tx of transactions) {
    try {
      const metadata = validateTransferMetadata(tx.positionTransfer);
      if (metadata) legs.push({ tx, metadata });
    } catch (error) {
      onInvalid?.({ transactionId: typeof tx.id === 'string' ? tx.id : null, code: errorCode(error) });
    }
  }
  return legs;
}

/**
 * One entry per transfer, newest first. Fee legs add to their transfer's fee;
 * incoming legs add their value, and for securities their units and cost basis.
 * A record with invalid metadata is passed to `onInvalid` and left out, so the
 * rest of the history stays visible.
 */
export function summarizeTransfers(
  transactions: readonly TransferSummaryTransaction[],
  onInvalid?: (record: InvalidTransferRecord) => void,
): TransferSummary[] {
  const entries = new Map<string, TransferSummary>();
  const fees = new Map<string, { amount: string; currency: string | null }>();
  for (const { tx, metadata } of transferLegs(transactions, onInvalid)) {
    if (metadata.direction === 'FEE') {
      const previous = fees.get(metadata.groupId);
      const amount = abs(amountOr(tx.cashAmount));
      fees.set(metadata.groupId, {
        amount: previous ? decimalMath.add(previous.amount, amount) : amount,
        currency: previous?.currency ?? tx.currency ?? null,
      });
      continue;
    }
    const cash = metadata.assetKind === 'CASH';
    let entry = entries.get(metadata.groupId);
    if (!entry) {
      entry = {
        id: metadata.groupId,
        occurredAt: isoInstant(tx.occurredAt) ?? String(tx.occurredAt),
        instrument: cash ? '' : (tx.instrument ?? ''),
        ticker: cash ? null : (tx.ticker ?? null),
        assetKind: cash ? 'CASH' : null,
        cashCurrency: metadata.cashCurrency ?? null,
        cashAmount: metadata.cashAmount === undefined ? null : decimalMath.canonical(metadata.cashAmount),
        sourceAccountId: metadata.sourceAccountId,
        targetAccountId: metadata.targetAccountId,
        quantity: cash ? null : '0',
        valueBase: '0',
        costBase: '0',
        feeAmount: null,
        feeCurrency: null,
      };
      entries.set(metadata.groupId, entry);
    }
    if (metadata.direction !== 'IN') continue;
    entry.valueBase = decimalMath.add(entry.valueBase, metadata.flowBase);
    if (!cash) {
      entry.quantity = decimalMath.add(entry.quantity ?? '0', amountOr(tx.quantity));
      entry.costBase = decimalMath.add(entry.costBase, metadata.costBase);
    }
  }
  for (const [groupId, fee] of fees) {
    const entry = entries.get(groupId);
    if (!entry) continue;
    entry.feeAmount = fee.amount;
    entry.feeCurrency = fee.currency;
  }
  return [...entries.values()]
    .map((entry, order) => ({ entry, order, at: instantKey(entry.occurredAt) }))
    .sort((a, b) => b.at - a.at || a.order - b.order)
    .map(({ entry }) => entry);
}

/**
 * For the transfer legs whose transfer shows only one of the directions IN and
 * OUT among the given transactions (fee legs aside): transaction id to
 * `flowBase`. Such a leg is an outside flow of the partial view. Records without
 * an id or with invalid metadata are ignored.
 */
export function unpairedTransferFlows(
  transactions: readonly { id?: string | null; positionTransfer?: unknown }[],
): Map<string, string> {
  const withId = transactions.filter((tx) => typeof tx.id === 'string' && tx.id !== '');
  const legs = transferLegs(withId).filter(({ metadata }) => metadata.direction !== 'FEE');
  const directions = new Map<string, Set<string>>();
  for (const { metadata } of legs) {
    const seen = directions.get(metadata.groupId) ?? new Set<string>();
    seen.add(metadata.direction);
    directions.set(metadata.groupId, seen);
  }
  const flows = new Map<string, string>();
  for (const { tx, metadata } of legs) {
    if (directions.get(metadata.groupId)?.size === 1) flows.set(tx.id as string, decimalMath.canonical(metadata.flowBase));
  }
  return flows;
}
