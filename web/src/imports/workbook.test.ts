import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import * as XLSX from '@e965/xlsx';
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { inspectUniversalImportXlsx } from './workbook.ts';
import { checkTemplateRows, mapTemplateRows, TEMPLATE_COLUMNS, validateImportFile } from './template.ts';
import { BrokerImportError } from './errors.ts';
import { evaluateImportRow } from './pipeline.ts';
import { parseXtbXlsx } from './xtb/parseXtbXlsx.ts';
import { rawWorkbook } from './rawWorkbook.ts';
import { readWorkbook } from './workbookFile.ts';

// Fixtures are written by fixtures/make_fixtures.py (openpyxl and xlwt), not by the reader's library.
const fixture = (name: string) => new Uint8Array(readFileSync(resolve(import.meta.dirname, 'fixtures', name)));

describe('inspectUniversalImportXlsx on files from other tools', () => {
  it('reads a filled XLSX template: date cells, serial days, tiny numbers and booleans as text', () => {
    const [sheet, ...others] = inspectUniversalImportXlsx(fixture('template-filled.xlsx'));
    expect(others).toEqual([]);
    expect(sheet.name).toBe('Import');
    expect(sheet.suggestedHeaderRow).toBe(3);
    expect(sheet.rows).toHaveLength(7);
    expect(sheet.rows[2]).toEqual([]);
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

/** The template rows of a one-sheet fixture, mapped and evaluated in a PLN account. */
function templateRows(name: string) {
  const [sheet] = inspectUniversalImportXlsx(fixture(name));
  const check = checkTemplateRows(sheet.rows.slice(sheet.suggestedHeaderRow));
  if (!check.ok) throw new Error(check.reason);
  const accounts = [{ id: 'a1', name: 'Broker', currencies: ['PLN'] }];
  return mapTemplateRows(check.dataRows, { name: 'Broker' }, 'PLN').map((row) => evaluateImportRow(row, { accounts }));
}

describe('workbooks with odd structure', () => {
  it('reads dates in the 1904 date system, inline rich and shared strings, merged titles and blank rows', () => {
    const [sheet] = inspectUniversalImportXlsx(fixture('template-1904.xlsx'));
    expect(sheet.rows).toEqual([
      ['Szablon importu Tallowmere'],
      [],
      [...TEMPLATE_COLUMNS],
      ['2024-02-29', 'DEPOSIT', '', '', 'PLN', '', '', '250', '', '1', '250', 'inline rich'],
      [],
      ['1904-01-02', 'WITHDRAWAL', '', '', 'PLN', '', '', '10', '', '', '', 'shared'],
      // A plain number keeps the template's own serial-day rule (counted from 1899-12-30).
      ['45000', 'DEPOSIT', '', '', 'PLN', '', '', '1', '', '', '', 'plain serial'],
    ]);
    expect(sheet.suggestedHeaderRow).toBe(2);
    expect(templateRows('template-1904.xlsx').map((row) => [row.date, row.payload?.occurredAt])).toEqual([
      ['2024-02-29', '2024-02-29T12:00:00.000Z'],
      ['1904-01-02', '1904-01-02T12:00:00.000Z'],
      ['2023-03-15', '2023-03-15T12:00:00.000Z'],
    ]);
  });

  it.each([
    // The sheet declares A1:L2 but holds seven rows.
    ['understated-dimension.xlsx', 7, ['2026-01-06', 'DEPOSIT', '', '', 'PLN', '', '', '600', '', '1', '', 'row 6']],
    // The sheet declares A1:XFD1048576 around two rows.
    ['huge-range.xlsx', 2, ['2026-01-05', 'DEPOSIT', '', '', 'PLN', '', '', '100', '', '1', '', 'only row']],
  ])('reads the cells %s holds, not its declared dimension', (name, count, last) => {
    const [sheet] = inspectUniversalImportXlsx(fixture(name));
    expect(sheet.rows).toHaveLength(count);
    expect(sheet.rows[count - 1]).toEqual(last);
    expect(templateRows(name).every((row) => row.payload)).toBe(true);
  });

  it('reads a cell at XFD1048576 without walking the empty grid before it', () => {
    const [sheet] = inspectUniversalImportXlsx(fixture('far-cell.xlsx'));
    expect(sheet.rows).toHaveLength(1_048_576);
    expect(sheet.rows.slice(2, -1).every((row) => row.length === 0)).toBe(true);
    const last = sheet.rows[sheet.rows.length - 1];
    expect([last.length, last[16_383], last.slice(0, -1).every((cell) => cell === '')]).toEqual([16_384, 'far away', true]);
    expect(templateRows('far-cell.xlsx').map((row) => [row.comment, row.payload !== undefined])).toEqual([['first', true], ['', false]]);
  });

  it('reads a date cell that names no calendar day as its number, which the row then refuses', () => {
    const rows = templateRows('huge-serials.xlsx');
    expect(rows.map((row) => [row.date, row.errors.includes('Invalid date.'), row.payload === undefined])).toEqual([
      ['1000000000000', true, true],
      ['3000000', true, true],
      ['-5', true, true],
      ['2024-02-29', false, false],
    ]);
  });

  it('reads an XTB export in the 1904 date system whose cash sheet understates its dimension', () => {
    const rows = parseXtbXlsx(fixture('xtb-1904.xlsx'), { accountCurrency: 'PLN' });
    expect(rows.map((row) => [row.sourceLine, row.date, row.type, row.amount])).toEqual([
      ['Cash Operations!2', '2024-02-28', 'DEPOSIT', '5000'],
      ['Closed Positions!3 (not present in Cash Operations)', '2024-02-29', 'BUY', '1440'],
      ['Cash Operations!3', '2024-03-01', 'INTEREST', '1.25'],
      ['Cash Operations!4', '2024-03-01', 'COST', '0.24'],
      ['Closed Positions!3', '2024-03-04', 'SELL', '1520'],
    ]);
  });
});

describe('every fixture through both workbook readers', () => {
  it('gives sheets or rows, or a reader error, and nothing else', () => {
    const names = readdirSync(resolve(import.meta.dirname, 'fixtures')).filter((name) => /\.xlsx?$/.test(name)).sort();
    const outcome = (read: () => unknown[]) => {
      try {
        return read().length;
      } catch (error) {
        if (error instanceof BrokerImportError) return error.code;
        throw error;
      }
    };
    const outcomes = Object.fromEntries(
      names.map((name) => [name, [outcome(() => inspectUniversalImportXlsx(fixture(name))), outcome(() => parseXtbXlsx(fixture(name)))]]),
    );
    expect(outcomes).toEqual({
      'far-cell.xlsx': [1, 'INVALID_XTB_XLSX'],
      'huge-range.xlsx': [1, 'INVALID_XTB_XLSX'],
      'huge-serials.xlsx': [1, 'INVALID_XTB_XLSX'],
      'template-1904.xlsx': [1, 'INVALID_XTB_XLSX'],
      'template-filled.xlsx': [1, 'INVALID_XTB_XLSX'],
      'two-sheets.xls': [2, 'INVALID_XLSX'],
      'understated-dimension.xlsx': [1, 'INVALID_XTB_XLSX'],
      'xtb-1904.xlsx': [2, 5],
    });
  });
});

describe('damaged workbooks', () => {
  // Every copy of a small export cut short (up to 64 bytes) or with one byte flipped in its first
  // 4 KB. Each must come back at once: as the original's rows, or refused as not a workbook. The
  // readers check the container before the workbook library reads it, so none can hang.
  it('reads every truncated or flipped copy as the original or refuses it as INVALID_XLSX', () => {
    const original = fixture('xtb-1904.xlsx');
    const copies: Uint8Array[] = [];
    for (let length = 0; length <= 64; length += 1) copies.push(original.slice(0, length));
    for (let at = 0; at < Math.min(4096, original.length); at += 1) {
      const copy = original.slice();
      copy[at] ^= 0xff;
      copies.push(copy);
    }
    const expectedRows = JSON.stringify(parseXtbXlsx(original));
    const expectedSheets = JSON.stringify(inspectUniversalImportXlsx(original));
    const outcome = (read: () => unknown, expected: string) => {
      try {
        return JSON.stringify(read()) === expected ? 'same' : 'different';
      } catch (error) {
        return error instanceof BrokerImportError ? error.code : String(error);
      }
    };
    const outcomes = new Set<string>();
    for (const copy of copies) {
      outcomes.add(`xtb ${outcome(() => parseXtbXlsx(copy), expectedRows)}`);
      outcomes.add(`sheets ${outcome(() => inspectUniversalImportXlsx(copy), expectedSheets)}`);
    }
    expect([...outcomes].sort()).toEqual(['sheets INVALID_XLSX', 'sheets same', 'xtb INVALID_XLSX', 'xtb same']);
  });

  it('refuses bytes that are no workbook container, and parts whose declared size is a lie, before the library reads them', () => {
    const text = new TextEncoder().encode(`${TEMPLATE_COLUMNS.join(',')}\n2026-01-05,DEPOSIT,,,PLN,,,100,,1,,x`);
    // The first entry of the central directory (beyond the flipped first 4 KB) claims 1 GiB unpacked.
    const inflated = fixture('xtb-1904.xlsx');
    const central = Buffer.from(inflated).indexOf(Buffer.from([0x50, 0x4b, 0x01, 0x02]));
    new DataView(inflated.buffer, inflated.byteOffset).setUint32(central + 24, 0x4000_0000, true);
    for (const bytes of [text, inflated]) {
      for (const read of [() => inspectUniversalImportXlsx(bytes), () => parseXtbXlsx(bytes)]) {
        expect(read).toThrowError(expect.objectContaining({ code: 'INVALID_XLSX' }));
      }
    }
  });
});

describe('cell values as other programs write them', () => {
  // Style 1 shows a date, style 2 a time of day.
  const formats = ['yyyy-mm-dd', 'hh:mm'];
  const cells = (...xml: string[]) => `<row r="1">${xml.map((cell, i) => cell.replace('<c', `<c r="${String.fromCharCode(65 + i)}1"`)).join('')}</row>`;
  it.each([
    ['an ISO date cell without a date format', false, '<c t="d"><v>2024-02-29T00:00:00Z</v></c>', '2024-02-29'],
    ['an ISO date cell with a plain format', false, '<c t="d" s="0"><v>2024-02-29</v></c>', '2024-02-29'],
    ['an ISO date cell in a 1904 workbook', true, '<c t="d"><v>2024-02-29T10:30:00</v></c>', '2024-02-29'],
    ['serial 1 (1900)', false, '<c s="1"><v>1</v></c>', '1900-01-01'],
    ['serial 59 (1900)', false, '<c s="1"><v>59</v></c>', '1900-02-28'],
    ['serial 60, the 29 February 1900 that never was', false, '<c s="1"><v>60</v></c>', '60'],
    ['serial 61 (1900)', false, '<c s="1"><v>61</v></c>', '1900-03-01'],
    ['a time of day (1900)', false, '<c s="2"><v>0.5</v></c>', '0.5'],
    ['a time of day (1904)', true, '<c s="2"><v>0.5</v></c>', '0.5'],
    ['serial 0 with a date format (1904)', true, '<c s="1"><v>0</v></c>', '0'],
    ['serial 1 (1904)', true, '<c s="1"><v>1</v></c>', '1904-01-02'],
  ])('reads %s', (_case, date1904, cell, text) => {
    const [sheet] = inspectUniversalImportXlsx(rawWorkbook({ rows: cells('<c t="inlineStr"><is><t>x</t></is></c>', cell), formats, date1904 }));
    expect(sheet.rows).toEqual([['x', text]]);
  });

  const strings = '<si><t>Data</t></si><si><t>Kwota</t></si>';
  it.each([
    ['a shared-string index past the list', rawWorkbook({ rows: cells('<c t="s"><v>0</v></c>', '<c t="s"><v>7</v></c>'), strings })],
    ['a shared-strings part cut short', rawWorkbook({ rows: cells('<c t="s"><v>0</v></c>', '<c t="s"><v>1</v></c>'), strings: '<?xml version="1.0"?><sst><si><t>Data</t></si><si><t>Kw' })],
    ['a sheet part cut short', rawWorkbook({ rows: '', sheet: '<?xml version="1.0"?><worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v>' })],
  ])('refuses %s instead of reading an empty sheet', (_case, bytes) => {
    expect(() => inspectUniversalImportXlsx(bytes)).toThrowError(expect.objectContaining({ code: 'INVALID_XLSX', message: 'The file is not a valid XLSX workbook.' }));
    expect(() => parseXtbXlsx(bytes)).toThrowError(expect.objectContaining({ code: 'INVALID_XLSX' }));
  });

  it('still reads a sheet that holds no cells', () => {
    expect(inspectUniversalImportXlsx(rawWorkbook({ rows: '' }))).toEqual([{ name: 'Sheet1', rows: [], suggestedHeaderRow: 0 }]);
  });
});

describe('workbooks whose ranges and addresses reach past what they hold', () => {
  const header = '<row r="1"><c r="A1" t="inlineStr"><is><t>Data</t></is></c><c r="B1" t="inlineStr"><is><t>Kwota</t></is></c></row>';
  const data = '<row r="2"><c r="A2" t="inlineStr"><is><t>2025-01-02</t></is></c><c r="B2"><v>12.5</v></c></row>';
  const link = '<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/" TargetMode="External"/>';
  const comment = '<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" Target="../comments1.xml"/>';
  const comments = '<?xml version="1.0"?><comments xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><authors><author>a</author></authors><commentList><comment ref="XFD1048576" authorId="0"><text><t>far</t></text></comment></commentList></comments>';

  it.each([
    ['a hyperlink over every address', { after: '<hyperlinks><hyperlink ref="A1:XFD1048576" r:id="rId9"/></hyperlinks>', sheetRelations: link }],
    ['a whole-column hyperlink', { after: '<hyperlinks><hyperlink ref="A:A" r:id="rId9"/></hyperlinks>', sheetRelations: link }],
    ['a merge over every address', { after: '<mergeCells count="1"><mergeCell ref="A3:XFD1048576"/></mergeCells>' }],
    ['a data validation over every address', { after: '<dataValidations count="1"><dataValidation type="list" sqref="A1:XFD1048576"><formula1>"a,b"</formula1></dataValidation></dataValidations>' }],
    ['a comment at the last address', { sheetRelations: comment, parts: { 'xl/comments1.xml': comments } }],
  ])('reads the cells of a sheet with %s, and nothing of the range', (_case, extra) => {
    const [sheet] = inspectUniversalImportXlsx(rawWorkbook({ rows: header + data, ...extra }));
    expect(sheet.rows).toEqual([
      ['Data', 'Kwota'],
      ['2025-01-02', '12.5'],
    ]);
  });

  it.each([
    ['a row past 1,048,576', '<row r="99999999"><c r="A99999999"><v>1</v></c></row>'],
    ['a column past XFD', '<row r="3"><c r="ZZZZZ3"><v>1</v></c></row>'],
    ['the first column past XFD', '<row r="3"><c r="XFE3"><v>1</v></c></row>'],
  ])('refuses a cell at %s with the reader’s error', (_case, far) => {
    const bytes = rawWorkbook({ rows: header + data + far });
    expect(() => inspectUniversalImportXlsx(bytes)).toThrowError(expect.objectContaining({ code: 'INVALID_XLSX', message: 'The file is not a valid XLSX workbook.' }));
    expect(() => parseXtbXlsx(bytes)).toThrowError(expect.objectContaining({ code: 'INVALID_XLSX' }));
  });

  it('refuses parts that unpack past the cap', () => {
    const bytes = rawWorkbook({ rows: header + data });
    expect(readWorkbook(bytes, 'unreadable').SheetNames).toEqual(['Sheet1']);
    expect(() => readWorkbook(bytes, 'unreadable', { maxUnpackedBytes: 1024 })).toThrowError(expect.objectContaining({ code: 'INVALID_XLSX', message: 'unreadable' }));
  });
});

describe('zip containers of other spreadsheet formats', () => {
  // The library would read these too, cell by cell, with repeats and ranges that no part-level
  // check bounds (a few kilobytes can ask for millions of cells).
  const written = (bookType: 'ods' | 'xlsb') => {
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['Data', 'Kwota'], ['2025-01-02', 12.5]]), 'Sheet1');
    return new Uint8Array(XLSX.write(book, { type: 'array', bookType }));
  };
  /** The OpenDocument file with one more row, repeated to the sheet limit. */
  const repeated = () => {
    const files = unzipSync(written('ods'));
    const row = '<table:table-row table:number-rows-repeated="1048574"><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row>';
    files['content.xml'] = strToU8(strFromU8(files['content.xml']).replace('</table:table>', `${row}</table:table>`));
    return zipSync(files);
  };
  it.each([
    ['an OpenDocument spreadsheet', written('ods')],
    ['an OpenDocument spreadsheet with a row repeated to the sheet limit', repeated()],
    ['a binary workbook', written('xlsb')],
  ])('refuses %s as not an XLSX workbook', (_case, bytes) => {
    expect(() => inspectUniversalImportXlsx(bytes)).toThrowError(expect.objectContaining({ code: 'INVALID_XLSX', message: 'The file is not a valid XLSX workbook.' }));
    expect(() => parseXtbXlsx(bytes)).toThrowError(expect.objectContaining({ code: 'INVALID_XLSX' }));
  });
});
