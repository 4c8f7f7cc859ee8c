import { describe, expect, it } from 'vitest';
import { strFromU8, unzipSync } from 'fflate';
import { checkTemplateRows, mapTemplateRows, splitTemplateCsv, TEMPLATE_COLUMNS, templateDate, templateType, validateImportFile } from './template.ts';
import { importFileFormat, productSiteOrigin } from './format.ts';
import { handleImportFormatTool, IMPORT_FORMAT_TOOLS } from './tools.ts';
import { buildTemplateWorkbook, inspectUniversalImportXlsx } from './workbook.ts';
import { evaluateImportRow } from './pipeline.ts';
import { BrokerImportError } from './errors.ts';

const HEADER = TEMPLATE_COLUMNS.join(',');

describe('template cells', () => {
  it.each([
    ['2026-01-15', '2026-01-15'],
    ['15.01.2026', '2026-01-15'],
    ['5/1/2026', '2026-01-05'],
    ['45000', '2023-03-15'],
    ['45000,75', '2023-03-15'],
    ['19999', '19999'],
    ['Jan 5', 'Jan 5'],
  ])('date %s reads %s', (cell, expected) => {
    expect(templateDate(cell)).toBe(expected);
  });

  it('maps type aliases and keeps other texts upper-cased', () => {
    expect(['Kupno', ' stock   sale ', 'Wypłata', 'free-funds interest', 'tax', 'swap'].map(templateType)).toEqual(['BUY', 'SELL', 'WITHDRAWAL', 'INTEREST', 'COST', 'SWAP']);
  });

  it('splits CSV with semicolons or commas and checks the header', () => {
    const semi = splitTemplateCsv(`\ufeff${TEMPLATE_COLUMNS.join(';')};Extra\r\n\r\n2026-01-15;"DEP;OSIT";;;PLN;;;"1 000,5";;;;"say ""hi"""`);
    expect(semi.delimiter).toBe(';');
    expect(semi.rows[1][1]).toBe('DEP;OSIT');
    expect(semi.rows[1][11]).toBe('say "hi"');
    expect(checkTemplateRows(semi.rows).ok).toBe(true);
    const swapped = [...TEMPLATE_COLUMNS];
    [swapped[0], swapped[1]] = [swapped[1], swapped[0]];
    expect(checkTemplateRows([swapped, ['x']])).toEqual({ ok: false, reason: 'NOT_TEMPLATE' });
    expect(checkTemplateRows([[...TEMPLATE_COLUMNS], ['', ' ']])).toEqual({ ok: false, reason: 'NO_TRANSACTIONS' });
  });

  it('maps rows into preview rows that the pipeline evaluates', () => {
    const { rows } = splitTemplateCsv(`${HEADER}\n2026-01-15,wpłata,,,PLN,,,1000,,,,in\n2026-01-16,BUY,,EDO0136,PLN,10,100,,,,,bond`);
    const check = checkTemplateRows(rows);
    if (!check.ok) throw new Error('not a template');
    const mapped = mapTemplateRows(check.dataRows, { name: 'Broker' }, 'pln');
    expect(mapped[0]).toMatchObject({ line: 2, type: 'DEPOSIT', ticker: 'Cash', quantity: '1', unitPrice: '1', fxRate: '1', cashAmount: '1000', accountCurrency: 'PLN' });
    const accounts = [{ id: 'a', name: 'broker', currencies: ['PLN'] }];
    const evaluated = mapped.map((row) => evaluateImportRow(row, { accounts }));
    expect(evaluated.map((r) => r.calculatedTotal)).toEqual(['1000.00', '1000.00']);
    expect(evaluated[1].payload).toMatchObject({ exchangeCode: 'PL_RETAIL', retailBondType: 'EDO' });
  });
});

