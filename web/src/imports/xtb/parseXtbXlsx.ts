// Reader of the XTB xStation workbook export: the "Closed Positions" and
// "Cash Operations" sheets give deposits, withdrawals, interest, dividends, taxes, buys
// and sells. Openings that the cash history does not reach are rebuilt from
// the closed positions.

import type * as XLSX from '@e965/xlsx';
import { findBossaCatalogInstruments } from '../../market/identity.ts';
import { BrokerImportError } from '../errors.ts';
import { formatImportNumber } from '../numbers.ts';
import { TYPE_ORDER, type ImportType, type XtbRow } from '../types.ts';
import { readWorkbook, serialDateText, sheetRows, usesDate1904, workbookCellText, type Cell } from '../workbookFile.ts';

export interface XtbOptions {
  /** The currency of the XTB account; trades in that currency get the rate 1. */
  accountCurrency?: string | null;
  /** A cap on the workbook's unpacked size below the readers' own. */
  maxUnpackedBytes?: number;
}

const UNREADABLE = 'The file is not a readable XLSX export.';
const SHEETS_MISSING = 'Expected the Closed Positions and Cash Operations sheets.';
const HEADER_ROWS = 30;
const QUANTITY_EPSILON = 0.0000001;
const US_EXCHANGES = ['NASDAQ', 'NYSE', 'NYSEARCA', 'AMEX'];

interface Sheet {
  name: string;
  /** Cells per row, with the row's number in the workbook (1-based). */
  rows: Array<{ number: number; cells: Cell[] }>;
}

const compareName = (text: string) => text.trim().toLowerCase().replace(/\s+/g, ' ');

/** A date cell as its UTC date; anything else as trimmed text. */
function cellText(cell: Cell, date1904: boolean): string {
  return workbookCellText(cell, date1904, formatImportNumber);
}

function numericText(text: string): number {
  const plain = text.trim().replace(/\s+/g, '');
  if (plain === '') return NaN;
  const direct = Number(plain);
  if (Number.isFinite(direct)) return direct;
  return /^-?\d+,\d+$/.test(plain) ? Number(plain.replace(',', '.')) : NaN;
}

/** A numeric cell as it is; a text read as a number; NaN otherwise. */
function cellNumber(cell: Cell): number {
  if (!cell || cell.v === undefined || cell.v === null) return NaN;
  if (typeof cell.v === 'number') return cell.v;
  if (typeof cell.v === 'string') return numericText(cell.v);
  return NaN;
}

/** A date value's date, or a number (or numeric text) read as a serial day of the workbook; null otherwise. */
function cellDate(cell: Cell, date1904: boolean): string | null {
  if (!cell || cell.v === undefined || cell.v === null) return null;
  if (cell.v instanceof Date) {
    const ms = cell.v.getTime();
    return ms >= Date.UTC(1900, 0, 1) && ms < Date.UTC(10000, 0, 1) ? cell.v.toISOString().slice(0, 10) : null;
  }
  return serialDateText(cellNumber(cell), date1904);
}

function sheetOf(workbook: XLSX.WorkBook, name: string): Sheet {
  return { name, rows: sheetRows(workbook.Sheets[name]).map(({ index, cells }) => ({ number: index + 1, cells })) };
}

// ---------------------------------------------------------------- headers

type ClosedField =
  | 'instrument'
  | 'ticker'
  | 'volume'
  | 'openPrice'
  | 'openTime'
  | 'closePrice'
  | 'closeTime'
  | 'purchaseValue'
  | 'saleValue'
  | 'openConversionRate'
  | 'closeConversionRate'
  | 'positionId';
type CashField = 'operation' | 'instrument' | 'ticker' | 'time' | 'amount' | 'comment';

const CLOSED_NAMES: ReadonlyArray<[ClosedField, string[]]> = [
  ['instrument', ['instrument', 'instrument name', 'nazwa instrumentu']],
  ['ticker', ['ticker', 'symbol']],
  ['volume', ['volume', 'quantity', 'wolumen', 'liczba']],
  ['openPrice', ['open price', 'cena otwarcia']],
  ['openTime', ['open time (utc)', 'open time', 'czas otwarcia (utc)', 'czas otwarcia']],
  ['closePrice', ['close price', 'cena zamknięcia']],
  ['closeTime', ['close time (utc)', 'close time', 'czas zamknięcia (utc)', 'czas zamknięcia']],
  ['purchaseValue', ['purchase value', 'wartość zakupu']],
  ['saleValue', ['sale value', 'wartość sprzedaży']],
  ['openConversionRate', ['open conversion rate', 'kurs przewalutowania otwarcia']],
  ['closeConversionRate', ['close conversion rate', 'kurs przewalutowania zamknięcia']],
  ['positionId', ['position id', 'id pozycji']],
];
const CLOSED_REQUIRED: readonly ClosedField[] = [
  'instrument',
  'ticker',
  'volume',
  'openPrice',
  'openTime',
  'closePrice',
  'closeTime',
  'purchaseValue',
  'saleValue',
];

