import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { bondValuation } from '../../../web/src/bonds/retailBonds.ts';
import { tradingDays } from '../../../web/src/market/calendar.ts';
import { Client, startHarness, type Harness } from '../testing/harness.ts';
import { nbpStyleRates, syntheticDailyCloses } from './data/syntheticMarket.ts';

let h: Harness;
let client: Client;
before(async () => {
  h = await startHarness();
  client = new Client(h.standIn.url);
});
after(() => h.stop());

const validate = async (query: Record<string, string>) => {
  const reply = await client.get(`/market-reference/instruments/validate?${new URLSearchParams(query)}`, { token: null });
  return { status: reply.status, data: reply.body?.data, error: reply.body?.error };
};

describe('instrument validation', () => {
  test('confirms listings of the built-in list and of the stand-in’s own records', async () => {
    const cases: Array<[Record<string, string>, string, string]> = [
      [{ exchangeCode: 'NASDAQ', ticker: 'AAPL', currency: 'USD', isin: 'US0378331005' }, 'CONFIRMED', 'MATCH'],
      [{ exchangeCode: 'CRYPTO', ticker: 'BTC-USD', currency: 'USD' }, 'CONFIRMED', 'MATCH'],
      [{ exchangeCode: 'CRYPTO', ticker: 'ETH-PLN', currency: 'PLN', category: 'CRYPTO_SPOT' }, 'CONFIRMED', 'MATCH'],
      [{ exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN' }, 'CONFIRMED', 'MATCH'],
      [{ exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN', isin: 'PLPZU0000011' }, 'MISMATCH', 'IDENTITY_MISMATCH'],
      [{ exchangeCode: 'WSE', ticker: 'PKO', currency: 'EUR' }, 'MISMATCH', 'CURRENCY_MISMATCH'],
      [{ exchangeCode: 'LON', ticker: 'SHEL', currency: 'GBX' }, 'MISMATCH', 'CURRENCY_MISMATCH'],
      [{ exchangeCode: 'WSE', ticker: 'NOPE', currency: 'PLN' }, 'UNCONFIRMED', 'NO_METADATA'],
      [{ exchangeCode: '', ticker: 'SU', currency: 'EUR' }, 'MISMATCH', 'AMBIGUOUS_IDENTITY'],
    ];
    for (const [query, status, reason] of cases) {
      const reply = await validate(query);
      assert.equal(reply.status, 200, JSON.stringify(query));
      assert.deepEqual(reply.data, { status, reason }, JSON.stringify(query));
    }
  });

  test('rejects a request without a ticker or with an oversized parameter', async () => {
    assert.equal((await validate({ exchangeCode: 'WSE', currency: 'PLN' })).status, 400);
    assert.equal((await validate({ exchangeCode: 'WSE', ticker: 'X'.repeat(201), currency: 'PLN' })).status, 400);
  });
});

describe('retail bond catalogue', () => {
  test('resolves the series of a purchase and answers its data with the published rates', async () => {
    const resolved = await client.get('/market-reference/retail-bonds/resolve/by-purchase?type=EDO&purchaseDate=2024-01-31', { token: null });
    assert.equal(resolved.status, 200);
    assert.deepEqual(resolved.body.data, { series: 'EDO0134' });

    const series = await client.get('/market-reference/retail-bonds/EDO0134', { token: null });
    assert.equal(series.status, 200);
    const data = series.body.data;
    assert.equal(data.type, 'EDO');
    assert.equal(data.payout, 'AT_MATURITY');
    assert.equal(data.issuePrice, '100.00');
    assert.equal(data.termMonths, 120);
    assert.equal(data.saleFrom, '2024-01-01');
    assert.equal(data.saleTo, '2024-01-31');
    // Periods starting in January 2024, 2025 and 2026 have begun by 1 December 2026.
    assert.equal(data.rates.length, 3);
    for (const rate of data.rates) assert.ok(/^0\.\d{4}$/.test(rate) && Number(rate) <= 0.2, rate);
    assert.deepEqual((await client.get('/market-reference/retail-bonds/edo0134', { token: null })).body.data, data);

    const valuation = bondValuation({ ...data, nominalValue: data.issuePrice, purchaseDate: '2024-01-31', asOfDate: '2026-06-30' });
    assert.equal(valuation.complete, true);
    assert.equal(valuation.currentPeriod, 3);

    h.clock.advance(366 * 86_400_000);
    const later = await client.get('/market-reference/retail-bonds/EDO0134', { token: null });
    assert.deepEqual(later.body.data.rates.slice(0, 3), data.rates);
    assert.equal(later.body.data.rates.length, 4);
    h.clock.advance(-366 * 86_400_000);
  });

  test('fixed-rate series carry one rate for every period; the list filters by type', async () => {
    const tos = (await client.get('/market-reference/retail-bonds/TOS1229', { token: null })).body.data;
    assert.equal(tos.saleFrom, '2026-12-01');
    assert.equal(tos.rates.length, 3);
    assert.equal(new Set(tos.rates).size, 1);
    const list = await client.get('/market-reference/retail-bonds?type=OTS', { token: null });
    assert.equal(list.status, 200);
    assert.equal(list.body.data.series.length, 12 * 12);
    assert.ok(list.body.data.series.every((s: { type: string }) => s.type === 'OTS'));
    assert.equal(list.body.data.series[0].ticker, 'OTS0327');
  });

  test('answers no series for a future purchase and errors for bad requests', async () => {
    const future = await client.get('/market-reference/retail-bonds/resolve/by-purchase?type=COI&purchaseDate=2027-01-05', { token: null });
    assert.deepEqual(future.body.data, { series: null });
    const badType = await client.get('/market-reference/retail-bonds/resolve/by-purchase?type=XYZ&purchaseDate=2024-01-05', { token: null });
    assert.equal(badType.status, 400);
    const badDate = await client.get('/market-reference/retail-bonds/resolve/by-purchase?type=EDO&purchaseDate=2024-02-30', { token: null });
    assert.equal(badDate.status, 400);
    for (const ticker of ['EDO1399', 'EDO0114', 'ABC0134', 'EDO0140']) {
      const missing = await client.get(`/market-reference/retail-bonds/${ticker}`, { token: null });
      assert.equal(missing.status, 404, ticker);
      assert.equal(missing.body.error.code, 'RETAIL_BOND_SERIES_NOT_FOUND');
    }
  });
});

describe('public FIRE rules', () => {
  test('answer the published limits with a stable revision', async () => {
    const first = (await client.get('/fire-plan/rules', { token: null })).body.data;
    const second = (await client.get('/fire-plan/rules', { token: null })).body.data;
    assert.equal(first.revision, second.revision);
    assert.match(first.revision, /^[0-9a-f]{16}$/);
    assert.equal(first.checkedAt, '2026-12-01T10:00:00.000Z');
    const ike2026 = first.limitRules.find((r: { year: number; accountType: string }) => r.year === 2026 && r.accountType === 'IKE');
    assert.deepEqual(ike2026, { year: 2026, accountType: 'IKE', variant: 'DEFAULT', amount: '28260.00', quality: 'PUBLISHED', sourceUrl: null });
    assert.ok(!first.limitRules.some((r: { year: number; variant: string }) => r.year < 2021 && r.variant === 'BUSINESS'));
  });
});

describe('synthetic market data', () => {
  test('closes fall on the listing’s trading days and repeat exactly', () => {
    const listing = { exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN' };
    const closes = syntheticDailyCloses(listing, '2026-03-30', '2026-04-10');
    assert.deepEqual(closes.map((c) => c.date), tradingDays({ from: '2026-03-30', to: '2026-04-10', exchangeCode: 'WSE' }));
    assert.deepEqual(syntheticDailyCloses(listing, '2026-03-30', '2026-04-10'), closes);
    assert.ok(closes.every((c) => Number(c.close) > 0 && c.currency === 'PLN'));
    // A later window continues the same walk.
    assert.deepEqual(syntheticDailyCloses(listing, '2026-04-07', '2026-04-08'), closes.filter((c) => c.date >= '2026-04-07' && c.date <= '2026-04-08'));
    assert.equal(syntheticDailyCloses({ exchangeCode: 'CRYPTO', ticker: 'BTC-USD', currency: 'USD' }, '2026-04-03', '2026-04-06').length, 4);
    assert.deepEqual(syntheticDailyCloses(listing, '2026-04-10', '2026-03-30'), []);
  });

  test('central-bank-style rates are published on Polish business days with running table numbers', () => {
    const rates = nbpStyleRates('usd', '2026-04-01', '2026-04-08');
    assert.deepEqual(rates.map((r) => r.date), ['2026-04-01', '2026-04-02', '2026-04-03', '2026-04-07', '2026-04-08']);
    const numbers = rates.map((r) => Number(r.table.slice(0, 3)));
    assert.deepEqual(numbers, numbers.map((_, i) => numbers[0] + i));
    assert.match(rates[0].table, /^\d{3}\/A\/NBP\/2026$/);
    assert.equal(nbpStyleRates('USD', '2026-01-01', '2026-01-05')[0].table, '001/A/NBP/2026');
    assert.ok(rates.every((r) => /^\d+\.\d{4}$/.test(r.rate) && Number(r.rate) > 2 && Number(r.rate) < 8));
    assert.deepEqual(nbpStyleRates('XYZ', '2026-04-01', '2026-04-08'), []);
  });
});
