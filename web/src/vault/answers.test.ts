// @vitest-environment node
// The local service's answers on the large benchmark workspaces, held as
// SHA-256 digests of their exact JSON text, with a fixed clock and fixed ids:
// every speed-up of the store, the caches and the read models must leave
// each answer and the stored document byte for byte as they were.
// Regenerate (only when an answer changes on purpose): UPDATE_ANSWER_DIGESTS=1.

import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildBenchWorkspace, openBenchVault } from '../../bench/vaultWorkspace.ts';
import type { Rec } from './document.ts';
import { openLots } from './service/lots.ts';
import { setBackgroundHistory } from './service/history.ts';
import { vaultResultCache } from './service/shared.ts';

const DIGESTS = new URL('./answers.digests.json', import.meta.url);
const update = process.env.UPDATE_ANSWER_DIGESTS === '1';
const stored: Record<string, Record<string, string>> = update ? {} : JSON.parse(readFileSync(DIGESTS, 'utf8'));

// ANSWER_DUMP=<folder> also writes every answer's text there, to compare two runs by hand.
const dump = process.env.ANSWER_DUMP;
let dumpIndex = 0;
const digest = (value: unknown) => {
  const text = value === undefined ? 'undefined' : JSON.stringify(value);
  if (dump) writeFileSync(`${dump}/${String((dumpIndex += 1)).padStart(2, '0')}.json`, text);
  return `${createHash('sha256').update(text).digest('hex')}:${text.length}`;
};

// 19.5 MiB and 28 MiB of JSON: the workspaces the speed figures are taken on.
const WORKSPACES = [
  { name: '5000 transactions over 4 years', transactions: 5000, years: 4 },
  { name: '5000 transactions over 6 years', transactions: 5000, years: 6 },
];

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function answersOf(transactions: number, years: number): Promise<Record<string, string>> {
  const { document, nowMs, endDate } = buildBenchWorkspace({ transactions, years });
  vi.useFakeTimers({ toFake: ['Date'], now: nowMs });
  let next = 0;
  vi.spyOn(globalThis.crypto, 'randomUUID').mockImplementation(() => `00000000-0000-4000-8000-${String((next += 1)).padStart(12, '0')}`);
  vaultResultCache.clear();
  const vault = await openBenchVault(document, { nowMs });
  setBackgroundHistory(vault.service, false);
  const out: Record<string, string> = {};
  const record = async (name: string, run: () => Promise<unknown>) => {
    out[name] = digest(await run());
  };

  await record('GET /papers (first)', () => vault.call('GET', '/papers'));
  await record('GET /papers (again)', () => vault.call('GET', '/papers'));
  const portfolioId = document.portfolios[1].id;
  await record('GET /papers?portfolioId', () => vault.call('GET', `/papers?portfolioId=${portfolioId}`));
  await record('GET /dashboard/summary', () => vault.call('GET', '/dashboard/summary'));
  await record('GET /dashboard/summary (again)', () => vault.call('GET', '/dashboard/summary'));
  await record('GET /dashboard/summary?eod=true', () => vault.call('GET', '/dashboard/summary?eod=true'));
  await record('GET /account-history', () => vault.call('GET', '/account-history'));
  const accountId = document.accounts[1].id;
  await record('GET /account-history?accountId&details', () => vault.call('GET', `/account-history?accountId=${accountId}&details=true`));
  await record('GET /fire-plan', () => vault.call('GET', '/fire-plan'));

  const lot = openLots(document).find((l) => Number(l.remainingQuantity) >= 2 && l.transaction.exchangeCode !== 'PL_RETAIL');
  if (!lot) throw new Error('The benchmark workspace holds no open lot.');
  const held: Rec = lot.transaction;
  const created = (await vault.call('POST', '/transactions', {
    accountId: held.accountId,
    type: 'BUY',
    occurredAt: `${endDate}T10:00:00.000Z`,
    currency: held.currency,
    fxRateToBase: held.fxRateToBase ?? '1',
    tradeFxRate: '1',
    exchangeCode: held.exchangeCode,
    ticker: held.ticker,
    instrumentCurrency: held.instrumentCurrency,
    quantity: '2',
    unitPrice: String(held.unitPrice ?? '1'),
    commission: '1.5',
  })) as Rec;
  out['POST /transactions'] = digest(created);
  await record('GET /papers (after the POST)', () => vault.call('GET', '/papers'));
  await record('GET /dashboard/summary (after the POST)', () => vault.call('GET', '/dashboard/summary'));
  await record('PATCH /transactions/{id}', () => vault.call('PATCH', `/transactions/${created.id}`, { quantity: '3', comment: 'Topped up' }));
  const older = document.transactions.find((t: Rec) => t.type === 'DIVIDEND') as Rec;
  await record('DELETE /transactions/{id}', () => vault.call('DELETE', `/transactions/${older.id}`));
  await record('GET /papers (after the DELETE)', () => vault.call('GET', '/papers'));
  out['stored document'] = digest(JSON.parse(vault.backend.texts.get(document.workspace.id) as string));
  return out;
}

describe('answers on the benchmark workspaces', () => {
  for (const workspace of WORKSPACES) {
    // Long by design: the heavy group of the unit tests gives it its limit.
    it(`stay byte-identical: ${workspace.name}`, async () => {
      const answers = await answersOf(workspace.transactions, workspace.years);
      if (update) {
        stored[workspace.name] = answers;
        writeFileSync(DIGESTS, `${JSON.stringify(stored, null, 2)}\n`);
        return;
      }
      expect(answers).toEqual(stored[workspace.name]);
    });
  }
});
