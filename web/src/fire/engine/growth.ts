// Monthly growth factor of an account: the retirement-account fee rule applied to
// the month's return. The factor is split into max(0, 1 + r) and a per-account fee
// factor, taken once from the rule at a zero return, so the hot loops stay cheap.

import { isOipeFeeMissing, monthlyGrowthAfterFee } from '../../retirement/fees';
import type { FireAccountBalance } from './types';

function feeAccount(account: FireAccountBalance) {
  return {
    investmentAccountType: account.accountType,
    managementFeeAnnualPercent: account.managementFeeAnnualPercent,
    managementFeeIncludedInReturn: account.managementFeeIncludedInReturn,
  };
}

/** The fee part of the account's growth factor: (1 − fee / 1200), 1 without a fee. */
export function feeFactorOf(account: FireAccountBalance): number {
  return monthlyGrowthAfterFee(feeAccount(account), 0);
}

/** True for an OIPE account whose positive fee is not already in the return. */
export function hasFeeDrag(account: FireAccountBalance): boolean {
  return feeFactorOf(account) < 1;
}

/** True for an OIPE account whose fee is neither entered nor included in the return. */
export function isFeeMissing(account: FireAccountBalance): boolean {
  return isOipeFeeMissing(feeAccount(account));
}
