// The row collector: validates and normalises trade and cash rows into import rows.

import { formatImportNumber } from './numbers.ts';
import type { ResolvedListing } from './listing.ts';
import { TYPE_ORDER, type ImportFormat, type ImportResult, type ImportRow, type ImportType, type SkippedRow } from './types.ts';

export const CASH_SKIP_REASON = 'Missing or invalid date, amount or currency.';
export const TRADE_SKIP_REASON = 'Missing or invalid date, instrument, quantity, price or exchange rate.';

export interface CashInput {
  line: number;
  date: string;
  type: ImportType;
  currency: string;
  amount: number;
  comment: string;
  operation: string;
  warning?: string;
}

export interface TradeInput {
  line: number;
  date: string;
  type: ImportType;
  listing: Pick<ResolvedListing, 'isin' | 'ticker' | 'exchangeCode' | 'instrumentCurrency' | 'name'> & { warning?: string };
  accountCurrency: string;
  quantity: number;
  unitPrice?: number;
  commission?: number;
  tradeFxRate?: number;
  accountUnitPrice?: number;
  accountCommission?: number;
  amount?: number;
  comment: string;
  operation: string;
  warning?: string;
}

export interface RowCollector {
  skip(line: number, operation: string, reason: string): void;
  cash(input: CashInput): void;
  trade(input: TradeInput): void;
  result(format: ImportFormat): ImportResult;
  readonly rows: readonly ImportRow[];
  readonly skipped: readonly SkippedRow[];
}

function isCurrency(code: string): boolean {
  return /^[A-Z]{3}$/.test(code);
}

function present(value: number | undefined): value is number {
  return typeof value === 'number' && !Number.isNaN(value);
}

export function compareByDateTypeLine(a: { date: string; type: string; sourceLine: number }, b: { date: string; type: string; sourceLine: number }): number {
  if (a.date !== b.date) return a.date < b.date ? -1 : 1;
  const ta = TYPE_ORDER.get(a.type) ?? 99;
  const tb = TYPE_ORDER.get(b.type) ?? 99;
  if (ta !== tb) return ta - tb;
  return a.sourceLine - b.sourceLine;
}

/** One collector per reader run. */
export function createRowCollector(): RowCollector {
  const rows: ImportRow[] = [];
  const skipped: SkippedRow[] = [];

  const skip = (line: number, operation: string, reason: string) => {
    skipped.push({ sourceLine: line, operation: operation.trim() === '' ? 'UNKNOWN' : operation, reason });
  };

  const cash = (input: CashInput) => {
    const amount = Math.abs(input.amount);
    const currency = input.currency.trim().toUpperCase();
    if (input.date === '' || !(amount > 0) || !Number.isFinite(amount) || !isCurrency(currency)) {
      skip(input.line, input.operation, CASH_SKIP_REASON);
      return;
    }
    const row: ImportRow = {
      sourceLine: input.line,
      date: input.date,
      type: input.type,
      isin: '',
      ticker: 'Cash',
      exchangeCode: '',
      instrumentCurrency: currency,
      accountCurrency: currency,
      name: 'Cash',
      quantity: '1',
      unitPrice: '1',
      amount: formatImportNumber(amount),
      commission: '0',
      tradeFxRate: '1',
      comment: input.comment,
    };
    if (input.warning) row.warning = input.warning;
    rows.push(row);
  };

  const trade = (input: TradeInput) => {
    const accountCurrency = input.accountCurrency.trim().toUpperCase();
    const instrumentCurrency = (input.listing.instrumentCurrency || accountCurrency).trim().toUpperCase();
    const quantity = Math.abs(input.quantity);
    const rate = instrumentCurrency === accountCurrency ? 1 : input.tradeFxRate;
    const rateUsable = present(rate) && Number.isFinite(rate) && rate > 0;
    let commission = present(input.commission) ? Math.abs(input.commission) : 0;
    const accountCommission = present(input.accountCommission) ? Math.abs(input.accountCommission) : 0;
    let unitPrice = input.unitPrice;
    if (!present(unitPrice) && present(input.accountUnitPrice) && rateUsable) {
      unitPrice = input.accountUnitPrice / (rate as number);
      commission = accountCommission / (rate as number);
    }
    const accountMode = !rateUsable && present(input.accountUnitPrice);
    const invalid =
      input.date === '' ||
      !isCurrency(accountCurrency) ||
      input.listing.ticker.trim() === '' ||
      !(quantity > 0) ||
      (accountMode ? !((input.accountUnitPrice as number) > 0) : !(present(unitPrice) && unitPrice > 0) || !rateUsable);
    if (invalid) {
      skip(input.line, input.operation, TRADE_SKIP_REASON);
      return;
    }
    const sign = input.type === 'SELL' ? -1 : 1;
    let amount: number;
    if (present(input.amount) && Number.isFinite(input.amount) && input.amount !== 0) amount = input.amount;
    else if (accountMode) amount = quantity * (input.accountUnitPrice as number) + sign * accountCommission;
    else amount = (quantity * (unitPrice as number) + sign * commission) * (rate as number);

    const row: ImportRow = {
      sourceLine: input.line,
      date: input.date,
      type: input.type,
      isin: input.listing.isin,
      ticker: input.listing.ticker,
      exchangeCode: input.listing.exchangeCode,
      instrumentCurrency,
      accountCurrency,
      name: input.listing.name || input.listing.ticker,
      quantity: formatImportNumber(quantity),
      unitPrice: accountMode ? '' : formatImportNumber(unitPrice as number),
      amount: formatImportNumber(amount),
      commission: accountMode ? '0' : formatImportNumber(commission),
      tradeFxRate: accountMode ? '' : formatImportNumber(rate as number),
      comment: input.comment,
    };
    if (accountMode) {
      row.accountUnitPrice = formatImportNumber(input.accountUnitPrice as number);
      row.accountCommission = formatImportNumber(accountCommission);
    }
    const warning = [input.listing.warning, input.warning].filter((w): w is string => !!w && w !== '').join(' ');
    if (warning !== '') row.warning = warning;
    rows.push(row);
  };

  const result = (format: ImportFormat): ImportResult => ({
    format,
    rows: [...rows].sort(compareByDateTypeLine),
    skipped: [...skipped].sort((a, b) => a.sourceLine - b.sourceLine),
  });

  return { skip, cash, trade, result, rows, skipped };
}
