// Helpers shared by the statement readers of this folder: input checks, the whole-file guard,
// currencies written inside amounts and the crypto spot row.

import { assertImportFileSize, BrokerImportError } from '../errors.ts';
import { normaliseHeader, type HeaderMatch } from '../text.ts';
import { resolveListing, STABLECOINS, type ListingQuery, type ResolvedListing } from '../listing.ts';
import type { CryptoSpotRow, ImportRow, SkippedRow } from '../types.ts';

export type ReaderInput = Uint8Array | ArrayBuffer;

export function bytesOf(input: ReaderInput): Uint8Array {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  assertImportFileSize(bytes.byteLength);
  return bytes;
}

/**
 * Runs a reader so that a file it cannot read always ends in a `BrokerImportError` with the
 * reader's code: its own refusals pass through, any other failure becomes `message`.
 */
export function guarded<T>(code: string, message: string, read: () => T): T {
  try {
    return read();
  } catch (error) {
    if (error instanceof BrokerImportError) throw error;
    throw new BrokerImportError(code, message);
  }
}

/** Field names as the Interactive Brokers reader compares them (no blanks, _ ( ) / . & -). */
export function normaliseName(text: unknown): string {
  return normaliseHeader(text).replace(/&/g, '');
}

const CURRENCY_SYMBOLS: ReadonlyArray<readonly [string, string]> = [
  ['€', 'EUR'],
  ['$', 'USD'],
  ['£', 'GBP'],
  ['zł', 'PLN'],
  ['¥', 'JPY'],
];

/** The currency written in an amount: a three-letter upper-case word, else € $ £ zł ¥; '' when none. */
export function currencyInText(text: string | undefined): string {
  if (!text) return '';
  const code = /(?<![A-Za-z])[A-Z]{3}(?![A-Za-z])/.exec(text);
  if (code) return code[0];
  for (const [symbol, currency] of CURRENCY_SYMBOLS) if (text.includes(symbol)) return currency;
  return '';
}

export function isStablecoin(code: string): boolean {
  return STABLECOINS.includes(code);
}

/** Cell of a row by a found column; '' when the column is missing. */
export function cellOf<F extends string>(row: readonly string[], columns: ReadonlyMap<F, number>, field: F): string {
  const column = columns.get(field);
  return column === undefined ? '' : (row[column] ?? '').trim();
}

/**
 * Visits each row below a found header with its cells by field and its line
 * number in the file (the header's line is `header.index + 1`).
 */
export function eachRowBelow<F extends string>(rows: readonly string[][], header: HeaderMatch<F>, visit: (cell: (field: F) => string, line: number) => void): void {
  rows.slice(header.index + 1).forEach((row, i) => visit((field) => cellOf(row, header.columns, field), header.index + i + 2));
}

export interface CryptoRowInput {
  sourceLine: number;
  date: string;
  type: 'BUY' | 'SELL';
  asset: string;
  quote: string;
  quantity: number;
  unitPrice: number;
  commission: number;
  comment: string;
  /** A warning that follows the stablecoin warning. */
  warning?: string;
}

/** A crypto spot row: a stablecoin quote is written as USD and carries the 1:1 warning first. */
export function cryptoSpotRow(input: CryptoRowInput, write: (value: number) => string): CryptoSpotRow {
  const stable = isStablecoin(input.quote);
  const row: CryptoSpotRow = {
    sourceLine: input.sourceLine,
    date: input.date,
    type: input.type,
    ticker: input.asset,
    quoteCurrency: stable ? 'USD' : input.quote,
    originalQuoteCurrency: input.quote,
    name: input.asset,
    quantity: write(input.quantity),
    unitPrice: write(input.unitPrice),
    commission: write(input.commission),
    comment: input.comment,
  };
  const warnings = [stable ? `${input.quote} is represented as USD at a 1:1 planning rate; verify the result.` : '', input.warning ?? ''].filter((w) => w !== '');
  if (warnings.length > 0) row.warning = warnings.join(' ');
  return row;
}

export interface CryptoResult {
  rows: CryptoSpotRow[];
  skipped: SkippedRow[];
}

export interface RowsResult {
  rows: ImportRow[];
  skipped: SkippedRow[];
}

/**
 * Adds a row's spot trade, or skips the row (as `operation`, for `reason`)
 * when its date, asset, quote currency, quantity or price is missing or invalid.
 */
export function addSpotTrade(
  out: CryptoResult,
  operation: string,
  trade: CryptoRowInput,
  write: (value: number) => string,
  reason = 'Missing or invalid date, asset, quantity, quote currency, or price.',
): void {
  const { date, asset, quote, quantity, unitPrice } = trade;
  if (date === '' || asset === '' || quote === '' || !(quantity > 0) || !(unitPrice > 0) || !Number.isFinite(unitPrice)) skipRow(out.skipped, trade.sourceLine, operation, reason);
  else out.rows.push(cryptoSpotRow(trade, write));
}

/** Records a skipped row ("UNKNOWN" for an empty operation). */
export function skipRow(skipped: SkippedRow[], sourceLine: number, operation: string, reason: string): void {
  skipped.push({ sourceLine, operation: operation.trim() === '' ? 'UNKNOWN' : operation, reason });
}

export const byLine = (a: { sourceLine: number }, b: { sourceLine: number }) => a.sourceLine - b.sourceLine;

/**
 * `resolveListing` remembered for one reader run: a statement names the same few instruments
 * thousands of times. Callers must not change the answer they get.
 */
export function listingResolver(): (query: ListingQuery) => ResolvedListing {
  const known = new Map<string, ResolvedListing>();
  return (query) => {
    const key = JSON.stringify([query.isin ?? '', query.ticker ?? '', query.name ?? '', query.currency ?? '', query.exchangeCode ?? '']);
    let listing = known.get(key);
    if (!listing) {
      listing = resolveListing(query);
      known.set(key, listing);
    }
    return listing;
  };
}

/**
 * A difference of two numbers kept to the 15 significant digits of the larger one, so that
 * 930 at 1 / 1.08 less 1000 is a fee of 4.4 and not 4.40000000000009.
 */
export function atPrecisionOf(difference: number, reference: number): number {
  if (!Number.isFinite(difference) || !(reference > 0) || !Number.isFinite(reference)) return difference;
  const decimals = Math.min(20, Math.max(0, 14 - Math.floor(Math.log10(reference))));
  return Number(difference.toFixed(decimals));
}
