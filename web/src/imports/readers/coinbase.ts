// Coinbase: the Transaction History export, or Coinbase Exchange fills.

import { BrokerImportError } from '../errors.ts';
import { parseLooseNumber, parseSimpleDate, plainNumber } from '../numbers.ts';
import { decodeLenient, findHeaderRow, readCsv, type HeaderMatch } from '../text.ts';
import type { CryptoSpotRow, SkippedRow } from '../types.ts';
import { bytesOf, cellOf, cryptoSpotRow, guarded, skipRow, type CryptoResult, type ReaderInput } from './shared.ts';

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
  const result: CryptoSpotRow[] = [];
  const skipped: SkippedRow[] = [];
  rows.slice(header.index + 1).forEach((row, i) => {
    const line = header.index + i + 2;
    const cell = (field: HistoryField) => cellOf(row, header.columns, field);
    const typeText = cell('type');
    const side = HISTORY_TYPES[typeText.toUpperCase().replace(/\s+/g, ' ')];
    if (!side) {
      skipRow(skipped, line, typeText, 'Transfers, rewards and conversions are not imported as spot trades.');
      return;
    }
    const quantity = absolute(cell('quantity'));
    const { price, commission } = priced(side, quantity, absolute(cell('price')), absolute(cell('fee')), absolute(cell('total')));
    const date = parseSimpleDate(cell('date'));
    const asset = cell('asset').toUpperCase();
    const quote = cell('quote').toUpperCase();
    if (date === '' || asset === '' || quote === '' || !(quantity > 0) || !(price > 0) || !Number.isFinite(price)) {
      skipRow(skipped, line, typeText, 'Missing or invalid date, asset, quantity, quote currency, or price.');
      return;
    }
    const notes = cell('notes');
    result.push(
      cryptoSpotRow(
        { sourceLine: line, date, type: side, asset, quote, quantity, unitPrice: price, commission, comment: `Coinbase ${typeText.toLowerCase()}${notes !== '' ? ` · ${notes}` : ''}` },
        plainNumber,
      ),
    );
  });
  return { rows: result, skipped };
}

function readFills(rows: string[][], header: HeaderMatch<FillField>): CryptoResult {
  const result: CryptoSpotRow[] = [];
  const skipped: SkippedRow[] = [];
  rows.slice(header.index + 1).forEach((row, i) => {
    const line = header.index + i + 2;
    const cell = (field: FillField) => cellOf(row, header.columns, field);
    const product = cell('product').toUpperCase().replace('/', '-');
    const [base = '', quote = '', ...rest] = product.split('-');
    const side = cell('type').toUpperCase();
    const quantity = absolute(cell('quantity'));
    const feeText = cell('fee');
    const { price, commission } =
      side === 'BUY' || side === 'SELL' ? priced(side, quantity, absolute(cell('price')), absolute(feeText), absolute(cell('total'))) : { price: NaN, commission: 0 };
    const date = parseSimpleDate(cell('date'));
    if ((side !== 'BUY' && side !== 'SELL') || rest.length > 0 || base === '' || quote === '' || date === '' || !(quantity > 0) || !(price > 0) || !Number.isFinite(price)) {
      skipRow(skipped, line, `${cell('type')} ${product}`.trim(), 'Only valid spot BUY and SELL fills are supported.');
      return;
    }
    result.push(
      cryptoSpotRow(
        {
          sourceLine: line,
          date,
          type: side,
          asset: base,
          quote,
          quantity,
          unitPrice: price,
          commission,
          comment: `Coinbase Exchange fill ${product}${feeText !== '' ? ` · fee ${feeText} ${quote}` : ''}`,
        },
        plainNumber,
      ),
    );
  });
  return { rows: result, skipped };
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
