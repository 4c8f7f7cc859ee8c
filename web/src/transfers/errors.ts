// Error codes of the transfer engine. Every rule failure throws a TransferError
// whose message is the code; decimal parsing failures throw the decimal module's
// plain error with the same kind of message ("TRANSFER_INVALID_NUMBER").

export const TRANSFER_ERROR_CODES = [
  'TRANSFER_REQUEST_INVALID',
  'TRANSFER_ACCOUNTS_INVALID',
  'TRANSFER_REGIME_MISMATCH',
  'TRANSFER_INSTRUMENT_UNSUPPORTED',
  'TRANSFER_DATE_INVALID',
  'TRANSFER_INVALID_NUMBER',
  'TRANSFER_CURRENCY_UNSUPPORTED',
  'TRANSFER_LATER_ACTIVITY',
  'TRANSFER_LOTS_INVALID',
  'TRANSFER_INSUFFICIENT_LOTS',
  'TRANSFER_NBP_RATE_MISSING',
  'TRANSFER_FEE_INVALID',
  'TRANSFER_INSUFFICIENT_CASH',
  'TRANSFER_PREVIEW_REQUIRED',
  'TRANSFER_LEDGER_CHANGED',
  'TRANSFER_ID_REUSED',
  'TRANSFER_METADATA_INVALID',
  'TRANSFER_NOT_FOUND',
  'TRANSFER_TRANSACTION_LOCKED',
] as const;

export type TransferErrorCode = (typeof TRANSFER_ERROR_CODES)[number];

/** A transfer rule failure; its message is the error code. */
export class TransferError extends Error {
  readonly code: TransferErrorCode;

  constructor(code: TransferErrorCode) {
    super(code);
    this.name = 'TransferError';
    this.code = code;
  }
}

export function fail(code: TransferErrorCode): never {
  throw new TransferError(code);
}
