import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Client, confirmEmail, register, startHarness, type Harness } from '../testing/harness.ts';
import { MARKET_FAULTS_FILE } from './marketDelivery.ts';
import { RequestAudit } from './requestAudit.ts';

let h: Harness;
let admin: Client;
const AAPL = { exchangeCode: 'NASDAQ', ticker: 'AAPL', currency: 'USD' };
const MSFT = { exchangeCode: 'NASDAQ', ticker: 'MSFT', currency: 'USD' };
const anonymous = () => new Client(h.standIn.url);
const eod = (listing: Record<string, string>, from = '2026-11-01', to = '2026-11-30') =>
  anonymous().get(`/market-reference/eod?${new URLSearchParams({ ...listing, from, to })}`);
const stats = async (area: string, query: Record<string, string> = {}) => {
  const reply = await admin.get(`${area}?${new URLSearchParams({ allTime: 'true', ...query })}`);
  assert.equal(reply.status, 200, JSON.stringify(reply.body));
  return reply.body.data;
};
const failing = (...keys: string[]) => writeFileSync(join(h.dataDir, MARKET_FAULTS_FILE), JSON.stringify({ failingListings: keys }));

before(async () => {
  h = await startHarness({ adminEmails: ['chief@example.com'], accessTokenTtlSeconds: 30 * 24 * 3600, webSessionTtlSeconds: 30 * 24 * 3600, testMarketFaults: true });
  admin = new Client(h.standIn.url);
  await register(admin, 'chief@example.com');
  await confirmEmail(h, 'chief@example.com');
});
after(() => h.stop());

describe('console access', () => {
  test('every path of the external data, registry and ETF consoles answers 401 without a session and 403 to a non-administrator', async () => {
    const user = new Client(h.standIn.url);
    await register(user, 'ula@example.com');
    const paths: Array<[string, string, unknown?]> = [
      ['GET', '/admin/external-data/market-quotes-eod'],
      ['GET', '/admin/external-data/etf-compositions'],
      ['GET', '/admin/external-data/etf-compositions/pending-count'],
      ['GET', '/admin/authentication'],
      ['GET', '/admin/ai-requests'],
      ['POST', '/admin/quotes/eod/lst_x/refresh'],
      ['POST', '/admin/quotes/eod/lst_x/refresh-full'],
      ['DELETE', '/admin/quotes/eod/lst_x/demand'],
      ['POST', '/admin/quotes/eod/history-transfer/demand', { crypto: false }],
      ['POST', '/admin/quotes/eod/history-transfer/preview', { observations: [] }],
      ['POST', '/admin/quotes/eod/history-transfer/import', { observations: [] }],
      ['GET', '/admin/instruments'],
      ['GET', '/admin/instruments/lst_x'],
      ['PATCH', '/admin/instruments/lst_x/sync', { enabled: false, reason: 'Checked reason' }],
      ['PATCH', '/admin/instruments/lst_x/eod-end', { through: null, reason: 'Checked reason' }],
      ['POST', '/admin/etfs/fetch', { instrumentIds: ['lst_x'] }],
      ['PATCH', '/admin/etfs/lst_x', {}],
      ['POST', '/admin/etfs/transfer/demand', { instrumentIds: ['lst_x'] }],
      ['POST', '/admin/etfs/transfer/preview', { items: [] }],
      ['POST', '/admin/etfs/transfer/import', { items: [] }],
    ];
    const statuses = (client: Client) => Promise.all(paths.map(([method, path, body]) => client.call(method, path, { body }).then((r) => r.status)));
    assert.deepEqual(await statuses(anonymous()), paths.map(() => 401));
    assert.deepEqual(await statuses(user), paths.map(() => 403));
  });
});

