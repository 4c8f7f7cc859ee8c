import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, register, startHarnessAtOwnOrigin, type Harness } from '../testing/harness.ts';
import { layOver, workspaceDocuments } from '../testing/roads.ts';

let h: Harness;
let client: Client;
before(async () => {
  h = await startHarnessAtOwnOrigin();
  client = new Client(h.standIn.url);
});
after(() => h.stop());

const status = async (query: Record<string, string>) => {
  const reply = await client.get(`/market-reference/instrument-status?${new URLSearchParams(query)}`, { token: null });
  return { status: reply.status, data: reply.body?.data, error: reply.body?.error };
};

describe('instrument status', () => {
  test('grades a listing by the currencies the reference data knows it in', async () => {
    const cases: Array<[Record<string, string>, string, string | null, string[]]> = [
      [{ exchangeCode: 'FRA', ticker: 'VWCE', currency: 'EUR' }, 'ACTIVE', null, ['EUR']],
      [{ exchangeCode: 'fra', ticker: 'vwce', currency: 'pln' }, 'REVIEW_REQUIRED', 'CURRENCY_MISMATCH', ['EUR']],
      [{ exchangeCode: 'LON', ticker: 'SHEL', currency: 'GBX' }, 'REVIEW_REQUIRED', 'CURRENCY_MISMATCH', ['GBP']],
      [{ exchangeCode: 'WSE', ticker: 'PKO', currency: 'EUR' }, 'REVIEW_REQUIRED', 'CURRENCY_MISMATCH', ['PLN']],
      [{ exchangeCode: 'CRYPTO', ticker: 'BTC-USD', currency: 'USD' }, 'ACTIVE', null, ['USD']],
      [{ exchangeCode: 'CRYPTO', ticker: 'SOL', currency: 'EUR' }, 'REVIEW_REQUIRED', 'CURRENCY_MISMATCH', ['USD']],
      [{ exchangeCode: 'WSE', ticker: 'NOPE', currency: 'PLN' }, 'UNKNOWN', 'NO_METADATA', []],
      [{ exchangeCode: 'CUSTOM', ticker: 'FLAT', currency: 'PLN' }, 'ACTIVE', null, ['PLN']],
    ];
    for (const [query, state, code, observed] of cases) {
      const reply = await status(query);
      assert.equal(reply.status, 200, JSON.stringify(query));
      const key = `${query.exchangeCode}:${query.ticker}:${query.currency}`.toUpperCase();
      assert.deepEqual(
        reply.data,
        { publicKey: key, exchangeCode: key.split(':')[0], ticker: key.split(':')[1], requestedCurrency: key.split(':')[2], state, code, observedCurrencies: observed },
        JSON.stringify(query),
      );
    }
  });

  test('refuses a query without a listing or with a malformed currency', async () => {
    const queries: Array<Record<string, string>> = [{ ticker: 'VWCE', currency: 'EUR' }, { exchangeCode: 'FRA', currency: 'EUR' }, { exchangeCode: 'FRA', ticker: 'VWCE', currency: 'EURO' }];
    for (const query of queries) {
      const reply = await status(query);
      assert.equal(reply.status, 400, JSON.stringify(query));
      assert.equal(reply.error.code, 'VALIDATION_FAILED');
    }
  });

  test('confirms the currency correction of a CLOUD workspace', async () => {
    const owner = new Client(h.standIn.url);
    await register(owner, 'status-owner@example.com');
    const workspaceId = (await owner.post('/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
    const headers = { 'X-Workspace-Id': workspaceId };
    // The first data request creates the workspace's document.
    assert.equal((await owner.call('GET', '/accounts', { headers })).status, 200);
    await layOver(workspaceDocuments(h), workspaceId, {
      portfolios: [{ id: 'pf1', name: 'Main', createdAt: '2026-01-01T00:00:00.000Z' }],
      accounts: [{ id: 'a1', name: 'Broker', portfolioId: 'pf1', kind: 'INVESTMENT', supportedCurrencies: ['PLN', 'EUR'], createdAt: '2026-01-01T00:00:00.000Z' }],
      transactions: [{
        id: 't1', accountId: 'a1', type: 'BUY', occurredAt: '2026-01-10T10:00:00.000Z', createdAt: '2026-01-10T10:00:00.000Z', currency: 'PLN',
        instrumentCurrency: 'PLN', exchangeCode: 'FRA', ticker: 'VWCE', instrumentName: 'Vanguard FTSE All-World', assetClass: 'Stocks',
        quantity: '10', unitPrice: '100', commission: '5', tradeFxRate: '4', cashAmount: '-4020', fxRateToBase: '1', comment: null,
      }],
    });

    const reply = await owner.call('POST', `/instruments/${encodeURIComponent('FRA:VWCE:PLN')}/currency-correction/preview`, { body: {}, headers });
    assert.equal(reply.status, 200, JSON.stringify(reply.body));
    assert.equal(reply.body.data.blockedReason, null);
    assert.equal(reply.body.data.targetCurrency, 'EUR');
    assert.deepEqual(reply.body.data.observedCurrencies, ['EUR']);
  });
});
