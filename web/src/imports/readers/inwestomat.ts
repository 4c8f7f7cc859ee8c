// The Inwestomat portfolio spreadsheet ("Transakcje" sheet) and its older CSV form: rows are
// passed on as written, for the spreadsheet import to check and map.

import { BrokerImportError } from '../errors.ts';
import { isoDateOf, plainNumber } from '../numbers.ts';
import { readCsv } from '../text.ts';
import type { SpreadsheetRow } from '../types.ts';
import { readWorkbook, serialDateText, sheetRows, usesDate1904, workbookCellText, type Cell } from '../workbookFile.ts';
import { bytesOf, type ReaderInput } from './shared.ts';

const CODE = 'INVALID_INWESTOMAT_XLSX';
export const INWESTOMAT_UNREADABLE = 'The file is not a readable XLSX workbook.';
export const INWESTOMAT_SHEET_MISSING = 'Expected an Inwestomat spreadsheet with the "Transakcje" worksheet.';
export const EMPTY_CSV = 'The CSV file is empty.';
const HEADER_ROWS = 30;

type Field = Exclude<keyof SpreadsheetRow, 'sourceLine'>;

const NAMES: ReadonlyArray<[Field, string[]]> = [
  ['account', ['konto', 'account']],
  ['date', ['data transakcji', 'data', 'date']],
  ['ticker', ['ticker']],
  ['exchangeCode', ['giełda', 'stock exchange']],
  ['currency', ['waluta', 'currency']],
  ['name', ['nazwa', 'name']],
  ['assetClass', ['klasa aktywów', 'asset class']],
  ['type', ['rodzaj transakcji', 'type']],
  ['quantity', ['liczba', 'quantity']],
  ['unitPrice', ['cena', 'price']],
  ['commission', ['prowizje', 'commission']],
  ['fxRate', ['kurs pln transakcji', 'fx rate']],
  ['nominalPrice', ['cena nominalna', 'nominal price']],
  ['total', ['total pln', 'amount']],
  ['comment', ['komentarz', 'comment']],
];
const FINDS_HEADER: readonly Field[] = ['account', 'date', 'ticker', 'type', 'total'];
const ALSO_REQUIRED: readonly Field[] = ['currency', 'name', 'assetClass', 'quantity', 'unitPrice', 'commission', 'fxRate', 'nominalPrice'];
/** Fields that mark a row as a transaction: a row with none of them is passed over. */
const KEY_FIELDS: readonly Field[] = ['account', 'date', 'ticker', 'type'];

const compareName = (text: string) => text.trim().toLowerCase().replace(/\s+/g, ' ');

/** Each field's column: the first of its accepted names present among the texts. */
function columnsOf(texts: readonly string[], normalise: (text: string) => string): Map<Field, number> {
  const byText = new Map<string, number>();
  texts.forEach((text, column) => {
    const name = normalise(text);
    if (name !== '' && !byText.has(name)) byText.set(name, column);
  });
  const columns = new Map<Field, number>();
  for (const [field, names] of NAMES) {
    const name = names.find((candidate) => byText.has(candidate));
    if (name !== undefined) columns.set(field, byText.get(name) as number);
  }
  return columns;
}

function dayFirstDate(text: string): string {
  const match = /^(\d{1,2})([./-])(\d{1,2})\2(\d{4})$/.exec(text.trim());
  return match ? isoDateOf(+match[4], +match[3], +match[1]) : '';
}

/** Reads the "Transakcje" sheet of an Inwestomat workbook. */
export function parseInwestomatXlsx(input: ReaderInput): SpreadsheetRow[] {
  const book = readWorkbook(input, INWESTOMAT_UNREADABLE);
  const sheetName = book.SheetNames.find((name) => compareName(name) === 'transakcje');
  if (sheetName === undefined) throw new BrokerImportError(CODE, INWESTOMAT_SHEET_MISSING);
  const date1904 = usesDate1904(book);
  const text = (cell: Cell) => workbookCellText(cell, date1904, plainNumber);
  const rows = sheetRows(book.Sheets[sheetName]);

  let header: { index: number; columns: Map<Field, number> } | undefined;
  for (const row of rows) {
    if (row.index >= HEADER_ROWS) break;
    const columns = columnsOf(Array.from(row.cells, text), compareName);
    if (FINDS_HEADER.every((field) => columns.has(field))) {
      header = { index: row.index, columns };
      break;
    }
  }
  const missing = header ? ALSO_REQUIRED.filter((field) => !header.columns.has(field)) : [...FINDS_HEADER, ...ALSO_REQUIRED];
  if (!header || missing.length > 0) {
    throw new BrokerImportError(CODE, `The "Transakcje" worksheet lacks the expected columns: ${missing.join(', ')}.`);
  }
  const { columns } = header;

  // A date cell or a serial day number, else a day-first text, else the text as written.
  const dateOf = (cell: Cell) => {
    const written = text(cell);
    const serial = cell?.t === 'n' ? (cell.v as number) : /^\d+(?:\.\d+)?$/.test(written) ? Number(written) : NaN;
    if (cell?.t === 'd' || /^\d{4}-\d{2}-\d{2}$/.test(written)) return written;
    if (Number.isFinite(serial)) return serialDateText(serial, date1904) ?? written;
    return dayFirstDate(written) || written;
  };

  const result: SpreadsheetRow[] = [];
  for (const { index, cells } of rows) {
    if (index <= header.index) continue;
    const value = (field: Field) => {
      const column = columns.get(field);
      if (column === undefined) return '';
      return field === 'date' ? dateOf(cells[column]) : text(cells[column]);
    };
    if (KEY_FIELDS.every((field) => value(field) === '')) continue;
    result.push(spreadsheetRow(index + 1, value));
  }
  return result;
}

function spreadsheetRow(sourceLine: number, value: (field: Field) => string): SpreadsheetRow {
  const row = { sourceLine } as SpreadsheetRow;
  for (const [field] of NAMES) row[field] = value(field);
  return row;
}

/** Reads the older CSV form of the spreadsheet (comma or semicolon separated). */
export function parseInwestomatCsv(input: ReaderInput | string): SpreadsheetRow[] {
  const source = typeof input === 'string' ? input : new TextDecoder('utf-8').decode(bytesOf(input));
  const nonBlank = source
    .replace(/^\uFEFF/, '')
    .split(/\r\n|\r|\n/)
    .filter((line) => line.trim() !== '');
  const delimiter = nonBlank.length > 0 ? delimiterOf(nonBlank[0]) : ',';
  const cellsOf = (line: string) => readCsv(line, delimiter)[0] ?? [];
  // A line of separators only counts as blank.
  const lines = nonBlank.filter((line) => cellsOf(line).length > 0);
  if (lines.length === 0) throw new BrokerImportError('EMPTY_CSV', EMPTY_CSV);
  const columns = columnsOf(cellsOf(lines[0]), (cell) => cell.trim().toLowerCase());
  return lines.slice(1).map((line, i) => {
    const cells = cellsOf(line);
    return spreadsheetRow(i + 2, (field) => {
      const column = columns.get(field);
      return column === undefined ? '' : (cells[column] ?? '');
    });
  });
}

/** The semicolon when it splits the line into more fields than the comma does. */
function delimiterOf(line: string): ',' | ';' {
  const count = (separator: string) => (readCsv(line, separator)[0] ?? []).length;
  return count(';') > count(',') ? ';' : ',';
}
