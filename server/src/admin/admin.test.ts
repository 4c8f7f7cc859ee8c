import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, confirmEmail, register, startHarness, type Harness } from '../testing/harness.ts';

let h: Harness;
let admin: Client;
let user: Client;
let anonymous: Client;

before(async () => {
  h = await startHarness({ adminEmails: ['chief@example.com'], accessTokenTtlSeconds: 30 * 24 * 3600, webSessionTtlSeconds: 30 * 24 * 3600 });
  admin = new Client(h.standIn.url);
  user = new Client(h.standIn.url);
  anonymous = new Client(h.standIn.url);
  await register(admin, 'chief@example.com', 'Chief');
  await register(user, 'ula@example.com', 'Ula');
  await user.post('/workspaces', { name: 'Ula home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' });
});
after(() => h.stop());

const PATHS: Array<[string, string, unknown?]> = [
  ['GET', '/admin/users'],
  ['GET', '/admin/users/count'],
  ['GET', '/admin/filters'],
  ['GET', '/environment-features/sources'],
  ['PATCH', '/environment-features/sources/provider/MARKET_REFERENCE_EOD', { enabled: true }],
  ['GET', '/environment-features/sources/mql-cache'],
  ['PATCH', '/environment-features/sources/mql-cache', { ttlMinutes: 1 }],
  ['GET', '/environment-features/sources/crypto-mql-cache'],
  ['PATCH', '/environment-features/sources/crypto-mql-cache', { ttlMinutes: 1 }],
  ['PATCH', '/environment-features/FIRE_TIMELINE', { enabled: true }],
  ['GET', '/admin/workers'],
  ['GET', '/admin/quotes/eod'],
  ['GET', '/admin/quotes/crypto/eod'],
  ['GET', '/admin/quotes/mql'],
  ['GET', '/admin/quotes/crypto/mql'],
  ['GET', '/admin/quotes/fx'],
  ['GET', '/admin/quotes/benchmarks'],
];

const statuses = (client: Client) => Promise.all(PATHS.map(([method, path, body]) => client.call(method, path, { body }).then((r) => r.status)));

describe('console access', () => {
  test('anonymous 401, user 403; a configured address has no rights until confirmed, then 2xx everywhere', async () => {
    assert.deepEqual(await statuses(anonymous), PATHS.map(() => 401));
    assert.deepEqual(await statuses(user), PATHS.map(() => 403));
    assert.deepEqual(await statuses(admin), PATHS.map(() => 403));
    await confirmEmail(h, 'chief@example.com');
    for (const [i, status] of (await statuses(admin)).entries()) assert.ok(status === 200 || status === 204, `${PATHS[i][1]}: ${status}`);
    // The feature list itself stays open to everyone.
    assert.equal((await anonymous.get('/environment-features')).status, 200);
  });
});

describe('switches', () => {
  test('a feature change shows in the next GET, with group, label and description', async () => {
    const before = (await anonymous.get('/environment-features')).body.data as any[];
    const benchmarks = before.find((f) => f.key === 'BENCHMARKS');
    assert.deepEqual([benchmarks.enabled, typeof benchmarks.group, typeof benchmarks.label, typeof benchmarks.description], [true, 'string', 'string', 'string']);
    assert.equal(before.find((f) => f.key === 'AI_ACCOUNT_CHAT').group, 'AI');
    assert.equal((await admin.call('PATCH', '/environment-features/BENCHMARKS', { body: { enabled: false } })).status, 204);
    const after = (await anonymous.get('/environment-features')).body.data as any[];
    assert.equal(after.find((f) => f.key === 'BENCHMARKS').enabled, false);
    assert.equal((await admin.call('PATCH', '/environment-features/NOT_A_FEATURE', { body: { enabled: false } })).status, 404);
    assert.equal((await admin.call('PATCH', '/environment-features/BENCHMARKS', { body: { enabled: 'no' } })).status, 400);
  });

  test('one source per group; a source switch and a cache duration are stored; a duration off the list is refused', async () => {
    const list = (await admin.get('/environment-features/sources')).body.data as any[];
    assert.deepEqual(list.map((s) => s.group), ['EOD', 'MQL', 'Crypto EOD', 'Crypto MQL']);
    assert.equal((await admin.call('PATCH', '/environment-features/sources/provider/MARKET_REFERENCE_MQL', { body: { enabled: false } })).status, 204);
    assert.equal(((await admin.get('/environment-features/sources')).body.data as any[]).find((s) => s.key === 'MARKET_REFERENCE_MQL').enabled, false);
    await admin.call('PATCH', '/environment-features/sources/provider/MARKET_REFERENCE_MQL', { body: { enabled: true } });
    const cache = (await admin.get('/environment-features/sources/mql-cache')).body.data;
    assert.deepEqual([cache.ttlMinutes, cache.options[0]], [1, 1]);
    assert.equal((await admin.call('PATCH', '/environment-features/sources/mql-cache', { body: { ttlMinutes: 90 } })).body.data.ttlMinutes, 90);
    assert.equal((await admin.get('/environment-features/sources/mql-cache')).body.data.ttlMinutes, 90);
    assert.equal((await admin.get('/environment-features/sources/crypto-mql-cache')).body.data.ttlMinutes, 1);
    assert.equal((await admin.call('PATCH', '/environment-features/sources/mql-cache', { body: { ttlMinutes: 7 } })).status, 400);
    await admin.call('PATCH', '/environment-features/sources/mql-cache', { body: { ttlMinutes: 1 } });
  });
});

describe('accounts', () => {
  test('counts customers without administrators; lists everyone with activity, methods and workspaces; filters', async () => {
    await confirmEmail(h, 'ula@example.com');
    const silent = new Client(h.standIn.url);
    await register(silent, 'sam@example.com', 'Sam');
    assert.equal((await admin.get('/admin/users/count')).body.data.count, 2);
    h.clock.advance(8 * 24 * 3600 * 1000);
    const answer = (await admin.get('/admin/users')).body.data;
    assert.deepEqual([answer.totals.accounts, answer.totals.verified, answer.totals.unverified, answer.totals.verificationRate], [2, 1, 1, 50]);
    assert.equal(answer.billing.available, false);
    assert.equal(answer.matching, 3);
    const ula = answer.users.find((u: any) => u.email === 'ula@example.com');
    assert.deepEqual(
      [ula.role, ula.status, ula.loginMethods, ula.workspaceCount, ula.ownedWorkspaceCount, ula.twoFactorEnabled, ula.inactiveDays],
      ['USER', 'ACTIVE', ['EMAIL'], 1, 1, false, 8],
    );
    assert.equal(answer.users.find((u: any) => u.email === 'chief@example.com').role, 'ADMIN');
    const unverified = (await admin.get('/admin/users?verification=UNVERIFIED&search=SAM')).body.data;
    assert.deepEqual(unverified.users.map((u: any) => u.email), ['sam@example.com']);
    assert.equal((await admin.get('/admin/users?status=LOCKED')).status, 400);
    const filters = (await admin.get('/admin/filters')).body.data.workspaces;
    assert.deepEqual(filters.map((w: any) => [w.name, w.ownerEmail]), [['Ula home', 'ula@example.com']]);
  });
});
