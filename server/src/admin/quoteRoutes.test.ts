import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Client, confirmEmail, register, startHarness, type Harness } from '../testing/harness.ts';
import { MARKET_FAULTS_FILE } from './marketDelivery.ts';

let h: Harness;
let admin: Client;
const AAPL = { exchangeCode: 'NASDAQ', ticker: 'AAPL', currency: 'USD', category: 'STANDARD' };

before(async () => {
  h = await startHarness({ adminEmails: ['chief@example.com'], accessTokenTtlSeconds: 30 * 24 * 3600, webSessionTtlSeconds: 30 * 24 * 3600, testMarketFaults: true });
  admin = new Client(h.standIn.url);
  await register(admin, 'chief@example.com');
  await confirmEmail(h, 'chief@example.com');
  const anonymous = new Client(h.standIn.url);
  await anonymous.get(`/market-reference/eod?${new URLSearchParams({ ...AAPL, from: '2026-10-01', to: '2026-12-31' })}`);
  await anonymous.get(`/market-reference/quote?${new URLSearchParams(AAPL)}`);
  await anonymous.get(`/market-reference/benchmark?${new URLSearchParams({ code: 'INDEX:DAX', from: '2026-01-01', to: '2026-11-30' })}`);
  await anonymous.get(`/market-reference/fx?${new URLSearchParams({ baseCurrency: 'PLN', quoteCurrency: 'EUR', from: '2026-11-01', to: '2026-11-30' })}`);
});
after(() => h.stop());

const matrix = async () => (await admin.get('/admin/quotes/eod')).body.data;

describe('quote browsers', () => {
  test('the EOD matrix lists a listing in demand over ten days from yesterday, weekends carried', async () => {
    const answer = await matrix();
    assert.deepEqual([answer.dates.length, answer.dates[0], answer.dates[9]], [10, '2026-11-30', '2026-11-21']);
    const [row] = answer.instruments;
    assert.deepEqual([row.key, row.prices.length, row.syncEnabled, row.demandStatus], ['NASDAQ:AAPL:USD', 10, true, 'READY']);
    // 2026-11-29 is a Sunday: the Friday close carried.
    const sunday = answer.dates.indexOf('2026-11-29');
    assert.equal(row.prices[sunday].source, 'INTERNAL_CARRY_FORWARD');
    assert.equal(row.prices[sunday].price, row.prices[answer.dates.indexOf('2026-11-27')].price);
    assert.equal(row.prices[0].source, 'INTERNAL');
    assert.deepEqual((await admin.get('/admin/quotes/crypto/eod')).body.data.instruments, []);
  });

  test('a refresh is queued, then READY once the worker delivered; a failing listing ends FAILED with its error', async () => {
    h.clock.advance(24 * 3600 * 1000);
    const { id } = (await matrix()).instruments[0];
    const queued = await admin.post(`/admin/quotes/eod/${id}/refresh`);
    assert.deepEqual([queued.status, queued.body.data.demandStatus], [201, 'PENDING']);
    await h.standIn.worker.drain();
    const row = (await matrix()).instruments[0];
    assert.deepEqual([row.demandStatus, row.demandUpdatedAt, row.prices[0]?.source], ['READY', new Date(h.clock.now()).toISOString(), 'INTERNAL']);

    writeFileSync(join(h.dataDir, MARKET_FAULTS_FILE), JSON.stringify({ failingListings: ['NASDAQ:AAPL:USD'] }));
    await admin.post(`/admin/quotes/eod/${id}/refresh-full`);
    await h.standIn.worker.drain();
    const failed = (await matrix()).instruments[0];
    assert.equal(failed.demandStatus, 'FAILED');
    assert.match(failed.demandError, /AAPL/);
    assert.notEqual(failed.prices[0], null, 'what was delivered stays');
    rmSync(join(h.dataDir, MARKET_FAULTS_FILE));
    assert.equal((await admin.post('/admin/quotes/eod/lst_unknown/refresh')).status, 404);
  });

  test('a full history fetched again is announced on the change feed like an earlier demand', async () => {
    const anonymous = new Client(h.standIn.url);
    await anonymous.post('/market-reference/demand/eod', { ...AAPL, from: '2026-06-01' });
    const head = (await anonymous.get('/market-reference/changes?cursor=0&limit=1000')).body.data.nextCursor;
    const { id } = (await matrix()).instruments[0];
    await admin.post(`/admin/quotes/eod/${id}/refresh-full`);
    await h.standIn.worker.drain();
    const changes = (await anonymous.get(`/market-reference/changes?cursor=${head}&limit=1000`)).body.data.changes as Array<Record<string, any>>;
    assert.deepEqual(changes.map((c) => [c.domain, c.publicKey, c.effectiveFrom]), [['EOD', 'NASDAQ:AAPL:USD', '2026-06-01']]);
    await admin.post(`/admin/quotes/eod/${id}/refresh`);
    await h.standIn.worker.drain();
    assert.equal((await anonymous.get(`/market-reference/changes?cursor=${head}&limit=1000`)).body.data.changes.length, 1, 'a plain refresh announces nothing');
  });

  test('the MQL browser lists the stored readings', async () => {
    const [row] = (await admin.get('/admin/quotes/mql')).body.data.instruments;
    assert.equal(row.key, 'NASDAQ:AAPL:USD');
    assert.equal(row.quote.fetchedAt, '2026-12-01T10:00:00.000Z');
    assert.equal(typeof row.quote.dailyChangePercent, 'string');
  });
});

