// Turns a broker's published list of foreign listings (six columns: exchange code, ISIN,
// ticker, name, quote currency, instrument type) into the built-in catalogue module.
//
// The list is usually a PDF; extract its text first (for example `pdftotext -layout list.pdf`)
// or save it as a tab-, semicolon- or comma-separated file, then run from the repository root:
//
//   cd server && node --import tsx ../web/src/market/tools/instrumentCatalogSource.ts \
//     --input ../list.txt --source ../list.pdf --source-url https://broker.example/list.pdf \
//     --source-date 2026-06-22 --output ../web/src/market/data/bossaCatalog.generated.ts
//
// `--source` is the document whose SHA-256 is recorded (the input itself when omitted).
// Lines that are not listing rows (page headers, footers) are skipped and reported; listing
// rows that break the catalogue's rules stop the run with a list of errors.

import type { CatalogMetadata, CatalogRow } from '../catalogTypes.ts';

export const CATALOG_CURRENCIES = ['USD', 'EUR', 'CAD', 'GBX', 'CHF', 'GBP'] as const;
export const CATALOG_TYPES = ['Akcje', 'ETF', 'ADR', 'ETP', 'ETC', 'REIT', 'GDR', 'ADS', 'ETN'] as const;

const ISIN_FORM = /^[A-Z]{2}[A-Z0-9]{9}[0-9]$/;

/** True when the ISIN has the right form and its check digit agrees. */
export function isinCheckDigitValid(isin: string): boolean {
  if (!ISIN_FORM.test(isin)) return false;
  let digits = '';
  for (const ch of isin.slice(0, 11)) digits += String(parseInt(ch, 36));
  let total = 0;
  for (let i = 0; i < digits.length; i += 1) {
    let d = Number(digits[digits.length - 1 - i]);
    if (i % 2 === 0) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    total += d;
  }
  return (10 - (total % 10)) % 10 === Number(isin[11]);
}

function splitDelimited(line: string, delimiter: string): string[] {
  const cells: string[] = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < line.length; i += 1) {
    const ch = line[i];
    if (quoted) {
      if (ch === '"' && line[i + 1] === '"') {
        cell += '"';
        i += 1;
      } else if (ch === '"') {
        quoted = false;
      } else {
        cell += ch;
      }
    } else if (ch === '"' && cell.trim() === '') {
      quoted = true;
      cell = '';
    } else if (ch === delimiter) {
      cells.push(cell.trim());
      cell = '';
    } else {
      cell += ch;
    }
  }
  cells.push(cell.trim());
  return cells;
}

type Layout = '\t' | ';' | ',' | 'columns';

function detectLayout(lines: readonly string[]): Layout {
  const sample = lines.filter((l) => l.trim() !== '').slice(0, 50);
  for (const delimiter of ['\t', ';', ','] as const) {
    if (sample.some((l) => splitDelimited(l, delimiter).length === 6)) return delimiter;
  }
  return 'columns';
}

function splitLine(line: string, layout: Layout): string[] {
  if (layout === 'columns') return line.trim().split(/\s{2,}/).map((c) => c.trim());
  return splitDelimited(line, layout);
}

export interface SkippedLine {
  line: number;
  text: string;
}

export interface ParsedListing {
  rows: CatalogRow[];
  skipped: SkippedLine[];
  errors: string[];
}

/** Reads the listing text into rows, checking the rules the catalogue relies on. */
export function parseListingText(text: string): ParsedListing {
  const lines = text.replace(/^\uFEFF/, '').split(/\r\n|\r|\n/);
  const layout = detectLayout(lines);
  const rows: CatalogRow[] = [];
  const skipped: SkippedLine[] = [];
  const errors: string[] = [];
  const byIsin = new Map<string, number>();
  const byListing = new Map<string, number>();

  lines.forEach((raw, index) => {
    const lineNo = index + 1;
    if (raw.trim() === '') return;
    const cells = splitLine(raw, layout);
    if (cells.length !== 6 || !ISIN_FORM.test(cells[1].toUpperCase())) {
      skipped.push({ line: lineNo, text: raw });
      return;
    }
    const [exchange, isinRaw, ticker, name, currencyRaw, type] = cells;
    const exchangeCode = exchange.toUpperCase();
    const isin = isinRaw.toUpperCase();
    const currency = currencyRaw.toUpperCase();
    const problems: string[] = [];
    if (!/^[A-Z0-9]{2,12}$/.test(exchangeCode)) problems.push(`exchange code "${exchange}"`);
    if (!isinCheckDigitValid(isin)) problems.push(`ISIN check digit of ${isin}`);
    if (ticker === '' || /\s/.test(ticker)) problems.push(`ticker "${ticker}"`);
    if (name === '') problems.push('empty name');
    if (!(CATALOG_CURRENCIES as readonly string[]).includes(currency)) problems.push(`currency "${currencyRaw}"`);
    if (!(CATALOG_TYPES as readonly string[]).includes(type)) problems.push(`instrument type "${type}"`);
    const listingKey = `${exchangeCode}:${ticker.toUpperCase()}:${currency}`;
    const sameIsin = byIsin.get(isin);
    if (sameIsin !== undefined) problems.push(`ISIN ${isin} already on line ${sameIsin}`);
    const sameListing = byListing.get(listingKey);
    if (sameListing !== undefined) problems.push(`listing ${listingKey} already on line ${sameListing}`);
    if (problems.length > 0) {
      errors.push(`line ${lineNo}: ${problems.join('; ')}`);
      return;
    }
    byIsin.set(isin, lineNo);
    byListing.set(listingKey, lineNo);
    rows.push([exchangeCode, isin, ticker, name, currency, type]);
  });
  return { rows, skipped, errors };
}

