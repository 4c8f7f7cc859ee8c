// Validation of transfer metadata and the acquisition instant of a lot.

import { decimalMath } from '../money/decimalMath.ts';
import { isIsoDate } from '../money/dates.ts';
import { fail } from './errors.ts';
import { instantMs, isoInstant } from './instants.ts';
import type { PositionTransferMetadata, TransferDirection, TransferTransaction } from './types.ts';

const DIRECTIONS: readonly TransferDirection[] = ['OUT', 'IN', 'FEE'];
const TEXT_FIELDS = ['groupId', 'sourceAccountId', 'targetAccountId', 'originalPurchaseId', 'requestKey'] as const;
const CURRENCY_PATTERN = /^[A-Z]{3}$/;

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function invalid(): never {
  fail('TRANSFER_METADATA_INVALID');
}

/**
 * The metadata when it is valid, null when it is missing. A broken rule throws
 * TRANSFER_METADATA_INVALID; an amount that is not a decimal string at all throws
 * TRANSFER_INVALID_NUMBER.
 */
export function validateTransferMetadata(metadata: unknown): PositionTransferMetadata | null {
  if (metadata === null || metadata === undefined) return null;
  if (!isRecord(metadata)) invalid();
  if (metadata.schemaVersion !== 1) invalid();
  if (!DIRECTIONS.includes(metadata.direction as TransferDirection)) invalid();
  for (const field of TEXT_FIELDS) if (typeof metadata[field] !== 'string') invalid();
  if (instantMs(metadata.acquiredAt) === null) invalid();
  if (!isIsoDate(metadata.nbpDate)) invalid();
  if (decimalMath.compare(metadata.nbpRate as string, '0') <= 0) invalid();
  for (const field of ['costCurrency', 'costBase', 'costPln'] as const) {
    if (decimalMath.compare(metadata[field] as string, '0') < 0) invalid();
  }
  if (metadata.assetKind === 'CASH') {
    if (typeof metadata.cashCurrency !== 'string' || !CURRENCY_PATTERN.test(metadata.cashCurrency)) invalid();
    if (decimalMath.compare(metadata.cashAmount as string, '0') <= 0) invalid();
  }
  decimalMath.canonical(metadata.flowBase as string);
  return metadata as unknown as PositionTransferMetadata;
}

/** The metadata of a record when it is valid; null when it is missing or invalid. */
export function transferMetadataOrNull(transaction: { positionTransfer?: unknown }): PositionTransferMetadata | null {
  try {
    return validateTransferMetadata(transaction.positionTransfer);
  } catch {
    return null;
  }
}

/** The acquisition instant of a lot: the original one for an incoming transfer leg, else its own. */
export function transferAcquiredAt(transaction: Pick<TransferTransaction, 'occurredAt' | 'positionTransfer'>): string {
  const metadata = transaction.positionTransfer;
  const acquired = metadata && metadata.direction === 'IN' ? isoInstant(metadata.acquiredAt) : null;
  return acquired ?? isoInstant(transaction.occurredAt) ?? String(transaction.occurredAt);
}
