import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, startHarness, type Harness } from '../testing/harness.ts';
import { testClock } from '../testing/harness.ts';
import { MarketDemandBook } from './demands.ts';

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
    const book = new MarketDemandBook(testClock(), 3);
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
