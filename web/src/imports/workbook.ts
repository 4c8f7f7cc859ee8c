// Workbook side of the universal template: reading any workbook into text rows, and the
// template workbook itself.

import * as XLSX from '@e965/xlsx';
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { plainNumber } from './numbers.ts';
import { TEMPLATE_COLUMNS } from './template.ts';
import { readWorkbook, sheetRows, usesDate1904, workbookCellText } from './workbookFile.ts';

export interface InspectedSheet {
  name: string;
  rows: string[][];
  suggestedHeaderRow: number;
}

/** Row index (0-based) with the best header score among the first 30 rows. */
export function suggestHeaderRow(rows: readonly (readonly string[])[]): number {
  let best = 0;
  let bestScore = -1;
  const limit = Math.min(rows.length, 30);
  for (let i = 0; i < limit; i += 1) {
    const cells = rows[i].map((c) => c.trim()).filter((c) => c !== '');
    if (cells.length === 0) continue;
    const distinct = new Set(cells.map((c) => c.toLowerCase())).size;
    const lettered = cells.filter((c) => /[A-Za-zĄĆĘŁŃÓŚŹŻąćęłńóśźż]/.test(c)).length;
    const score = 2 * distinct + lettered;
    if (score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}

const UNREADABLE = 'The file is not a valid XLSX workbook.';

const BLANK_ROW: string[] = Object.freeze([]) as unknown as string[];

/**
 * Every worksheet as rows of text cells, with the suggested header row. The rows run from the
 * first to the last row with a non-empty cell, each from the sheet's first used column to its own
 * last non-empty cell (a blank row is an empty list). Cells are read where they exist, whatever
 * the declared dimension says.
 */
export function inspectUniversalImportXlsx(bytes: Uint8Array | ArrayBuffer): InspectedSheet[] {
  const workbook = readWorkbook(bytes, UNREADABLE, { xls: true });
  const date1904 = usesDate1904(workbook);
  return workbook.SheetNames.map((name) => {
    const found: { index: number; texts: string[] }[] = [];
    let firstColumn = Infinity;
    for (const { index, cells } of sheetRows(workbook.Sheets[name])) {
      const texts: string[] = [];
      cells.forEach((cell, column) => {
        const text = workbookCellText(cell, date1904, plainNumber);
        if (text === '') return;
        texts[column] = text;
        if (column < firstColumn) firstColumn = column;
      });
      if (texts.length > 0) found.push({ index, texts });
    }
    // Rows between the found ones are one shared blank row, not a list each: a sheet addresses
    // up to 1,048,576 rows (the workbook read refuses any cell beyond).
    const rows: string[][] = [];
    if (found.length > 0) {
      const first = found[0].index;
      rows.length = found[found.length - 1].index - first + 1;
      rows.fill(BLANK_ROW);
      for (const { index, texts } of found) {
        const row: string[] = [];
        for (let column = firstColumn; column < texts.length; column += 1) row.push(texts[column] ?? '');
        rows[index - first] = row;
      }
    }
    return { name, rows, suggestedHeaderRow: suggestHeaderRow(rows) };
  });
}

// ------------------------------------------------------------------------------- template workbook

export const TEMPLATE_TITLE = 'Szablon importu Tallowmere';
export const TEMPLATE_NOTE =
  'Wypełnij wiersze od 5. Nie zmieniaj nagłówków ani ich kolejności. Puste pola są dozwolone tylko tam, gdzie nie dotyczą danego rodzaju operacji.';
export const TEMPLATE_HINT =
  'Kupno/sprzedaż: Data, Rodzaj, Giełda, Ticker, Waluta, Liczba i Cena jednostkowa. Przepływy gotówkowe: Data, Rodzaj, Waluta i Kwota operacji. Kurs do PLN oraz Suma w PLN są opcjonalne.';
export const TEMPLATE_COLUMN_WIDTHS = [14, 18, 12, 14, 11, 12, 18, 18, 12, 14, 14, 30];
const TYPE_LIST = 'BUY,SELL,DEPOSIT,WITHDRAWAL,DIVIDEND,INTEREST,COST';

/** The template workbook: one sheet "Import" with title, notes, header, two examples and the type list. */
export function buildTemplateWorkbook(): Uint8Array {
  const rows: (string | number)[][] = [
    [TEMPLATE_TITLE],
    [TEMPLATE_NOTE],
    [TEMPLATE_HINT],
    [...TEMPLATE_COLUMNS],
    ['2026-08-18', 'DEPOSIT', '', '', 'PLN', '', '', 5000, '', 1, 5000, 'Przykładowa wpłata'],
    ['2026-08-19', 'BUY', 'FRA', 'SXR8', 'EUR', 2, 724.22, '', 0, 4.31, '', 'Przykładowy zakup ETF'],
  ];
  const sheet = XLSX.utils.aoa_to_sheet(rows);
  for (const address of Object.keys(sheet)) {
    const cell = sheet[address] as XLSX.CellObject | undefined;
    if (!address.startsWith('!') && cell && cell.t === 's' && cell.v === '') delete sheet[address];
  }
  sheet['!ref'] = 'A1:L6';
  sheet['!merges'] = [0, 1, 2].map((r) => ({ s: { r, c: 0 }, e: { r, c: 11 } }));
  sheet['!cols'] = TEMPLATE_COLUMN_WIDTHS.map((wch) => ({ wch }));
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, sheet, 'Import');
  const written = new Uint8Array(XLSX.write(book, { type: 'array', bookType: 'xlsx', compression: true }) as ArrayBuffer);

  // The writer has no switch for grid lines or list validation: add both to the sheet XML.
  const files = unzipSync(written);
  const sheetPath = 'xl/worksheets/sheet1.xml';
  let xml = strFromU8(files[sheetPath]);
  const view = '<sheetViews><sheetView workbookViewId="0" showGridLines="0"/></sheetViews>';
  xml = /<sheetViews>[\s\S]*?<\/sheetViews>/.test(xml) ? xml.replace(/<sheetViews>[\s\S]*?<\/sheetViews>/, view) : xml.replace(/(<dimension [^>]*\/>)/, `$1${view}`);
  const validation = `<dataValidations count="1"><dataValidation type="list" allowBlank="1" showErrorMessage="1" sqref="B5:B104"><formula1>"${TYPE_LIST}"</formula1></dataValidation></dataValidations>`;
  xml = xml.includes('</mergeCells>') ? xml.replace('</mergeCells>', `</mergeCells>${validation}`) : xml.replace('</sheetData>', `</sheetData>${validation}`);
  files[sheetPath] = strToU8(xml);
  return zipSync(files, { level: 6 });
}
