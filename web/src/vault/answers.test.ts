// @vitest-environment node
// The local service's answers on the large benchmark workspaces, held as
// SHA-256 digests of their exact JSON text, with a fixed clock and fixed ids:
// every speed-up of the store, the caches and the read models must leave
// each answer and the stored document byte for byte as they were. The papers'
// `localRevision` only tells whether the papers' inputs changed: the answers
// hold it as a placeholder, and how it moves is checked on its own.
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

interface Answers {
  digests: Record<string, string>;
  /** The papers answers' `localRevision`, and the papers revision read beside the first one. */
  revisions: Record<string, unknown>;
}

async function answersOf(transactions: number, years: number): Promise<Answers> {
  const { document, nowMs, endDate } = buildBenchWorkspace({ transactions, years });
  vi.useFakeTimers({ toFake: ['Date'], now: nowMs });
  let next = 0;
  vi.spyOn(globalThis.crypto, 'randomUUID').mockImplementation(() => `00000000-0000-4000-8000-${String((next += 1)).padStart(12, '0')}`);
  vaultResultCache.clear();
  const vault = await openBenchVault(document, { nowMs });
  setBackgroundHistory(vault.service, false);
  const out: Record<string, string> = {};
  const revisions: Record<string, unknown> = {};
  const record = async (name: string, run: () => Promise<unknown>) => {
    const answer = await run();
    if (typeof answer === 'object' && answer !== null && 'localRevision' in answer) {
      revisions[name] = answer.localRevision;
      out[name] = digest({ ...answer, localRevision: '(revision)' });
    } else {
      out[name] = digest(answer);
    }
  };

  await record('GET /papers (first)', () => vault.call('GET', '/papers'));
  revisions['papers revision read'] = await vault.readPrivateVaultPapersRevision(document.workspace.id);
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
  return { digests: out, revisions };
}

describe('answers on the benchmark workspaces', () => {
  for (const workspace of WORKSPACES) {
    // Long by design: the heavy group of the unit tests gives it its limit.
    it(`stay byte-identical: ${workspace.name}`, async () => {
      const { digests: answers, revisions } = await answersOf(workspace.transactions, workspace.years);
      const first = revisions['GET /papers (first)'];
      expect(first).toMatch(/^[0-9a-f]{8}$/);
      // Unchanged inputs keep it (also as the freshness check reads it); each change of the transactions moves it.
      expect([revisions['papers revision read'], revisions['GET /papers (again)'], revisions['GET /papers?portfolioId']]).toEqual([first, first, first]);
      expect(new Set([first, revisions['GET /papers (after the POST)'], revisions['GET /papers (after the DELETE)']]).size).toBe(3);
      if (update) {
        stored[workspace.name] = answers;
        writeFileSync(DIGESTS, `${JSON.stringify(stored, null, 2)}\n`);
        return;
      }
      expect(answers).toEqual(stored[workspace.name]);
    });
  }
});
