// Checks shared by the position and the cash transfer previews.

import { fail } from './errors.ts';
import { clockMs, instantMs, utcDate } from './instants.ts';
import type { Clock, TransferAccount } from './types.ts';

const UUID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const TRANSFERABLE_REGIMES = ['STANDARD', 'IKE', 'IKZE'];

/** The transfer id must be a UUID chosen by the client. */
export function checkTransferId(id: unknown): void {
  if (typeof id !== 'string' || !UUID_PATTERN.test(id)) fail('TRANSFER_REQUEST_INVALID');
}

/** Both accounts exist, differ and are investment accounts. */
export function checkAccounts(
  accounts: readonly TransferAccount[],
  sourceAccountId: unknown,
  targetAccountId: unknown,
): { source: TransferAccount; target: TransferAccount } {
  const source = accounts.find((account) => account.id === sourceAccountId);
  const target = accounts.find((account) => account.id === targetAccountId);
  if (!source || !target || source.id === target.id || source.kind !== 'INVESTMENT' || target.kind !== 'INVESTMENT') {
    fail('TRANSFER_ACCOUNTS_INVALID');
  }
  return { source, target };
}

/** Same owner and the same tax regime, which must be a standard, IKE or IKZE account. */
export function checkRegime(source: TransferAccount, target: TransferAccount): void {
  const owner = source.ownerPersonId;
  const regime = source.investmentAccountType;
  if (typeof owner !== 'string' || owner === '' || target.ownerPersonId !== owner) fail('TRANSFER_REGIME_MISMATCH');
  if (typeof regime !== 'string' || !TRANSFERABLE_REGIMES.includes(regime) || target.investmentAccountType !== regime) {
    fail('TRANSFER_REGIME_MISMATCH');
  }
}

/** The transfer instant in milliseconds; it must parse and its UTC date must not be after today (UTC). */
export function checkTransferDate(occurredAt: unknown, now: Clock | undefined): number {
  const ms = instantMs(occurredAt);
  if (ms === null || utcDate(ms) > utcDate(clockMs(now))) fail('TRANSFER_DATE_INVALID');
  return ms;
}

