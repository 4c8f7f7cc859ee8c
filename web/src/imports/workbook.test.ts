import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { inspectUniversalImportXlsx } from './workbook.ts';
import { checkTemplateRows, mapTemplateRows, TEMPLATE_COLUMNS, validateImportFile } from './template.ts';
import { BrokerImportError } from './errors.ts';

// Fixtures are written by fixtures/make_fixtures.py (openpyxl and xlwt), not by the reader's library.
const fixture = (name: string) => new Uint8Array(readFileSync(resolve(import.meta.dirname, 'fixtures', name)));

describe('inspectUniversalImportXlsx on files from other tools', () => {
  it('reads a filled XLSX template: date cells, serial days, tiny numbers and booleans as text', () => {
    const [sheet, ...others] = inspectUniversalImportXlsx(fixture('template-filled.xlsx'));
    expect(others).toEqual([]);
    expect(sheet.name).toBe('Import');
    expect(sheet.suggestedHeaderRow).toBe(3);
    expect(sheet.rows).toHaveLength(7);
    expect(sheet.rows[2]).toEqual(Array(12).fill(''));
    expect(sheet.rows[4]).toEqual(['2026-01-15', 'Wpłata', '', '', 'PLN', '', '', '1000.5', '', '1', '1000.5', 'deposit']);
    expect(sheet.rows[5][11]).toBe('padded');
    expect(sheet.rows[6].slice(0, 6)).toEqual(['45000', 'BUY', 'NASDAQ', 'AAPL', 'USD', '0.00000005']);
    expect(sheet.rows[6][11]).toBe('TRUE');

    const check = checkTemplateRows(sheet.rows.slice(sheet.suggestedHeaderRow).map((row) => row.slice(0, 12)));
    if (!check.ok) throw new Error(check.reason);
    const mapped = mapTemplateRows(check.dataRows, { name: 'Broker' }, 'PLN');
    expect(mapped.map((r) => [r.line, r.date, r.type])).toEqual([
      [2, '2026-01-15', 'DEPOSIT'],
      [3, '2026-01-16', 'BUY'],
      [4, '2023-03-15', 'BUY'],
    ]);
  });

  it('reads an XLS workbook with a formatted date cell and lists every sheet', () => {
    const sheets = inspectUniversalImportXlsx(fixture('two-sheets.xls'));
    expect(sheets.map((s) => s.name)).toEqual(['Transakcje', 'Notatki']);
    const [data] = sheets;
    expect(data.suggestedHeaderRow).toBe(2);
    expect(data.rows[2]).toEqual([...TEMPLATE_COLUMNS]);
    expect(data.rows[3].slice(0, 8)).toEqual(['2024-02-29', 'DEPOSIT', '', '', 'PLN', '', '', '1234.56']);
    const csv = data.rows.slice(2).map((row) => row.join(',')).join('\n');
    const result = validateImportFile(csv);
    expect(result).toMatchObject({ rows: 2, readyToImport: true, problemRows: [] });
  });

  it('refuses a file over 20 MiB before reading it', () => {
    expect(() => inspectUniversalImportXlsx(new Uint8Array(20 * 1024 * 1024 + 1))).toThrowError(BrokerImportError);
  });
});
