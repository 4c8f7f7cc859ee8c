// The impact of the withdrawal settings on the FIRE date: the plan as
// configured, the same in the tax-optimal mode, and an unrestricted variant in
// which every account is a plain account with its whole value as one lot at
// cost, so that the difference is what the account rules cost.

import type { FireAccountBalance, FireProjectionInput, FireWithdrawalAllocation } from './engine/types';
import { monthIndexOf } from './engine/util';

/** The three inputs compared: configured, tax-optimal, unrestricted. */
export function withdrawalComparisonInputs(input: FireProjectionInput): [FireProjectionInput, FireProjectionInput, FireProjectionInput] {
  const settings = input.withdrawalSourceSettings ?? {};
  const acquiredAt = input.startDate.slice(0, 10);
  const balances: FireAccountBalance[] = (input.initialAccountBalances ?? []).map((account) => ({
    accountId: account.accountId,
    accountName: account.accountName,
    accountType: 'STANDARD',
    value: account.value,
    taxBasis: account.value,
    taxBasisQuality: 'EXACT',
    taxLots: account.value > 0 ? [{ id: `unrestricted:${account.accountId}`, acquiredAt, value: account.value, costBasis: account.value, quality: 'EXACT' }] : [],
  }));
  const unrestricted: FireProjectionInput = {
    ...input,
    initialAccountBalances: balances,
    withdrawalSourceSettings: {
      ...settings,
      allowEarlyWithdrawals: true,
      entries: balances.map((account) => ({ accountId: account.accountId, enabled: true, monthlyLimit: 0, blockBeforePreferredAccess: false, lotDisposalMethod: 'FIFO' })),
    },
  };
  return [input, { ...input, withdrawalSourceSettings: { ...settings, mode: 'TAX_OPTIMAL' } }, unrestricted];
}

/** Months from `from` to `to` (positive when `to` is later), null when either date is missing. */
export function fireMonthDifference(from: string | null | undefined, to: string | null | undefined): number | null {
  const a = from ? monthIndexOf(from.slice(0, 7)) : null;
  const b = to ? monthIndexOf(to.slice(0, 7)) : null;
  return a === null || b === null ? null : b - a;
}

export interface WithdrawalComparisonResult {
  fireDate: string | null;
  /** Configured against unrestricted: positive when the account rules make FIRE later. */
  rulesCostMonths: number | null;
  /** Configured against the tax-optimal mode; null in the tax-optimal mode itself or without dates. */
  optimalDifferenceMonths: number | null;
  taxOptimal: boolean;
  /** The safe withdrawal at the configured FIRE date, in today's money. */
  atFire: { net: number; tax: number; allocations: Array<{ accountId: string; accountName: string; accountType: string; net: number; tax: number }> } | null;
}

interface SnapshotLike {
  input: FireProjectionInput;
  result: { fireDate: string | null; fireMonthIndex: number | null; rows: Array<{ safeWithdrawalNet: number; safeWithdrawalTaxOrCost: number; inflationFactor: number; safeWithdrawalAllocations: FireWithdrawalAllocation[] }> };
}

export function compareWithdrawals([configured, optimal, unrestricted]: readonly SnapshotLike[]): WithdrawalComparisonResult {
  const fireDate = configured.result.fireDate;
  const taxOptimal = (configured.input.withdrawalSourceSettings?.mode ?? 'TAX_OPTIMAL') !== 'MANUAL';
  const index = configured.result.fireMonthIndex;
  const row = index === null ? null : configured.result.rows[index] ?? null;
  const f = row && row.inflationFactor > 0 ? row.inflationFactor : 1;
  return {
    fireDate,
    rulesCostMonths: fireMonthDifference(unrestricted.result.fireDate, fireDate),
    optimalDifferenceMonths: taxOptimal ? null : fireMonthDifference(optimal.result.fireDate, fireDate),
    taxOptimal,
    atFire: row ? {
      net: row.safeWithdrawalNet / f,
      tax: row.safeWithdrawalTaxOrCost / f,
      allocations: row.safeWithdrawalAllocations.map((a) => ({ accountId: a.accountId, accountName: a.accountName, accountType: a.accountType, net: a.netWithdrawal / f, tax: a.taxOrCost / f })),
    } : null,
  };
}
