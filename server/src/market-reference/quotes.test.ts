import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, register, startHarness, type Harness } from '../testing/harness.ts';
import { nbpStyleRates, syntheticDailyCloses } from './data/syntheticMarket.ts';

// The harness clock starts on Tuesday 2026-12-01 at 10:00 UTC: 05:00 in New York, 11:00 in
// Warsaw (before the day's rate table).
const START = Date.parse('2026-12-01T10:00:00.000Z');
let h: Harness;
let client: Client;
before(async () => {
  h = await startHarness();
  client = new Client(h.standIn.url);
});
after(() => h.stop());

const at = (instant: string) => h.clock.advance(Date.parse(instant) - h.clock.now());
const get = async (path: string, query: Record<string, string>) => {
  const reply = await client.get(`${path}?${new URLSearchParams(query)}`, { token: null });
  return { status: reply.status, data: reply.body?.data, error: reply.body?.error };
};
const AAPL = { exchangeCode: 'NASDAQ', ticker: 'AAPL', currency: 'USD', category: 'STANDARD' };
const close = (listing: typeof AAPL, date: string) => syntheticDailyCloses(listing, date, date)[0]?.close;

describe('current quotes', () => {
  test('before the open, the last close; in the session, an intraday value; after publication, the day’s close', async () => {
    at('2026-12-01T10:00:00.000Z');
    const early = await get('/market-reference/quote', AAPL);
    assert.equal(early.status, 200);
    assert.deepEqual(early.data, {
      price: close(AAPL, '2026-11-30'),
      currency: 'USD',
      observationKind: 'EOD',
      currentForMarketDay: true,
      effectiveDate: '2026-11-30',
      effectiveAt: '2026-11-30T21:00:00.000Z',
      sourceTimeKnown: true,
      source: 'INTERNAL',
      quality: 'VERIFIED',
      fallbackReason: null,
      fetchedAt: '2026-12-01T10:00:00.000Z',
      // Thanksgiving (26 November) has no session; the Friday after it has.
      previousClosePrice: close(AAPL, '2026-11-27'),
      previousCloseDate: '2026-11-27',
    });

    at('2026-12-01T17:00:30.000Z');
    const noon = await get('/market-reference/quote', AAPL);
    assert.equal(noon.data.observationKind, 'MQL');
    assert.equal(noon.data.effectiveDate, '2026-12-01');
    assert.equal(noon.data.effectiveAt, '2026-12-01T17:00:00.000Z');
    assert.equal(noon.data.previousClosePrice, close(AAPL, '2026-11-30'));
    assert.ok(Number(noon.data.price) > 0);
    assert.deepEqual((await get('/market-reference/quote', AAPL)).data.price, noon.data.price, 'the same minute gives the same value');

    // After the close the last intraday value is the close; once published, the close itself.
    at('2026-12-01T21:30:00.000Z');
    const closing = await get('/market-reference/quote', AAPL);
    assert.equal(closing.data.observationKind, 'MQL');
    assert.equal(closing.data.price, close(AAPL, '2026-12-01'));
    assert.equal(closing.data.effectiveAt, '2026-12-01T21:00:00.000Z');
    at('2026-12-01T23:30:00.000Z');
    const published = await get('/market-reference/quote', AAPL);
    assert.equal(published.data.observationKind, 'EOD');
    assert.equal(published.data.effectiveDate, '2026-12-01');
    assert.equal(published.data.price, close(AAPL, '2026-12-01'));
  });

  test('crypto is quoted intraday every day; custom listings and bad queries are refused', async () => {
    at('2026-12-05T09:00:00.000Z'); // a Saturday
    const btc = { exchangeCode: 'CRYPTO', ticker: 'BTC-USD', currency: 'USD', category: 'CRYPTO_SPOT' };
    const reply = await get('/market-reference/quote', btc);
    assert.equal(reply.data.observationKind, 'MQL');
    assert.equal(reply.data.effectiveDate, '2026-12-05');
    assert.equal(reply.data.previousCloseDate, '2026-12-04');
    assert.equal(reply.data.previousClosePrice, close(btc, '2026-12-04'));

    const custom = await get('/market-reference/quote', { exchangeCode: 'CUSTOM', ticker: 'HOUSE', currency: 'PLN' });
    assert.equal(custom.status, 404);
    assert.equal(custom.error.code, 'QUOTE_NOT_AVAILABLE');
    for (const query of [{ ...AAPL, ticker: '' }, { ...AAPL, currency: 'DOLLAR' }, { ...AAPL, category: 'BOND' }]) {
      assert.equal((await get('/market-reference/quote', query)).status, 400, JSON.stringify(query));
    }
  });
});

