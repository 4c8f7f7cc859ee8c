// The provider's management fee of OIPE accounts.

export const INVALID_MANAGEMENT_FEE = 'INVALID_MANAGEMENT_FEE';

const FEE_PATTERN = /^\d{1,3}(\.\d{1,4})?$/;

/** The annual fee in percent, or null when none is entered; throws "INVALID_MANAGEMENT_FEE" otherwise. */
export function normalizeManagementFee(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  let text: string;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) throw new Error(INVALID_MANAGEMENT_FEE);
    text = String(value);
  } else if (typeof value === 'string') {
    text = value.trim();
  } else {
    throw new Error(INVALID_MANAGEMENT_FEE);
  }
  if (!FEE_PATTERN.test(text)) throw new Error(INVALID_MANAGEMENT_FEE);
  const fee = Number(text);
  if (fee < 0 || fee > 100) throw new Error(INVALID_MANAGEMENT_FEE);
  return fee;
}

export interface FeeAccount {
  investmentAccountType?: string | null;
  managementFeeAnnualPercent?: string | number | null;
  managementFeeIncludedInReturn?: boolean | null;
}

/** The annual fee the projection deducts for the account: only OIPE fees not already in the return. */
export function projectedManagementFee(account: FeeAccount | null | undefined): number {
  if (!account || account.investmentAccountType !== 'OIPE' || account.managementFeeIncludedInReturn === true) return 0;
  try {
    return normalizeManagementFee(account.managementFeeAnnualPercent) ?? 0;
  } catch {
    // A stored value that no longer passes the rules cannot be applied; the account editor shows it.
    return 0;
  }
}

/** The month's growth factor after the provider fee: max(0, 1 + r) × (1 − fee / 1200). */
export function monthlyGrowthAfterFee(account: FeeAccount | null | undefined, monthlyReturn: number): number {
  return Math.max(0, 1 + monthlyReturn) * (1 - projectedManagementFee(account) / 1200);
}

/** Whether the account editor shows the warning that the OIPE fee is not configured. */
export function isOipeFeeMissing(account: FeeAccount | null | undefined): boolean {
  if (!account || account.investmentAccountType !== 'OIPE' || account.managementFeeIncludedInReturn === true) return false;
  const fee = account.managementFeeAnnualPercent;
  return fee === null || fee === undefined || (typeof fee === 'string' && fee.trim() === '');
}

/** Bounds of the fee input of the account editor. */
export const OIPE_FEE_INPUT = { min: 0, max: 100, step: '0.0001' } as const;
