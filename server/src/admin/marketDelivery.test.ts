import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Client, confirmEmail, register, startHarness, type Harness } from '../testing/harness.ts';
import { MARKET_FAULTS_FILE } from './marketDelivery.ts';

const MINUTE = 60_000;
let h: Harness;
let admin: Client;
const anonymous = () => new Client(h.standIn.url);
const AAPL = { exchangeCode: 'NASDAQ', ticker: 'AAPL', currency: 'USD', category: 'STANDARD' };

before(async () => {
  h = await startHarness({ adminEmails: ['chief@example.com'], accessTokenTtlSeconds: 30 * 24 * 3600, webSessionTtlSeconds: 30 * 24 * 3600, testMarketFaults: true });
  admin = new Client(h.standIn.url);
  await register(admin, 'chief@example.com');
  await confirmEmail(h, 'chief@example.com');
});
after(() => h.stop());

const quote = async () => (await anonymous().get(`/market-reference/quote?${new URLSearchParams(AAPL)}`, { token: null })).body.data;
const readings = () => (h.standIn.db.prepare("SELECT COUNT(*) AS n FROM admin_quote_reading WHERE listing_key = 'NASDAQ:AAPL:USD'").get() as { n: number }).n;
const eodLast = async () => {
  const query = new URLSearchParams({ ...AAPL, from: '2026-11-01', to: '2027-01-31' });
  const points = (await anonymous().get(`/market-reference/eod?${query}`, { token: null })).body.data.points as Array<{ effectiveDate: string }>;
  return points.at(-1)?.effectiveDate ?? null;
};
const source = (key: string, enabled: boolean) => admin.call('PATCH', `/environment-features/sources/provider/${key}`, { body: { enabled } });
const failing = (keys: string[]) => writeFileSync(join(h.dataDir, MARKET_FAULTS_FILE), JSON.stringify({ failingListings: keys }));

describe('current-quote readings', () => {
  test('within the cache duration the newest reading answers; later a new one is taken, but none while the source is off', async () => {
    const first = await quote();
    assert.equal(first.fetchedAt, new Date(h.clock.now()).toISOString(), 'with the default one-minute cache a read takes today’s price');
    assert.equal(readings(), 1);
    h.clock.advance(2 * MINUTE);
    const second = await quote();
    assert.notEqual(second.fetchedAt, first.fetchedAt);
    assert.equal(readings(), 2);

    await admin.call('PATCH', '/environment-features/sources/mql-cache', { body: { ttlMinutes: 5 } });
    h.clock.advance(4 * MINUTE);
    assert.equal((await quote()).fetchedAt, second.fetchedAt);
    assert.equal(readings(), 2);

    assert.equal((await source('MARKET_REFERENCE_MQL', false)).status, 204);
    h.clock.advance(10 * MINUTE);
    assert.deepEqual(await quote(), second, 'the stored reading answers');
    assert.equal(readings(), 2, 'and no reading is added');
    const listed = (await admin.get('/admin/quotes/mql')).body.data.instruments.find((i: { key: string }) => i.key === 'NASDAQ:AAPL:USD');
    assert.deepEqual(listed.demand, { nextAttemptAt: null, retryAttempt: null, retryReason: null, lastError: null, lastErrorCode: null, status: 'DISABLED' }, 'no attempt is planned while off');
    const unknown = await anonymous().get(`/market-reference/quote?${new URLSearchParams({ ...AAPL, ticker: 'MSFT' })}`, { token: null });
    assert.equal(unknown.status, 404, 'a listing never read has nothing to answer while off');
    await source('MARKET_REFERENCE_MQL', true);
    assert.notEqual((await quote()).fetchedAt, second.fetchedAt);
    assert.equal(readings(), 3);
  });
});

describe('EOD deliveries', () => {
  test('a failing listing’s EOD answers stop at its last delivered session and resume once it recovers', async () => {
    const delivered = await eodLast();
    assert.ok(delivered);
    failing(['NASDAQ:AAPL:USD']);
    h.clock.advance(3 * 24 * 60 * MINUTE);
    assert.equal(await eodLast(), delivered);
    failing([]);
    const resumed = await eodLast();
    assert.ok(resumed! > delivered!, `${resumed} after ${delivered}`);
    rmSync(join(h.dataDir, MARKET_FAULTS_FILE));
  });

  test('with the EOD source off nothing new is delivered', async () => {
    const delivered = await eodLast();
    await source('MARKET_REFERENCE_EOD', false);
    h.clock.advance(3 * 24 * 60 * MINUTE);
    assert.equal(await eodLast(), delivered);
    await source('MARKET_REFERENCE_EOD', true);
    assert.ok((await eodLast())! > delivered!);
  });
});
