// Transfers of securities and cash between accounts, the currency-correction
// plan and the cash-flow inputs of the history analysis: pure rules shared by
// the pages, the local service and the stand-in server.

export { TRANSFER_ERROR_CODES, TransferError } from './errors.ts';
export type { TransferErrorCode } from './errors.ts';

export { instantMs, isoInstant } from './instants.ts';

export { transferAcquiredAt, validateTransferMetadata } from './metadata.ts';

export { availableLots, cashBalanceAt, cashCostBasis } from './ledger.ts';
export type { AvailableLot } from './ledger.ts';

export { buildPositionTransfer, positionTransferRequestKey, previewPositionTransfer } from './position.ts';
export type {
  PositionTransferContext,
  PositionTransferPreview,
  PositionTransferRequest,
  TransferBuild,
  TransferInstrument,
  TransferLot,
  TransferMethod,
} from './position.ts';

export { buildCashTransfer, cashTransferRequestKey, previewCashTransfer } from './cash.ts';
export type { CashTransferContext, CashTransferPreview, CashTransferRequest } from './cash.ts';

export { summarizeTransfers, unpairedTransferFlows } from './summary.ts';
export type { InvalidTransferRecord, TransferSummary, TransferSummaryTransaction } from './summary.ts';

export { CORRECTION_NOTE_MARK, correctionAuditNote, isMinorUnitPair, planCurrencyCorrection } from './correction.ts';
export type { CorrectionBlockedReason, CorrectionIdentity, CorrectionPlan, CorrectionTrade, PlannedCorrection } from './correction.ts';

export {
  DEFAULT_HISTORY_ANALYSIS_SETTINGS,
  HISTORY_INTERVALS,
  addHistoryFlows,
  addNetDeposits,
  normalizeHistoryAnalysisSettings,
} from './historyInputs.ts';
export type { HistoryAnalysisSettings, HistoryFlow, HistoryFlowColumns, HistoryInterval } from './historyInputs.ts';

export type {
  CashContext,
  Clock,
  NbpRate,
  PositionTransferMetadata,
  SaleAllocation,
  TransferAccount,
  TransferDirection,
  TransferRecord,
  TransferTransaction,
} from './types.ts';