describe('validateImportFile', () => {
  const csv = [
    HEADER,
    '2026-01-15,DEPOSIT,,,PLN,,,"1000,50",,,,in',
    '2026-01-16,BUY,WSE,PKO,PLN,10,60.015,,5,,605.00,buy',
    '2026-02-03,SELL,NASDAQ,AAPL,USD,2,230.5,,1,3.9512,,us',
    '2026-02-30,SWAP,,,PL,,,0,,,,',
    '2026-03-10,DIVIDEND,,,USD,1,,1.2,,,,div',
    '2026-03-11,DIVIDEND,XNYS,AAPL,USD,,,1.2,,3.9,,',
    '2026-03-12,BUY,MOON,ABC,PLN,1,10,,-1,,,',
    '2026-03-13,BUY,,EDO0136,PLN,5,100,,,,,',
  ].join('\n');

  it('reports errors, warnings and totals to the cent', () => {
    const result = validateImportFile(csv, 'PLN');
    expect(result).toMatchObject({ readyToImport: false, delimiter: ',', accountCurrency: 'PLN', rows: 8, rowsWithErrors: 4, omittedProblemRows: 0, fileErrors: [] });
    expect({ ...result.countsByType }).toEqual({ DEPOSIT: 1, BUY: 3, SELL: 1, SWAP: 1, DIVIDEND: 2 });
    const byLine = new Map(result.problemRows.map((row) => [row.line, row]));
    expect(byLine.get(2)).toBeUndefined();
    expect(byLine.get(3)).toMatchObject({ calculatedTotalPln: '605.15', warnings: ['Suma w PLN differs from the calculated 605.15 PLN by -0.15 PLN.'], ticker: 'PKO' });
    expect(byLine.get(5)?.errors).toEqual([
      'Unknown transaction type "SWAP". Use one of DEPOSIT, WITHDRAWAL, BUY, SELL, DIVIDEND, INTEREST, COST.',
      'Invalid date "2026-02-30". Use YYYY-MM-DD.',
      'Currency "PL" must be a 3-letter code such as PLN, EUR or USD.',
      'Kwota operacji must be a positive number; the type decides whether money comes in or goes out.',
      'Kurs do PLN is required for PL: the PL/PLN rate on the operation date.',
    ]);
    expect(byLine.get(6)).toMatchObject({
      ticker: null,
      errors: ['Kurs do PLN is required for USD: the USD/PLN rate on the operation date.'],
      warnings: ['Liczba, Cena jednostkowa and Prowizja are ignored for cash operations.'],
    });
    expect(byLine.get(7)?.errors).toEqual([
      'DIVIDEND is a cash operation: leave Giełda and Ticker empty and enter Kwota operacji.',
      'Liczba must be a positive number of units.',
      'Cena jednostkowa must be a positive price in the instrument currency.',
    ]);
    expect(byLine.get(7)?.warnings[0]).toBe('Giełda "XNYS" is not one of Brannoway\'s exchange codes; check it against the list in get_import_file_format.');
    expect(byLine.get(8)?.errors).toEqual(['Prowizja must be empty, zero or a positive number.']);
    expect(byLine.get(9)).toMatchObject({ errors: [], warnings: ['Recognised as Polish retail Treasury bond EDO.'], calculatedTotalPln: '500.00' });
    expect(result.problemRows.map((r) => r.line)).toEqual([5, 6, 7, 8, 3, 9]);
    expect(result.rowsWithWarnings).toBe(5);
    const sell = validateImportFile(`${HEADER}\n2026-02-03,SELL,NASDAQ,AAPL,USD,2,230.5,,1,3.9512,,us`);
    expect(sell).toMatchObject({ readyToImport: true, rowsWithErrors: 0, rowsWithWarnings: 0, problemRows: [] });
  });

  it('computes non-PLN account totals and warns about other instrument currencies', () => {
    const result = validateImportFile(`${HEADER}\n2026-02-03,BUY,NASDAQ,AAPL,USD,3,0.335,,0,4,10,\n2026-02-03,BUY,FRA,SXR8,EUR,1,1,,,,,`, 'USD');
    const [euro, dollar] = result.problemRows;
    expect(dollar).toMatchObject({ line: 2, calculatedTotalPln: '4.04', errors: [] });
    expect(dollar.warnings).toEqual(['Suma w PLN differs from the calculated 4.04 PLN by 5.96 PLN.']);
    expect(euro.errors).toEqual(['Kurs do PLN is required: the USD/PLN rate on the trade date.']);
    expect(euro.warnings[0]).toMatch(/^In a USD account the template has no rate between EUR and USD/);
    expect(validateImportFile(HEADER, 'usd').accountCurrency).toBe('PLN');
  });

  it('refuses numbers too large to be finite', () => {
    const result = validateImportFile(`${HEADER}\n2026-01-15,DEPOSIT,,,EUR,,,1e999,,1e999,,\n2026-01-16,BUY,WSE,PKO,PLN,1e999,1e999,,1e999,1e999,,`);
    expect(result.problemRows.map((row) => row.errors)).toEqual([
      ['Kwota operacji must be a positive number; the type decides whether money comes in or goes out.', 'Kurs do PLN is required for EUR: the EUR/PLN rate on the operation date.'],
      [
        'Liczba must be a positive number of units.',
        'Cena jednostkowa must be a positive price in the instrument currency.',
        'Prowizja must be empty, zero or a positive number.',
        'Kurs do PLN is required for PLN: the PLN/PLN rate on the trade date.',
      ],
    ]);
  });

  it('refuses long texts, wrong headers and empty files', () => {
    expect(validateImportFile('x'.repeat(500001)).fileErrors).toEqual(['The file is longer than 500000 characters. Validate it in parts with the header line repeated in each part.']);
    expect(validateImportFile('a;b;c\n1;2;3').fileErrors).toEqual([`The first line must be exactly these column names in this order: ${TEMPLATE_COLUMNS.join(';')}`]);
    expect(validateImportFile(`${HEADER}\n,,,\n`).fileErrors).toEqual(['The file contains no transactions.']);
  });

  it('lists at most 40 problem rows', () => {
    const lines = Array.from({ length: 45 }, (_, i) => `2026-01-${String((i % 28) + 1).padStart(2, '0')},DEPOSIT,,,PLN,,,0,,,,`);
    const result = validateImportFile([HEADER, ...lines].join('\n'));
    expect(result.problemRows).toHaveLength(40);
    expect(result.omittedProblemRows).toBe(5);
    expect(result.rowsWithErrors).toBe(45);
  });

  it('keeps file texts out of object prototypes', () => {
    const result = validateImportFile(`${HEADER}\n2026-01-15,__proto__,,,PLN,,,1,,,,`);
    expect(Object.keys(result.countsByType)).toEqual(['__PROTO__']);
    const proto = validateImportFile(`${HEADER}\n2026-01-15,constructor,,,PLN,,,1,,,,`);
    expect(proto.countsByType.CONSTRUCTOR).toBe(1);
  });

  it('accepts its own example CSV', () => {
    const format = importFileFormat();
    const result = validateImportFile(format.exampleCsv);
    expect(result).toMatchObject({ readyToImport: true, rows: 4, rowsWithErrors: 0 });
    expect(format.file.headerRow).toBe(HEADER);
    expect(format.columns.map((c) => c.column)).toEqual([...TEMPLATE_COLUMNS]);
  });
});

