#!/usr/bin/env node
// Prepares the historical EOD recovery file on the administrator's own
// computer: keeps, from a file of observations gathered by hand (CSV with the
// columns identityKey,date,price,source,quality, or JSON with "observations"),
// those of the sessions the demand file names as missing, and writes the
// file the console previews and imports. Quality stays as given, so
// estimates stay labelled ESTIMATED.
//
//   node scripts/eod-history-prepare.mjs --demand tallowmere-eod-history-demand.json \
//     --manual observations.csv --output tallowmere-eod-history-observations.json

import { readFileSync, writeFileSync } from 'node:fs';

function options(argv) {
  const found = {};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i]?.replace(/^--/, '');
    if (!['demand', 'manual', 'output'].includes(name ?? '') || argv[i + 1] === undefined) {
      throw new Error('Usage: eod-history-prepare.mjs --demand FILE --manual FILE --output FILE');
    }
    found[name] = argv[i + 1];
  }
  for (const name of ['demand', 'manual', 'output']) if (!found[name]) throw new Error(`Missing --${name}.`);
  return found;
}

/** Rows of a manual file: JSON with "observations", or CSV with a header line. */
export function manualRows(text) {
  const trimmed = text.trim();
  if (trimmed.startsWith('{')) return JSON.parse(trimmed).observations ?? [];
  const lines = trimmed.split(/\r?\n/).filter((line) => line.trim() !== '');
  const header = (lines.shift() ?? '').split(',').map((h) => h.trim());
  return lines.map((line) => {
    const cells = line.split(',').map((c) => c.trim());
    return Object.fromEntries(header.map((name, i) => [name, cells[i] ?? '']));
  });
}

/** The observations of the demanded sessions, each once, in demand order. */
export function prepare(demand, rows) {
  const wanted = new Map();
  for (const item of demand.items ?? []) for (const date of item.missingDates ?? []) wanted.set(`${String(item.identityKey).toUpperCase()}|${date}`, null);
  let outside = 0;
  for (const row of rows) {
    const key = `${String(row.identityKey ?? '').trim().toUpperCase()}|${String(row.date ?? '').trim()}`;
    if (!wanted.has(key)) {
      outside += 1;
      continue;
    }
    if (wanted.get(key) !== null) continue;
    wanted.set(key, {
      identityKey: String(row.identityKey).trim().toUpperCase(),
      date: String(row.date).trim(),
      price: String(row.price ?? '').trim(),
      source: String(row.source ?? 'MANUAL').trim() || 'MANUAL',
      quality: String(row.quality ?? 'VERIFIED').trim().toUpperCase() || 'VERIFIED',
    });
  }
  const observations = [...wanted.values()].filter((o) => o !== null);
  return { file: { format: 'tallowmere-eod-history-observations', version: 1, observations }, outside, open: wanted.size - observations.length };
}

if (process.argv[1] && import.meta.url.endsWith(process.argv[1].split('/').pop())) {
  try {
    const args = options(process.argv.slice(2));
    const demand = JSON.parse(readFileSync(args.demand, 'utf8'));
    const { file, outside, open } = prepare(demand, manualRows(readFileSync(args.manual, 'utf8')));
    writeFileSync(args.output, `${JSON.stringify(file, null, 2)}\n`);
    console.error(`${file.observations.length} observations written; ${outside} outside the demand; ${open} missing sessions still open.`);
  } catch (error) {
    console.error(error instanceof Error ? error.message : String(error));
    process.exit(1);
  }
}
