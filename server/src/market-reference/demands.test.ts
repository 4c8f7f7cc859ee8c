import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, startHarness, type Harness } from '../testing/harness.ts';
import { testClock } from '../testing/harness.ts';
import { Router } from '../http/router.ts';
import { createTestVault } from '../../../web/src/vault/service/testing.ts';
import Database from 'better-sqlite3';
import { MarketDemandBook, registerMarketDemandRoutes } from './demands.ts';

let h: Harness;
let client: Client;
before(async () => {
  h = await startHarness();
  client = new Client(h.standIn.url);
});
after(() => h.stop());

const post = (path: string, body: unknown) => client.post(`/market-reference/demand/${path}`, body, { token: null });
const changes = async (cursor: string, limit = '1000') =>
  (await client.get(`/market-reference/changes?cursor=${cursor}&limit=${limit}`, { token: null })).body.data;

describe('market-data demand paths', () => {
  test('record intraday and end-of-day demands; a new or earlier end-of-day start is a full refresh the feed announces', async () => {
    const head = (await changes('0')).nextCursor;

    const mql = await post('mql', { exchangeCode: 'xnys', ticker: 'ABC', currency: 'usd', category: 'STANDARD' });
    assert.equal(mql.status, 200);
    assert.deepEqual(
      { ...mql.body.data, registeredAt: undefined, lastRequestedAt: undefined },
      { exchangeCode: 'XNYS', ticker: 'ABC', currency: 'USD', category: 'STANDARD', requests: 1, status: 'ACTIVE', registeredAt: undefined, lastRequestedAt: undefined },
    );
    assert.equal((await post('mql', { exchangeCode: 'XNYS', ticker: 'ABC', currency: 'USD' })).body.data.requests, 2);

    const first = (await post('eod', { exchangeCode: 'XWAR', ticker: 'PKO', currency: 'PLN', from: '2025-05-05', category: 'STANDARD' })).body.data;
    assert.equal(first.fullRefreshCompletedFrom, '2025-05-05');
    assert.equal(first.fullRefreshCompletedAt, '2026-12-01T10:00:00.000Z');
    // A later start is already covered: same refresh, nothing announced.
    const later = (await post('eod', { exchangeCode: 'XWAR', ticker: 'PKO', currency: 'PLN', from: '2025-06-01' })).body.data;
    assert.equal(later.fullRefreshCompletedAt, first.fullRefreshCompletedAt);
    assert.equal(later.from, '2025-05-05');
    // An earlier start in the same millisecond still gets a refresh instant of its own.
    const earlier = (await post('eod', { exchangeCode: 'XWAR', ticker: 'PKO', currency: 'PLN', from: '2024-01-02' })).body.data;
    assert.equal(earlier.fullRefreshCompletedFrom, '2024-01-02');
    assert.equal(earlier.fullRefreshCompletedAt, '2026-12-01T10:00:00.001Z');

    const feed = await changes(head);
    assert.deepEqual(
      feed.changes.map((c: { domain: string; publicKey: string; revision: string; effectiveFrom: string }) => [c.domain, c.publicKey, c.revision, c.effectiveFrom]),
      [
        ['EOD', 'XWAR:PKO:PLN', '1', '2025-05-05'],
        ['EOD', 'XWAR:PKO:PLN', '2', '2024-01-02'],
      ],
    );
    assert.equal(feed.hasMore, false);
    assert.equal(feed.resetRequired, false);
    assert.equal(Number(feed.nextCursor), Number(head) + 2);
    assert.deepEqual((await changes(feed.nextCursor)).changes, []);
  });

  test('a demanded retail bond series is announced again when the data set publishes its next period rate', async () => {
    const demand = (await post('eod', { exchangeCode: 'PL_RETAIL', ticker: 'EDO0135', currency: 'PLN', from: '2025-01-15' })).body.data;
    assert.equal(demand.category, 'RETAIL_TREASURY_BOND');
    const head = (await changes('0')).nextCursor;
    assert.deepEqual((await changes(head)).changes, []);

    // The series went on sale in January 2025; its third yearly period starts in January 2027.
    h.clock.advance(32 * 86_400_000);
    try {
      const feed = await changes(head);
      assert.deepEqual(
        feed.changes.map((c: { publicKey: string; effectiveFrom: string }) => [c.publicKey, c.effectiveFrom]),
        [['PL_RETAIL:EDO0135:PLN', '2027-01-01']],
      );
      assert.deepEqual((await changes(feed.nextCursor)).changes, []);
    } finally {
      h.clock.advance(-32 * 86_400_000);
    }
  });

  test('refuse what is not a demand or a cursor', async () => {
    const bad: Array<[string, unknown]> = [
      ['mql', { exchangeCode: 'XNYS', currency: 'USD' }],
      ['mql', { exchangeCode: 'XNYS', ticker: 'ABC', currency: 'DOLLARS' }],
      ['mql', { exchangeCode: 'X NYS', ticker: 'ABC', currency: 'USD' }],
      ['mql', { exchangeCode: 'XNYS', ticker: 'ABC', currency: 'USD', category: 'BONDS' }],
      ['mql', ['XNYS']],
      ['eod', { exchangeCode: 'XNYS', ticker: 'ABC', currency: 'USD', from: '2025-02-30' }],
      ['eod', { exchangeCode: 'PL_RETAIL', ticker: 'EDO', currency: 'PLN', from: '2025-02-03' }],
    ];
    for (const [kind, body] of bad) {
      const reply = await post(kind, body);
      assert.equal(reply.status, 400, JSON.stringify(body));
      assert.equal(reply.body.error.code, 'VALIDATION_FAILED');
    }
    for (const query of ['cursor=-1', 'cursor=abc', 'limit=0', 'limit=1001']) {
      const reply = await client.get(`/market-reference/changes?${query}`, { token: null });
      assert.equal(reply.status, 400, query);
    }
  });
});