describe('delisted listings and current-quote retries', () => {
  const CIE = { exchangeCode: 'WSE', ticker: 'CIE', currency: 'PLN', category: 'STANDARD' };
  const MSFT = { exchangeCode: 'NASDAQ', ticker: 'MSFT', currency: 'USD', category: 'STANDARD' };

  test('a listing with a confirmed delisting is marked with its date, shows no session after its last one, and refuses refreshes', async () => {
    await new Client(h.standIn.url).get(`/market-reference/eod?${new URLSearchParams({ ...CIE, from: '2024-01-01', to: '2026-11-30' })}`);
    const row = (await matrix()).instruments.find((i: { key: string }) => i.key === 'WSE:CIE:PLN');
    assert.deepEqual([row.listingStatus, row.listingLifecycle.delistedAt, row.name, row.isin], ['DELISTED', '2024-05-20', 'CIECH', 'PLCIECH00018']);
    assert.deepEqual(row.prices, Array(10).fill(null), 'nothing traded in the last ten days');
    assert.equal((await matrix()).instruments.find((i: { key: string }) => i.key === 'NASDAQ:AAPL:USD').listingStatus, 'ACTIVE');
    const refused = await admin.post(`/admin/quotes/eod/${row.id}/refresh`);
    assert.deepEqual([refused.status, refused.body.error.code], [409, 'LISTING_DELISTED']);
    assert.equal(row.demandStatus, (await matrix()).instruments.find((i: { key: string }) => i.key === 'WSE:CIE:PLN').demandStatus, 'the demand is left as it was');
    const history = (await admin.get(`/admin/quotes/eod/${encodeURIComponent(row.id)}`)).body.data.history;
    assert.equal(history.at(-1).date, '2024-05-17', 'the stored history stays available up to the last session');
  });

  test('a listing whose synchronisation an administrator disabled shows it and refuses refreshes until re-enabled', async () => {
    const aapl = () => matrix().then((m) => m.instruments.find((i: { key: string }) => i.key === 'NASDAQ:AAPL:USD'));
    const { id } = await aapl();
    const sync = (enabled: boolean) => admin.call('PATCH', `/admin/instruments/${id}/sync`, { body: { enabled, reason: 'Checking the mapping' } });
    assert.equal((await sync(false)).status, 200);
    assert.equal((await aapl()).syncEnabled, false);
    const refused = await admin.post(`/admin/quotes/eod/${id}/refresh`);
    assert.deepEqual([refused.status, refused.body.error.code], [409, 'INSTRUMENT_SYNC_DISABLED']);
    await sync(true);
    assert.equal((await aapl()).syncEnabled, true);
    assert.equal((await admin.post(`/admin/quotes/eod/${id}/refresh`)).status, 201);
    await h.standIn.worker.drain();
  });

  test('a failing listing’s current quote is attempted again only when its retry is due, each failure doubling the wait', async () => {
    const read = async () => (await new Client(h.standIn.url).get(`/market-reference/quote?${new URLSearchParams(MSFT)}`)).status;
    const listed = async () => (await admin.get('/admin/quotes/mql')).body.data.instruments.find((i: { key: string }) => i.key === 'NASDAQ:MSFT:USD');
    const at = (ms: number) => new Date(h.clock.now() + ms).toISOString();
    writeFileSync(join(h.dataDir, MARKET_FAULTS_FILE), JSON.stringify({ failingListings: ['NASDAQ:MSFT:USD'] }));
    assert.equal(await read(), 404);
    let row = await listed();
    assert.equal(row.quote, null, 'listed without a reading');
    assert.deepEqual(row.demand, { nextAttemptAt: at(60_000), retryAttempt: 1, retryReason: 'PROVIDER_ERROR', lastError: row.demand.lastError, lastErrorCode: 'MARKET_SOURCE_NOT_DELIVERED', status: 'RETRYING' });
    assert.match(row.demand.lastError, /NASDAQ:MSFT:USD/);
    h.clock.advance(30_000);
    await read();
    assert.equal((await listed()).demand.retryAttempt, 1, 'no attempt before the retry is due');
    h.clock.advance(30_000);
    await read();
    row = await listed();
    assert.deepEqual([row.demand.retryAttempt, row.demand.nextAttemptAt], [2, at(120_000)]);
    rmSync(join(h.dataDir, MARKET_FAULTS_FILE));
    assert.equal(await read(), 404, 'a recovered source waits for the planned attempt');
    h.clock.advance(120_000);
    assert.equal(await read(), 200);
    row = await listed();
    assert.deepEqual([row.demand.status, row.demand.retryAttempt, row.demand.nextAttemptAt, row.quote.fetchedAt], ['READY', null, null, new Date(h.clock.now()).toISOString()]);
  });
});

