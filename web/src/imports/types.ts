// Records passed between the statement readers, the import page and the server.

export const IMPORT_TYPES = ['DEPOSIT', 'WITHDRAWAL', 'DIVIDEND', 'INTEREST', 'COST', 'BUY', 'SELL'] as const;
export type ImportType = (typeof IMPORT_TYPES)[number];

export const CASH_TYPES: readonly ImportType[] = ['DEPOSIT', 'WITHDRAWAL', 'DIVIDEND', 'INTEREST', 'COST'];

/** Order of types on one date: deposits first, withdrawals last. */
export const TYPE_ORDER: ReadonlyMap<string, number> = new Map([
  ['DEPOSIT', 1],
  ['DIVIDEND', 2],
  ['INTEREST', 2],
  ['BUY', 3],
  ['SELL', 4],
  ['COST', 5],
  ['WITHDRAWAL', 6],
]);

export function isImportType(value: unknown): value is ImportType {
  return typeof value === 'string' && (IMPORT_TYPES as readonly string[]).includes(value);
}

export type ImportFormat =
  | 'MBANK_MDM_TRADES'
  | 'MBANK_EMAKLER_TRADES'
  | 'MBANK_MDM_CASH'
  | 'MBANK_EMAKLER_CASH'
  | 'ERSTE_TRADES'
  | 'ERSTE_CASH'
  | 'IBKR_FLEX_XML'
  | 'IBKR_FLEX_CSV'
  | 'IBKR_ACTIVITY_CSV'
  | 'REVOLUT_TRADING'
  | 'TRADE_REPUBLIC'
  | 'ETORO_ACCOUNT_ACTIVITY'
  | 'SAXO_TRANSACTIONS';

export interface SkippedRow {
  sourceLine: number;
  operation: string;
  reason: string;
}

export interface ImportRow {
  sourceLine: number;
  date: string;
  type: ImportType;
  isin: string;
  ticker: string;
  exchangeCode: string;
  instrumentCurrency: string;
  accountCurrency: string;
  name: string;
  quantity: string;
  unitPrice: string;
  amount: string;
  commission: string;
  tradeFxRate: string;
  accountUnitPrice?: string;
  accountCommission?: string;
  comment: string;
  warning?: string;
}

export interface ImportResult {
  format: ImportFormat;
  rows: ImportRow[];
  skipped: SkippedRow[];
}

export interface CryptoSpotRow {
  sourceLine: number;
  date: string;
  type: 'BUY' | 'SELL';
  ticker: string;
  quoteCurrency: string;
  originalQuoteCurrency: string;
  name: string;
  quantity: string;
  unitPrice: string;
  commission: string;
  comment: string;
  warning?: string;
}

export interface BossaRow {
  sourceLine: number;
  date: string;
  type: ImportType;
  exchangeCode: string;
  ticker: string;
  name: string;
  instrumentCurrency: string;
  isin?: string;
  quantity: string;
  unitPricePln: string;
  commissionPln: string;
  amount: string;
  comment: string;
  warning?: string;
}

export interface RetailBondRow {
  sourceLine: number;
  date: string;
  series: string;
  ticker: string;
  retailBondType: string;
  quantity: string;
  unitPrice: string;
  amount: string;
}

export interface XtbRow {
  sourceLine: string;
  date: string;
  type: ImportType;
  ticker: string;
  exchangeCode: string;
  instrumentCurrency: string;
  name: string;
  quantity: string;
  unitPrice: string;
  amount: string;
  comment: string;
  tradeFxRate?: string;
  fxRate?: string;
}

export interface SpreadsheetRow {
  sourceLine: number;
  account: string;
  date: string;
  ticker: string;
  exchangeCode: string;
  currency: string;
  name: string;
  assetClass: string;
  type: string;
  quantity: string;
  unitPrice: string;
  commission: string;
  fxRate: string;
  nominalPrice: string;
  total: string;
  comment: string;
}

export type DuplicateKind = 'SAVED' | 'FILE';
export type DuplicateResolution = 'SKIP' | 'KEEP';

export interface InstrumentValidation {
  status: 'CONFIRMED' | 'MISMATCH' | 'UNCONFIRMED';
  reason: string;
}

export interface CashPayload {
  type: ImportType;
  accountId: string;
  occurredAt: string;
  currency: string;
  amount: string;
  fxRateToBase: string;
  comment: string;
}

export interface TradePayload {
  type: ImportType;
  accountId: string;
  occurredAt: string;
  currency: string;
  fxRateToBase: string;
  tradeFxRate: string;
  ticker: string;
  exchangeCode: string;
  instrumentCurrency: string;
  isin?: string;
  instrumentName?: string;
  assetClass?: string;
  quantity: string;
  unitPrice: string;
  commission: string;
  comment: string;
  retailBondType?: string;
  retailBondDiscounted?: boolean;
}

export type TransactionPayload = CashPayload | TradePayload;

export interface ImportPreviewRow {
  line: number;
  account: string;
  date: string;
  type: string;
  exchangeCode: string;
  ticker: string;
  currency: string;
  name: string;
  assetClass: string;
  quantity: string;
  unitPrice: string;
  commission: string;
  fxRate: string;
  nominalPrice: string;
  sheetTotal: string;
  calculatedTotal: string;
  totalDifference: string;
  comment: string;
  cashAmount?: string;
  accountCurrency?: string;
  accountFxRate?: string;
  tradeFxRate?: string;
  isin?: string;
  retailBondType?: string;
  bossaSource?: { unitPricePln?: string; commissionPln?: string };
  importIssue?: string;
  /** The missing-trade-rate part of `importIssue`, lifted once a positive trade rate is entered. */
  tradeFxIssue?: string;
  /** Price and commission in account money of a row whose trade rate was not known when read. */
  accountPrices?: { unitPrice: string; commission: string };
  importWarning?: string;
  requiresApproval?: boolean;
  approved?: boolean;
  duplicate?: DuplicateKind;
  duplicateResolution?: DuplicateResolution;
  instrumentValidation?: InstrumentValidation;
  errors: string[];
  warnings: string[];
  payload?: TransactionPayload;
}

/** An investment account as the pipeline needs it. */
export interface ImportAccount {
  id: string;
  name: string;
  /** Currencies the account holds money in. */
  currencies: readonly string[];
}
