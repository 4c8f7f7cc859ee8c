import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { globalInstrumentId } from '../market-reference/history.ts';
import { Client, confirmEmail, register, startHarness, type Harness } from '../testing/harness.ts';

let h: Harness;
let admin: Client;

const CSPX = { exchangeCode: 'LON', ticker: 'CSPX', currency: 'USD' };
const OWN = { exchangeCode: 'WSE', ticker: 'ETFXYZ', currency: 'PLN' };
const idOf = (l: typeof CSPX) => globalInstrumentId({ ...l, category: 'STANDARD' });

before(async () => {
  h = await startHarness({ adminEmails: ['chief@example.com'], accessTokenTtlSeconds: 30 * 24 * 3600, webSessionTtlSeconds: 30 * 24 * 3600 });
  admin = new Client(h.standIn.url);
  await register(admin, 'chief@example.com', 'Chief');
  await confirmEmail(h, 'chief@example.com');
  const workspace = (await admin.post('/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
  const ws = { headers: { 'X-Workspace-Id': workspace } };
  const portfolio = (await admin.post('/portfolios', { name: 'Main' }, ws)).body.data;
  const account = (await admin.post('/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN', 'USD'], liquidity: 'HIGH' }, ws)).body.data;
  await admin.post('/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-01-02T09:00:00.000Z', currency: 'USD', amount: '5000' }, ws);
  for (const [fund, name] of [[CSPX, 'iShares Core S&P 500 UCITS ETF'], [OWN, 'Own Index UCITS ETF']] as const) {
    const added = await admin.post('/transactions', {
      accountId: account.id, type: 'BUY', occurredAt: '2026-01-05T10:00:00.000Z', currency: fund.currency, ticker: fund.ticker, exchangeCode: fund.exchangeCode,
      instrumentCurrency: fund.currency, instrumentName: name, quantity: '1', unitPrice: '10', commission: '0', tradeFxRate: '1', fxRateToBase: '1',
    }, ws);
    assert.ok(added.status < 300, JSON.stringify(added.body));
  }
});
after(() => h.stop());

const section = async () => (await admin.get('/admin/external-data/etf-compositions?allTime=true')).body.data;
const pending = async () => (await admin.get('/admin/external-data/etf-compositions/pending-count')).body.data.count;
const rowOf = (data: { etfImports: Array<{ ticker: string }> }, ticker: string) => data.etfImports.find((r) => r.ticker === ticker) as Record<string, any>;

const snapshot = (identityKey: string, snapshotDate: string, extra: Record<string, unknown> = {}) => ({
  identityKey, snapshotDate, terPercent: '0.2', terAsOfDate: snapshotDate, terSource: 'Issuer factsheet', source: 'Issuer snapshot',
  lookThrough: { countries: [{ name: 'Poland', weightPercent: '100' }], regions: [], sectors: [{ name: 'Financials', weightPercent: '40' }], economicCurrencies: [], holdings: [{ ticker: 'PKO', name: 'PKO BP', weightPercent: '12.5' }] },
  ...extra,
});

describe('ETF compositions section', () => {
  test('funds held in workspaces are candidates; a fetch stores what it can, notes failures, and lowers the pending count', async () => {
    const first = await section();
    assert.deepEqual(first.etfCandidates.map((c: { ticker: string }) => c.ticker), ['CSPX', 'ETFXYZ']);
    assert.deepEqual(first.etfImportTotals, { healthy: 0, stale: 0, missing: 2, incomplete: 0, failed: 0 });
    assert.equal(rowOf(first, 'CSPX').customerCount, 1);
    assert.deepEqual(rowOf(first, 'CSPX').workspaceNames, ['Household']);
    assert.equal(await pending(), 2);

    const fetched = (await admin.post('/admin/etfs/fetch', { instrumentIds: [idOf(CSPX), idOf(OWN)] })).body.data;
    assert.deepEqual([fetched.succeeded, fetched.failed], [1, 1]);
    const after = await section();
    assert.equal(rowOf(after, 'CSPX').status, 'HEALTHY');
    assert.ok(rowOf(after, 'CSPX').dimensions.holdings > 0);
    assert.equal(rowOf(after, 'ETFXYZ').status, 'FAILED');
    assert.ok(rowOf(after, 'ETFXYZ').lastFailure.message);
    assert.equal(after.etfCandidates.find((c: { ticker: string }) => c.ticker === 'CSPX').hasSharedProfile, true);
    assert.equal(await pending(), 1);
    // Each provider request is in the request ledger of the section, with its target.
    const ledger = (await section()).attempts.map((a: { target: string; status: string }) => [a.target, a.status]).sort();
    assert.deepEqual(ledger, [['LON:CSPX:USD', 'SUCCEEDED'], ['WSE:ETFXYZ:PLN', 'FAILED']]);
  });

  test('a snapshot batch is checked item by item and only valid, newer items are stored', async () => {
    const batch = {
      items: [
        snapshot('WSE:ETFXYZ:PLN', '2026-11-20'),
        snapshot('LON:CSPX:USD', '2020-01-01'),
        snapshot('XETRA:EXS1:EUR', '2026-11-20', { lookThrough: { countries: [{ name: 'Germany', weightPercent: 'forty' }] } }),
        { identityKey: 'XETRA:SXR8:EUR', status: 'FAILED', message: 'Issuer site unreachable' },
        snapshot('bad key', '2026-11-20'),
      ],
    };
    const preview = (await admin.post('/admin/etfs/transfer/preview', batch)).body.data;
    assert.deepEqual([preview.importable, preview.total, preview.skipped, preview.failed, preview.invalid], [1, 5, 1, 1, 2]);
    assert.deepEqual(preview.items.map((i: { action: string }) => i.action), ['CREATE', 'SKIP', 'INVALID', 'FAILED', 'INVALID']);
    assert.equal(await pending(), 1, 'a preview stores nothing');

    const imported = (await admin.post('/admin/etfs/transfer/import', batch)).body.data;
    assert.equal(imported.imported, 1);
    const composition = (await admin.get(`/market-reference/etf-composition?${new URLSearchParams(OWN)}`)).body.data;
    assert.deepEqual(composition.lookThrough.holdings, [{ ticker: 'PKO', name: 'PKO BP', weightPercent: '12.5' }]);
    assert.equal((await admin.get(`/market-reference/etf-composition?${new URLSearchParams({ exchangeCode: 'XETRA', ticker: 'EXS1', currency: 'EUR' })}`)).body.data?.lookThrough?.countries?.[0]?.weightPercent === 'forty', false);
    assert.equal(rowOf(await section(), 'ETFXYZ').status, 'HEALTHY');
    assert.equal(await pending(), 0);
    assert.equal((await admin.post('/admin/etfs/transfer/import', { items: 'nope' })).body.error.code, 'ETF_SNAPSHOT_INVALID');
  });

  test('the demand file lists the queued funds held in workspaces', async () => {
    const reply = await admin.raw('POST', '/api/v1/admin/etfs/transfer/demand', { body: { instrumentIds: [idOf(CSPX), 'gi-unknown'] } });
    assert.equal(reply.status, 200);
    assert.match(reply.headers.get('content-disposition') ?? '', /filename="tallowmere-etf-demand-\d{4}-\d{2}-\d{2}\.json"/);
    const file = await reply.json();
    assert.deepEqual(file.items.map((i: { identityKey: string }) => i.identityKey), ['LON:CSPX:USD']);
  });
});
