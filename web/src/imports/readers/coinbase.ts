// Coinbase: the Transaction History export, or Coinbase Exchange fills.

import { BrokerImportError } from '../errors.ts';
import { parseLooseNumber, parseSimpleDate, plainNumber } from '../numbers.ts';
import { decodeLenient, findHeaderRow, readCsv, type HeaderMatch } from '../text.ts';
import { addSpotTrade, bytesOf, eachRowBelow, guarded, skipRow, type CryptoResult, type ReaderInput } from './shared.ts';

const CODE = 'INVALID_COINBASE_CSV';
export const COINBASE_UNRECOGNISED = 'Expected a Coinbase Transaction History or Coinbase Exchange fills CSV.';

type HistoryField = 'date' | 'type' | 'asset' | 'quantity' | 'quote' | 'price' | 'total' | 'fee' | 'notes';
const HISTORY_ALIASES: Record<HistoryField, string[]> = {
  date: ['Timestamp', 'Date & time'],
  type: ['Transaction Type', 'Type'],
  asset: ['Asset'],
  quantity: ['Quantity Transacted', 'Quantity'],
  quote: ['Price Currency', 'Spot Price Currency'],
  price: ['Price at Transaction', 'Spot Price at Transaction', 'Spot Price'],
  total: ['Total (inclusive of fees and/or spread)', 'Total'],
  fee: ['Fees and/or Spread', 'Fees', 'Fee'],
  notes: ['Notes', 'Description'],
};

type FillField = 'date' | 'type' | 'product' | 'quantity' | 'price' | 'fee' | 'total';
const FILL_ALIASES: Record<FillField, string[]> = {
  date: ['Created At', 'Trade Time', 'Timestamp'],
  type: ['Side'],
  product: ['Product', 'Product ID', 'Market'],
  quantity: ['Size', 'Filled Size', 'Quantity'],
  price: ['Price'],
  fee: ['Fee', 'Commission'],
  total: ['Total', 'Quote Size'],
};

const HISTORY_TYPES: Record<string, 'BUY' | 'SELL'> = { BUY: 'BUY', 'ADVANCED TRADE BUY': 'BUY', SELL: 'SELL', 'ADVANCED TRADE SELL': 'SELL' };

const absolute = (text: string) => Math.abs(parseLooseNumber(text));

/** Price and commission of a fill or history row: a sale's total already holds the fee. */
function priced(side: 'BUY' | 'SELL', quantity: number, price: number, fee: number, total: number) {
  if (side === 'SELL' && total > 0 && quantity > 0) return { price: total / quantity, commission: 0 };
  return { price, commission: Number.isNaN(fee) ? 0 : fee };
}

function readHistory(rows: string[][], header: HeaderMatch<HistoryField>): CryptoResult {
  const out: CryptoResult = { rows: [], skipped: [] };
  eachRowBelow(rows, header, (cell, line) => {
    const typeText = cell('type');
    const side = HISTORY_TYPES[typeText.toUpperCase().replace(/\s+/g, ' ')];
    if (!side) {
      skipRow(out.skipped, line, typeText, 'Transfers, rewards and conversions are not imported as spot trades.');
      return;
    }
    const quantity = absolute(cell('quantity'));
    const { price, commission } = priced(side, quantity, absolute(cell('price')), absolute(cell('fee')), absolute(cell('total')));
    const notes = cell('notes');
    const trade = {
      sourceLine: line,
      date: parseSimpleDate(cell('date')),
      type: side,
      asset: cell('asset').toUpperCase(),
      quote: cell('quote').toUpperCase(),
      quantity,
      unitPrice: price,
      commission,
      comment: `Coinbase ${typeText.toLowerCase()}${notes !== '' ? ` · ${notes}` : ''}`,
    };
    addSpotTrade(out, typeText, trade, plainNumber);
  });
  return out;
}

function readFills(rows: string[][], header: HeaderMatch<FillField>): CryptoResult {
  const out: CryptoResult = { rows: [], skipped: [] };
  eachRowBelow(rows, header, (cell, line) => {
    const product = cell('product').toUpperCase().replace('/', '-');
    const [base = '', quote = '', ...rest] = product.split('-');
    const side = cell('type').toUpperCase();
    const quantity = absolute(cell('quantity'));
    const feeText = cell('fee');
    const operation = `${cell('type')} ${product}`.trim();
    const refusal = 'Only valid spot BUY and SELL fills are supported.';
    if ((side !== 'BUY' && side !== 'SELL') || rest.length > 0) {
      skipRow(out.skipped, line, operation, refusal);
      return;
    }
    const { price, commission } = priced(side, quantity, absolute(cell('price')), absolute(feeText), absolute(cell('total')));
    const comment = `Coinbase Exchange fill ${product}${feeText !== '' ? ` · fee ${feeText} ${quote}` : ''}`;
    addSpotTrade(out, operation, { sourceLine: line, date: parseSimpleDate(cell('date')), type: side, asset: base, quote, quantity, unitPrice: price, commission, comment }, plainNumber, refusal);
  });
  return out;
}

function readCoinbase(input: ReaderInput): CryptoResult {
  const rows = readCsv(decodeLenient(bytesOf(input)));
  const history = findHeaderRow(rows, HISTORY_ALIASES, ['date', 'type', 'asset', 'quantity', 'quote', 'price']);
  if (history) return readHistory(rows, history);
  const fills = findHeaderRow(rows, FILL_ALIASES, ['date', 'type', 'product', 'quantity', 'price']);
  if (fills) return readFills(rows, fills);
  throw new BrokerImportError(CODE, COINBASE_UNRECOGNISED);
}

/** Reads a Coinbase Transaction History or Coinbase Exchange fills CSV. */
export function parseCoinbaseCsv(input: ReaderInput): CryptoResult {
  return guarded(CODE, COINBASE_UNRECOGNISED, () => readCoinbase(input));
}