describe('exchange rates', () => {
  test('one point per day, weekends carried from Friday, today stale until the noon table', async () => {
    at('2026-12-01T10:00:00.000Z');
    const reply = await get('/market-reference/fx', { baseCurrency: 'PLN', quoteCurrency: 'usd', from: '2026-11-27', to: '2026-12-31' });
    assert.equal(reply.status, 200);
    const tables = new Map(nbpStyleRates('USD', '2026-11-27', '2026-11-30').map((t) => [t.date, t.rate]));
    assert.deepEqual(
      reply.data.points.map((p: Record<string, string>) => [p.date, p.rate, p.sourceEffectiveDate, p.quality, p.source]),
      [
        ['2026-11-27', tables.get('2026-11-27'), '2026-11-27', 'VERIFIED', 'NBP'],
        ['2026-11-28', tables.get('2026-11-27'), '2026-11-27', 'MARKET_CLOSED', 'NBP'],
        ['2026-11-29', tables.get('2026-11-27'), '2026-11-27', 'MARKET_CLOSED', 'NBP'],
        ['2026-11-30', tables.get('2026-11-30'), '2026-11-30', 'VERIFIED', 'NBP'],
        ['2026-12-01', tables.get('2026-11-30'), '2026-11-30', 'STALE_FX', 'NBP'],
      ],
    );
    at('2026-12-01T11:05:00.000Z'); // 12:05 in Warsaw
    const noon = await get('/market-reference/fx', { baseCurrency: 'PLN', quoteCurrency: 'USD', from: '2026-12-01', to: '2026-12-01' });
    assert.deepEqual(noon.data.points.map((p: Record<string, string>) => [p.sourceEffectiveDate, p.quality]), [['2026-12-01', 'VERIFIED']]);
  });

  test('cross and inverse rates, a currency against itself, an unknown currency, and refused ranges', async () => {
    at('2026-12-01T10:00:00.000Z');
    const day = { from: '2026-11-30', to: '2026-11-30' };
    const usd = Number(nbpStyleRates('USD', day.from, day.to)[0].rate);
    const eur = Number(nbpStyleRates('EUR', day.from, day.to)[0].rate);
    const cross = await get('/market-reference/fx', { baseCurrency: 'EUR', quoteCurrency: 'USD', ...day });
    assert.equal(Number(cross.data.points[0].rate), Number((usd / eur).toFixed(6)));
    const inverse = await get('/market-reference/fx', { baseCurrency: 'USD', quoteCurrency: 'PLN', ...day });
    assert.equal(Number(inverse.data.points[0].rate), Number((1 / usd).toFixed(6)));
    const same = await get('/market-reference/fx', { baseCurrency: 'EUR', quoteCurrency: 'EUR', ...day });
    assert.deepEqual([same.data.points[0].rate, same.data.points[0].source], ['1', 'INTERNAL']);
    assert.deepEqual((await get('/market-reference/fx', { baseCurrency: 'PLN', quoteCurrency: 'XYZ', ...day })).data.points, []);
    for (const query of [
      { baseCurrency: 'PLN', quoteCurrency: 'USD', from: '2026-02-30', to: '2026-03-01' },
      { baseCurrency: 'PLN', quoteCurrency: 'USD', from: '2026-03-02', to: '2026-03-01' },
      { baseCurrency: 'PLN', quoteCurrency: 'US', ...day },
    ]) {
      assert.equal((await get('/market-reference/fx', query)).status, 400, JSON.stringify(query));
    }
  });

  test('an FX demand is recorded per pair, keeping the earliest date asked for', async () => {
    const demand = (body: unknown) => client.post('/market-reference/demand/fx', body, { token: null });
    const first = await demand({ baseCurrency: 'PLN', quoteCurrency: 'usd', from: '2026-03-01' });
    assert.equal(first.status, 200);
    assert.deepEqual([first.body.data.baseCurrency, first.body.data.quoteCurrency, first.body.data.from, first.body.data.requests], ['PLN', 'USD', '2026-03-01', 1]);
    const earlier = await demand({ baseCurrency: 'PLN', quoteCurrency: 'USD', from: '2025-01-02' });
    const later = await demand({ baseCurrency: 'PLN', quoteCurrency: 'USD', from: '2026-06-01' });
    assert.deepEqual([earlier.body.data.from, later.body.data.from, later.body.data.requests], ['2025-01-02', '2025-01-02', 3]);
    assert.equal(later.body.data.registeredAt, first.body.data.registeredAt);
    for (const body of [{ baseCurrency: 'PLN', quoteCurrency: 'PLN', from: '2026-03-01' }, { baseCurrency: 'PLN', quoteCurrency: 'USD', from: '2026-13-01' }, []]) {
      assert.equal((await demand(body)).status, 400, JSON.stringify(body));
    }
  });
});

describe('FX answers of a CLOUD workspace', () => {
  test('the local service reaches these paths for one day’s rate', async () => {
    at('2026-12-01T10:00:00.000Z');
    const owner = new Client(h.standIn.url);
    await register(owner, 'fx-owner@example.com');
    const id = (await owner.post('/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
    const reply = await owner.get('/fx-rates/yesterday?currency=EUR', { headers: { 'X-Workspace-Id': id } });
    assert.equal(reply.status, 200);
    assert.deepEqual(reply.body.data, {
      currency: 'EUR',
      baseCurrency: 'PLN',
      rate: nbpStyleRates('EUR', '2026-11-30', '2026-11-30')[0].rate,
      date: '2026-11-30',
      source: 'NBP',
    });
    const refused = await owner.get('/fx-rates/yesterday?currency=EUR&date=2026-02-30', { headers: { 'X-Workspace-Id': id } });
    assert.equal(refused.body.error.message, 'Invalid currency or FX rate date.');
  });
});
