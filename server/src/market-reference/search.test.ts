import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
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