const CASH_NAMES: ReadonlyArray<[CashField, string[]]> = [
  ['operation', ['type', 'operation', 'typ', 'operacja']],
  ['instrument', ['instrument', 'instrument name', 'nazwa instrumentu']],
  ['ticker', ['ticker', 'symbol']],
  ['time', ['time', 'time (utc)', 'date', 'data', 'czas']],
  ['amount', ['amount', 'kwota']],
  ['comment', ['comment', 'komentarz']],
];
const CASH_REQUIRED: readonly CashField[] = CASH_NAMES.map(([field]) => field);

interface Header<F extends string> {
  /** Index of the header in the sheet's rows. */
  index: number;
  columns: Map<F, number>;
}

function findHeader<F extends string>(sheet: Sheet, names: ReadonlyArray<[F, string[]]>, required: readonly F[]): Header<F> {
  let best: { found: number; missing: F[] } | null = null;
  const limit = Math.min(sheet.rows.length, HEADER_ROWS);
  for (let index = 0; index < limit; index += 1) {
    const positions = new Map<string, number>();
    sheet.rows[index].cells.forEach((cell, column) => {
      const text = compareName(cellText(cell, false));
      if (text !== '') positions.set(text, column);
    });
    const columns = new Map<F, number>();
    for (const [field, accepted] of names) {
      const name = accepted.find((candidate) => positions.has(candidate));
      if (name !== undefined) columns.set(field, positions.get(name) as number);
    }
    const missing = required.filter((field) => !columns.has(field));
    if (missing.length === 0) return { index, columns };
    const found = required.length - missing.length;
    if (!best || found > best.found) best = { found, missing };
  }
  const missing = best ? best.missing : [...required];
  throw new BrokerImportError('INVALID_XTB_XLSX', `The "${sheet.name}" worksheet is missing required columns: ${missing.join(', ')}.`);
}

// ---------------------------------------------------------------- listings and rates

interface Listing {
  ticker: string;
  exchangeCode: string;
  instrumentCurrency: string;
}

/** Exchange and currency from the suffix of an XTB ticker ("AAPL.US", "SAP.DE"). */
export function xtbListing(xtbTicker: string): Listing {
  const text = xtbTicker.trim().toUpperCase();
  const point = text.lastIndexOf('.');
  if (point < 0) return { ticker: text, exchangeCode: '', instrumentCurrency: '' };
  const ticker = text.slice(0, point);
  switch (text.slice(point + 1)) {
    case 'DE':
      return { ticker, exchangeCode: 'FRA', instrumentCurrency: 'EUR' };
    case 'UK':
      return { ticker, exchangeCode: 'LON', instrumentCurrency: 'GBP' };
    case 'PL':
      return { ticker, exchangeCode: 'WSE', instrumentCurrency: 'PLN' };
    case 'US': {
      const exchanges = new Set(
        findBossaCatalogInstruments({ ticker })
          .filter((listing) => listing.instrumentCurrency.toUpperCase() === 'USD' && US_EXCHANGES.includes(listing.exchangeCode.toUpperCase()))
          .map((listing) => listing.exchangeCode.toUpperCase()),
      );
      return { ticker, exchangeCode: exchanges.size === 1 ? [...exchanges][0] : '', instrumentCurrency: 'USD' };
    }
    default:
      return { ticker, exchangeCode: '', instrumentCurrency: '' };
  }
}

/** The rate of account money per unit of instrument money: value / (quantity × price), else the file's rate. */
function rateFromValues(quantity: number, price: number, value: number, fileRate: number): number | null {
  const gross = quantity * price;
  if (value > 0 && gross > 0) return value / gross;
  return fileRate > 0 ? fileRate : null;
}

const positive = (value: number) => Number.isFinite(value) && value > 0;

