// Errors of the allocation rules: a code (shown through the error-code
// dictionary) and an English message naming the broken rule.

export type AllocationErrorCode =
  | 'ALLOCATION_STRUCTURE_INVALID'
  | 'ALLOCATION_SCOPE_NOT_CONFIGURED'
  | 'ALLOCATION_ACCOUNT_OUTSIDE_SCOPE'
  | 'ALLOCATION_INCOMPLETE_VALUATION'
  | 'ALLOCATION_CASH_BUDGET_INVALID'
  | 'ALLOCATION_SHOPPING_CURRENCY_INVALID'
  | 'ALLOCATION_SHOPPING_FX_UNAVAILABLE'
  | 'ALLOCATION_SHOPPING_INSTRUMENT_INVALID';

export class AllocationError extends Error {
  readonly code: AllocationErrorCode;
  /** Dictionary key of the message, when it has one. */
  readonly messageKey: string | null;

  constructor(code: AllocationErrorCode, message: string, messageKey: string | null = null) {
    super(message);
    this.name = 'AllocationError';
    this.code = code;
    this.messageKey = messageKey;
  }
}