describe('change feed', () => {
  test('pages by cursor, counts revisions per key, and resets a cursor it does not hold with the latest of every key', () => {
    const book = new MarketDemandBook(testClock(), new Database(':memory:'), 3);
    book.publish({ domain: 'EOD', publicKey: 'xwar:pko:pln', effectiveFrom: '2026-01-05' });
    book.publish({ domain: 'FX', publicKey: 'PLN:USD', effectiveFrom: '2026-02-01' });
    book.publish({ domain: 'EOD', publicKey: 'XWAR:PKO:PLN', effectiveFrom: '2026-03-01' });

    const first = book.changes(0, 2);
    assert.deepEqual(first.changes.map((c) => `${c.domain}:${c.publicKey}#${c.revision}`), ['EOD:XWAR:PKO:PLN#1', 'FX:PLN:USD#1']);
    assert.deepEqual([first.nextCursor, first.hasMore], ['2', true]);
    const second = book.changes(2, 2);
    assert.deepEqual(second.changes.map((c) => c.revision), ['2']);
    assert.deepEqual([second.nextCursor, second.hasMore], ['3', false]);

    // The feed keeps three changes: after a fourth, cursor 0 is older than what it holds.
    book.publish({ domain: 'LISTING', publicKey: 'XWAR:PKO:PLN' });
    assert.equal(book.changes(1, 10).resetRequired, false);
    for (const cursor of [0, 99]) {
      const reset = book.changes(cursor, 10);
      assert.equal(reset.resetRequired, true);
      assert.equal(reset.nextCursor, '4');
      assert.deepEqual(
        reset.snapshot!.map((c) => [c.domain, c.publicKey, c.revision, c.effectiveFrom]),
        [
          ['EOD', 'XWAR:PKO:PLN', '2', '2026-01-05'],
          ['FX', 'PLN:USD', '1', '2026-02-01'],
          ['LISTING', 'XWAR:PKO:PLN', '1', null],
        ],
      );
    }
  });
});

describe('the book in the database', () => {
  test('opened again, it holds the same demands, refresh instants, feed and revisions, and goes on from its head', () => {
    const db = new Database(':memory:');
    const clock = testClock();
    const book = new MarketDemandBook(clock, db, 3);
    book.registerMql({ exchangeCode: 'XNYS', ticker: 'ABC', currency: 'USD' });
    const first = book.registerEod({ exchangeCode: 'XWAR', ticker: 'PKO', currency: 'PLN', from: '2026-01-05' });
    book.registerEod({ exchangeCode: 'PL_RETAIL', ticker: 'EDO0135', currency: 'PLN', from: '2025-01-15' });
    for (const month of ['02', '03', '04']) book.publish({ domain: 'FX', publicKey: 'PLN:USD', effectiveFrom: `2026-${month}-01` });
    const feed = book.changes(2, 10);
    const reset = book.changes(0, 10);

    clock.advance(60_000);
    const reopened = new MarketDemandBook(clock, db, 3);
    assert.deepEqual([...reopened.mql.entries()], [...book.mql.entries()]);
    assert.deepEqual([...reopened.eod.entries()], [...book.eod.entries()]);
    assert.deepEqual(reopened.changes(2, 10), feed);
    assert.deepEqual(reopened.changes(0, 10), reset);
    // A demand it already holds is no new refresh; the next change follows the last cursor and revision.
    assert.equal(reopened.registerEod({ exchangeCode: 'XWAR', ticker: 'PKO', currency: 'PLN', from: '2026-02-01' }).fullRefreshCompletedAt, first.fullRefreshCompletedAt);
    const next = reopened.publish({ domain: 'FX', publicKey: 'PLN:USD' });
    assert.deepEqual([next.cursor, next.revision], [6, '4']);
    reopened.deleteEod('XWAR:PKO:PLN');
    assert.deepEqual([...new MarketDemandBook(clock, db, 3).eod.keys()], ['PL_RETAIL:EDO0135:PLN']);
  });
});

