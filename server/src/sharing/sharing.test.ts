import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, PASSWORD, confirmEmail, register, startHarness, type Harness } from '../testing/harness.ts';
import { INVITATION_TTL_MS } from './store.ts';

let h: Harness;
let owner: Client;
let cloudId: string;
let privateId: string;

const tokenOf = (path: string) => path.split('/').pop()!;

before(async () => {
  h = await startHarness();
  owner = new Client(h.standIn.url);
  await register(owner, 'owner@example.com');
  await confirmEmail(h, 'owner@example.com');
  const body = { name: 'Family', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' };
  cloudId = (await owner.post('/workspaces', body)).body.data.id;
  privateId = (await owner.post('/workspaces', { ...body, name: 'Vault', storageMode: 'PRIVATE' })).body.data.id;
});
after(() => h.stop());

describe('invitations', () => {
  test('only a confirmed address invites, and no account mails many invitations', async () => {
    const fresh = new Client(h.standIn.url);
    await register(fresh, 'fresh@example.com');
    const own = (await fresh.post('/workspaces', { name: 'Spam', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
    const unconfirmed = await fresh.post(`/workspaces/${own}/invitations`, { email: 'target@example.com', role: 'VIEWER' });
    assert.deepEqual([unconfirmed.status, unconfirmed.body.error.code, unconfirmed.body.error.message], [403, 'EMAIL_NOT_CONFIRMED', 'Confirm your email address before inviting others.']);
    assert.equal(h.standIn.outbox.list('target@example.com').length, 0);
    await confirmEmail(h, 'fresh@example.com');

    // Three invitations to one address a day, whichever workspace and even when revoked in between.
    const second = (await fresh.post('/workspaces', { name: 'Spam 2', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
    for (const [i, workspace] of [own, second, own].entries()) {
      const sent = await fresh.post(`/workspaces/${workspace}/invitations`, { email: 'target@example.com', role: 'VIEWER' });
      assert.equal(sent.status, 201, String(i));
      assert.equal((await fresh.call('DELETE', `/workspaces/${workspace}/invitations/${sent.body.data.id}`)).status, 204);
    }
    const fourth = await fresh.post(`/workspaces/${second}/invitations`, { email: 'target@example.com', role: 'VIEWER' });
    assert.deepEqual([fourth.status, fourth.body.error.code], [429, 'INVITATION_RATE_LIMITED']);
    assert.equal(h.standIn.outbox.list('target@example.com').length, 0, 'the revoked mails went, and the refused one mailed nothing');

    // Twenty an hour per account, to any addresses.
    for (let i = 3; i < 20; i += 1) assert.equal((await fresh.post(`/workspaces/${own}/invitations`, { email: `guest${i}@example.com` })).status, 201, String(i));
    const over = await fresh.post(`/workspaces/${own}/invitations`, { email: 'guest20@example.com' });
    assert.deepEqual([over.status, over.body.error.code, over.body.error.message], [429, 'INVITATION_RATE_LIMITED', 'You have sent many invitations recently. Try again later.']);
    assert.equal(h.standIn.outbox.list('guest20@example.com').length, 0);
    // The clock moves past the access tokens' lifetime: sign in again after each move.
    const signIn = async (client: Client, email: string) => {
      client.token = (await client.post('/auth/login', { email, password: PASSWORD })).body.data.accessToken;
    };
    h.clock.advance(60 * 60_000);
    await signIn(fresh, 'fresh@example.com');
    assert.equal((await fresh.post(`/workspaces/${own}/invitations`, { email: 'guest20@example.com' })).status, 201);
    assert.equal((await fresh.post(`/workspaces/${own}/invitations`, { email: 'target@example.com' })).status, 429, 'the address limit holds for a day');
    h.clock.advance(23 * 60 * 60_000);
    await signIn(fresh, 'fresh@example.com');
    assert.equal((await fresh.post(`/workspaces/${own}/invitations`, { email: 'target@example.com' })).status, 201);
    await signIn(owner, 'owner@example.com');
  });

  test('are bound to the invited e-mail, expire after seven days, and accepting makes a member with the invited role', async () => {
    const invited = await owner.post(`/workspaces/${cloudId}/invitations`, { email: 'Ivy@Example.com', role: 'VIEWER', canAccessFire: false, language: 'en' });
    assert.equal(invited.status, 201);
    const path: string = invited.body.data.invitationPath;
    assert.match(path, /^\/invitations\/[\w-]{40,}$/);
    assert.equal(Date.parse(invited.body.data.expiresAt) - h.clock.now(), INVITATION_TTL_MS);
    // The token is mailed, not stored: the database holds only its hash.
    const stored = JSON.stringify(h.standIn.db.prepare('SELECT * FROM sharing_invitation').all());
    assert.ok(!stored.includes(tokenOf(path)));

    const other = new Client(h.standIn.url);
    await register(other, 'other@example.com');
    assert.equal((await other.get(`/workspaces/invitations/${tokenOf(path)}`)).status, 403);
    assert.equal((await other.post(`/workspaces/invitations/${tokenOf(path)}/accept`)).status, 403);

    const ivy = new Client(h.standIn.url);
    await register(ivy, 'ivy@example.com');
    await confirmEmail(h, 'ivy@example.com');
    const pending = await ivy.get('/workspaces/pending-invitations');
    assert.deepEqual(pending.body.data.map((i: { workspace: { name: string } }) => i.workspace.name), ['Family']);
    const view = await ivy.get(`/workspaces/invitations/${tokenOf(path)}`);
    assert.equal(view.body.data.workspace.name, 'Family');
    const accepted = await ivy.post(`/workspaces/invitations/${tokenOf(path)}/accept`);
    assert.equal(accepted.status, 200);
    assert.equal(accepted.body.data.role, 'VIEWER');
    assert.equal(accepted.body.data.canAccessFire, false);
    // Used once: the token no longer opens anything.
    assert.equal((await ivy.get(`/workspaces/invitations/${tokenOf(path)}`)).status, 404);

    // A viewer cannot manage members.
    assert.equal((await ivy.get(`/workspaces/${cloudId}/members`)).status, 403);
    assert.equal((await ivy.post(`/workspaces/${cloudId}/invitations`, { email: 'x@example.com', role: 'EDITOR' })).status, 403);

    const late = await owner.post(`/workspaces/${cloudId}/invitations`, { email: 'late@example.com', role: 'EDITOR', canAccessFire: true });
    h.clock.advance(INVITATION_TTL_MS + 1);
    const lateUser = new Client(h.standIn.url);
    await register(lateUser, 'late@example.com');
    assert.equal((await lateUser.get(`/workspaces/invitations/${tokenOf(late.body.data.invitationPath)}`)).status, 404);
    assert.deepEqual((await lateUser.get('/workspaces/pending-invitations')).body.data, []);
  });

  test('owners and administrators cannot be changed or removed through the member paths', async () => {
    const solo = new Client(h.standIn.url);
    await register(solo, 'solo@example.com');
    const id = (await solo.post('/workspaces', { name: 'Solo', baseCurrency: 'EUR', timezone: 'UTC' })).body.data.id;
    const members = await solo.get(`/workspaces/${id}/members`);
    const self = members.body.data.members[0];
    assert.equal(self.role, 'OWNER');
    const patch = await solo.call('PATCH', `/workspaces/${id}/members/${self.id}`, { body: { role: 'VIEWER', canAccessFire: false } });
    assert.equal(patch.status, 403);
    assert.equal((await solo.call('DELETE', `/workspaces/${id}/members/${self.id}`)).status, 403);
  });
});

describe('workspace settings', () => {
  before(async () => {
    // The first block moved the clock past the access token's lifetime.
    const login = await owner.post('/auth/login', { email: 'owner@example.com', password: PASSWORD, client: 'WEB' });
    owner.token = login.body.data.accessToken;
  });

  test('public access and AI switches are for CLOUD workspaces; switching on needs the current consent version', async () => {
    const flags = { isPublic: true, accounts: true, fire: false, history: false, transactions: false };
    const cloud = await owner.call('PATCH', `/workspaces/${cloudId}/public-access`, { body: flags });
    assert.equal(cloud.status, 200);
    assert.equal(cloud.body.data.isPublic, true);
    assert.match(cloud.body.data.publicSlug, /^[\w-]+$/);
    assert.equal((await owner.call('PATCH', `/workspaces/${privateId}/public-access`, { body: flags })).status, 409);

    const version = (await owner.get('/workspaces')).body.data.find((w: { id: string }) => w.id === cloudId).aiConsentDisclosureVersion;
    const refused = await owner.call('PATCH', `/workspaces/${cloudId}/ai-settings`, { body: { enabled: true } });
    assert.equal(refused.status, 400);
    assert.equal(refused.body.error.code, 'AI_CONSENT_REQUIRED');
    const on = await owner.call('PATCH', `/workspaces/${cloudId}/ai-settings`, { body: { enabled: true, consentVersion: version } });
    assert.deepEqual(on.body.data, { aiInsightsEnabled: true });
    const listed = (await owner.get('/workspaces')).body.data.find((w: { id: string }) => w.id === cloudId);
    assert.equal(listed.aiInsightsEnabled, true);
    assert.equal((await owner.call('PATCH', `/workspaces/${privateId}/ai-settings`, { body: { enabled: false } })).status, 409);

    const hide = await owner.call('PATCH', `/workspaces/${cloudId}/ai-invitation-preferences`, { body: { hideAiFireAnalysisInvitation: true } });
    assert.deepEqual(hide.body.data, { hideAiFireAnalysisInvitation: true });
    const badHide = await owner.call('PATCH', `/workspaces/${cloudId}/ai-invitation-preferences`, { body: { is_public: true } });
    assert.equal(badHide.status, 400);
  });

  test('the value format is validated and stored whole', async () => {
    assert.deepEqual((await owner.get(`/workspaces/${cloudId}/value-format`)).body.data, { numberStyle: 'LANGUAGE', currencyDisplay: 'CODE', currencyPosition: 'AFTER' });
    const saved = await owner.call('PATCH', `/workspaces/${cloudId}/value-format`, { body: { numberStyle: 'SPACE_COMMA', currencyPosition: 'BEFORE' } });
    assert.deepEqual(saved.body.data, { numberStyle: 'SPACE_COMMA', currencyDisplay: 'CODE', currencyPosition: 'BEFORE' });
    for (const body of [{ numberStyle: 'ROMAN' }, { extra: 'x' }, ['SPACE_COMMA']]) {
      assert.equal((await owner.call('PATCH', `/workspaces/${cloudId}/value-format`, { body })).status, 400);
    }
    assert.equal((await owner.get(`/workspaces/${cloudId}/value-format`)).body.data.numberStyle, 'SPACE_COMMA');
  });
});
