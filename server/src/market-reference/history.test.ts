import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, register, startHarness, type Harness } from '../testing/harness.ts';
import { layOver, workspaceDocuments } from '../testing/roads.ts';

let h: Harness;
let client: Client;
before(async () => {
  h = await startHarness();
  client = new Client(h.standIn.url);
});
after(() => h.stop());

const get = async (path: string, query: Record<string, string>) => {
  const reply = await client.get(`${path}?${new URLSearchParams(query)}`, { token: null });
  return { status: reply.status, data: reply.body?.data, error: reply.body?.error };
};

describe('end-of-day series', () => {
  test('answers the same sessions by listing and by the global id it hands out, never past yesterday', async () => {
    // The harness clock stands on 1 December 2026.
    const byListing = await get('/market-reference/eod', {
      exchangeCode: 'wse', ticker: 'PKO', currency: 'PLN', from: '2026-11-23', to: '2026-12-31', includeAvailability: 'true', category: 'STANDARD',
    });
    assert.equal(byListing.status, 200);
    const dates = byListing.data.points.map((p: { effectiveDate: string }) => p.effectiveDate);
    assert.deepEqual(dates, ['2026-11-23', '2026-11-24', '2026-11-25', '2026-11-26', '2026-11-27', '2026-11-30']);
    assert.deepEqual(byListing.data.availability, { status: 'AVAILABLE', from: '2026-11-23', to: '2026-11-30' });
    assert.equal(byListing.data.points[0].quality, 'VERIFIED');
    assert.equal(byListing.data.points[0].sourceEffectiveDate, '2026-11-23');

    const byId = await get(`/market-reference/instruments/${byListing.data.instrumentId}/eod`, { from: '2026-11-23', to: '2026-12-31' });
    assert.equal(byId.status, 200);
    assert.deepEqual(byId.data.points, byListing.data.points);
    assert.equal(byId.data.availability, undefined);
  });

  test('refuses bad input and listings without public prices', async () => {
    const cases: Array<[string, Record<string, string>, number]> = [
      ['/market-reference/eod', { exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN', from: '2026-11-30', to: '2026-11-01' }, 400],
      ['/market-reference/eod', { exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLNX', from: '2026-11-01', to: '2026-11-30' }, 400],
      ['/market-reference/eod', { exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN', from: 'yesterday', to: '2026-11-30' }, 400],
      ['/market-reference/eod', { exchangeCode: 'CUSTOM', ticker: 'ART', currency: 'PLN', from: '2026-11-01', to: '2026-11-30' }, 404],
      ['/market-reference/instruments/lst_bm90LWpzb24/eod', { from: '2026-11-01', to: '2026-11-30' }, 404],
      ['/market-reference/instruments/123/eod', { from: '2026-11-01', to: '2026-11-30' }, 404],
    ];
    for (const [path, query, status] of cases) assert.equal((await get(path, query)).status, status, `${path} ${JSON.stringify(query)}`);
  });
});

describe('benchmarks and compositions', () => {
  test('an equity benchmark in its own currency, monthly inflation published after the month, unknown codes refused', async () => {
    const spx = await get('/market-reference/benchmark', { code: 'LON:CSPX', from: '2026-11-02', to: '2026-11-06' });
    assert.equal(spx.status, 200);
    assert.equal(spx.data.currency, 'USD');
    assert.equal(spx.data.points.length, 5);
    assert.equal(spx.data.dataThrough, '2026-11-06');
    const cpi = await get('/market-reference/benchmark', { code: 'cpi', from: '2026-01-01', to: '2026-11-30' });
    assert.equal(cpi.data.currency, 'PLN');
    assert.equal(cpi.data.points.at(-1).date, '2026-10-01');
    assert.equal((await get('/market-reference/benchmark', { code: 'NOPE', from: '2026-01-01', to: '2026-02-01' })).status, 404);
  });

  test('a catalogue fund has a stable composition with a refresh time; others are not known', async () => {
    const query = { exchangeCode: 'LON', ticker: 'CSPX', currency: 'USD' };
    const first = await get('/market-reference/etf-composition', query);
    assert.equal(first.status, 200);
    assert.deepEqual((await get('/market-reference/etf-composition', query)).data, first.data);
    assert.ok(first.data.lookThrough.countries.length > 0);
    assert.ok(Date.parse(first.data.refreshAfter) > h.clock.now());
    assert.equal((await get('/market-reference/etf-composition', { exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN' })).status, 404);
  });
});

describe('ETF annual returns', () => {
  test('years from the closes: inception from the first close, full years against the previous year-end, the current year to date', async () => {
    const query = { exchangeCode: 'LON', ticker: 'CSPX', currency: 'USD' };
    const answer = await get('/market-reference/etf-performance', query);
    assert.equal(answer.status, 200);
    const { currency, asOfDate, years } = answer.data.performance;
    assert.equal(currency, 'USD');
    // The harness clock stands on 1 December 2026: the last close is the last weekday before it.
    assert.equal(asOfDate, '2026-11-30');
    const close = async (from: string, to: string) => {
      const eod = await get('/market-reference/eod', { ...query, from, to });
      return eod.data.points as Array<{ effectiveDate: string; price: string }>;
    };
    const end2024 = (await close('2024-12-20', '2024-12-31')).at(-1)!;
    const end2025 = (await close('2025-12-20', '2025-12-31')).at(-1)!;
    const full2025 = years.find((y: { year: number }) => y.year === 2025);
    assert.deepEqual({ ...full2025, returnPercent: undefined }, { year: 2025, period: 'FULL_YEAR', returnPercent: undefined, fromDate: end2024.effectiveDate, toDate: end2025.effectiveDate });
    assert.ok(Math.abs(full2025.returnPercent - (Number(end2025.price) / Number(end2024.price) - 1) * 100) < 1e-3);
    assert.deepEqual(years.slice(0, 1).map((y: { year: number; period: string; fromDate: string }) => [y.year, y.period, y.fromDate]), [[2026, 'YTD', end2025.effectiveDate]]);
    const first = years.at(-1);
    assert.equal(first.period, 'INCEPTION');
    assert.equal(first.fromDate, (await close('2010-01-01', '2010-01-31'))[0].effectiveDate);
    assert.equal(years.filter((y: { period: string }) => y.period === 'FULL_YEAR').length, 2025 - 2010);

    for (const exchangeCode of ['CUSTOM', 'PL_RETAIL']) {
      assert.equal((await get('/market-reference/etf-performance', { ...query, exchangeCode })).status, 404);
    }
    assert.equal((await get('/market-reference/etf-performance', { ...query, currency: 'US' })).status, 400);
  });
});

describe('the price index of a short history', () => {
  test('reaches back to the latest published month on or before the start, so a 20-day-old history has CPI', async () => {
    const start = h.clock.now();
    h.clock.advance(Date.parse('2026-12-17T10:00:00.000Z') - start);
    try {
      // December is not published yet and November's index is dated before the start.
      const cpi = await get('/market-reference/benchmark', { code: 'cpi', from: '2026-11-27', to: '2026-12-16' });
      assert.deepEqual(cpi.data.points.map((p: { date: string }) => p.date), ['2026-11-01']);
      assert.equal(cpi.data.dataThrough, '2026-11-01');
      const longer = await get('/market-reference/benchmark', { code: 'cpi', from: '2026-10-15', to: '2026-12-16' });
      assert.deepEqual(longer.data.points.map((p: { date: string }) => p.date), ['2026-10-01', '2026-11-01']);
      const exact = await get('/market-reference/benchmark', { code: 'cpi', from: '2026-10-01', to: '2026-12-16' });
      assert.deepEqual(exact.data.points.map((p: { date: string }) => p.date), ['2026-10-01', '2026-11-01']);

      const owner = new Client(h.standIn.url);
      await register(owner, 'cpi-owner@example.com');
      const id = (await owner.post('/workspaces', { name: 'Home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
      const headers = { 'X-Workspace-Id': id };
      await owner.get('/accounts', { headers });
      const valuation = (date: string) => ({ accountId: 'broker', date, accountValueBase: '10000', positionsValueBase: '0', cashValueBase: '10000', valuationQuality: 'COMPLETE' });
      await layOver(workspaceDocuments(h), id, {
        portfolios: [{ id: 'main', name: 'Main' }],
        accounts: [{ id: 'broker', name: 'Broker', kind: 'INVESTMENT', portfolioId: 'main', supportedCurrencies: ['PLN'] }],
        transactions: [{ id: 'd1', accountId: 'broker', type: 'DEPOSIT', occurredAt: '2026-11-27T09:00:00.000Z', createdAt: '2026-11-27T09:00:00.000Z', currency: 'PLN', cashAmount: '10000', fxRateToBase: '1' }],
        // Every day valued up to the last completed one: no history recalculation replaces them.
        valuations: Array.from({ length: 21 }, (_, i) => valuation(new Date(Date.parse('2026-11-27') + i * 86_400_000).toISOString().slice(0, 10))),
        benchmarks: [{ id: 'b1', code: 'cpi' }],
      });
      const performance = await owner.get('/benchmarks/performance', { headers });
      assert.equal(performance.status, 200, JSON.stringify(performance.body));
      assert.deepEqual(performance.body.data.series.map((s: { code: string; status: string }) => [s.code, s.status]), [['cpi', 'READY']]);
      // The deposit is valued at November's index, so it keeps its value.
      const points = performance.body.data.points as Array<{ date: string; values: Record<string, number> }>;
      assert.deepEqual([points[0].date, points.at(-1)!.date], ['2026-11-27', '2026-12-17']);
      assert.deepEqual([...new Set(points.map((p) => Math.round(p.values.cpi)))], [10000]);
    } finally {
      h.clock.advance(start - h.clock.now());
    }
  });
});

describe('analysis series', () => {
  test('answers every benchmark of the catalogue, CPI included, converted to the base currency', async () => {
    const query = { baseCurrency: 'PLN', from: '2026-10-01', to: '2026-11-30' };
    const reply = await get('/market-reference/analysis-series', query);
    assert.equal(reply.status, 200);
    const codes = reply.data.map((s: { code: string }) => s.code);
    assert.ok(codes.includes('cpi'));
    assert.ok(codes.includes('LON:CSPX'));
    assert.equal(codes.length, 16);
    for (const series of reply.data) {
      assert.deepEqual(Object.keys(series).sort(), ['code', 'currency', 'dataThrough', 'name', 'points', 'quality', 'returnKind', 'source', 'sourceCurrency']);
      assert.equal(series.currency, 'PLN');
    }
    const cspx = reply.data.find((s: { code: string }) => s.code === 'LON:CSPX');
    assert.equal(cspx.sourceCurrency, 'USD');
    assert.equal(cspx.quality, 'VERIFIED');
    assert.equal(cspx.dataThrough, cspx.points.at(-1).date);
    // The USD closes times the published PLN rate of the day.
    const raw = await get('/market-reference/benchmark', { code: 'LON:CSPX', from: '2026-11-02', to: '2026-11-02' });
    const fx = await get('/market-reference/fx', { baseCurrency: 'PLN', quoteCurrency: 'USD', from: '2026-11-02', to: '2026-11-02' });
    const day = cspx.points.find((p: { date: string }) => p.date === '2026-11-02');
    assert.ok(Math.abs(day.value - Number(raw.data.points[0].value) * Number(fx.data.points[0].rate)) < 1e-4);
    const cpi = reply.data.find((s: { code: string }) => s.code === 'cpi');
    assert.equal(cpi.sourceCurrency, 'PLN');
    assert.ok(cpi.points.length >= 2);

    // A history starting on a Sunday still finds the Friday close for its first day.
    const sunday = await get('/market-reference/analysis-series', { baseCurrency: 'PLN', from: '2026-05-31', to: '2026-06-30' });
    for (const series of sunday.data.filter((s: { quality: string }) => s.quality === 'VERIFIED')) assert.ok(series.points[0].date <= '2026-05-31', series.code);

    const wig = (await get('/market-reference/analysis-series', { ...query, baseCurrency: 'EUR' })).data.find((s: { code: string }) => s.code === 'WSE:WIG');
    const wigPln = reply.data.find((s: { code: string }) => s.code === 'WSE:WIG');
    assert.equal(wig.currency, 'EUR');
    assert.ok(wig.points[0].value < wigPln.points[0].value);
  });

  test('refuses a bad currency or range', async () => {
    assert.equal((await get('/market-reference/analysis-series', { baseCurrency: 'PL', from: '2026-10-01', to: '2026-11-30' })).status, 400);
    assert.equal((await get('/market-reference/analysis-series', { baseCurrency: 'PLN', from: '2026-12-01', to: '2026-11-30' })).status, 400);
  });
});
