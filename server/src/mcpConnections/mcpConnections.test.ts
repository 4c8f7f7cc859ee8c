import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import { Client, register, startHarness, type Harness } from '../testing/harness.ts';
import { REQUEST_TTL_MS } from './routes.ts';

let h: Harness;
let owner: Client;
let other: Client;
let cloudId: string;
let privateId: string;
let viewerId: string;

const start = async (state = 'st-1') => {
  const reply = await new Client(h.standIn.url).post('/mcp-connections/authorization-requests', {
    clientName: 'Claude',
    verifiedDomain: 'claude.ai',
    redirectUri: 'https://claude.ai/api/mcp/auth_callback',
    state,
  });
  assert.equal(reply.status, 201);
  return reply.body.data.requestId as string;
};

before(async () => {
  h = await startHarness();
  owner = new Client(h.standIn.url);
  other = new Client(h.standIn.url);
  const ownerUser = await register(owner, 'owner@example.com');
  await register(other, 'other@example.com');
  const body = { name: 'Family', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' };
  cloudId = (await owner.post('/workspaces', body)).body.data.id;
  privateId = (await owner.post('/workspaces', { ...body, name: 'Vault', storageMode: 'PRIVATE' })).body.data.id;
  // The owner is a viewer of another user's online workspace.
  viewerId = (await other.post('/workspaces', { ...body, name: 'Shared' })).body.data.id;
  h.standIn.db
    .prepare("INSERT INTO workspaces_member (id, workspace_id, user_id, role, can_access_fire, created_at) VALUES (?, ?, ?, 'VIEWER', 1, 0)")
    .run(randomUUID(), viewerId, ownerUser.user.id);
});
after(() => h.stop());

describe('authorisation requests', () => {
  test('list the workspaces with their reasons, refuse unavailable ones and a stale consent version, and are used once', async () => {
    const id = await start();
    assert.match(id, /^[A-Za-z0-9_-]{20,100}$/);
    assert.equal((await new Client(h.standIn.url).get(`/mcp-connections/authorization-requests/${id}`)).status, 401);
    const view = await owner.get(`/mcp-connections/authorization-requests/${id}`);
    assert.equal(view.status, 200);
    assert.deepEqual(view.body.data.client, { name: 'Claude', verifiedDomain: 'claude.ai', redirectHost: 'claude.ai' });
    const reasons = Object.fromEntries(view.body.data.workspaces.map((w: { id: string; unavailableReason?: string }) => [w.id, w.unavailableReason ?? null]));
    assert.deepEqual(reasons, { [cloudId]: null, [privateId]: 'PRIVATE_VAULT', [viewerId]: 'ROLE' });
    const version = view.body.data.consentVersion;

    const approve = (workspaceId: string, consentVersion = version) =>
      owner.post(`/mcp-connections/authorization-requests/${id}/approve`, { workspaceId, consentVersion, allowScenarioWrite: true });
    assert.equal((await approve(privateId)).body.error.code, 'PRIVATE_VAULT');
    assert.equal((await approve(viewerId)).body.error.code, 'ROLE');
    assert.equal((await approve(cloudId, 'old')).status, 400);
    // Another user cannot use the owner's workspace.
    assert.equal((await other.post(`/mcp-connections/authorization-requests/${id}/approve`, { workspaceId: cloudId, consentVersion: version })).status, 404);

    const approved = await approve(cloudId);
    assert.equal(approved.status, 200);
    const redirect = new URL(approved.body.data.redirectUrl);
    assert.equal(`${redirect.origin}${redirect.pathname}`, 'https://claude.ai/api/mcp/auth_callback');
    assert.equal(redirect.searchParams.get('state'), 'st-1');
    assert.ok((redirect.searchParams.get('code') ?? '').length >= 32);
    // The code is stored only as its hash.
    assert.ok(!JSON.stringify(h.standIn.db.prepare('SELECT * FROM mcp_connections_code').all()).includes(redirect.searchParams.get('code')!));

    assert.equal((await approve(cloudId)).status, 404);
    assert.equal((await owner.get(`/mcp-connections/authorization-requests/${id}`)).status, 404);
    const list = (await owner.get('/mcp-connections')).body.data;
    assert.equal(list.length, 1);
    assert.equal(list[0].clientName, 'Claude');
    assert.equal(list[0].canWriteScenarios, true);
    assert.deepEqual(list[0].workspace, { name: 'Family' });
    assert.equal(list[0].verifiedDomain, 'claude.ai');
    assert.equal(list[0].lastUsedAt, null);
    assert.deepEqual((await other.get('/mcp-connections')).body.data, []);
  });

  test('deny answers the redirect address with an error; expired, malformed and unknown requests are unavailable', async () => {
    const denied = await start('st-2');
    const reply = await owner.post(`/mcp-connections/authorization-requests/${denied}/deny`);
    const url = new URL(reply.body.data.redirectUrl);
    assert.equal(url.searchParams.get('error'), 'access_denied');
    assert.equal(url.searchParams.get('state'), 'st-2');
    assert.equal(url.searchParams.get('code'), null);
    assert.equal((await owner.get(`/mcp-connections/authorization-requests/${denied}`)).status, 404);

    const expiring = await start();
    h.clock.advance(REQUEST_TTL_MS);
    assert.equal((await owner.get(`/mcp-connections/authorization-requests/${expiring}`)).status, 404);
    for (const bad of ['short', 'a'.repeat(101), 'aaaaaaaaaaaaaaaaaaaa.b']) {
      assert.equal((await owner.get(`/mcp-connections/authorization-requests/${encodeURIComponent(bad)}`)).status, 404);
    }
    const noRedirect = await new Client(h.standIn.url).post('/mcp-connections/authorization-requests', { clientName: 'X', redirectUri: 'javascript:alert(1)' });
    assert.equal(noRedirect.status, 400);
  });
});

describe('opening authorisation requests', () => {
  const open = (body: Record<string, unknown>) => new Client(h.standIn.url).post('/mcp-connections/authorization-requests', { clientName: 'App', ...body });

  test('a domain is shown only when it is the host of the https redirect; plain http only back to this computer', async () => {
    const cases: Array<[redirectUri: string, verifiedDomain: string | undefined, status: number, shown: string | null]> = [
      ['https://claude.ai/api/mcp/auth_callback', 'claude.ai', 201, 'claude.ai'],
      ['https://evil.example/cb', 'assistant.example', 201, null],
      ['https://sub.claude.ai/cb', 'claude.ai', 201, null],
      ['http://127.0.0.1:4000/cb', 'claude.ai', 201, null],
      ['http://localhost:4000/cb', undefined, 201, null],
      ['http://[::1]:4000/cb', undefined, 201, null],
      ['http://evil.example/cb', undefined, 400, null],
      ['http://192.168.1.5/cb', undefined, 400, null],
    ];
    for (const [redirectUri, verifiedDomain, status, shown] of cases) {
      const reply = await open({ redirectUri, ...(verifiedDomain ? { verifiedDomain } : {}) });
      assert.equal(reply.status, status, redirectUri);
      if (status !== 201) {
        assert.equal(reply.body.error.code, 'VALIDATION_FAILED', redirectUri);
        continue;
      }
      const view = await owner.get(`/mcp-connections/authorization-requests/${reply.body.data.requestId}`);
      assert.equal(view.body.data.client.verifiedDomain ?? null, shown, redirectUri);
    }
  });

  test('used and expired requests go with each new one; past 1,000 open ones more are refused', async () => {
    h.standIn.db.prepare('DELETE FROM mcp_connections_request').run();
    const used = await start('used');
    await owner.post(`/mcp-connections/authorization-requests/${used}/deny`);
    await start('expiring');
    // Expired without moving the clock, which would outlive the owner's access token.
    h.standIn.db.prepare("UPDATE mcp_connections_request SET expires_at = ? WHERE state = 'expiring'").run(h.clock.now());
    await start('fresh');
    assert.deepEqual(h.standIn.db.prepare('SELECT state FROM mcp_connections_request').all(), [{ state: 'fresh' }]);

    const insert = h.standIn.db.prepare(
      `INSERT INTO mcp_connections_request (id, client_name, verified_domain, redirect_uri, state, consent_version, created_at, expires_at)
       VALUES (?, 'Filler', NULL, 'https://a.example/cb', NULL, 'v', ?, ?)`,
    );
    for (let i = 1; i < 1000; i += 1) insert.run(`filler-${i}`.padEnd(24, 'x'), h.clock.now(), h.clock.now() + REQUEST_TTL_MS);
    const over = await open({ redirectUri: 'https://claude.ai/cb' });
    assert.deepEqual([over.status, over.body.error.code, over.body.error.message], [429, 'MCP_REQUESTS_RATE_LIMITED', 'Too many open connection requests. Try again later.']);
    h.standIn.db.prepare("UPDATE mcp_connections_request SET expires_at = ? WHERE client_name = 'Filler'").run(h.clock.now());
    assert.equal((await open({ redirectUri: 'https://claude.ai/cb' })).status, 201);
    assert.equal((h.standIn.db.prepare('SELECT COUNT(*) AS n FROM mcp_connections_request').get() as { n: number }).n, 2);
  });
});

describe('connections', () => {
  test('can be made read-only and revoked one by one or all at once, only by their user, and the log records it', async () => {
    const connect = async () => {
      const id = await start();
      const version = (await owner.get(`/mcp-connections/authorization-requests/${id}`)).body.data.consentVersion;
      await owner.post(`/mcp-connections/authorization-requests/${id}/approve`, { workspaceId: cloudId, consentVersion: version, allowScenarioWrite: true });
    };
    await connect();
    await connect();
    const [first, second, third] = (await owner.get('/mcp-connections')).body.data;
    assert.ok(first && second && third);
    assert.equal((await other.post(`/mcp-connections/${first.id}/read-only`)).status, 404);
    assert.equal((await other.call('DELETE', `/mcp-connections/${first.id}`)).status, 404);
    assert.equal((await owner.post(`/mcp-connections/${first.id}/read-only`)).status, 204);
    assert.equal((await owner.get('/mcp-connections')).body.data.find((c: { id: string }) => c.id === first.id).canWriteScenarios, false);
    assert.equal((await owner.call('DELETE', `/mcp-connections/${first.id}`)).status, 204);
    assert.equal((await owner.get('/mcp-connections')).body.data.length, 2);
    assert.equal((await other.post('/mcp-connections/revoke-all')).status, 204);
    assert.equal((await owner.get('/mcp-connections')).body.data.length, 2);
    assert.equal((await owner.post('/mcp-connections/revoke-all')).status, 204);
    assert.deepEqual((await owner.get('/mcp-connections')).body.data, []);

    const log = (await owner.get('/mcp-connections/access-log?limit=50')).body.data.entries as { event: string; clientName: string; workspaceName: string }[];
    assert.deepEqual(log.map((e) => e.event), ['REVOKED', 'REVOKED', 'REVOKED', 'CONNECTED', 'CONNECTED', 'CONNECTED']);
    assert.ok(log.every((e) => e.clientName === 'Claude' && e.workspaceName === 'Family'));
    assert.deepEqual((await other.get('/mcp-connections/access-log?limit=50')).body.data.entries, []);
    assert.equal((await owner.get('/mcp-connections/access-log?limit=2')).body.data.entries.length, 2);
    assert.equal((await owner.get('/mcp-connections/status')).body.data.serverUrl, `${h.standIn.url}/mcp`);
  });
});
