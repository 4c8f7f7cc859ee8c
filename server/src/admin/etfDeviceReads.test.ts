import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import Database from 'better-sqlite3';
import { compositionFunds, prepare } from '../../../scripts/etf-snapshot-prepare.mjs';
import { globalInstrumentId } from '../market-reference/history.ts';
import { Client, confirmEmail, PASSWORD, register, startHarness, type Harness } from '../testing/harness.ts';

// A Private Vault holding a fund asks the server only for its composition; that read,
// by listing alone, makes the fund one the console works on.
let h: Harness;
let admin: Client;
let device: Client;

before(async () => {
  h = await startHarness({ adminEmails: ['chief@example.com'] });
  admin = new Client(h.standIn.url);
  await register(admin, 'chief@example.com', 'Chief');
  await confirmEmail(h, 'chief@example.com');
  device = new Client(h.standIn.url);
  await register(device, 'vault-owner@example.com', 'Vault Owner');
});
after(() => h.stop());

const composition = (client: Client | null, listing: { exchangeCode: string; ticker: string; currency: string }) => {
  const path = `/market-reference/etf-composition?${new URLSearchParams(listing)}`;
  return client ? client.get(path) : new Client(h.standIn.url).get(path);
};
const section = async () => (await admin.get('/admin/external-data/etf-compositions?allTime=true')).body.data;
const pending = async () => (await admin.get('/admin/external-data/etf-compositions/pending-count')).body.data.count;

describe('funds read by Private Vaults', () => {
  test('a signed-in read of a known ETF makes it a candidate and pending; an unknown listing or a read without a session does not', async () => {
    assert.deepEqual((await section()).etfCandidates, []);
    assert.equal(await pending(), 0);

    const reads = [
      [device, { exchangeCode: 'XETRA', ticker: 'VWCE', currency: 'EUR' }, 200],
      [device, { exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN' }, 404],
      [null, { exchangeCode: 'LON', ticker: 'SWRD', currency: 'USD' }, 200],
    ] as const;
    for (const [client, listing, status] of reads) assert.equal((await composition(client, listing)).status, status, `${listing.ticker}`);

    const data = await section();
    assert.deepEqual(data.etfCandidates.map((c: { ticker: string; marketplace: string }) => `${c.marketplace}:${c.ticker}`), ['XETRA:VWCE']);
    const row = data.etfImports.find((r: { ticker: string }) => r.ticker === 'VWCE');
    assert.deepEqual([row.identityKey, row.customerCount, row.workspaceNames, row.privateVaultUse, row.status], ['XETRA:VWCE:EUR', 0, [], true, 'MISSING']);
    assert.equal(await pending(), 1);

    // What is kept names the listing only.
    const db = new Database(join(h.dataDir, 'stand-in.sqlite3'), { readonly: true, fileMustExist: true });
    try {
      const stored = db.prepare('SELECT * FROM admin_etf_listing_read').all();
      assert.deepEqual(stored.map((r: any) => Object.keys(r).sort()), [['currency', 'exchange_code', 'last_read_at', 'listing_key', 'ticker']]);
      assert.ok(!JSON.stringify(stored).includes('vault-owner'));
      // Kept by day only, so the time of a read cannot be matched to a session's activity.
      assert.deepEqual(stored.map((r: any) => r.last_read_at % 86_400_000), [0]);
    } finally {
      db.close();
    }

    // Past the in-use window the fund is no longer one in use.
    h.clock.advance(91 * 86_400_000);
    admin.token = (await admin.post('/auth/login', { email: 'chief@example.com', password: PASSWORD, client: 'WEB' })).body.data.accessToken;
    const late = await admin.get('/admin/external-data/etf-compositions?allTime=true');
    assert.equal(late.status, 200, JSON.stringify(late.body));
    assert.deepEqual(late.body.data.etfCandidates, []);
  });

  test('the preparation script turns the demand file and gathered compositions into a batch the preview accepts', async () => {
    const VWCE = { exchangeCode: 'XETRA', ticker: 'VWCE', currency: 'EUR' };
    const SWRD = { exchangeCode: 'LON', ticker: 'SWRD', currency: 'USD' };
    device.token = (await device.post('/auth/login', { email: 'vault-owner@example.com', password: PASSWORD, client: 'WEB' })).body.data.accessToken;
    for (const listing of [VWCE, SWRD]) assert.equal((await composition(device, listing)).status, 200);
    const ids = [VWCE, SWRD].map((l) => globalInstrumentId({ ...l, category: 'STANDARD' }));
    const demand = (await admin.post('/admin/etfs/transfer/demand', { instrumentIds: ids })).body;
    assert.equal(demand.format, 'tallowmere-etf-demand');
    const gathered = {
      funds: [
        {
          identityKey: 'xetra:vwce:eur', snapshotDate: '2027-03-01', terPercent: '0.19', terAsOfDate: '2027-01-01', terSource: 'Issuer factsheet', source: 'Issuer holdings file',
          countries: [{ name: 'United States', weightPercent: '62.5' }], regions: [{ name: 'North America', weightPercent: '65' }], sectors: [{ name: 'Technology', weightPercent: '25.1' }],
          economicCurrencies: [{ name: 'USD', weightPercent: '63' }], holdings: [{ ticker: 'AAPL', name: 'Apple', weightPercent: '4.2' }],
        },
        { identityKey: 'LON:CSPX:USD', snapshotDate: '2027-03-01', terPercent: '0.07', source: 'Issuer', countries: [], regions: [], sectors: [], economicCurrencies: [], holdings: [] },
      ],
    };
    const { file } = prepare(demand, compositionFunds(gathered));
    const preview = (await admin.post('/admin/etfs/transfer/preview', file)).body.data;
    const actions = preview.items.map((item: { identityKey: string; action: string }) => `${item.identityKey} ${item.action}`);
    assert.deepEqual(actions.sort(), ['LON:SWRD:USD FAILED', 'XETRA:VWCE:EUR CREATE']);
    assert.deepEqual([preview.importable, preview.failed, preview.invalid], [1, 1, 0]);
  });
});
