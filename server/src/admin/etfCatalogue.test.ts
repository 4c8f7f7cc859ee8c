import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { globalInstrumentId } from '../market-reference/history.ts';
import { Client, confirmEmail, register, startHarness, type Harness } from '../testing/harness.ts';

let h: Harness;
let admin: Client;
let user: Client;

before(async () => {
  h = await startHarness({ adminEmails: ['chief@example.com'], accessTokenTtlSeconds: 30 * 24 * 3600, webSessionTtlSeconds: 30 * 24 * 3600 });
  admin = new Client(h.standIn.url);
  user = new Client(h.standIn.url);
  await register(admin, 'chief@example.com', 'Chief');
  await confirmEmail(h, 'chief@example.com');
  await register(user, 'ula@example.com', 'Ula');
});
after(() => h.stop());

const fund = { exchangeCode: 'LON', ticker: 'CSPX', currency: 'USD' };
const id = encodeURIComponent(globalInstrumentId({ ...fund, category: 'STANDARD' }));
const composition = () => admin.get(`/market-reference/etf-composition?${new URLSearchParams(fund)}`);

const profile = {
  terPercent: '0.07', terAsOfDate: '2025-11-01', terSource: ' Issuer factsheet ', snapshotDate: '2025-11-30', source: 'Manual correction',
  lookThrough: {
    countries: [{ name: 'United States', weightPercent: '97.5' }], regions: [], sectors: [{ name: 'Technology', weightPercent: '31.2' }],
    economicCurrencies: [{ name: 'USD', weightPercent: '100' }],
    holdings: [{ ticker: null, name: 'Cash', weightPercent: '0.5' }, { ticker: 'AAPL', name: 'Apple Inc.', weightPercent: '6.2' }],
  },
};

describe('shared ETF profiles', () => {
  test('a manual save is what the composition answers next; a fund without one keeps the synthetic answer', async () => {
    const synthetic = await composition();
    assert.equal(synthetic.status, 200);
    assert.equal((await user.call('PATCH', `/admin/etfs/${id}`, { body: profile })).status, 403);
    const saved = await admin.call('PATCH', `/admin/etfs/${id}`, { body: profile });
    assert.equal(saved.status, 200);
    const answer = (await composition()).body.data;
    assert.deepEqual(answer.lookThrough, profile.lookThrough);
    assert.equal(answer.snapshotDate, '2025-11-30');
    assert.equal(answer.terPercent, '0.07');
    assert.equal(answer.terAsOf, '2025-11-01');
    const other = await admin.get(`/market-reference/etf-composition?${new URLSearchParams({ ...fund, exchangeCode: 'XETRA', currency: 'EUR' })}`);
    assert.equal(other.status, 200);
    assert.notDeepEqual(other.body.data.lookThrough, profile.lookThrough);
  });

  test('clearing the TER stores no TER date or source', async () => {
    assert.equal((await admin.call('PATCH', `/admin/etfs/${id}`, { body: { ...profile, terPercent: null, terAsOfDate: null, terSource: null } })).status, 200);
    const answer = (await composition()).body.data;
    assert.equal(answer.terPercent, null);
    assert.equal(answer.terAsOf, null);
  });

  test('refuses weights that are no decimal numbers, future dates and unknown ids, keeping the stored profile', async () => {
    const before = (await composition()).body.data;
    const cases: Array<[string, unknown]> = [
      [id, { ...profile, lookThrough: { ...profile.lookThrough, countries: [{ name: 'Poland', weightPercent: 'about 40' }] } }],
      [id, { ...profile, lookThrough: { ...profile.lookThrough, holdings: [{ ticker: 'AAPL', name: 'Apple', weightPercent: '6.2%' }] } }],
      [id, { ...profile, lookThrough: { ...profile.lookThrough, sectors: [{ name: ' ', weightPercent: '3' }] } }],
      [id, { ...profile, terPercent: '0,07' }],
      [id, { ...profile, snapshotDate: '2999-01-01' }],
      [id, { ...profile, snapshotDate: '' }],
      ['gi-nonsense', profile],
    ];
    for (const [target, body] of cases) {
      const reply = await admin.call('PATCH', `/admin/etfs/${target}`, { body });
      assert.ok(reply.status === 400 || reply.status === 404, `${JSON.stringify(body).slice(0, 120)} answered ${reply.status}`);
    }
    assert.deepEqual((await composition()).body.data, before);
  });

  test('a batch fetch stores provider profiles, reuses current ones and reports funds it cannot import', async () => {
    const vwce = encodeURIComponent(globalInstrumentId({ exchangeCode: 'XETRA', ticker: 'VWCE', currency: 'EUR', category: 'STANDARD' }));
    const pko = globalInstrumentId({ exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN', category: 'STANDARD' });
    const ids = [decodeURIComponent(vwce), decodeURIComponent(id), pko];
    const first = (await admin.post('/admin/etfs/fetch', { instrumentIds: ids })).body.data;
    assert.deepEqual([first.requested, first.succeeded, first.cached, first.failed], [3, 2, 1, 1], 'the manual profile is current');
    assert.equal(first.results[2].status, 'FAILED');
    assert.deepEqual([Boolean(first.results[2].message), first.results[2].code], [true, 'ETF_COMPOSITION_NOT_FOUND'], 'the console translates the failure by its code');
    const audited = (await admin.get('/admin/external-data/etf-compositions?allTime=true')).body.data.attempts.find((a: { status: string }) => a.status === 'FAILED');
    assert.deepEqual([audited.statusCode, audited.errorCode], [404, 'ETF_COMPOSITION_NOT_FOUND']);
    const secondReply = await admin.post('/admin/etfs/fetch', { instrumentIds: ids.slice(0, 1) });
    assert.equal(secondReply.status, 200, JSON.stringify(secondReply.body));
    const second = secondReply.body.data;
    assert.deepEqual([second.succeeded, second.cached], [1, 1]);
    h.clock.advance(8 * 86_400_000);
    const later = (await admin.post('/admin/etfs/fetch', { instrumentIds: ids.slice(0, 1) })).body.data;
    assert.deepEqual([later.succeeded, later.cached], [1, 0], 'a profile past its refresh time is fetched again');
    assert.equal((await admin.post('/admin/etfs/fetch', { instrumentIds: [] })).status, 400);
    assert.equal((await user.post('/admin/etfs/fetch', { instrumentIds: ids })).status, 403);
  });
});
