// A stand-in started again on its data folder changes nothing a CLOUD
// workspace stored: the demands it was told of, their full-refresh instants
// and the change feed's cursors survive, so the first reads after the restart
// (and the change-feed check five minutes later) keep the workspace's
// end-of-day prices and valuation history.

import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { runPrivateVaultHistoryWorker } from '../../../web/src/vault/service/history.ts';
import { startStandIn, type StandIn } from '../app.ts';
import { Client, register, testClock } from '../testing/harness.ts';
import { workspaceDocuments } from '../workspaces/documents.ts';

type Rec = Record<string, any>;

const dataDir = mkdtempSync(join(tmpdir(), 'stand-in-restart-'));
const clock = testClock();
const running: StandIn[] = [];
after(async () => {
  for (const standIn of running) await standIn.close();
  rmSync(dataDir, { recursive: true, force: true });
});

async function start(): Promise<StandIn> {
  // Without a public origin the stand-in asks its own address for public market data.
  const standIn = await startStandIn({ dataDir, port: 0, clock, log: () => {}, webDistDir: null, testIdentityProvider: true });
  running.push(standIn);
  return standIn;
}

async function stop(standIn: StandIn): Promise<void> {
  running.splice(running.indexOf(standIn), 1);
  await standIn.close();
}

const storedText = () => {
  const folder = join(dataDir, 'workspace-documents');
  const files = readdirSync(folder).filter((name) => name.endsWith('.json'));
  assert.equal(files.length, 1);
  return readFileSync(join(folder, files[0]), 'utf8');
};

/** Reads the workspace and runs its history (a waiting one at once, as asked for) until a round stores nothing new. */
async function settle(standIn: StandIn, client: Client, workspaceId: string): Promise<void> {
  const documents = workspaceDocuments(standIn.services);
  const ws = { headers: { 'X-Workspace-Id': workspaceId } };
  let before = '';
  for (let round = 0; round < 10; round += 1) {
    assert.equal((await client.get('/accounts', ws)).status, 200);
    if (JSON.parse(storedText()).history?.state === 'PENDING') assert.equal((await client.post('/account-history/recalculate', undefined, ws)).status, 200);
    await runPrivateVaultHistoryWorker(documents, workspaceId);
    const now = storedText();
    if (now === before) return;
    before = now;
  }
  assert.fail('the workspace did not settle');
}

describe('a stand-in restart', () => {
  test('keeps the workspace\'s prices and history: the first reads after it store nothing new', async () => {
    const first = await start();
    const owner = new Client(first.url);
    await register(owner, 'restart-owner@example.com');
    const id = (await owner.post('/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id as string;
    const ws = { headers: { 'X-Workspace-Id': id } };
    const portfolio = (await owner.post('/portfolios', { name: 'Main' }, ws)).body.data.id;
    const account = (await owner.post('/accounts', { name: 'Broker', portfolioId: portfolio, kind: 'INVESTMENT', supportedCurrencies: ['PLN'] }, ws)).body.data.id;
    for (const transaction of [
      { type: 'DEPOSIT', occurredAt: '2026-11-16T09:00:00.000Z', cashAmount: '10000' },
      { type: 'BUY', occurredAt: '2026-11-16T10:00:00.000Z', exchangeCode: 'WSE', ticker: 'PKO', instrumentCurrency: 'PLN', quantity: '10', unitPrice: '50', commission: '0' },
    ]) {
      const reply = await owner.post('/transactions', { accountId: account, currency: 'PLN', fxRateToBase: '1', ...transaction }, ws);
      assert.equal(reply.status, 200, JSON.stringify(reply.body));
    }
    await settle(first, owner, id);
    // The feed announces the listing's first full refresh too; five minutes on it is followed.
    clock.advance(5 * 60_000);
    await settle(first, owner, id);
    const settled = storedText();
    const stored: Rec = JSON.parse(settled);
    // The history pass fetched the listing's end-of-day prices and valued every day since the purchase.
    assert.ok(stored.marketPrices.filter((price: Rec) => price.instrumentId === 'WSE:PKO:PLN').length >= 10);
    assert.equal(stored.history.state, 'READY');
    assert.ok(stored.valuations.length >= 10);

    await stop(first);
    clock.advance(60_000);
    const second = await start();
    const again = new Client(second.url);
    again.token = owner.token;
    await settle(second, again, id);
    assert.equal(storedText(), settled);

    // Five minutes on, the change feed is followed from the stored cursor: nothing to drop.
    clock.advance(5 * 60_000);
    await settle(second, again, id);
    const later: Rec = JSON.parse(storedText());
    for (const member of ['marketPrices', 'exchangeRates', 'valuations', 'marketHistoryRevisions', 'marketDataCursor', 'history']) {
      assert.deepEqual(later[member], stored[member], member);
    }
    assert.equal(storedText().length, settled.length);
  });
});
