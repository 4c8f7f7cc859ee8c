#!/usr/bin/env node
// Prepares the ETF snapshot batch on the administrator's own computer: for
// each fund of the demand file (format "tallowmere-etf-demand"), the official
// composition gathered on this computer, or a FAILED item saying none was
// found. Funds the demand does not name are left out. The compositions file
// is JSON: a list of funds (or {"funds": [...]}), each with identityKey,
// snapshotDate, terPercent, terAsOfDate, terSource, source and the five groups
// countries, regions, sectors, economicCurrencies and holdings (at the top or
// under "lookThrough"). Weights stay as written; the console checks them.
//
//   node scripts/etf-snapshot-prepare.mjs --demand tallowmere-etf-demand.json \
//     --compositions compositions.json --output tallowmere-etf-snapshots.json

import { readFileSync, writeFileSync } from 'node:fs';

const GROUPS = ['countries', 'regions', 'sectors', 'economicCurrencies', 'holdings'];
const FIELDS = ['snapshotDate', 'terPercent', 'terAsOfDate', 'terSource', 'source'];

function options(argv) {
  const found = {};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i]?.replace(/^--/, '');
    if (!['demand', 'compositions', 'output'].includes(name ?? '') || argv[i + 1] === undefined) {
      throw new Error('Usage: etf-snapshot-prepare.mjs --demand FILE --compositions FILE --output FILE');
    }
    found[name] = argv[i + 1];
  }
  for (const name of ['demand', 'compositions', 'output']) if (!found[name]) throw new Error(`Missing --${name}.`);
  return found;
}

const keyOf = (value) => (typeof value === 'string' ? value.trim().toUpperCase() : '');

/** The funds of a compositions file: a list, or an object with "funds". */
export function compositionFunds(parsed) {
  const funds = Array.isArray(parsed) ? parsed : parsed && typeof parsed === 'object' ? parsed.funds : null;
  if (!Array.isArray(funds)) throw new Error('The compositions file must be a JSON list of funds or an object with "funds".');
  return funds.filter((fund) => fund && typeof fund === 'object' && !Array.isArray(fund));
}

/** One batch item per demanded fund, in demand order: its composition, or FAILED when none was gathered. */
export function prepare(demand, funds) {
  if (!demand || demand.format !== 'tallowmere-etf-demand' || !Array.isArray(demand.items)) {
    throw new Error('The demand file is not an ETF demand file (format "tallowmere-etf-demand").');
  }
  const byKey = new Map();
  for (const fund of funds) {
    const key = keyOf(fund.identityKey);
    if (key && !byKey.has(key)) byKey.set(key, fund);
  }
  const items = [];
  const seen = new Set();
  for (const wanted of demand.items) {
    const identityKey = keyOf(wanted?.identityKey);
    if (!identityKey || seen.has(identityKey)) continue;
    seen.add(identityKey);
    const fund = byKey.get(identityKey);
    if (!fund) {
      items.push({ identityKey, ticker: wanted.ticker ?? undefined, status: 'FAILED', message: 'No official composition was gathered for this fund.' });
      continue;
    }
    const groups = fund.lookThrough && typeof fund.lookThrough === 'object' ? fund.lookThrough : fund;
    const lookThrough = Object.fromEntries(GROUPS.map((group) => [group, Array.isArray(groups[group]) ? groups[group] : []]));
    const item = { identityKey };
    for (const field of FIELDS) item[field] = fund[field] ?? null;
    items.push({ ...item, lookThrough });
  }
  const used = items.filter((item) => item.status !== 'FAILED').length;
  return { file: { format: 'tallowmere-etf-snapshots', version: 1, items }, prepared: used, failed: items.length - used, outside: [...byKey.keys()].filter((key) => !seen.has(key)).length };
}

if (process.argv[1] && import.meta.url.endsWith(process.argv[1].split('/').pop())) {
  try {
    const args = options(process.argv.slice(2));
    const demand = JSON.parse(readFileSync(args.demand, 'utf8'));
    const { file, prepared, failed, outside } = prepare(demand, compositionFunds(JSON.parse(readFileSync(args.compositions, 'utf8'))));
    writeFileSync(args.output, `${JSON.stringify(file, null, 2)}\n`);
    console.error(`${prepared} funds prepared; ${failed} without a composition; ${outside} compositions outside the demand.`);
  } catch (error) {
    console.error(error instanceof Error ? error.message : String(error));
    process.exit(1);
  }
}
