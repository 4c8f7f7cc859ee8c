// Revolut trading account statement.

import { createRowCollector } from '../collector.ts';
import { BrokerImportError } from '../errors.ts';
import { parseStatementDate, parseStatementNumber } from '../numbers.ts';
import { decodePolish, findHeaderRow, readCsv } from '../text.ts';
import type { ImportResult, ImportType } from '../types.ts';
import { atPrecisionOf, bytesOf, currencyInText, eachRowBelow, guarded, listingResolver, type ReaderInput } from './shared.ts';

const CODE = 'INVALID_REVOLUT_CSV';
export const REVOLUT_TRADING_MISSING_COLUMNS =
  'Expected a Revolut Trading account statement CSV with Date, Ticker, Type, Quantity, Price per share, Total Amount and Currency columns.';

type Field = 'date' | 'ticker' | 'type' | 'quantity' | 'price' | 'total' | 'currency' | 'rate';
const ALIASES: Record<Field, string[]> = {
  date: ['Date'],
  ticker: ['Ticker'],
  type: ['Type'],
  quantity: ['Quantity'],
  price: ['Price per share'],
  total: ['Total Amount'],
  currency: ['Currency'],
  rate: ['FX Rate'],
};

function cashType(type: string, total: number): ImportType | null {
  if (type === 'CASH TOP-UP') return 'DEPOSIT';
  if (type === 'CASH WITHDRAWAL') return 'WITHDRAWAL';
  if (type === 'DIVIDEND') return total > 0 ? 'DIVIDEND' : 'COST';
  if (type.includes('FEE') || type.includes('DIVIDEND TAX')) return total < 0 ? 'COST' : 'INTEREST';
  if (type.includes('INTEREST')) return total > 0 ? 'INTEREST' : 'COST';
  return null;
}

function readRevolut(input: ReaderInput): ImportResult {
  const rows = readCsv(decodePolish(bytesOf(input)), ',');
  const header = findHeaderRow(rows, ALIASES, ['date', 'ticker', 'type', 'quantity', 'price', 'total', 'currency']);
  if (!header) throw new BrokerImportError(CODE, REVOLUT_TRADING_MISSING_COLUMNS);
  const collector = createRowCollector();
  const resolveListing = listingResolver();
  eachRowBelow(rows, header, (cell, line) => {
    const type = cell('type').toUpperCase().replace(/\s+/g, ' ');
    const ticker = cell('ticker').toUpperCase();
    const totalText = cell('total');
    const currency = (cell('currency') || currencyInText(totalText)).toUpperCase();
    const total = parseStatementNumber(totalText, '.');
    const date = parseStatementDate(cell('date'));
    const comment = `Revolut · ${type}${ticker !== '' ? ` · ${ticker}` : ''} · ${cell('date')}`;

    const kind = cashType(type, total);
    if (kind) {
      collector.cash({ line, date, type: kind, currency, amount: total, comment, operation: type });
      return;
    }
    if (/^(BUY|SELL)\b/.test(type)) {
      const tradeType: ImportType = type.startsWith('BUY') ? 'BUY' : 'SELL';
      const quantity = Math.abs(parseStatementNumber(cell('quantity'), '.'));
      const priceText = cell('price');
      const price = parseStatementNumber(priceText, '.');
      const priceCurrency = currencyInText(priceText) || currency;
      const listing = resolveListing({ ticker });
      const instrumentCurrency = listing.instrumentCurrency || priceCurrency;
      const settled = Math.abs(total);
      const execution = quantity * price;
      // The difference of two nearly equal amounts: kept to their precision, so that 1001.10 less
      // 3 × 333.30 is a commission of 1.2 and not 1.19999999999993.
      const implied = atPrecisionOf(tradeType === 'BUY' ? settled - execution : execution - settled, Math.max(settled, execution));
      const commission = implied > 0.005 ? implied : 0;
      const trade = { line, date, type: tradeType, listing: { ...listing, instrumentCurrency }, accountCurrency: currency, quantity, amount: settled, comment, operation: type };
      if (instrumentCurrency === currency) collector.trade({ ...trade, unitPrice: price, commission, tradeFxRate: 1 });
      else collector.trade({ ...trade, accountUnitPrice: price, accountCommission: commission });
      return;
    }
    const reason =
      type.startsWith('TRANSFER FROM') || type.includes('STOCK SPLIT')
        ? 'Transfers between Revolut entities and stock splits are not imported as transactions.'
        : 'This Revolut operation is not imported.';
    collector.skip(line, type, reason);
  });
  return collector.result('REVOLUT_TRADING');
}

/** Reads a Revolut trading account statement CSV. */
export function parseRevolutTradingCsv(input: ReaderInput): ImportResult {
  return guarded(CODE, REVOLUT_TRADING_MISSING_COLUMNS, () => readRevolut(input));
}
