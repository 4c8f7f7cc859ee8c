// Transaction list benchmark: filtering and same-day grouping of 20,000
// transactions, compared with a baseline that rescans all rows for every group.
// Run: node bench/run.mjs bench/activity.bench.ts

import { filterRows, groupRows, type ActivityFilters, type ActivityRow } from '../src/transactions/activity.ts';

const COUNT = 20_000;

function buildRows(): ActivityRow[] {
  const rows: ActivityRow[] = [];
  const tickers = ['PKO', 'CDR', 'PZU', 'KGH', 'AAPL', 'MSFT'];
  for (let i = 0; i < COUNT; i += 1) {
    const day = new Date(Date.UTC(2024, 0, 1) + (i % 700) * 86_400_000).toISOString().slice(0, 10);
    const account = `acc${i % 4}`;
    const trade = i % 3 !== 0;
    const ticker = tickers[i % tickers.length];
    rows.push({
      id: `t${i}`,
      type: trade ? (i % 7 === 0 ? 'SELL' : 'BUY') : i % 2 ? 'DEPOSIT' : 'COST',
      occurredAt: `${day}T12:00:00.000Z`,
      account: { id: account, name: account },
      instrument: trade ? { exchangeCode: 'WSE', ticker, currency: 'PLN', assetClass: 'Stocks', name: ticker } : null,
      quantity: trade ? String(1 + (i % 9)) : null,
      unitPrice: trade ? String(50 + (i % 13)) : null,
      currency: 'PLN',
      cashAmount: String(-(i % 500)),
      cashAmountBase: String(-(i % 500)),
    });
  }
  return rows;
}

/** The baseline: the distinct group keys, then a full pass over the rows for each key. */
function rescanGroups(rows: readonly ActivityRow[]): number {
  const key = (r: ActivityRow) => `${r.occurredAt.slice(0, 10)}|${r.account?.id}|${r.type}|${r.instrument?.ticker ?? ''}`;
  const keys = [...new Set(rows.map(key))];
  let members = 0;
  for (const k of keys) members += rows.filter((r) => key(r) === k).length;
  return members;
}

function time(run: () => unknown, rounds: number): number {
  const started = performance.now();
  for (let i = 0; i < rounds; i += 1) run();
  return (performance.now() - started) / rounds;
}

export function main(): number {
  const rows = buildRows();
  const filters: ActivityFilters = { account: '', type: '', instrument: '', assetClass: '', from: '2024-01-01', to: '2026-12-31' };
  const ours = () => groupRows(filterRows(rows, filters), true);
  for (let i = 0; i < 3; i += 1) {
    ours();
    rescanGroups(rows);
  }
  const grouped = time(ours, 10);
  const baseline = time(() => rescanGroups(rows), 2);
  const groups = ours();
  console.log(`rows: ${rows.length}, groups: ${groups.length}`);
  console.log(`filter + group: ${grouped.toFixed(2)} ms`);
  console.log(`rescan per group: ${baseline.toFixed(2)} ms`);
  console.log(`ratio baseline / ours: ${(baseline / grouped).toFixed(1)}x`);
  return groups.reduce((n, g) => n + g.rows.length, 0) === rows.length ? 0 : 1;
}