describe('template workbook', () => {
  it('has the header on row 4 and example rows whose totals check out', () => {
    const sheets = inspectUniversalImportXlsx(buildTemplateWorkbook());
    expect(sheets).toHaveLength(1);
    const [sheet] = sheets;
    expect(sheet.name).toBe('Import');
    expect(sheet.suggestedHeaderRow).toBe(3);
    expect(sheet.rows[3]).toEqual([...TEMPLATE_COLUMNS]);
    const csv = sheet.rows.slice(3).map((row) => row.join(',')).join('\n');
    const result = validateImportFile(csv);
    expect(result.rows).toBe(2);
    expect(result.readyToImport).toBe(true);
    const check = checkTemplateRows(sheet.rows.slice(3));
    if (!check.ok) throw new Error('not a template');
    const accounts = [{ id: 'a', name: 'Broker', currencies: ['PLN'] }];
    const answers = new Map();
    const totals = mapTemplateRows(check.dataRows, { name: 'Broker' }, 'PLN').map((row) => evaluateImportRow(row, { accounts, identityAnswers: answers }).calculatedTotal);
    expect(totals).toEqual(['5000.00', '6242.78']);
  });

  it('writes the list validation, hidden grid lines, merges and widths', () => {
    const files = unzipSync(buildTemplateWorkbook());
    const xml = strFromU8(files['xl/worksheets/sheet1.xml']);
    expect(xml).toContain('showGridLines="0"');
    expect(xml).toMatch(/<dataValidation [^>]*sqref="B5:B104"><formula1>"BUY,SELL,DEPOSIT,WITHDRAWAL,DIVIDEND,INTEREST,COST"<\/formula1>/);
    expect(xml.match(/<mergeCell ref="A[123]:L[123]"\/>/g)).toHaveLength(3);
    expect(xml.match(/<col /g)).toHaveLength(12);
  });

  it('rejects bytes that are no workbook', () => {
    expect(() => inspectUniversalImportXlsx(new Uint8Array([0x50, 0x4b, 3, 4, 1, 2, 3]))).toThrow(BrokerImportError);
  });
});

