// Template workbook reading benchmark: 100,000 template rows read from an XLSX workbook
// (shared strings, date cells, numbers, as a spreadsheet program writes them), as a ratio to the
// same rows read from CSV. Both files are generated here. Both roads must give the same rows.
// Run: node bench/run.mjs bench/workbook.bench.ts [rows]

import { strToU8, zipSync } from 'fflate';
import { checkTemplateRows, splitTemplateCsv, TEMPLATE_COLUMNS } from '../src/imports/template.ts';
import { inspectUniversalImportXlsx } from '../src/imports/workbook.ts';
import { median, timed } from './measure.ts';

type Value = string | number | { date: string };

const DAY_MS = 86_400_000;
const serial = (iso: string) => (Date.parse(`${iso}T00:00:00Z`) - Date.UTC(1899, 11, 30)) / DAY_MS;

export function templateRows(count: number): Value[][] {
  const rows: Value[][] = [];
  for (let i = 0; i < count; i += 1) {
    const date = { date: new Date(Date.UTC(2020, 0, 1) + (i % 2000) * DAY_MS).toISOString().slice(0, 10) };
    const comment = `row ${i}`;
    switch (i % 4) {
      case 0:
        rows.push([date, 'DEPOSIT', '', '', 'PLN', '', '', 1000 + (i % 997) / 100, '', 1, '', comment]);
        break;
      case 1:
        rows.push([date, 'BUY', 'WSE', 'PKO', 'PLN', 10 + (i % 7), 60.5, '', 5, 1, '', comment]);
        break;
      case 2:
        rows.push([date, 'SELL', 'NASDAQ', 'AAPL', 'USD', 2, 230.25, '', 1, 3.9512, 1817.55, comment]);
        break;
      default:
        rows.push([date, 'DIVIDEND', '', '', 'USD', '', '', 1.2, '', 3.9301, '', 'AAPL dividend']);
    }
  }
  return rows;
}

const text = (value: Value) => (typeof value === 'object' ? value.date : String(value));

function csvOf(rows: Value[][]): string {
  return [TEMPLATE_COLUMNS.join(','), ...rows.map((row) => row.map(text).join(','))].join('\n');
}

const escapeXml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const column = (c: number) => String.fromCharCode(65 + c);

export function workbookOf(rows: Value[][]): Uint8Array {
  const strings = new Map<string, number>();
  const shared = (s: string) => {
    let index = strings.get(s);
    if (index === undefined) {
      index = strings.size;
      strings.set(s, index);
    }
    return index;
  };
  const cell = (value: Value, ref: string) => {
    if (typeof value === 'object') return `<c r="${ref}" s="1"><v>${serial(value.date)}</v></c>`;
    if (typeof value === 'number') return `<c r="${ref}"><v>${value}</v></c>`;
    return value === '' ? '' : `<c r="${ref}" t="s"><v>${shared(value)}</v></c>`;
  };
  const xmlRows = [[...TEMPLATE_COLUMNS] as Value[], ...rows].map(
    (row, r) => `<row r="${r + 1}">${row.map((value, c) => cell(value, `${column(c)}${r + 1}`)).join('')}</row>`,
  );
  const ns = 'http://schemas.openxmlformats.org';
  const sheet = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="${ns}/spreadsheetml/2006/main"><dimension ref="A1:L${rows.length + 1}"/><sheetData>${xmlRows.join('')}</sheetData></worksheet>`;
  const sst = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><sst xmlns="${ns}/spreadsheetml/2006/main" uniqueCount="${strings.size}">${[...strings.keys()].map((s) => `<si><t>${escapeXml(s)}</t></si>`).join('')}</sst>`;
  const type = (part: string, kind: string) => `<Override PartName="/xl/${part}" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.${kind}+xml"/>`;
  const relation = (id: string, kind: string, target: string) => `<Relationship Id="${id}" Type="${ns}/officeDocument/2006/relationships/${kind}" Target="${target}"/>`;
  const files: Record<string, Uint8Array> = {
    '[Content_Types].xml': strToU8(
      `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="${ns}/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>${type('workbook.xml', 'sheet.main')}${type('worksheets/sheet1.xml', 'worksheet')}${type('styles.xml', 'styles')}${type('sharedStrings.xml', 'sharedStrings')}</Types>`,
    ),
    '_rels/.rels': strToU8(`<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${ns}/package/2006/relationships">${relation('rId1', 'officeDocument', 'xl/workbook.xml')}</Relationships>`),
    'xl/workbook.xml': strToU8(
      `<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="${ns}/spreadsheetml/2006/main" xmlns:r="${ns}/officeDocument/2006/relationships"><sheets><sheet name="Import" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    ),
    'xl/_rels/workbook.xml.rels': strToU8(
      `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${ns}/package/2006/relationships">${relation('rId1', 'worksheet', 'worksheets/sheet1.xml')}${relation('rId2', 'styles', 'styles.xml')}${relation('rId3', 'sharedStrings', 'sharedStrings.xml')}</Relationships>`,
    ),
    'xl/styles.xml': strToU8(
      `<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="${ns}/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs></styleSheet>`,
    ),
    'xl/sharedStrings.xml': strToU8(sst),
    'xl/worksheets/sheet1.xml': strToU8(sheet),
  };
  return zipSync(files, { level: 6 });
}

function fromWorkbook(bytes: Uint8Array): string[][] {
  const [sheet] = inspectUniversalImportXlsx(bytes);
  const check = checkTemplateRows(sheet.rows.slice(sheet.suggestedHeaderRow));
  return check.ok ? check.dataRows : [];
}

function fromCsv(csv: string): string[][] {
  const check = checkTemplateRows(splitTemplateCsv(csv).rows);
  return check.ok ? check.dataRows : [];
}

/** The rows with their trailing empty cells dropped (a workbook row ends at its last cell). */
const trimmedRows = (rows: string[][]) => JSON.stringify(rows.map((row) => row.slice(0, row.findLastIndex((cell) => cell !== '') + 1)));

export async function main(args: string[]): Promise<number> {
  const count = Number(args[0] ?? 100_000);
  const rows = templateRows(count);
  const csv = csvOf(rows);
  const workbook = workbookOf(rows);
  const same = trimmedRows(fromWorkbook(workbook)) === trimmedRows(fromCsv(csv));
  fromCsv(csv);

  const workbookMs = median([await timed(() => fromWorkbook(workbook)), await timed(() => fromWorkbook(workbook)), await timed(() => fromWorkbook(workbook))]);
  const csvTimes: number[] = [];
  for (let i = 0; i < 5; i += 1) csvTimes.push(await timed(() => fromCsv(csv)));
  const csvMs = median(csvTimes);

  console.log(`rows: ${count}; workbook ${(workbook.length / 1024 / 1024).toFixed(1)} MiB, CSV ${(csv.length / 1024 / 1024).toFixed(1)} MiB; same rows on both roads: ${same}`);
  console.log(`workbook (inspectUniversalImportXlsx + template check): ${workbookMs.toFixed(0)} ms`);
  console.log(`CSV (splitTemplateCsv + template check):              ${csvMs.toFixed(0)} ms`);
  console.log(`ratio workbook / CSV: ${(workbookMs / csvMs).toFixed(1)}x`);
  return same ? 0 : 1;
}
