import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { SpreadsheetRow } from '../types.ts';
import { parseInwestomatCsv, parseInwestomatXlsx } from './inwestomat.ts';

const fixture = (name: string) => new Uint8Array(readFileSync(resolve(import.meta.dirname, 'fixtures', name)));
const brief = (row: SpreadsheetRow) => [row.sourceLine, row.account, row.date, row.ticker, row.type, row.quantity, row.unitPrice, row.total, row.comment].join('|');

describe('Inwestomat workbook', () => {
  it('reads the rows below a header found on row 3, keeping values as written', () => {
    const rows = parseInwestomatXlsx(fixture('inwestomat.xlsx'));
    expect(rows.map(brief)).toEqual([
      '4|IKE|2025-01-02|Cash|Wpłata|||4000|wpłata',
      // A day-first text date; the quantity keeps all 16 digits the cell holds.
      '5|IKE|2025-01-05|AAPL|Kupno|0.1234567890123457|230.5|4000|',
      // Row 6 holds only a comment. A serial day number without a date format is a date.
      '7|IKZE|2025-01-21|EDO0335|Kupno|10|100|1000|',
      '8|IKZE|2025-13-45|PKO|Kupno|1|60|60|',
    ]);
    expect(rows[1]).toMatchObject({ exchangeCode: 'NASDAQ', currency: 'USD', name: 'Apple', assetClass: 'Akcje', commission: '1', fxRate: '4.0123', nominalPrice: '' });
  });

  it.each([
    ['inwestomat-missing-columns.xlsx', 'INVALID_INWESTOMAT_XLSX', 'The "Transakcje" worksheet lacks the expected columns: commission, nominalPrice.'],
    ['etoro-statement.xlsx', 'INVALID_INWESTOMAT_XLSX', 'Expected an Inwestomat spreadsheet with the "Transakcje" worksheet.'],
    ['mbank-emakler-cash-1250.csv', 'INVALID_XLSX', 'The file is not a readable XLSX workbook.'],
  ])('refuses %s', (name, code, message) => {
    expect(() => parseInwestomatXlsx(fixture(name))).toThrow(expect.objectContaining({ code, message }));
  });
});

describe('Inwestomat CSV', () => {
  it('takes the semicolon when it splits the header into more fields, numbering non-blank lines from 2', () => {
    const csv = ['', 'Konto;Data;Ticker;Rodzaj transakcji;Liczba;Cena;Total PLN;Komentarz', 'IKE;2025-01-02;AAPL;Kupno;1,5;"230,5";345,75;"a; b"', ';;;', '', 'IKE;2025-01-03;Cash;Wpłata;;;100;'].join('\r\n');
    expect(parseInwestomatCsv(csv).map(brief)).toEqual(['2|IKE|2025-01-02|AAPL|Kupno|1,5|230,5|345,75|a; b', '3|IKE|2025-01-03|Cash|Wpłata|||100|']);
  });

  it('reads a comma file and refuses an empty one', () => {
    expect(parseInwestomatCsv('account,date,ticker,type,amount\nIKE,2025-01-02,Cash,DEPOSIT,5\n').map(brief)).toEqual(['2|IKE|2025-01-02|Cash|DEPOSIT|||5|']);
    expect(() => parseInwestomatCsv(' \n\n')).toThrow('The CSV file is empty.');
  });
});
