// Trade Republic transaction export.

import { createRowCollector, type RowCollector } from '../collector.ts';
import { BrokerImportError } from '../errors.ts';
import { validIsin } from '../listing.ts';
import { parseStatementDate, parseStatementNumber } from '../numbers.ts';
import { decodePolish, findHeaderRow, readCsv } from '../text.ts';
import type { ImportResult } from '../types.ts';
import { bytesOf, cellOf, guarded, listingResolver, type ReaderInput } from './shared.ts';

const CODE = 'INVALID_TRADE_REPUBLIC_CSV';
export const TRADE_REPUBLIC_MISSING_COLUMNS =
  'Expected a Trade Republic transaction export CSV with category, type, symbol, shares, amount, currency and transaction_id columns.';
const TAX_REFUND = 'Tax refund recorded as income. Confirm this row before import.';

const FIELDS = [
  'datetime',
  'date',
  'category',
  'type',
  'asset_class',
  'name',
  'symbol',
  'shares',
  'price',
  'amount',
  'fee',
  'tax',
  'currency',
  'description',
  'transaction_id',
] as const;
type Field = (typeof FIELDS)[number];
const ALIASES = Object.fromEntries(FIELDS.map((field) => [field, [field]])) as Record<Field, string[]>;

const DIVIDENDS = new Set(['DIVIDEND', 'DISTRIBUTION', 'DIVIDEND_EQUIVALENT_PAYMENT']);
const INFLOWS = new Set(['CUSTOMER_INPAYMENT', 'CUSTOMER_INBOUND', 'TRANSFER_IN', 'TRANSFER_INBOUND', 'TRANSFER_INSTANT_INBOUND', 'BENEFITS_SAVEBACK', 'BENEFITS_ROUND_UP']);
const OUTFLOWS = new Set(['TRANSFER_OUT', 'TRANSFER_OUTBOUND', 'TRANSFER_INSTANT_OUTBOUND', 'CUSTOMER_OUTBOUND', 'CUSTOMER_OUTBOUND_REQUEST']);
const TAX_ONLY = new Set(['TAX_OPTIMIZATION', 'PRE_DETERMINED_TAX_BASE', 'EARNINGS', 'SEC_ACCOUNT', 'TAX_CORRECTION']);

interface Row {
  line: number;
  date: string;
  type: string;
  label: string;
  currency: string;
  amount: number;
  fee: number;
  tax: number;
  symbol: string;
  name: string;
  id: string;
}

interface DividendSum {
  first: Row;
  amount: number;
  tax: number;
  count: number;
}

const comment = (row: Row, label: string) =>
  ['Trade Republic', label, row.name || row.symbol, row.id !== '' ? `ID ${row.id}` : ''].filter((p) => p !== '').join(' · ');

function feeRow(collector: RowCollector, row: Row): void {
  if (row.fee > 0) {
    collector.cash({ line: row.line, date: row.date, type: 'COST', currency: row.currency, amount: row.fee, comment: comment(row, `${row.type} fee`), operation: `${row.label} fee` });
  }
}

function taxRow(collector: RowCollector, row: Row): void {
  if (row.tax === 0 || Number.isNaN(row.tax)) return;
  const income = row.tax > 0;
  collector.cash({
    line: row.line,
    date: row.date,
    type: income ? (validIsin(row.symbol) ? 'DIVIDEND' : 'INTEREST') : 'COST',
    currency: row.currency,
    amount: row.tax,
    comment: comment(row, `${row.type} tax`),
    operation: `${row.label} tax`,
    warning: income ? TAX_REFUND : undefined,
  });
}

const round8 = (value: number) => Math.round(value * 1e8) / 1e8;