describe('import-format tools', () => {
  it('answers the format document, validation results and argument errors', () => {
    const format = handleImportFormatTool('get_import_file_format', {});
    expect(format).toMatchObject({ ok: true, truncated: false, data: { format: 'Brannoway universal import template' } });
    const csv = `${HEADER}\n2026-01-16,BUY,ETR,VWCE,EUR,2,100,,1,4.3,,x`;
    const valid = handleImportFormatTool('validate_import_file', { csv, accountCurrency: 'EUR' });
    expect(valid).toMatchObject({ ok: true, truncated: false, data: { accountCurrency: 'EUR', rows: 1, readyToImport: true } });
    expect(valid.ok && 'problemRows' in valid.data && valid.data.problemRows).toEqual([]);
    expect(handleImportFormatTool('validate_import_file', { csv, accountCurrency: 7 })).toMatchObject({ ok: true, data: { accountCurrency: 'PLN' } });
    for (const args of [{}, { csv: '' }, { csv: ' \r\n\t ' }, { csv: 12 }, null]) {
      expect(handleImportFormatTool('validate_import_file', args)).toEqual({ ok: false, error: 'Pass the whole CSV text in "csv".', code: 'INVALID_ARGUMENTS' });
    }
    expect(handleImportFormatTool('import_everything', {})).toEqual({ ok: false, error: 'Unknown tool: import_everything', code: 'UNKNOWN_TOOL' });
  });

  it('requires both inputs in the definition but only csv from clients', () => {
    const validate = IMPORT_FORMAT_TOOLS.find((tool) => tool.name === 'validate_import_file');
    expect(validate?.inputSchema.required).toEqual(['csv', 'accountCurrency']);
    expect(validate?.clientInputSchema.required).toEqual(['csv']);
  });

  it('builds the site origin from the configured domain', () => {
    expect(productSiteOrigin('example.org')).toBe('https://example.org');
    expect(productSiteOrigin('http://localhost:5173/')).toBe('http://localhost:5173');
    expect(importFileFormat(productSiteOrigin('example.org')).templateXlsxUrl).toBe('https://example.org/imports/tallowmere-import-template.xlsx');
  });
});
