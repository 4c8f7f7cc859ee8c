import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { globalInstrumentId } from '../market-reference/history.ts';
import { Client, confirmEmail, register, startHarness, type Harness } from '../testing/harness.ts';

let h: Harness;
let admin: Client;
let user: Client;

before(async () => {
  h = await startHarness({ adminEmails: ['chief@example.com'], accessTokenTtlSeconds: 30 * 24 * 3600 });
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
});
