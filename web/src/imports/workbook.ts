// Workbook side of the universal template: reading any workbook into text rows, and the
// template workbook itself.

import * as XLSX from '@e965/xlsx';
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { assertImportFileSize, BrokerImportError } from './errors.ts';
import { plainNumber } from './numbers.ts';
import { TEMPLATE_COLUMNS } from './template.ts';

export interface InspectedSheet {
  name: string;
  rows: string[][];
  suggestedHeaderRow: number;
}

function serialToIso(serial: number): string {
  return new Date(Date.UTC(1899, 11, 30) + Math.round(serial * 86400000)).toISOString().slice(0, 10);
}

function cellText(cell: XLSX.CellObject | undefined): string {
  if (!cell) return '';
  switch (cell.t) {
    case 'd':
      return cell.v instanceof Date ? cell.v.toISOString().slice(0, 10) : String(cell.v ?? '').trim();
    case 'n': {
      const value = cell.v as number;
      if (typeof cell.z === 'string' && XLSX.SSF.is_date(cell.z)) return serialToIso(value);
      return plainNumber(value);
    }
    case 'b':
      return cell.v ? 'TRUE' : 'FALSE';
    case 'e':
    case 'z':
      return (cell.w ?? '').trim();
    default:
      return String(cell.v ?? '').trim();
  }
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

/** Every worksheet as rows of text cells, with the suggested header row. */
export function inspectUniversalImportXlsx(bytes: Uint8Array | ArrayBuffer): InspectedSheet[] {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  assertImportFileSize(data.byteLength);
  let workbook: XLSX.WorkBook;
  try {
    workbook = XLSX.read(data, { type: 'array', sheetStubs: true, cellDates: false, cellNF: true, dense: false });
  } catch {
    throw new BrokerImportError('INVALID_XLSX', 'The file is not a valid XLSX workbook.');
  }
  if (!workbook.SheetNames || workbook.SheetNames.length === 0) throw new BrokerImportError('INVALID_XLSX', 'The file is not a valid XLSX workbook.');
  return workbook.SheetNames.map((name) => {
    const sheet = workbook.Sheets[name];
    const rows: string[][] = [];
    const ref = sheet?.['!ref'];
    if (sheet && ref) {
      const range = XLSX.utils.decode_range(ref);
      for (let r = range.s.r; r <= range.e.r; r += 1) {
        const row: string[] = [];
        for (let c = range.s.c; c <= range.e.c; c += 1) row.push(cellText(sheet[XLSX.utils.encode_cell({ r, c })] as XLSX.CellObject | undefined));
        rows.push(row);
      }
      while (rows.length > 0 && rows[rows.length - 1].every((c) => c === '')) rows.pop();
      while (rows.length > 0 && rows[0].every((c) => c === '')) rows.shift();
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