describe('request audit', () => {
  test('a source fetch is audited once per new session; a failing source leaves a failed attempt with its target; the filters narrow the ledger', async () => {
    failing('NASDAQ:MSFT:USD');
    await eod(AAPL);
    await eod(AAPL); // already delivered: nothing is asked again
    await eod(MSFT);
    const answer = await stats('/admin/external-data/market-quotes-eod');
    assert.deepEqual(answer.totals, { requests: 2, apiRequests: 2, workerRequests: 0, successes: 1, failures: 1, started: 0 });
    const [newest, oldest] = answer.attempts;
    assert.deepEqual(
      [newest.origin, newest.status, newest.statusCode, newest.target, newest.providerLabel, oldest.status, oldest.statusCode],
      ['API', 'FAILED', 503, 'NASDAQ:MSFT:USD', 'Reference EOD prices', 'SUCCEEDED', 200],
    );
    assert.match(newest.errorMessage, /MSFT/);
    assert.equal(newest.errorCode, 'MARKET_SOURCE_NOT_DELIVERED');
    assert.deepEqual(answer.buckets.map((b: Record<string, number>) => [b.requestCount, b.failureCount]), [[2, 1]]);
    assert.deepEqual(answer.providerGroups[0].providers[0].failures, 1);
    assert.equal((await stats('/admin/external-data/market-quotes-eod', { requestSearch: 'msft' })).attempts.length, 1);
    assert.equal((await stats('/admin/external-data/market-quotes-eod', { origin: 'WORKER' })).totals.requests, 0);
    assert.equal((await stats('/admin/external-data/market-quotes-live')).totals.requests, 0);

    // An attempt written but never completed counts as not finalised.
    new RequestAudit(h.standIn.db, () => h.clock.now()).start({
      origin: 'WORKER', purpose: 'MARKET_QUOTES_EOD', provider: 'MARKET_REFERENCE_EOD', operation: 'refresh', method: 'GET', host: 'x', path: '/eod', target: 'NASDAQ:AAPL:USD',
    });
    const after = await stats('/admin/external-data/market-quotes-eod');
    assert.deepEqual([after.totals.started, after.buckets[0].startedCount, after.attempts[0].status], [1, 1, 'STARTED']);

    // Exchange rates are fetched when a pair is first asked for, benchmark series once a day.
    const fx = `/market-reference/fx?${new URLSearchParams({ baseCurrency: 'PLN', quoteCurrency: 'EUR', from: '2026-11-01', to: '2026-11-30' })}`;
    const dax = `/market-reference/benchmark?${new URLSearchParams({ code: 'INDEX:DAX', from: '2026-01-01', to: '2026-11-30' })}`;
    for (const path of [fx, fx, dax, dax]) assert.equal((await anonymous().get(path)).status, 200);
    const rates = await stats('/admin/external-data/currency-fx');
    assert.deepEqual([rates.totals.requests, rates.attempts[0].target, rates.attempts[0].providerLabel], [1, 'PLN/EUR', 'Reference exchange rates']);
    h.clock.advance(24 * 3600 * 1000);
    await anonymous().get(dax);
    assert.deepEqual((await stats('/admin/external-data/benchmarks')).attempts.map((a: Record<string, string>) => a.target), ['INDEX:DAX', 'INDEX:DAX']);

    const ai = await stats('/admin/ai-requests');
    assert.deepEqual([ai.totals.requests, ai.audit.note], [0, 'This server calls no AI provider, so no AI request is audited.']);
    assert.equal((await anonymous().get('/admin/ai-requests')).status, 401);
    assert.equal((await admin.get('/admin/external-data/unknown')).status, 404);
  });

  test('an identity-provider code exchange is audited with its outcome and without the code', async () => {
    const signIn = async (tamper: boolean) => {
      const browser = anonymous();
      const start = await browser.post('/auth/oauth/google/start', { returnTo: '/dashboard', client: 'WEB' });
      const url = new URL(start.body.data.authorizationUrl);
      const form = new URLSearchParams(url.searchParams);
      form.set('email', 'olga@example.com');
      form.set('decision', 'allow');
      const consent = await browser.raw('POST', url.pathname, { form });
      const callback = new URL(consent.headers.get('location')!);
      const code = callback.searchParams.get('code')!;
      if (tamper) callback.searchParams.set('code', `${code}x`);
      await browser.raw('GET', `${callback.pathname}${callback.search}`);
      return code;
    };
    const codes = [await signIn(false), await signIn(true)];
    const answer = await stats('/admin/authentication');
    assert.deepEqual(answer.attempts.map((a: Record<string, unknown>) => [a.status, a.statusCode, a.operation, a.providerLabel]), [
      ['FAILED', 400, 'code-exchange', 'Google'],
      ['SUCCEEDED', 200, 'code-exchange', 'Google'],
    ]);
    const stored = JSON.stringify(h.standIn.db.prepare('SELECT * FROM admin_request_attempt').all());
    for (const code of codes) assert.ok(!stored.includes(code), 'no code is stored');
  });
});

