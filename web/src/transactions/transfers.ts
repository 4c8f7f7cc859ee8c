// Client rules of transfers between two of the user's own investment accounts:
// which destinations a source offers, typed numbers, lot quantities, the cash
// amount check and "All funds", and the filters of the transfer history.

import { ApiError } from '../api/apiError.ts';
import { isKnownErrorCode } from '../i18n/errorCodes.ts';
import { localizeApiError } from '../i18n/localizeApiError.ts';
import { decimalMath } from '../money/decimalMath.ts';

export const TRANSFER_ACCOUNT_TYPES = ['STANDARD', 'IKE', 'IKZE'] as const;

export interface TransferAccountChoice {
  id: string;
  kind?: string | null;
  ownerPersonId?: string | null;
  investmentAccountType?: string | null;
}

/** Investment accounts only: the sources of a transfer. */
export function transferSources<T extends TransferAccountChoice>(accounts: readonly T[]): T[] {
  return accounts.filter((account) => account.kind === 'INVESTMENT');
}

/**
 * The destinations a source offers: the other investment accounts of the same
 * owner and type. A source without an owner, or of another type than standard,
 * IKE or IKZE, offers none (`eligible` false: the account settings are incomplete).
 */
export function transferDestinations<T extends TransferAccountChoice>(source: T | null | undefined, accounts: readonly T[]): { eligible: boolean; destinations: T[] } {
  const type = source?.investmentAccountType ?? '';
  if (!source || !source.ownerPersonId || !(TRANSFER_ACCOUNT_TYPES as readonly string[]).includes(type)) return { eligible: false, destinations: [] };
  const destinations = transferSources(accounts).filter(
    (account) => account.id !== source.id && account.ownerPersonId === source.ownerPersonId && account.investmentAccountType === type,
  );
  return { eligible: true, destinations };
}

/** A typed number loses its blanks and takes a point for its first comma; anything else not a decimal is null. */
export function typedDecimal(text: string): string | null {
  const cleaned = text.replace(/\s+/g, '').replace(',', '.');
  if (cleaned === '' || !/^-?\d*\.?\d+$|^-?\d+\.$/.test(cleaned)) return null;
  return decimalMath.canonical(cleaned.endsWith('.') ? cleaned.slice(0, -1) : cleaned);
}

export interface TransferLotChoice {
  purchaseTransactionId: string;
  availableQuantity: string;
}

/** Lots whose entered quantity exceeds what they hold (or is not a number): each blocks the preview. */
export function overAllocatedLots(lots: readonly TransferLotChoice[], entered: Readonly<Record<string, string>>): Set<string> {
  const over = new Set<string>();
  for (const lot of lots) {
    const text = entered[lot.purchaseTransactionId] ?? '';
    if (text.trim() === '') continue;
    const quantity = typedDecimal(text);
    if (quantity === null || decimalMath.compare(quantity, '0') < 0 || decimalMath.compare(quantity, lot.availableQuantity) > 0) over.add(lot.purchaseTransactionId);
  }
  return over;
}

/** The allocations sent with specific lots: only lots with a positive quantity. */
export function lotAllocations(lots: readonly TransferLotChoice[], entered: Readonly<Record<string, string>>): Array<{ purchaseTransactionId: string; quantity: string }> {
  const allocations: Array<{ purchaseTransactionId: string; quantity: string }> = [];
  for (const lot of lots) {
    const quantity = typedDecimal(entered[lot.purchaseTransactionId] ?? '');
    if (quantity !== null && decimalMath.compare(quantity, '0') > 0) allocations.push({ purchaseTransactionId: lot.purchaseTransactionId, quantity });
  }
  return allocations;
}

/** The available total of the lots. */
export function availableTotal(lots: readonly TransferLotChoice[]): string {
  return lots.reduce((total, lot) => decimalMath.add(total, lot.availableQuantity), '0');
}

/**
 * Whether a cash amount and fee fit the source balance: neither negative nor
 * malformed, and together not more than the balance. Empty fields count as 0.
 */
export function cashTransferValid(balance: string, amountText: string, feeText: string): boolean {
  const amount = amountText.trim() === '' ? '0' : typedDecimal(amountText);
  const fee = feeText.trim() === '' ? '0' : typedDecimal(feeText);
  if (amount === null || fee === null) return false;
  if (decimalMath.compare(amount, '0') < 0 || decimalMath.compare(fee, '0') < 0) return false;
  return decimalMath.compare(decimalMath.add(amount, fee), balance) <= 0;
}

/** "All funds": the source balance less the fee, offered only when positive. */
export function allFundsAmount(balance: string, feeText: string): string | null {
  const fee = feeText.trim() === '' ? '0' : typedDecimal(feeText);
  if (fee === null || decimalMath.compare(fee, '0') < 0) return null;
  const rest = decimalMath.subtract(balance, fee);
  return decimalMath.compare(rest, '0') > 0 ? rest : null;
}

/** The transfer instant of a chosen date: 23:59:59.000 UTC of that day. */
export const transferInstant = (date: string): string => `${date}T23:59:59.000Z`;

export interface TransferHistoryEntry {
  id: string;
  occurredAt: string;
  sourceAccountId: string;
  targetAccountId: string;
  assetKind: 'CASH' | null;
  cashCurrency: string | null;
  cashAmount: string | null;
  ticker: string | null;
  instrument: string;
  quantity: string | null;
  valueBase: string;
  costBase: string;
  feeAmount: string | null;
  feeCurrency: string | null;
}

export interface TransferHistoryFilters {
  account: string;
  from: string;
  to: string;
  kind: '' | 'SECURITIES' | 'CASH';
}

/** The history's entries matching the filters (account on either side, dates on their date part), newest first. */
export function filterTransferHistory(entries: readonly TransferHistoryEntry[], filters: TransferHistoryFilters): TransferHistoryEntry[] {
  return entries
    .filter((entry) => {
      if (filters.account && entry.sourceAccountId !== filters.account && entry.targetAccountId !== filters.account) return false;
      const day = entry.occurredAt.slice(0, 10);
      if (filters.from && day < filters.from) return false;
      if (filters.to && day > filters.to) return false;
      if (filters.kind === 'CASH' && entry.assetKind !== 'CASH') return false;
      if (filters.kind === 'SECURITIES' && entry.assetKind === 'CASH') return false;
      return true;
    })
    .sort((a, b) => (a.occurredAt < b.occurredAt ? 1 : a.occurredAt > b.occurredAt ? -1 : 0));
}

/**
 * The text of a failed transfer call: an API error's localised message; a
 * known error code thrown by the local service in its localised form; another
 * error's own message; the fallback when no answer came.
 */
export function transferErrorText(error: unknown, fallback: string): string {
  if (error instanceof ApiError) return error.message || fallback;
  if (error instanceof Error && !(error instanceof TypeError) && error.message) {
    const code = error.message.trim();
    if (isKnownErrorCode(code)) return localizeApiError(code, '');
    if (/^[A-Z][A-Z0-9_]+$/.test(code)) return fallback;
    return error.message;
  }
  return fallback;
}
