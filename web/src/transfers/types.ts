// Records the transfer engine reads and writes. Amounts, quantities, prices and
// rates are decimal strings; instants are ISO 8601 texts.

export type TransferDirection = 'OUT' | 'IN' | 'FEE';

/** The `positionTransfer` metadata carried by every record a transfer writes. */
export interface PositionTransferMetadata {
  schemaVersion: 1;
  direction: TransferDirection;
  groupId: string;
  sourceAccountId: string;
  targetAccountId: string;
  originalPurchaseId: string;
  requestKey: string;
  acquiredAt: string;
  nbpDate: string;
  nbpRate: string;
  costCurrency: string;
  costBase: string;
  costPln: string;
  flowBase: string;
  assetKind?: 'CASH';
  cashCurrency?: string;
  cashAmount?: string;
}

export interface SaleAllocation {
  purchaseTransactionId: string;
  quantity: string;
}

export interface TransferAccount {
  id: string;
  kind: string;
  investmentAccountType?: string | null;
  ownerPersonId?: string | null;
  supportedCurrencies?: readonly string[] | null;
}

export interface TransferTransaction {
  id: string;
  accountId: string;
  instrumentId?: string | null;
  type: string;
  occurredAt: string;
  createdAt?: string | null;
  currency?: string | null;
  cashAmount?: string | null;
  cashAmountBase?: string | null;
  fxRateToBase?: string | null;
  quantity?: string | null;
  unitPrice?: string | null;
  quotedUnitPrice?: string | null;
  commission?: string | null;
  accruedInterest?: string | null;
  costBasisBase?: string | null;
  corporateActionLeg?: string | null;
  saleAllocations?: readonly SaleAllocation[] | null;
  positionTransfer?: PositionTransferMetadata | null;
}

/** A transaction as written by a transfer (every member present, null where it does not apply). */
export interface TransferRecord {
  id: string;
  accountId: string;
  instrumentId: string | null;
  type: 'ADJUSTMENT' | 'COST';
  occurredAt: string;
  createdAt: string;
  currency: string;
  cashAmount: string;
  cashAmountBase: string;
  fxRateToBase: string;
  quantity: string | null;
  unitPrice: string | null;
  commission: string | null;
  accruedInterest: string | null;
  quotedUnitPrice: string | null;
  corporateActionLeg: 'POSITION_CLOSE' | 'POSITION_OPEN' | null;
  costBasisBase: string | null;
  saleAllocations: SaleAllocation[] | null;
  positionTransfer: PositionTransferMetadata;
}

export interface NbpRate {
  currency: string;
  date: string;
  rate: string;
}

/** Optional clock of every context: epoch milliseconds, a Date or an ISO text. */
export type Clock = number | Date | string;

export interface CashContext {
  transactions: readonly TransferTransaction[];
}
