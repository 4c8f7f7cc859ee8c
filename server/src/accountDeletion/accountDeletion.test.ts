import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, PASSWORD, register, startHarness, type Harness } from '../testing/harness.ts';

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(() => h.stop());

describe('account deletion', () => {
  test('needs a fresh password check and the account e-mail, then removes the user and the workspaces it owns', async () => {
    const alice = new Client(h.standIn.url);
    await register(alice, 'alice@example.com');
    const owned = (await alice.post('/workspaces', { name: 'Mine', baseCurrency: 'EUR', timezone: 'UTC' })).body.data.id;
    const preview = await alice.get('/auth/account-deletion/preview');
    assert.equal(preview.body.data.reauthenticationMethod, 'PASSWORD');
    assert.deepEqual(preview.body.data.ownedWorkspaces, [{ id: owned, name: 'Mine', otherMembers: 0 }]);
    assert.equal(preview.body.data.authorizedUntil, undefined);

    const early = await alice.call('DELETE', '/auth/account', { body: { email: 'alice@example.com', deleteOwnedWorkspaces: true } });
    assert.equal(early.body.error.code, 'ACCOUNT_DELETION_NOT_AUTHORIZED');
    assert.equal((await alice.post('/auth/account-deletion/authorize', { password: 'wrong password!!' })).status, 403);
    assert.equal((await alice.post('/auth/account-deletion/authorize', { password: PASSWORD })).body.data.codeSent, false);
    assert.ok((await alice.get('/auth/account-deletion/preview')).body.data.authorizedUntil);

    const wrongEmail = await alice.call('DELETE', '/auth/account', { body: { email: 'bob@example.com', deleteOwnedWorkspaces: true } });
    assert.equal(wrongEmail.body.error.code, 'ACCOUNT_EMAIL_MISMATCH');
    const done = await alice.call('DELETE', '/auth/account', { body: { email: '  ALICE@example.com '.trim(), deleteOwnedWorkspaces: true } });
    assert.equal(done.status, 204);
    assert.equal((h.standIn.db.prepare('SELECT COUNT(*) AS n FROM workspaces_workspace WHERE id = ?').get(owned) as { n: number }).n, 0);
    assert.equal((await alice.get('/auth/me')).status, 401);
  });

  test('an authorisation expires after ten minutes', async () => {
    const carl = new Client(h.standIn.url);
    await register(carl, 'carl@example.com');
    await carl.post('/auth/account-deletion/authorize', { password: PASSWORD });
    h.clock.advance(10 * 60 * 1000 + 1);
    // The access token outlives the check here only because it is re-issued by signing in again.
    const login = await carl.post('/auth/login', { email: 'carl@example.com', password: PASSWORD, client: 'WEB' });
    carl.token = login.body.data.accessToken;
    const refused = await carl.call('DELETE', '/auth/account', { body: { email: 'carl@example.com', deleteOwnedWorkspaces: true } });
    assert.equal(refused.status, 403);
  });
});
