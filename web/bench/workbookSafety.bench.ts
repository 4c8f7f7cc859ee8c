// Workbooks built to exhaust the reader: a hyperlink over a whole sheet or column, a cell past
// the last address, a sheet that inflates 1,000 times. Each file is built here and read in a
// child process of its own, which prints its time and peak memory: "before" is the library reading the parts as
// they come with every row materialised (as the readers did), "after" is the readers' own road.
// The baseline is the same rows without the hyperlink. A before-case that runs away is stopped
// (at 25 s or 2 GiB of heap) and printed as such.
// Run: node bench/run.mjs bench/workbookSafety.bench.ts [rows]

import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as XLSX from '@e965/xlsx';
import { zipSync } from 'fflate';
import { rawWorkbook } from '../src/imports/rawWorkbook.ts';
import { inspectUniversalImportXlsx } from '../src/imports/workbook.ts';
import { sheetRows, unpackZip } from '../src/imports/workbookFile.ts';
import { median } from './measure.ts';

const LINK = '<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/" TargetMode="External"/>';

function rowsXml(count: number): string {
  const text = (ref: string, value: string) => `<c r="${ref}" t="inlineStr"><is><t>${value}</t></is></c>`;
  const out = [`<row r="1">${['Data', 'Rodzaj', 'Waluta', 'Kwota'].map((name, c) => text(`${'ABCD'[c]}1`, name)).join('')}</row>`];
  for (let i = 0; i < count; i += 1) {
    const r = i + 2;
    out.push(`<row r="${r}">${text(`A${r}`, '2025-01-02')}${text(`B${r}`, 'DEPOSIT')}${text(`C${r}`, 'PLN')}<c r="D${r}"><v>${100 + (i % 97)}</v></c></row>`);
  }
  return out.join('');
}

type Build = (rows: number) => Uint8Array;

const BUILDS: Record<string, Build> = {
  plain: (rows) => rawWorkbook({ rows: rowsXml(rows) }),
  sheetLink: (rows) => rawWorkbook({ rows: rowsXml(rows), after: '<hyperlinks><hyperlink ref="A1:XFD1048576" r:id="rId9"/></hyperlinks>', sheetRelations: LINK }),
  columnLink: (rows) => rawWorkbook({ rows: rowsXml(rows), after: '<hyperlinks><hyperlink ref="A:A" r:id="rId9"/></hyperlinks>', sheetRelations: LINK }),
  farRow: (rows) => rawWorkbook({ rows: `${rowsXml(rows)}<row r="99999999"><c r="A99999999"><v>1</v></c></row>` }),
  farColumn: (rows) => rawWorkbook({ rows: `${rowsXml(rows)}<row r="${rows + 2}"><c r="ZZZZZ${rows + 2}"><v>1</v></c></row>` }),
  // About 300 MB of sheet from a few hundred KB of file.
  inflating: (rows) => rawWorkbook({ rows: rowsXml(rows) + `<row r="${rows + 2}">${'<c r="A1"/>'.repeat(27_000_000)}</row>` }),
};

/** The readers' road before: every part as it comes, the old 512 MiB cap, every row and column materialised. */
function readBefore(bytes: Uint8Array): number {
  const files = unpackZip(bytes, { maxUnpackedBytes: 512 * 1024 * 1024 });
  const book = XLSX.read(zipSync(files, { level: 0 }), { type: 'array', dense: true, sheetStubs: true, cellDates: false, cellNF: true, cellText: false });
  let cells = 0;
  for (const name of book.SheetNames) {
    const found = sheetRows(book.Sheets[name]);
    const rows: string[][] = [];
    if (found.length > 0) for (let i = found[0].index; i <= found[found.length - 1].index; i += 1) rows.push([]);
    for (const { index, cells: row } of found) {
      const texts = rows[index - found[0].index];
      for (let column = 0; column < row.length; column += 1) texts.push(row[column] ? String(row[column]?.v ?? '') : '');
      cells += texts.length;
    }
  }
  return cells;
}