describe('EOD coverage and history transfer', () => {
  test('a failed Private Vault demand is a row requiring attention and can be deleted; a healthy one cannot', async () => {
    failing('NASDAQ:MSFT:USD');
    await anonymous().post('/market-reference/demand/eod', { ...MSFT, from: '2026-11-02' });
    const rows = (await stats('/admin/external-data/market-quotes-eod')).eodInstruments as Array<Record<string, any>>;
    const msft = rows.find((r) => r.key === 'NASDAQ:MSFT:USD')!;
    const aapl = rows.find((r) => r.key === 'NASDAQ:AAPL:USD')!;
    assert.deepEqual([msft.sourceScope, msft.requiresAttention, msft.requestedFrom, msft.lastRequest.status], ['PRIVATE_VAULT', true, '2026-11-02', 'FAILED']);
    assert.deepEqual([aapl.requiresAttention, aapl.latestPriceDate], [false, '2026-11-30']);
    assert.equal((await admin.call('DELETE', `/admin/quotes/eod/${aapl.globalInstrumentId}/demand`)).status, 409);

    // A delisted listing in demand is neither refreshed nor a problem, and has no gaps after its last session.
    await anonymous().post('/market-reference/demand/eod', { exchangeCode: 'WSE', ticker: 'CIE', currency: 'PLN', from: '2024-05-01' });
    const cie = ((await stats('/admin/external-data/market-quotes-eod')).eodInstruments as Array<Record<string, any>>).find((r) => r.key === 'WSE:CIE:PLN')!;
    assert.deepEqual([cie.listingStatus, cie.listingLifecycle.delistedAt, cie.canRefresh, cie.requiresAttention], ['DELISTED', '2024-05-20', false, false]);
    // The registry shows the requested range, not the sessions already stored.
    const registry = (await admin.get('/admin/instruments')).body.data as Array<Record<string, any>>;
    const range = (ticker: string) => registry.filter((l) => l.ticker === ticker).map((l) => [l.requestedFrom, l.requestedThrough]);
    assert.deepEqual([range('MSFT'), range('AAPL'), range('CIE')], [[['2026-11-02', null]], [[null, null]], [['2024-05-01', cie.lastTradingDate]]]);

    // The history transfer's demand lists the failing listing's undelivered sessions only.
    await eod(AAPL, '2026-11-01', '2026-12-31');
    const demand = await admin.raw('POST', '/api/v1/admin/quotes/eod/history-transfer/demand', { body: { crypto: false } });
    assert.match(demand.headers.get('content-disposition')!, /tallowmere-eod-history-demand\.json/);
    const file = JSON.parse(await demand.text());
    assert.deepEqual(file.items.map((i: Record<string, unknown>) => i.identityKey), ['WSE:CIE:PLN', 'NASDAQ:MSFT:USD']);
    assert.equal(file.items[0].missingDates.at(-1), '2024-05-17');
    const missing = file.items[1].missingDates as string[];
    assert.deepEqual([missing[0], missing.at(-1), missing.includes('2026-11-07')], ['2026-11-02', '2026-12-01', false]);
    assert.ok(!JSON.stringify(file).includes('@'), 'no user data');

    // A conflicting or invalid row refuses the whole import.
    const delivered = (await eod(AAPL, '2026-11-03', '2026-11-03')).body.data.points[0].price as string;
    const observations = [
      { identityKey: 'NASDAQ:MSFT:USD', date: '2026-11-02', price: '401.5', source: 'BROKER_EXPORT', quality: 'VERIFIED' },
      { identityKey: 'NASDAQ:MSFT:USD', date: '2026-11-03', price: '402.25', source: 'BROKER_EXPORT', quality: 'ESTIMATED' },
      { identityKey: 'NASDAQ:AAPL:USD', date: '2026-11-03', price: delivered, source: 'BROKER_EXPORT', quality: 'VERIFIED' },
      { identityKey: 'NASDAQ:AAPL:USD', date: '2026-11-04', price: '1.00', source: 'BROKER_EXPORT', quality: 'VERIFIED' },
      { identityKey: 'NASDAQ:MSFT:USD', date: '2026-11-07', price: '400', source: 'BROKER_EXPORT', quality: 'VERIFIED' },
      { identityKey: 'NASDAQ:MSFT:USD', date: '2026-11-05', price: '-3', source: 'BROKER_EXPORT', quality: 'VERIFIED' },
    ];
    const preview = (await admin.post('/admin/quotes/eod/history-transfer/preview', { observations })).body.data;
    assert.deepEqual(preview.rows.map((r: Record<string, string>) => r.action), ['IMPORT', 'IMPORT', 'SKIP_EQUAL', 'CONFLICT', 'INVALID', 'INVALID']);
    assert.deepEqual([preview.importable, preview.total, preview.skipped, preview.conflicts, preview.invalid], [2, 6, 1, 1, 2]);
    const refused = await admin.post('/admin/quotes/eod/history-transfer/import', { observations });
    assert.deepEqual([refused.status, refused.body.error.code], [409, 'EOD_HISTORY_CONFLICTS']);
    const invalidOnly = await admin.post('/admin/quotes/eod/history-transfer/import', { observations: [observations[0], observations[5]] });
    assert.deepEqual([invalidOnly.status, invalidOnly.body.error.code], [400, 'EOD_HISTORY_INVALID_ROWS']);
    assert.equal((await eod(MSFT, '2026-11-02', '2026-11-03')).body.data.points.length, 0, 'nothing was imported');

    const imported = await admin.post('/admin/quotes/eod/history-transfer/import', { observations: observations.slice(0, 3) });
    assert.deepEqual(imported.body.data.imported, 2);
    const points = (await eod(MSFT, '2026-11-02', '2026-11-03')).body.data.points as Array<Record<string, string>>;
    assert.deepEqual(points.map((p) => [p.effectiveDate, p.price, p.quality, p.source]), [
      ['2026-11-02', '401.5', 'VERIFIED', 'BROKER_EXPORT'],
      ['2026-11-03', '402.25', 'ESTIMATED', 'BROKER_EXPORT'],
    ]);
    const again = (await admin.post('/admin/quotes/eod/history-transfer/preview', { observations: observations.slice(0, 2).map((o) => ({ ...o, price: '1' })) })).body.data;
    assert.equal(again.conflicts, 2, 'an imported value conflicts with a different one');

    assert.equal((await admin.call('DELETE', `/admin/quotes/eod/${msft.globalInstrumentId}/demand`)).status, 200);
    const left = (await stats('/admin/external-data/market-quotes-eod')).eodInstruments as Array<Record<string, any>>;
    assert.deepEqual(left.map((r) => r.key), ['NASDAQ:AAPL:USD', 'WSE:CIE:PLN']);
  });
});