/** Row counts by exchange, currency and type, for the operator's summary. */
export function summarizeRows(rows: readonly CatalogRow[]): Record<'exchanges' | 'currencies' | 'types', Record<string, number>> {
  const count = (index: number): Record<string, number> => {
    const out: Record<string, number> = {};
    for (const row of rows) out[row[index]] = (out[row[index]] ?? 0) + 1;
    return out;
  };
  return { exchanges: count(0), currencies: count(4), types: count(5) };
}

/** The TypeScript module holding the metadata and rows. */
export function renderCatalogModule(metadata: CatalogMetadata, rows: readonly CatalogRow[], inputName: string): string {
  const lines = [
    `// Generated by web/src/market/tools/instrumentCatalogSource.ts from ${inputName}. Do not edit by hand.`,
    "import type { CatalogMetadata, CatalogRow } from '../catalogTypes.ts';",
    '',
    `export const bossaCatalogMetadata: CatalogMetadata = ${JSON.stringify(metadata, null, 2)};`,
    '',
    'export const bossaCatalogRows: readonly CatalogRow[] = [',
    ...rows.map((row) => `  ${JSON.stringify(row)},`),
    '];',
    '',
  ];
  return lines.join('\n');
}

interface CliOptions {
  input: string;
  source: string;
  sourceUrl: string;
  sourceDate: string;
  output: string;
}

function readOptions(argv: readonly string[]): CliOptions {
  const values = new Map<string, string>();
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i];
    const value = argv[i + 1];
    if (!key?.startsWith('--') || value === undefined) throw new Error(`Unexpected argument: ${key ?? ''}`);
    values.set(key.slice(2), value);
  }
  const input = values.get('input');
  const sourceUrl = values.get('source-url');
  const sourceDate = values.get('source-date');
  const output = values.get('output');
  if (!input || !sourceUrl || !sourceDate || !output) {
    throw new Error('Usage: --input FILE [--source DOCUMENT] --source-url URL --source-date YYYY-MM-DD --output FILE');
  }
  if (!/^\d{4}-\d{2}-\d{2}$/.test(sourceDate)) throw new Error(`Invalid --source-date: ${sourceDate}`);
  return { input, source: values.get('source') ?? input, sourceUrl, sourceDate, output };
}

async function main(argv: readonly string[]): Promise<number> {
  const { readFileSync, writeFileSync } = await import('node:fs');
  const { createHash } = await import('node:crypto');
  const { basename } = await import('node:path');
  const options = readOptions(argv);
  const parsed = parseListingText(readFileSync(options.input, 'utf8'));
  for (const line of parsed.skipped) console.error(`skipped line ${line.line}: ${line.text}`);
  if (parsed.errors.length > 0) {
    for (const error of parsed.errors) console.error(error);
    console.error(`${parsed.errors.length} listing rows are invalid; nothing was written.`);
    return 1;
  }
  const metadata: CatalogMetadata = {
    sourceUrl: options.sourceUrl,
    sourceDate: options.sourceDate,
    sourceSha256: createHash('sha256').update(readFileSync(options.source)).digest('hex'),
    rowCount: parsed.rows.length,
  };
  writeFileSync(options.output, renderCatalogModule(metadata, parsed.rows, basename(options.input)));
  console.log(JSON.stringify({ rowCount: parsed.rows.length, ...summarizeRows(parsed.rows) }, null, 2));
  return 0;
}

const entry = typeof process !== 'undefined' ? process.argv[1] : undefined;
if (entry && import.meta.url === (await import('node:url')).pathToFileURL(entry).href) {
  main(process.argv.slice(2)).then(
    (code) => process.exit(code),
    (error: unknown) => {
      console.error(error instanceof Error ? error.message : String(error));
      process.exit(2);
    },
  );
}
