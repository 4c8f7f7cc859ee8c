// PKO BP register of retail Treasury bonds: order history or registered-account state (XLS).

import { BrokerImportError } from '../errors.ts';
import { formatImportNumber, isoDateOf, parseStatementDate } from '../numbers.ts';
import { RETAIL_BOND_TYPES } from '../retailBond.ts';
import type { RetailBondRow } from '../types.ts';
import { readWorkbook, serialDateText, sheetRows, usesDate1904, workbookCellText, type Cell } from '../workbookFile.ts';

const CODE = 'INVALID_PKO_XLS';
export const PKO_UNREADABLE = 'The file is not a readable PKO XLS export.';

export interface PkoBondsResult {
  source: 'ORDER_HISTORY' | 'ACCOUNT_STATE';
  rows: RetailBondRow[];
}

/** Term of each bond type in months, from purchase to maturity. */
const TERM_MONTHS: ReadonlyMap<string, number> = new Map([
  ['OTS', 3],
  ['ROR', 12],
  ['DOR', 24],
  ['TOS', 36],
  ['COI', 48],
  ['EDO', 120],
  ['ROS', 72],
  ['ROD', 144],
]);

const ORDER_COLUMNS = ['data dyspozycji', 'rodzaj dyspozycji', 'kod obligacji', 'nr zapisu', 'seria', 'liczba obligacji', 'kwota operacji', 'status'] as const;
const STATE_COLUMNS = ['emisja', 'dostępna liczba obligacji', 'zablokowana liczba obligacji', 'wartość nominalna', 'data wykupu'] as const;

const headerName = (text: string) => text.trim().toLocaleLowerCase('pl').replace(/\s+/g, ' ');

/** A bond code (three letters and four digits) of a known type, or ''. */
function bondType(code: string): string {
  if (!/^[A-Z]{3}\d{4}$/.test(code)) return '';
  const type = code.slice(0, 3);
  return (RETAIL_BOND_TYPES as readonly string[]).includes(type) ? type : '';
}

/** The maturity date moved back by the bond's term, on the same day or the last day of a shorter month. */
export function purchaseDateOf(maturity: string, months: number): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(maturity);
  if (!match) return '';
  const total = +match[1] * 12 + (+match[2] - 1) - months;
  const year = Math.floor(total / 12);
  const month = (total % 12) + 1;
  const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return isoDateOf(year, month, Math.min(+match[3], last));
}

/** Reads a PKO retail-bond export; the first invalid purchase or position fails the whole file. */
export function parsePkoRetailBondsXls(input: Uint8Array | ArrayBuffer): PkoBondsResult {
  let book;
  try {
    book = readWorkbook(input, PKO_UNREADABLE, { xls: true });
  } catch (error) {
    if (error instanceof BrokerImportError && error.code !== 'INVALID_XLSX') throw error;
    throw new BrokerImportError(CODE, PKO_UNREADABLE);
  }
  const date1904 = usesDate1904(book);
  const rows = sheetRows(book.Sheets[book.SheetNames[0]]);
  if (rows.length === 0) throw new BrokerImportError(CODE, 'The PKO XLS export is empty.');

  const text = (cell: Cell) => workbookCellText(cell, date1904, (value) => String(value));
  const header = rows[0].cells.map((cell) => headerName(text(cell)));
  const column = (name: string) => header.indexOf(name);
  const cellOf = (cells: Cell[], name: string) => cells[column(name)];
  const number = (cell: Cell) => {
    if (cell?.t === 'n') return cell.v as number;
    const cleaned = text(cell).replace(/\s/g, '').replace(',', '.');
    return cleaned === '' ? NaN : Number(cleaned);
  };
  // A date cell, a serial day from 1899-12-30, YYYY-MM-DD, or D.M.YYYY with "." "/" or "-".
  const date = (cell: Cell) => parseStatementDate(workbookCellText(cell, date1904, (value) => serialDateText(value, false) ?? ''));
  const data = rows.slice(1);

  if (ORDER_COLUMNS.every((name) => column(name) >= 0)) {
    const kept = new Map<string, { row: RetailBondRow; rank: number }>();
    for (const { index, cells } of data) {
      const line = index + 1;
      const operation = text(cellOf(cells, 'rodzaj dyspozycji')).toLocaleLowerCase('pl');
      const status = text(cellOf(cells, 'status')).toLocaleLowerCase('pl');
      if (!operation.includes('zakup') || status !== 'zrealizowana') continue;
      const code = text(cellOf(cells, 'kod obligacji')).toUpperCase();
      const type = bondType(code);
      const day = date(cellOf(cells, 'data dyspozycji'));
      const quantity = number(cellOf(cells, 'liczba obligacji'));
      const amount = number(cellOf(cells, 'kwota operacji'));
      if (day === '' || type === '' || !(quantity > 0) || !(amount > 0)) {
        throw new BrokerImportError(CODE, `Invalid completed PKO bond purchase on row ${line}.`);
      }
      const record = text(cellOf(cells, 'nr zapisu'));
      const key = record !== '' ? JSON.stringify([record, text(cellOf(cells, 'seria')), code]) : JSON.stringify([day, code, quantity, amount]);
      const rank = operation === 'zakup papierów' ? 1 : 0;
      const previous = kept.get(key);
      if (previous && previous.rank >= rank) continue;
      kept.set(key, {
        rank,
        row: {
          sourceLine: line,
          date: day,
          series: code,
          ticker: code,
          retailBondType: type,
          quantity: formatImportNumber(quantity),
          unitPrice: formatImportNumber(amount / quantity),
          amount: formatImportNumber(amount),
        },
      });
    }
    const result = [...kept.values()].map((entry) => entry.row).sort((a, b) => (a.date !== b.date ? (a.date < b.date ? -1 : 1) : a.sourceLine - b.sourceLine));
    if (result.length === 0) throw new BrokerImportError(CODE, 'The PKO order history contains no completed bond purchases.');
    return { source: 'ORDER_HISTORY', rows: result };
  }

  if (!STATE_COLUMNS.every((name) => column(name) >= 0)) throw new BrokerImportError(CODE, 'Expected PKO order history or registered-account state columns.');
  const result: RetailBondRow[] = [];
  for (const { index, cells } of data) {
    const line = index + 1;
    const code = text(cellOf(cells, 'emisja')).toUpperCase();
    if (code === '') continue;
    const type = bondType(code);
    const available = number(cellOf(cells, 'dostępna liczba obligacji'));
    const blocked = number(cellOf(cells, 'zablokowana liczba obligacji'));
    const quantity = (Number.isNaN(available) ? 0 : available) + (Number.isNaN(blocked) ? 0 : blocked);
    const nominal = number(cellOf(cells, 'wartość nominalna'));
    const day = type === '' ? '' : purchaseDateOf(date(cellOf(cells, 'data wykupu')), TERM_MONTHS.get(type) ?? 0);
    if (day === '' || !(quantity > 0) || !(nominal > 0)) {
      throw new BrokerImportError(CODE, `Invalid PKO registered-account position on row ${line}.`);
    }
    result.push({
      sourceLine: line,
      date: day,
      series: code,
      ticker: code,
      retailBondType: type,
      quantity: formatImportNumber(quantity),
      unitPrice: formatImportNumber(nominal / quantity),
      amount: formatImportNumber(nominal),
    });
  }
  if (result.length === 0) throw new BrokerImportError(CODE, 'The PKO registered-account state contains no bond positions.');
  return { source: 'ACCOUNT_STATE', rows: result };
}
