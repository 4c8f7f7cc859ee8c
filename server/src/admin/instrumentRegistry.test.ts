import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { globalInstrumentId } from '../market-reference/history.ts';
import { Client, confirmEmail, register, startHarness, type Harness } from '../testing/harness.ts';

let h: Harness;
let admin: Client;
let anonymous: Client;

const AAPL = { exchangeCode: 'NASDAQ', ticker: 'AAPL', currency: 'USD', category: 'STANDARD' };
const MSFT = { exchangeCode: 'NASDAQ', ticker: 'MSFT', currency: 'USD', category: 'STANDARD' };
const PKO = { exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN', category: 'STANDARD' };
const idOf = (l: typeof AAPL) => globalInstrumentId(l);
const quote = async (l: typeof AAPL) => (await anonymous.get(`/market-reference/quote?${new URLSearchParams(l)}`)).body.data;
const eod = async (l: typeof AAPL) => (await anonymous.get(`/market-reference/eod?${new URLSearchParams({ ...l, from: '2026-11-01', to: '2026-12-31' })}`)).body.data;
const lastDate = (series: { points: Array<{ effectiveDate: string }> }) => series.points.at(-1)?.effectiveDate;

before(async () => {
  h = await startHarness({ adminEmails: ['chief@example.com'], accessTokenTtlSeconds: 30 * 24 * 3600, webSessionTtlSeconds: 30 * 24 * 3600 });
  h.clock.advance(Date.parse('2026-12-01T15:00:00.000Z') - h.clock.now());
  admin = new Client(h.standIn.url);
  anonymous = new Client(h.standIn.url);
  await register(admin, 'chief@example.com', 'Chief');
  await confirmEmail(h, 'chief@example.com');
  for (const l of [AAPL, MSFT]) {
    await quote(l);
    await eod(l);
  }
});
after(() => h.stop());

describe('instrument registry', () => {
  test('lists the listings in demand with their identity diagnostics', async () => {
    const list = (await admin.get('/admin/instruments')).body.data;
    const aapl = list.find((l: { ticker: string }) => l.ticker === 'AAPL');
    assert.equal(aapl.id, idOf(AAPL));
    assert.equal(aapl.syncEnabled, true);
    assert.equal(aapl.diagnostics.length, 1);
    assert.deepEqual(aapl.demands.map((d: { dataKind: string }) => d.dataKind).sort(), ['EOD', 'INTRADAY']);
    assert.equal((await anonymous.get('/admin/instruments')).status, 401);
    await anonymous.get(`/market-reference/quote?${new URLSearchParams(PKO)}`);
    await anonymous.get(`/market-reference/quote?${new URLSearchParams({ ...PKO, currency: 'EUR' })}`);
    const again = (await admin.get('/admin/instruments')).body.data;
    const pko = again.find((l: { ticker: string; currency: string }) => l.ticker === 'PKO' && l.currency === 'PLN');
    assert.deepEqual(pko.diagnostics, ['MATCH']);
    assert.ok(pko.name);
    const wrong = again.find((l: { ticker: string; currency: string }) => l.ticker === 'PKO' && l.currency === 'EUR');
    assert.notDeepEqual(wrong.diagnostics, ['MATCH']);
  });

  test('a reason of four characters plus blanks is refused and records nothing', async () => {
    const reply = await admin.call('PATCH', `/admin/instruments/${idOf(AAPL)}/sync`, { body: { enabled: false, reason: '  abcd   ' } });
    assert.equal(reply.status, 400);
    const after = (await admin.get(`/admin/instruments/${idOf(AAPL)}`)).body.data;
    assert.deepEqual([after.syncEnabled, after.syncDecisions], [true, []]);
  });

  test('a disabled listing gets no new quote after the cache duration; the decision keeps author and reason', async () => {
    const first = await quote(AAPL);
    const saved = await admin.call('PATCH', `/admin/instruments/${idOf(AAPL)}/sync`, { body: { enabled: false, reason: '  Wrong listing currency ' } });
    assert.equal(saved.status, 200);
    assert.equal(saved.body.data.syncEnabled, false);
    assert.deepEqual(
      saved.body.data.syncDecisions.map((d: { actorEmail: string; enabled: boolean; reason: string }) => [d.actorEmail, d.enabled, d.reason]),
      [['chief@example.com', false, 'Wrong listing currency']],
    );
    const attempts = async () =>
      (await admin.get('/admin/external-data/market-quotes-live?allTime=true')).body.data.attempts.filter((a: { target: string }) => a.target === 'NASDAQ:AAPL:USD').length;
    const before = await attempts();
    assert.ok(before > 0, 'the first read was audited');
    h.clock.advance(3 * 3600_000);
    assert.equal((await quote(AAPL)).fetchedAt, first.fetchedAt, 'the disabled listing answers its stored reading');
    assert.equal(await attempts(), before, 'no source request was made for it');
    assert.notEqual((await quote(MSFT)).fetchedAt, first.fetchedAt, 'an enabled listing is read anew');
    const mql = (await admin.get('/admin/quotes/mql')).body.data.instruments.find((r: { key: string }) => r.key === 'NASDAQ:AAPL:USD');
    assert.equal(mql.quote.fetchedAt, first.fetchedAt);
  });

  test('the EOD end date limits delivery; a date after today is refused', async () => {
    const future = await admin.call('PATCH', `/admin/instruments/${idOf(MSFT)}/eod-end`, { body: { through: '2026-12-05', reason: 'Delisted at month start' } });
    assert.equal(future.status, 400);
    const set = await admin.call('PATCH', `/admin/instruments/${idOf(MSFT)}/eod-end`, { body: { through: '2026-11-20', reason: 'Delisted at month start' } });
    assert.equal(set.body.data.eodThrough, '2026-11-20');
    h.clock.advance(4 * 86_400_000);
    assert.ok((lastDate(await eod(MSFT)) ?? '') <= '2026-11-20');
    const cleared = await admin.call('PATCH', `/admin/instruments/${idOf(MSFT)}/eod-end`, { body: { through: null, reason: 'Listing trades again' } });
    assert.equal(cleared.body.data.eodThrough, null);
    assert.ok((lastDate(await eod(MSFT)) ?? '') > '2026-12-01');
    assert.equal((await admin.call('PATCH', `/admin/instruments/lst_unknown/sync`, { body: { enabled: false, reason: 'Wrong mapping' } })).status, 404);
  });
});
