import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, register, startHarness, type Harness } from '../testing/harness.ts';

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(() => h.stop());

const PREFERENCE_FIELDS = ['themePreference', 'accentPreference', 'fontSizePreference', 'languagePreference'];
const preferencesOf = (data: Record<string, unknown>) => Object.fromEntries(PREFERENCE_FIELDS.map((field) => [field, data[field]]));

describe('account interface preferences', () => {
  test('a partial PATCH keeps the other fields; GET /auth/me answers all four beside the user', async () => {
    const c = new Client(h.standIn.url);
    await register(c, 'pref@example.com', 'Pref');
    const fresh = (await c.get('/auth/me')).body.data;
    assert.equal(fresh.email, 'pref@example.com');
    assert.deepEqual(preferencesOf(fresh), { themePreference: null, accentPreference: null, fontSizePreference: null, languagePreference: null });

    const first = await c.call('PATCH', '/auth/me/preferences', { body: { themePreference: 'DARK', accentPreference: 'teal' } });
    assert.equal(first.status, 200);
    assert.deepEqual(first.body.data, { themePreference: 'DARK', accentPreference: 'teal', fontSizePreference: null, languagePreference: null });
    await c.call('PATCH', '/auth/me/preferences', { body: { fontSizePreference: 'LARGE', languagePreference: 'pl' } });

    // Another session of the same account reads what the first one stored.
    const other = new Client(h.standIn.url);
    const login = await other.post('/auth/login', { email: 'pref@example.com', password: 'correct horse battery staple', client: 'WEB' });
    other.token = login.body.data.accessToken;
    assert.deepEqual(preferencesOf((await other.get('/auth/me')).body.data), {
      themePreference: 'DARK',
      accentPreference: 'teal',
      fontSizePreference: 'LARGE',
      languagePreference: 'pl',
    });
  });

  test('values outside the allowed sets are refused and nothing is stored; a signed-out caller gets 401', async () => {
    const c = new Client(h.standIn.url);
    await register(c, 'strict@example.com');
    for (const body of [
      { themePreference: 'dark' },
      { accentPreference: 'sapphire' },
      { fontSizePreference: 'HUGE' },
      { languagePreference: 'es' },
      { themePreference: 'LIGHT', languagePreference: 7 },
    ]) {
      const reply = await c.call('PATCH', '/auth/me/preferences', { body });
      assert.equal(reply.status, 400, JSON.stringify(body));
      assert.equal(reply.body.error.code, 'VALIDATION_FAILED');
    }
    assert.equal((await c.get('/auth/me')).body.data.themePreference, null);
    const anonymous = await new Client(h.standIn.url).call('PATCH', '/auth/me/preferences', { body: { themePreference: 'DARK' } });
    assert.equal(anonymous.status, 401);
  });
});
