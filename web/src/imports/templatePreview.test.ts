// Random template rows through both roads: the validator AI applications call and the import
// preview the page builds. A row the validator refuses must never reach the server as a payload,
// and every payload the preview builds must be one the local service stores.

import { describe, expect, it } from 'vitest';
import { ledgerVault } from '../vault/service/transactionFixture.ts';
import { evaluateImportRow } from './pipeline.ts';
import { parseTemplateNumber } from './numbers.ts';
import { mapTemplateRows, TEMPLATE_COLUMNS, validateImportFile } from './template.ts';
import type { TransactionPayload } from './types.ts';

/** A small seeded generator (mulberry32), so that a failure can be replayed. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Per column: values a careful file holds, then values that go wrong in one way or another.
const CELLS: ReadonlyArray<readonly [readonly string[], readonly string[]]> = [
  [['2026-01-15', '29.02.2024', '45000', '2024-02-29'], ['', '2023-02-29', '1899-12-31', '2026-13-01', '1000000000000', 'yesterday', '45000,75']],
  [['BUY', 'SELL', 'DEPOSIT', 'WITHDRAWAL', 'DIVIDEND', 'INTEREST', 'COST', 'kupno', 'Wpłata'], ['', 'SWAP', 'buy ', 'podatek']],
  [['', 'NASDAQ', 'FRA'], ['WSE', 'XXX', 'nasdaq', ' ']],
  [['', 'AAPL', 'SXR8', 'EDO0136'], ['Cash', 'gotówka', 'ZZZZ', 'edo0136', 'EDO01366']],
  [['PLN', 'USD', 'EUR'], ['', 'pln', 'EURO', 'US']],
  [['', '10', '0.5', '3'], ['0', '-1', '1e999', 'abc', '1,5', '1e-400']],
  [['', '60', '724.22', '100'], ['0', '-5', '1e999', 'x', '99,9']],
  [['', '100', '0.01', '1 000,50'], ['0', '-5', '1e999', 'abc', '1e-400']],
  [['', '0', '5'], ['-1', '1e999', 'x', '0,5']],
  [['', '1', '4.31', '3.9512'], ['0', '-4', '1e999', 'abc', '4,2715']],
  [['', '100', '605'], ['x', '1e999']],
  [['', 'note', 'a, "quoted" note'], ['  spaced  ']],
];

/** Instruments the built-in instrument list confirms, chosen together most of the time. */
const LISTINGS = [
  ['NASDAQ', 'AAPL', 'USD'],
  ['FRA', 'SXR8', 'EUR'],
  ['', 'EDO0136', 'PLN'],
];

const PROWIZJA_ERROR = 'Prowizja must be empty, zero or a positive number.';
const HEADER = TEMPLATE_COLUMNS.join(',');
const quote = (cell: string) => `"${cell.replace(/"/g, '""')}"`;

function randomRow(next: () => number): string[] {
  const pick = <T,>(list: readonly T[]) => list[Math.floor(next() * list.length)];
  const cells = CELLS.map(([good, odd]) => (next() < 0.75 ? pick(good) : pick(odd)));
  if (next() < 0.5) [cells[2], cells[3], cells[4]] = pick(LISTINGS);
  return cells;
}

describe('random template rows', () => {
  it('get a payload only when the validator finds no error, and the local service stores every payload', async () => {
    const next = random(20_261_217);
    const accounts = [{ id: 'a1', name: 'Broker', currencies: ['PLN', 'EUR', 'USD'] }];
    const payloads: TransactionPayload[] = [];
    const disagreements: string[] = [];
    let rows = 0;
    while (rows < 20_000) {
      const cells = randomRow(next);
      if (cells.every((cell) => cell.trim() === '')) continue;
      rows += 1;
      const accountCurrency = next() < 0.8 ? 'PLN' : 'EUR';
      const [preview] = mapTemplateRows([cells], { name: 'Broker' }, accountCurrency).map((row) => evaluateImportRow(row, { accounts }));
      if (!preview.payload) continue;
      const validation = validateImportFile(`${HEADER}\n${cells.map(quote).join(',')}`, accountCurrency);
      const negativeCommission = parseTemplateNumber(cells[8].trim()) < 0;
      const errors = (validation.problemRows[0]?.errors ?? []).filter((error) => !(negativeCommission && error === PROWIZJA_ERROR));
      if (validation.fileErrors.length > 0 || errors.length > 0) disagreements.push(`${accountCurrency} ${JSON.stringify(cells)}: ${[...validation.fileErrors, ...errors].join(' ')}`);
      payloads.push(preview.payload);
    }
    expect(disagreements.slice(0, 5)).toEqual([]);
    // Both kinds of payload turn up often enough to mean something.
    expect(payloads.filter((p) => 'ticker' in p).length).toBeGreaterThan(200);
    expect(payloads.filter((p) => !('ticker' in p)).length).toBeGreaterThan(200);

    // A sale needs the units it sells: each gets the same purchase just before it.
    const bodies = payloads.flatMap((payload) => (payload.type === 'SELL' ? [{ ...payload, type: 'BUY' as const }, payload] : [payload]));
    const vault = await ledgerVault();
    const stored = await vault.call('POST', '/transactions/import', { transactions: bodies });
    expect(stored).toHaveLength(bodies.length);
    expect(stored.map((t: { type: string; fxRateToBase: string }) => [t.type, t.fxRateToBase])).toEqual(bodies.map((b) => [b.type, b.fxRateToBase]));
    expect((await vault.read()).transactions).toHaveLength(bodies.length);
  });
});