describe('with the local service of a workspace', () => {
  test('two reads register each demand once, and a published revision drops the stored prices after the feed interval', async () => {
    const clock = testClock(Date.parse('2026-03-10T12:00:00.000Z'));
    const router = new Router();
    const book = registerMarketDemandRoutes(router, clock, new Database(':memory:'));
    const publicRequest = async (path: string, init: RequestInit) => {
      const url = new URL(path, 'http://stand-in.invalid');
      const route = router.match((init.method ?? 'GET').toUpperCase(), url.pathname);
      if (route === null || route === 'method-not-allowed') return { status: 404, body: { error: { code: 'NOT_FOUND', message: 'Not found.' } } };
      try {
        const answer = await route.handler({ query: url.searchParams, params: route.params, json: async () => JSON.parse(String(init.body)) } as never);
        return { status: 200, body: { data: answer.kind === 'json' ? answer.data : null } };
      } catch (error) {
        const failure = error as { status: number; code: string; message: string };
        return { status: failure.status, body: { error: { code: failure.code, message: failure.message } } };
      }
    };
    const price = (effectiveDate: string) => ({ instrumentId: 'XWAR:PKO:PLN', effectiveDate, price: '40', currency: 'PLN', source: 'EOD' });
    const vault = await createTestVault({
      now: clock.now(),
      document: {
        transactions: [
          { id: 't1', accountId: 'a1', type: 'BUY', occurredAt: '2026-02-02T09:00:00.000Z', currency: 'PLN', exchangeCode: 'XWAR', ticker: 'PKO', instrumentCurrency: 'PLN', quantity: '2', unitPrice: '40', cashAmount: '-80', createdAt: '2026-02-02T09:00:00.000Z' },
        ],
        marketPrices: [price('2026-01-30'), price('2026-02-27'), price('2026-03-02')],
      },
      publicRequest,
    });
    await vault.call('GET', '/worker-runs');
    await vault.call('GET', '/worker-runs');
    assert.deepEqual([...book.mql.values()].map((d) => [d.key, d.requests]), [['XWAR:PKO:PLN', 1]]);
    assert.deepEqual([...book.eod.values()].map((d) => [d.key, d.from, d.requests]), [['XWAR:PKO:PLN', '2026-02-02', 1]]);
    // The stand-in collected the new listing's history from the first purchase: what was stored from then on goes.
    let stored = await vault.read();
    assert.deepEqual(stored.marketPrices.map((p: { effectiveDate: string }) => p.effectiveDate), ['2026-01-30']);
    assert.deepEqual(stored.marketHistoryRevisions, { 'XWAR:PKO:PLN': '2026-03-10T12:00:00.000Z' });
    assert.equal(stored.marketDataCursor, '1');

    // Prices fetched again, then the stand-in revises the listing from 27 February.
    stored.marketPrices.push(price('2026-02-27'), price('2026-03-02'));
    await vault.store.writeVault(stored, false);
    book.publish({ domain: 'EOD', publicKey: 'XWAR:PKO:PLN', effectiveFrom: '2026-02-27' });
    vault.clock.now += 4 * 60_000;
    await vault.call('GET', '/worker-runs');
    assert.equal((await vault.read()).marketPrices.length, 3);
    assert.deepEqual([...book.eod.values()].map((d) => d.requests), [1]);
    vault.clock.now += 60_000;
    await vault.call('GET', '/worker-runs');
    stored = await vault.read();
    assert.deepEqual(stored.marketPrices.map((p: { effectiveDate: string }) => p.effectiveDate), ['2026-01-30']);
    assert.equal(stored.marketDataCursor, '2');
    assert.deepEqual(stored.marketDataAppliedRevisions, { 'EOD:XWAR:PKO:PLN': '2' });
  });
});