interface Trade {
  line: string;
  type: ImportType;
  date: string | null;
  xtbTicker: string;
  name: string;
  quantity: number;
  price: number;
  accountValue: number;
  rate: number | null;
  comment: string;
}

// ---------------------------------------------------------------- reader

interface Opening {
  line: string;
  date: string;
  xtbTicker: string;
  name: string;
  quantity: number;
  price: number;
  purchaseValue: number;
  conversionRate: number;
  comment: string;
}

const openingKey = (date: string, xtbTicker: string, price: number) => `${date}|${xtbTicker.trim().toUpperCase()}|${price.toFixed(6)}`;

const OPEN_BUY = /OPEN BUY\s+(?:[A-Za-z]+\s+)?(\d+(?:[.,]\d+)?)(?:\s*\/\s*\d+(?:[.,]\d+)?)?\s*@\s*(\d+(?:[.,]\d+)?)/i;
const EXCHANGE_RATE = /exchange rate:\s*(\d+(?:[.,]\d+)?)/i;

const decimal = (text: string) => Number(text.replace(',', '.'));

/** The import rows of an XTB workbook export. */
export function parseXtbXlsx(input: Uint8Array | ArrayBuffer, options: XtbOptions = {}): XtbRow[] {
  const workbook = readWorkbook(input, UNREADABLE, { maxUnpackedBytes: options.maxUnpackedBytes });
  const date1904 = usesDate1904(workbook);
  const sheetName = (wanted: string) => workbook.SheetNames.find((name) => compareName(name) === wanted);
  const closedName = sheetName('closed positions');
  const cashName = sheetName('cash operations');
  if (closedName === undefined || cashName === undefined) throw new BrokerImportError('INVALID_XTB_XLSX', SHEETS_MISSING);
  const closed = sheetOf(workbook, closedName);
  const cash = sheetOf(workbook, cashName);
  const closedHeader = findHeader(closed, CLOSED_NAMES, CLOSED_REQUIRED);
  const cashHeader = findHeader(cash, CASH_NAMES, CASH_REQUIRED);
  const accountCurrency = (options.accountCurrency ?? '').trim().toUpperCase();

  const rows: XtbRow[] = [];
  const emit = (trade: Trade) => {
    const listing = xtbListing(trade.xtbTicker);
    if (!trade.date || listing.instrumentCurrency === '' || listing.ticker === '') return;
    if (!positive(trade.quantity) || !positive(trade.price)) return;
    const tradeRate = accountCurrency !== '' && accountCurrency === listing.instrumentCurrency ? 1 : trade.rate;
    const row: XtbRow = {
      sourceLine: trade.line,
      date: trade.date,
      type: trade.type,
      ticker: listing.ticker,
      exchangeCode: listing.exchangeCode,
      instrumentCurrency: listing.instrumentCurrency,
      name: trade.name,
      quantity: formatImportNumber(trade.quantity),
      unitPrice: formatImportNumber(trade.price),
      amount: trade.accountValue > 0 ? formatImportNumber(trade.accountValue) : '',
      comment: trade.comment,
    };
    if (tradeRate !== null && positive(tradeRate)) row.tradeFxRate = formatImportNumber(tradeRate);
    rows.push(row);
  };

  // Closed positions: every one a sale; its opening is remembered.
  const openings = new Map<string, Opening[]>();
  const column = <F extends string>(header: Header<F>, cells: Cell[], field: F): Cell => {
    const index = header.columns.get(field);
    return index === undefined ? undefined : cells[index];
  };
  for (const { number, cells } of closed.rows.slice(closedHeader.index + 1)) {
    const get = (field: ClosedField) => column(closedHeader, cells, field);
    const xtbTicker = cellText(get('ticker'), date1904);
    if (xtbTicker === '') continue;
    const line = `Closed Positions!${number}`;
    const name = cellText(get('instrument'), date1904);
    const quantity = cellNumber(get('volume'));
    const openDate = cellDate(get('openTime'), date1904);
    const openPrice = cellNumber(get('openPrice'));
    const closePrice = cellNumber(get('closePrice'));
    const purchaseValue = Math.abs(cellNumber(get('purchaseValue')));
    const saleValue = Math.abs(cellNumber(get('saleValue')));
    const positionId = cellText(get('positionId'), date1904);
    const comment = positionId === '' ? 'XTB' : `XTB ${positionId}`;
    if (openDate && positive(quantity) && positive(openPrice)) {
      const key = openingKey(openDate, xtbTicker, openPrice);
      const list = openings.get(key) ?? [];
      list.push({ line, date: openDate, xtbTicker, name, quantity, price: openPrice, purchaseValue, conversionRate: cellNumber(get('openConversionRate')), comment });
      openings.set(key, list);
    }
    emit({
      line,
      type: 'SELL',
      date: cellDate(get('closeTime'), date1904),
      xtbTicker,
      name,
      quantity,
      price: closePrice,
      accountValue: saleValue,
      rate: rateFromValues(quantity, closePrice, saleValue, cellNumber(get('closeConversionRate'))),
      comment,
    });
  }

  // Cash operations: purchases with their order text, and cash movements.
  const bought = new Map<string, number>();
  for (const { number, cells } of cash.rows.slice(cashHeader.index + 1)) {
    const get = (field: CashField) => column(cashHeader, cells, field);
    const operation = cellText(get('operation'), date1904);
    const date = cellDate(get('time'), date1904);
    const amount = cellNumber(get('amount'));
    if (operation === '' || !date || !Number.isFinite(amount) || amount === 0) continue;
    const line = `Cash Operations!${number}`;
    const lower = operation.toLowerCase();
    const comment = cellText(get('comment'), date1904);
    if (lower.includes('stock purchase')) {
      const order = OPEN_BUY.exec(comment);
      if (!order) continue;
      const quantity = decimal(order[1]);
      const price = decimal(order[2]);
      const xtbTicker = cellText(get('ticker'), date1904);
      const value = Math.abs(amount);
      emit({ line, type: 'BUY', date, xtbTicker, name: cellText(get('instrument'), date1904), quantity, price, accountValue: value, rate: rateFromValues(quantity, price, value, NaN), comment });
      if (positive(price)) {
        const key = openingKey(date, xtbTicker, price);
        bought.set(key, (bought.get(key) ?? 0) + (Number.isFinite(quantity) ? quantity : 0));
      }
      continue;
    }
    let type: ImportType | null = null;
    if (lower.includes('interest') && amount > 0) type = 'INTEREST';
    // A dividend credit is kept like the other cash movements, so that its withholding tax
    // (imported below as a cost) is never left without the income it was taken from. The export
    // itself spells the operation "DIVIDENT".
    else if ((lower.includes('dividend') || lower.includes('divident')) && amount > 0) type = 'DIVIDEND';
    else if (lower.includes('tax') && amount < 0) type = 'COST';
    else if ((lower.includes('deposit') || lower.includes('transfer')) && amount > 0) type = 'DEPOSIT';
    else if ((lower.includes('withdrawal') || lower.includes('transfer')) && amount < 0) type = 'WITHDRAWAL';
    if (type === null) continue;
    const row: XtbRow = {
      sourceLine: line,
      date,
      type,
      ticker: 'Cash',
      exchangeCode: '',
      instrumentCurrency: '',
      name: 'Cash',
      quantity: '1',
      unitPrice: '1',
      amount: formatImportNumber(Math.abs(amount)),
      comment,
    };
    if (lower.includes('transfer')) {
      const stated = EXCHANGE_RATE.exec(comment);
      const rate = stated ? decimal(stated[1]) : NaN;
      if (positive(rate)) row.fxRate = formatImportNumber(1 / rate);
    }
    rows.push(row);
  }

  // Openings that the cash history does not reach.
  for (const [key, positions] of openings) {
    const closedQuantity = positions.reduce((sum, position) => sum + position.quantity, 0);
    let remaining = Math.max(0, closedQuantity - (bought.get(key) ?? 0));
    for (const position of positions) {
      if (remaining <= QUANTITY_EPSILON) break;
      const quantity = Math.min(position.quantity, remaining);
      const value = (position.purchaseValue * quantity) / position.quantity;
      emit({
        line: `${position.line} (not present in Cash Operations)`,
        type: 'BUY',
        date: position.date,
        xtbTicker: position.xtbTicker,
        name: position.name,
        quantity,
        price: position.price,
        accountValue: value,
        rate: rateFromValues(quantity, position.price, value, position.conversionRate),
        comment: position.comment,
      });
      remaining -= quantity;
    }
  }

  return rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => {
      if (a.row.date !== b.row.date) return a.row.date < b.row.date ? -1 : 1;
      const rank = (TYPE_ORDER.get(a.row.type) ?? 99) - (TYPE_ORDER.get(b.row.type) ?? 99);
      return rank || a.index - b.index;
    })
    .map(({ row }) => row);
}