function readAfter(bytes: Uint8Array): number {
  try {
    return inspectUniversalImportXlsx(bytes).reduce((sum, sheet) => sum + sheet.rows.length, 0);
  } catch {
    return -1;
  }
}

/** One case, in this process: prints {ms, peakMiB, outcome}. */
function runCase(path: string, road: string): void {
  const bytes = new Uint8Array(readFileSync(path));
  const start = performance.now();
  const outcome = road === 'before' ? readBefore(bytes) : readAfter(bytes);
  const ms = performance.now() - start;
  // The high-water mark of this process image (getrusage would count the parent's before exec).
  const hwm = /VmHWM:\s*(\d+)\s*kB/.exec(readFileSync('/proc/self/status', 'utf8'));
  const peakMiB = (hwm ? Number(hwm[1]) : process.resourceUsage().maxRSS) / 1024;
  process.stdout.write(JSON.stringify({ ms, peakMiB, outcome, fileKiB: bytes.length / 1024 }));
}

interface Measured {
  ms: number;
  peakMiB: number;
  outcome: number;
  fileKiB: number;
}

function child(path: string, road: string): Measured | string {
  const script = `import(${JSON.stringify(import.meta.url)}).then((m) => m.main(['--case', ${JSON.stringify(path)}, ${JSON.stringify(road)}]))`;
  const run = spawnSync(process.execPath, ['--max-old-space-size=2048', '--input-type=module', '-e', script], { encoding: 'utf8', timeout: 25_000, maxBuffer: 1 << 20 });
  if (run.error && (run.error as NodeJS.ErrnoException).code === 'ETIMEDOUT') return 'stopped after 25 s';
  if (run.status !== 0) return /heap|memory/i.test(run.stderr) ? 'out of memory (2 GiB heap)' : `failed (${run.status ?? run.signal})`;
  return JSON.parse(run.stdout) as Measured;
}

export async function main(args: string[]): Promise<number> {
  if (args[0] === '--case') {
    runCase(args[1], args[2]);
    return 0;
  }
  const rows = Number(args[0] ?? 1000);
  const dir = mkdtempSync(join(tmpdir(), 'workbook-safety-'));
  try {
    return compare(rows, (build) => {
      const path = join(dir, `${build}.xlsx`);
      writeFileSync(path, BUILDS[build](rows));
      return path;
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function compare(rows: number, file: (build: string) => string): number {
  const plain = file('plain');
  const baselineRuns = [child(plain, 'after'), child(plain, 'after'), child(plain, 'after')].filter((r): r is Measured => typeof r !== 'string');
  const baseMs = median(baselineRuns.map((r) => r.ms));
  const baseMiB = median(baselineRuns.map((r) => r.peakMiB));
  console.log(`${rows} rows; baseline (same rows, no hyperlink, readers' road): ${baseMs.toFixed(0)} ms, peak ${baseMiB.toFixed(0)} MiB`);
  const outcome = (n: number) => (n < 0 ? 'refused' : `${n} ${n === 1 ? 'item' : 'items'}`);
  for (const build of ['sheetLink', 'columnLink', 'farRow', 'farColumn', 'inflating']) {
    const path = file(build);
    for (const road of ['before', 'after']) {
      const result = child(path, road);
      const line =
        typeof result === 'string'
          ? result
          : `${result.ms.toFixed(0)} ms (${(result.ms / baseMs).toFixed(1)}x baseline), peak ${result.peakMiB.toFixed(0)} MiB (${(result.peakMiB / baseMiB).toFixed(1)}x), ${outcome(result.outcome)}; file ${result.fileKiB.toFixed(0)} KiB`;
      console.log(`${build.padEnd(11)} ${road.padEnd(6)} ${line}`);
    }
  }
  return 0;
}
