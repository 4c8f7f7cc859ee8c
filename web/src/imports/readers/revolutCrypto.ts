// Revolut crypto account statement.

import { BrokerImportError } from '../errors.ts';
import { formatImportNumber, parseSimpleDate, parseStatementNumber } from '../numbers.ts';
import { decodePolish, findHeaderRow, readCsv } from '../text.ts';
import { addSpotTrade, bytesOf, currencyInText, eachRowBelow, guarded, skipRow, type CryptoResult, type ReaderInput } from './shared.ts';

const CODE = 'INVALID_REVOLUT_CSV';
export const REVOLUT_CRYPTO_MISSING_COLUMNS =
  'Expected a Revolut crypto account statement CSV with Symbol, Type, Quantity, Price, Value, Fees and Date columns.';

type Field = 'symbol' | 'type' | 'quantity' | 'price' | 'value' | 'fees' | 'date';
const ALIASES: Record<Field, string[]> = {
  symbol: ['Symbol'],
  type: ['Type'],
  quantity: ['Quantity'],
  price: ['Price'],
  value: ['Value'],
  fees: ['Fees'],
  date: ['Date'],
};

function readRevolutCrypto(input: ReaderInput): CryptoResult {
  const rows = readCsv(decodePolish(bytesOf(input)), ',');
  const header = findHeaderRow(rows, ALIASES, ['symbol', 'type', 'quantity', 'price', 'value', 'date']);
  if (!header) throw new BrokerImportError(CODE, REVOLUT_CRYPTO_MISSING_COLUMNS);
  const out: CryptoResult = { rows: [], skipped: [] };
  eachRowBelow(rows, header, (cell, line) => {
    const typeText = cell('type');
    const side = typeText.toLowerCase();
    if (side !== 'buy' && side !== 'sell') {
      skipRow(out.skipped, line, typeText, 'Transfers, staking and rewards are not imported as spot trades.');
      return;
    }
    const asset = cell('symbol').toUpperCase();
    const quote = currencyInText(cell('value')) || currencyInText(cell('price'));
    const quantity = Math.abs(parseStatementNumber(cell('quantity'), '.'));
    const value = Math.abs(parseStatementNumber(cell('value'), '.'));
    const feeValue = Math.abs(parseStatementNumber(cell('fees'), '.'));
    const fees = Number.isNaN(feeValue) ? 0 : feeValue;
    let price = quantity > 0 && value > 0 ? value / quantity : Math.abs(parseStatementNumber(cell('price'), '.'));
    let commission = fees;
    if (side === 'sell' && value > fees) {
      price = (value - fees) / quantity;
      commission = 0;
    }
    const trade = {
      sourceLine: line,
      date: parseSimpleDate(cell('date')),
      type: side === 'buy' ? ('BUY' as const) : ('SELL' as const),
      asset,
      quote,
      quantity,
      unitPrice: price,
      commission,
      comment: `Revolut crypto ${side} ${asset}/${quote} · ${cell('date')}`,
    };
    addSpotTrade(out, typeText, trade, formatImportNumber, 'Missing or invalid date, asset, quantity, currency or price.');
  });
  return out;
}

/** Reads a Revolut crypto account statement CSV. */
export function parseRevolutCryptoCsv(input: ReaderInput): CryptoResult {
  return guarded(CODE, REVOLUT_CRYPTO_MISSING_COLUMNS, () => readRevolutCrypto(input));
}