function readTradeRepublic(input: ReaderInput): ImportResult {
  const rows = readCsv(decodePolish(bytesOf(input)));
  const header = findHeaderRow(rows, ALIASES, ['date', 'category', 'type', 'symbol', 'shares', 'amount', 'currency', 'transaction_id']);
  if (!header) throw new BrokerImportError(CODE, TRADE_REPUBLIC_MISSING_COLUMNS);
  const collector = createRowCollector();
  const resolveListing = listingResolver();
  const dividends = new Map<string, DividendSum>();
  rows.slice(header.index + 1).forEach((cells, i) => {
    const cell = (field: Field) => cellOf(cells, header.columns, field);
    const category = cell('category').toUpperCase();
    const type = cell('type').toUpperCase();
    const fee = Math.abs(parseStatementNumber(cell('fee'), '.'));
    const tax = parseStatementNumber(cell('tax'), '.');
    const row: Row = {
      line: header.index + i + 2,
      date: parseStatementDate(cell('date')) || parseStatementDate(cell('datetime')),
      type,
      label: `${category}/${type}`,
      currency: cell('currency').toUpperCase(),
      amount: parseStatementNumber(cell('amount'), '.'),
      fee: Number.isNaN(fee) ? 0 : fee,
      tax: Number.isNaN(tax) ? 0 : tax,
      symbol: cell('symbol').toUpperCase(),
      name: cell('name'),
      id: cell('transaction_id'),
    };
    const skip = (reason: string) => collector.skip(row.line, row.label, reason);
    const cash = (kind: 'DEPOSIT' | 'WITHDRAWAL' | 'INTEREST' | 'COST') =>
      collector.cash({ line: row.line, date: row.date, type: kind, currency: row.currency, amount: row.amount, comment: comment(row, type), operation: row.label });

    if (category === 'TRADING' && (type === 'BUY' || type === 'SELL')) {
      const assetClass = cell('asset_class').toUpperCase();
      if (assetClass === 'CRYPTO') return skip('Trade Republic crypto trades are not imported into an investment account.');
      if (!['STOCK', 'FUND', 'ETF', ''].includes(assetClass)) return skip('Only stock and ETF trades are imported from Trade Republic.');
      const quantity = Math.abs(parseStatementNumber(cell('shares'), '.'));
      const price = parseStatementNumber(cell('price'), '.');
      const settled = Math.abs(row.amount);
      collector.trade({
        line: row.line,
        date: row.date,
        type,
        listing: resolveListing({ isin: row.symbol, name: row.name, currency: row.currency }),
        accountCurrency: row.currency,
        quantity,
        unitPrice: price > 0 ? price : settled / quantity,
        commission: row.fee,
        tradeFxRate: 1,
        amount: type === 'BUY' ? settled + row.fee : settled - row.fee,
        comment: comment(row, type),
        operation: row.label,
      });
      return taxRow(collector, row);
    }
    if (category !== 'CASH') return skip('Corporate actions are not imported; record them manually.');

    if (DIVIDENDS.has(type)) {
      const key = JSON.stringify([row.symbol, row.date, row.currency]);
      const sum = dividends.get(key);
      if (sum) {
        sum.amount += Number.isNaN(row.amount) ? 0 : row.amount;
        sum.tax += row.tax;
        sum.count += 1;
      } else {
        dividends.set(key, { first: row, amount: Number.isNaN(row.amount) ? 0 : row.amount, tax: row.tax, count: 1 });
      }
      return feeRow(collector, row);
    }
    if (INFLOWS.has(type)) {
      if (row.amount > 0) cash('DEPOSIT');
      else skip('Missing or negative incoming amount.');
      return feeRow(collector, row);
    }
    if (OUTFLOWS.has(type)) {
      if (row.amount < 0) cash('WITHDRAWAL');
      else skip('Missing or positive outgoing amount.');
      return feeRow(collector, row);
    }
    if (type === 'CARD_TRANSACTION' || type === 'GIFT') {
      cash(row.amount > 0 ? 'DEPOSIT' : 'WITHDRAWAL');
      return feeRow(collector, row);
    }
    if (type === 'INTEREST_PAYMENT') {
      cash(row.amount > 0 ? 'INTEREST' : 'COST');
      return taxRow(collector, row);
    }
    if (TAX_ONLY.has(type)) {
      if (row.tax !== 0) return taxRow(collector, row);
      return skip('No tax amount.');
    }
    skip('This Trade Republic operation is not imported.');
  });

  for (const { first, amount: rawAmount, tax: rawTax, count } of dividends.values()) {
    const amount = round8(rawAmount);
    const tax = round8(rawTax);
    if (amount === 0 && tax === 0) {
      collector.skip(first.line, first.label, 'The dividend was cancelled by a later correction.');
      continue;
    }
    const text = ['Trade Republic', first.type, count > 1 ? `${count} rows incl. corrections` : '', first.name || first.symbol].filter((p) => p !== '').join(' · ');
    const base = { line: first.line, date: first.date, currency: first.currency, operation: first.label };
    if (amount !== 0) {
      collector.cash({
        ...base,
        type: amount > 0 ? 'DIVIDEND' : 'COST',
        amount,
        comment: text,
        warning: amount > 0 ? undefined : 'Dividend reversal without the original payment. Confirm this row before import.',
      });
    }
    if (tax !== 0) {
      collector.cash({ ...base, type: tax < 0 ? 'COST' : 'DIVIDEND', amount: tax, comment: `${text} · tax`, warning: tax < 0 ? undefined : TAX_REFUND });
    }
  }
  return collector.result('TRADE_REPUBLIC');
}

/** Reads a Trade Republic transaction export CSV. */
export function parseTradeRepublicCsv(input: ReaderInput): ImportResult {
  return guarded(CODE, TRADE_REPUBLIC_MISSING_COLUMNS, () => readTradeRepublic(input));
}
