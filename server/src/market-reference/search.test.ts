import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { SEARCH_EXCHANGES } from '../../../web/src/market/exchanges.ts';
import { Client, register, startHarness, type Harness } from '../testing/harness.ts';

let h: Harness;
let client: Client;
before(async () => {
  h = await startHarness();
  client = new Client(h.standIn.url);
  await register(client, 'search@example.com');
});
after(() => h.stop());

const tickers = (reply: { body: any }) => (reply.body.data as Array<{ ticker: string; exchangeCode: string }>).map((r) => `${r.exchangeCode}:${r.ticker}`);

describe('instrument search', () => {
  test('finds listings of the chosen exchange by ticker prefix or name, exact tickers first', async () => {
    const cases: Array<[Record<string, string>, (found: string[]) => boolean]> = [
      [{ exchange: 'NASDAQ', query: 'aapl' }, (f) => f[0] === 'NASDAQ:AAPL'],
      [{ exchange: 'WSE', query: 'PKO' }, (f) => f[0] === 'WSE:PKO' && f.every((x) => x.startsWith('WSE:'))],
      [{ exchange: 'WSE', query: 'cdprojekt' }, (f) => f.includes('WSE:CDR')],
      [{ exchange: 'CRYPTO', query: 'BTC' }, (f) => f.length === 3 && f.every((x) => x === 'CRYPTO:BTC')],
      [{ exchange: 'NYSE', query: 'aapl' }, (f) => !f.includes('NASDAQ:AAPL')],
      [{ exchange: 'WSE', query: 'P' }, (f) => f.length === 0],
      [{ exchange: '', query: 'PKO' }, (f) => f.length === 0],
    ];
    for (const [query, check] of cases) {
      const reply = await client.get(`/market-reference/instruments/search?${new URLSearchParams(query)}`, { token: null });
      assert.equal(reply.status, 200, JSON.stringify(query));
      assert.ok(check(tickers(reply)), `${JSON.stringify(query)} → ${tickers(reply).join(',')}`);
    }
    assert.equal((await client.get(`/market-reference/instruments/search?exchange=WSE&query=${'x'.repeat(101)}`, { token: null })).status, 400);
  });

  test('finds the common listings of every exchange of the verified search set, under the codes the form offers', async () => {
    const search = async (exchange: string, query: string) =>
      (await client.get(`/market-reference/instruments/search?${new URLSearchParams({ exchange, query })}`, { token: null })).body.data as Array<Record<string, string>>;
    const cases: Array<[string, string, string, string]> = [
      ['ETR', 'VWCE', 'ETR:VWCE', 'EUR'],
      ['ETR', 'EUNL', 'ETR:EUNL', 'EUR'],
      ['ETR', 'vanguard', 'ETR:VWCE', 'EUR'],
      ['ETR', 'SAP', 'ETR:SAP', 'EUR'],
      ['EPA', 'MC', 'EPA:MC', 'EUR'],
      ['EPA', 'lvmh', 'EPA:MC', 'EUR'],
      ['VIE', 'EBS', 'VIE:EBS', 'EUR'],
      ['VIE', 'erste', 'VIE:EBS', 'EUR'],
      ['TSX', 'SHOP', 'TSX:SHOP', 'CAD'],
    ];
    for (const [exchange, query, first, currency] of cases) {
      const found = await search(exchange, query);
      assert.deepEqual([`${found[0]?.exchangeCode}:${found[0]?.ticker}`, found[0]?.currency], [first, currency], `${exchange} ${query}`);
      assert.ok(found.every((item) => item.exchangeCode === exchange), `${exchange} ${query}`);
    }
    // Codes no form offers find nothing.
    assert.deepEqual(await search('PAR', 'MC'), []);
    assert.deepEqual(await search('TOR', 'SHOP'), []);
    // Every exchange of the verified search set has listings.
    const common: Record<string, string> = { AMS: 'ASML', EPA: 'TTE', ETR: 'SIE', FRA: 'SIE', LON: 'SHEL', SWX: 'NESN', VIE: 'OMV', WSE: 'PKO' };
    for (const exchange of SEARCH_EXCHANGES) {
      const found = await search(exchange, common[exchange] ?? exchange);
      assert.equal(`${found[0]?.exchangeCode}:${found[0]?.ticker}`, `${exchange}:${common[exchange]}`, exchange);
    }
  });

  test('answers the same with a workspace header, for CLOUD and PRIVATE workspaces, and only to members', async () => {
    const expected = await client.get('/market-reference/instruments/search?exchange=WSE&query=PZU', { token: null });
    for (const storageMode of ['CLOUD', 'PRIVATE']) {
      const workspace = await client.post('/workspaces', { name: storageMode, baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode });
      const reply = await client.get('/instruments/search?exchange=WSE&query=PZU', { headers: { 'X-Workspace-Id': workspace.body.data.id } });
      assert.equal(reply.status, 200, storageMode);
      assert.deepEqual(reply.body.data, expected.body.data);
      const stranger = new Client(h.standIn.url);
      await register(stranger, `stranger-${storageMode.toLowerCase()}@example.com`);
      const refused = await stranger.get('/instruments/search?exchange=WSE&query=PZU', { headers: { 'X-Workspace-Id': workspace.body.data.id } });
      assert.notEqual(refused.status, 200);
    }
  });
});