describe('exchange rates', () => {
  test('every pair delivered is listed with its latest rate; a day without its own table is carried', async () => {
    const [rate] = (await admin.get('/admin/quotes/fx')).body.data.rates;
    assert.deepEqual([rate.baseCurrency, rate.quoteCurrency, rate.latest.source], ['PLN', 'EUR', 'NBP']);
    assert.ok(Number(rate.latest.rate) > 0);
    assert.equal(rate.latest.isCarry, rate.latest.sourceDate !== rate.latest.date);
    assert.ok(rate.latest.date >= rate.latest.sourceDate);
  });

  test('histories: the closes of a listing oldest first, the daily rates of a pair; unknown ids are 404', async () => {
    const { id, prices } = (await matrix()).instruments[0];
    const eod = (await admin.get(`/admin/quotes/eod/${encodeURIComponent(id)}`)).body.data;
    assert.equal(eod.instrument.key, 'NASDAQ:AAPL:USD');
    const dates = eod.history.map((p: { date: string }) => p.date);
    assert.deepEqual(dates, [...dates].sort());
    assert.ok(eod.history.length > 250);
    const newest = eod.history.at(-1);
    const own = prices.find((p: { source: string } | null) => p?.source === 'INTERNAL');
    assert.equal(eod.history.find((p: { price: string }) => p.price === own.price)?.source, 'INTERNAL');
    assert.ok(newest.date <= new Date(h.clock.now()).toISOString().slice(0, 10));
    const fx = (await admin.get('/admin/quotes/fx/PLN/EUR')).body.data;
    assert.deepEqual(fx.pair, { baseCurrency: 'PLN', quoteCurrency: 'EUR' });
    const [rate] = (await admin.get('/admin/quotes/fx')).body.data.rates;
    assert.deepEqual(fx.history.at(-1), { date: rate.latest.date, rate: rate.latest.rate, source: rate.latest.source, isCarry: rate.latest.isCarry, sourceDate: rate.latest.sourceDate });
    assert.equal((await admin.get('/admin/quotes/crypto/eod/' + encodeURIComponent(id))).status, 404);
    assert.equal((await admin.get('/admin/quotes/fx/PLN/USD')).status, 404);
    const mql = (await admin.get(`/admin/quotes/mql/${encodeURIComponent(id)}`)).body.data;
    const [reading] = (await admin.get('/admin/quotes/mql')).body.data.instruments;
    assert.equal(mql.instrument.key, 'NASDAQ:AAPL:USD');
    assert.deepEqual([mql.history.at(-1).price, mql.history.at(-1).fetchedAt, mql.history.at(-1).dailyChange], [reading.quote.price, reading.quote.fetchedAt, reading.quote.dailyChange]);
    assert.equal((await admin.get(`/admin/quotes/crypto/mql/${encodeURIComponent(id)}`)).status, 404);
  });
});

describe('benchmarks', () => {
  test('a delivered benchmark is listed with its stored series; a full reload goes through the worker and ends ready', async () => {
    const [dax] = (await admin.get('/admin/quotes/benchmarks')).body.data.benchmarks;
    assert.deepEqual([dax.code, dax.status, dax.currency, dax.sourceKind], ['INDEX:DAX', 'READY', 'EUR', 'YAHOO']);
    assert.ok(dax.pointCount > 100);
    assert.ok(dax.firstDate < dax.lastDate);
    const queued = await admin.post('/admin/quotes/benchmarks/INDEX%3ADAX/reload-full');
    assert.deepEqual([queued.status, queued.body.data.status], [201, 'RELOAD_PENDING']);
    await h.standIn.worker.drain();
    const [after] = (await admin.get('/admin/quotes/benchmarks')).body.data.benchmarks;
    assert.deepEqual([after.status, after.failures, after.syncedAt], ['READY', 0, new Date(h.clock.now()).toISOString()]);
    assert.equal((await admin.post('/admin/quotes/benchmarks/NOPE/reload-full')).status, 404);
    const series = (await admin.get(`/admin/quotes/benchmarks/${encodeURIComponent('INDEX:DAX')}`)).body.data;
    const [listed] = (await admin.get('/admin/quotes/benchmarks')).body.data.benchmarks;
    assert.deepEqual([series.history.length, series.history[0].date, series.history.at(-1).value], [listed.pointCount, listed.firstDate, listed.lastValue]);
    assert.equal((await admin.get('/admin/quotes/benchmarks/INDEX%3AUNKNOWN')).status, 404);
  });
});
