// Universal template validation benchmark: validating a CSV just under the 500,000-character
// limit, compared with a plain split of the same text into lines and cells.
// Run: node bench/run.mjs bench/imports.bench.ts

import { TEMPLATE_COLUMNS, TEMPLATE_TEXT_LIMIT, validateImportFile } from '../src/imports/template.ts';

function buildCsv(): string {
  const lines = [TEMPLATE_COLUMNS.join(',')];
  const samples = [
    '2026-01-15,DEPOSIT,,,PLN,,,1000,,1,,deposit',
    '2026-01-16,BUY,WSE,PKO,PLN,10,60,,5,1,605,"purchase, lot 1"',
    '2026-02-03,SELL,NASDAQ,AAPL,USD,2,230.5,,1,3.9512,1817.55,sale',
    '2026-03-10,DIVIDEND,,,USD,,,1.2,,3.9301,,AAPL dividend',
  ];
  let length = lines[0].length;
  for (let i = 0; ; i += 1) {
    const line = samples[i % samples.length];
    if (length + 1 + line.length > TEMPLATE_TEXT_LIMIT) break;
    lines.push(line);
    length += 1 + line.length;
  }
  return lines.join('\n');
}

function plainSplit(text: string): number {
  let cells = 0;
  for (const line of text.split('\n')) cells += line.split(',').length;
  return cells;
}

function time(run: () => unknown, rounds: number): number {
  const started = performance.now();
  for (let i = 0; i < rounds; i += 1) run();
  return (performance.now() - started) / rounds;
}

export function main(): number {
  const csv = buildCsv();
  for (let i = 0; i < 3; i += 1) {
    validateImportFile(csv);
    plainSplit(csv);
  }
  const validate = time(() => validateImportFile(csv), 10);
  const split = time(() => plainSplit(csv), 50);
  const result = validateImportFile(csv);
  console.log(`characters: ${csv.length} (limit ${TEMPLATE_TEXT_LIMIT}), rows: ${result.rows}, problem rows: ${result.problemRows.length + result.omittedProblemRows}`);
  console.log(`validateImportFile: ${validate.toFixed(2)} ms`);
  console.log(`plain CSV split:    ${split.toFixed(2)} ms`);
  console.log(`ratio validate / split: ${(validate / split).toFixed(1)}x`);
  return result.rows > 0 && result.fileErrors.length === 0 ? 0 : 1;
}
