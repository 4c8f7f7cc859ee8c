// Builds small XLSX workbooks for the tests of the XTB reader and its preview route.

import * as XLSX from '@e965/xlsx';

/** The spreadsheet serial of a UTC date and time (days since 1899-12-30). */
export const serial = (iso: string) => (Date.parse(`${iso}Z`) - Date.UTC(1899, 11, 30)) / 86_400_000;

export type WorkbookRow = Array<string | number | null>;

/** An XLSX workbook with the given sheets; `dateColumns` get a date-time format. */
export function xtbWorkbook(sheets: Record<string, { rows: WorkbookRow[]; dateColumns?: number[] }>): Uint8Array {
  const book = XLSX.utils.book_new();
  for (const [name, { rows, dateColumns = [] }] of Object.entries(sheets)) {
    const sheet = XLSX.utils.aoa_to_sheet(rows);
    rows.forEach((_row, r) =>
      dateColumns.forEach((c) => {
        const cell = sheet[XLSX.utils.encode_cell({ r, c })] as XLSX.CellObject | undefined;
        if (cell && cell.t === 'n') cell.z = 'dd.mm.yyyy hh:mm:ss';
      }),
    );
    XLSX.utils.book_append_sheet(book, sheet, name);
  }
  return new Uint8Array(XLSX.write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer);
}

export const CLOSED_HEADER = ['Position ID', 'Instrument', 'Ticker', 'Volume', 'Open time (UTC)', 'Open price', 'Close time (UTC)', 'Close price', 'Purchase value', 'Sale value'];
export const CASH_HEADER = ['ID', 'Type', 'Time', 'Comment', 'Symbol', 'Instrument', 'Amount'];
