import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, register, startHarness, type Harness } from '../testing/harness.ts';
import { ok } from '../http/router.ts';
import { addMember } from './store.ts';

let h: Harness;
let owner: Client;
let viewer: Client;
let stranger: Client;
let cloudId: string;
let privateId: string;
const seen: string[] = [];

before(async () => {
  h = await startHarness();
  // The data handler records what reaches it and answers with the caller's role.
  h.standIn.workspaceData.setHandler(async (request) => {
    seen.push(`${request.method} ${request.path}`);
    return ok({ role: request.access.membership.role, path: request.path });
  });
  owner = new Client(h.standIn.url);
  viewer = new Client(h.standIn.url);
  stranger = new Client(h.standIn.url);
  await register(owner, 'owner@example.com');
  const viewerSession = await register(viewer, 'viewer@example.com');
  await register(stranger, 'stranger@example.com');
  const body = { name: 'Family', baseCurrency: 'pln', timezone: 'Europe/Warsaw' };
  const cloud = await owner.post('/workspaces', body);
  assert.equal(cloud.status, 201);
  assert.equal(cloud.body.data.baseCurrency, 'PLN');
  assert.equal(cloud.body.data.storageMode, 'CLOUD');
  cloudId = cloud.body.data.id;
  privateId = (await owner.post('/workspaces', { ...body, name: 'Vault', storageMode: 'PRIVATE' })).body.data.id;
  addMember(h.standIn.db, cloudId, viewerSession.user.id, 'VIEWER', false, h.clock.now());
});
after(() => h.stop());

const ws = (id: string) => ({ headers: { 'X-Workspace-Id': id } });

describe('workspace registry', () => {
  test('each user lists only their own workspaces, with their role', async () => {
    const mine = (await owner.get('/workspaces')).body.data;
    assert.deepEqual(mine.map((w: any) => [w.name, w.role, w.storageMode]), [
      ['Family', 'OWNER', 'CLOUD'],
      ['Vault', 'OWNER', 'PRIVATE'],
    ]);
    const theirs = (await viewer.get('/workspaces')).body.data;
    assert.deepEqual(theirs.map((w: any) => [w.name, w.role, w.canAccessFire]), [['Family', 'VIEWER', false]]);
    assert.deepEqual((await stranger.get('/workspaces')).body.data, []);
  });

  test('bad input is refused with a clear answer', async () => {
    const cases: Array<[Record<string, unknown>, string]> = [
      [{ name: '', baseCurrency: 'PLN', timezone: 'UTC' }, 'name'],
      [{ name: 'x'.repeat(121), baseCurrency: 'PLN', timezone: 'UTC' }, 'name'],
      [{ name: 'A', baseCurrency: 'PL', timezone: 'UTC' }, 'baseCurrency'],
      [{ name: 'A', baseCurrency: 'PLN', timezone: 'Mars/Olympus' }, 'timezone'],
      [{ name: 'A', baseCurrency: 'PLN', timezone: 'UTC', storageMode: 'LOCAL' }, 'storageMode'],
    ];
    for (const [body, field] of cases) {
      const reply = await owner.post('/workspaces', body);
      assert.equal(reply.status, 400, field);
      assert.equal(reply.body.error.details.field, field);
    }
  });

  test('renaming needs a manager; removal needs the owner and the exact name', async () => {
    const viewerRename = await viewer.call('PATCH', `/workspaces/${cloudId}`, { body: { name: 'Mine now' } });
    assert.equal(viewerRename.status, 403);
    const tmp = (await owner.post('/workspaces', { name: 'Temp', baseCurrency: 'EUR', timezone: 'UTC' })).body.data.id;
    const renamed = await owner.call('PATCH', `/workspaces/${tmp}`, { body: { name: 'Temporary' } });
    assert.equal(renamed.body.data.name, 'Temporary');
    const wrongName = await owner.call('DELETE', `/workspaces/${tmp}`, { body: { workspaceName: 'temporary' } });
    assert.equal(wrongName.body.error.code, 'WORKSPACE_NAME_MISMATCH');
    assert.equal((await owner.call('DELETE', `/workspaces/${tmp}`, { body: { workspaceName: 'Temporary' } })).status, 204);
    assert.equal((await owner.get(`/workspaces/${tmp}`)).status, 403);
  });
});

describe('workspace data paths', () => {
  test("the stand-in refuses a VIEWER's write, another user's workspace and a signed-out session's token", async () => {
    seen.length = 0;
    const read = await viewer.get('/accounts', ws(cloudId));
    assert.equal(read.status, 200);
    assert.equal(read.body.data.role, 'VIEWER');

    const write = await viewer.post('/accounts', { name: 'Broker' }, ws(cloudId));
    assert.equal(write.status, 403);
    assert.equal(write.body.error.code, 'WORKSPACE_READ_ONLY');

    const foreign = await stranger.get('/accounts', ws(cloudId));
    assert.equal(foreign.status, 403);
    assert.equal(foreign.body.error.code, 'WORKSPACE_ACCESS_DENIED');
    const foreignPath = await stranger.get(`/workspaces/${cloudId}/people`);
    assert.equal(foreignPath.body.error.code, 'WORKSPACE_ACCESS_DENIED');
    const unknown = await stranger.get('/accounts', ws('00000000-0000-0000-0000-000000000000'));
    assert.deepEqual(unknown.body, foreign.body, 'a missing workspace looks the same as a foreign one');

    const signedOut = new Client(h.standIn.url);
    await signedOut.post('/auth/login', { email: 'owner@example.com', password: 'correct horse battery staple' }).then((r) => {
      signedOut.token = r.body.data.accessToken;
    });
    assert.equal((await signedOut.get('/accounts', ws(cloudId))).status, 200);
    await signedOut.post('/auth/logout');
    const refused = await signedOut.get('/accounts', ws(cloudId));
    assert.equal(refused.status, 401);

    assert.equal((await owner.post('/accounts', { name: 'Broker' }, ws(cloudId))).status, 200);
    assert.deepEqual(seen, [`GET /accounts`, `GET /accounts`, `POST /accounts`], 'only allowed requests reached the data handler');
  });

  test('a header that disagrees with the workspace in the path is refused', async () => {
    const reply = await owner.get(`/workspaces/${cloudId}/people`, ws(privateId));
    assert.equal(reply.body.error.code, 'WORKSPACE_HEADER_MISMATCH');
  });

  test('data of a PRIVATE workspace is refused except the calls sent on purpose', async () => {
    seen.length = 0;
    const refused: Array<[string, string]> = [
      ['GET', '/accounts'],
      ['POST', '/transactions'],
      ['GET', `/workspaces/${privateId}/members`],
      ['POST', `/workspaces/${privateId}/people`],
      ['GET', '/instruments/search-more'],
    ];
    for (const [method, path] of refused) {
      const reply = await owner.call(method, path, { ...ws(privateId), body: method === 'GET' ? undefined : {} });
      assert.equal(reply.status, 403, `${method} ${path}`);
      assert.equal(reply.body.error.code, 'PRIVATE_WORKSPACE_DATA_REFUSED');
    }
    const allowed: Array<[string, string, boolean]> = [
      ['GET', `/workspaces/${privateId}/people`, false],
      ['DELETE', `/workspaces/${privateId}/people/p1`, false],
      ['POST', `/workspaces/${privateId}/enable-cloud-sync`, false],
      ['GET', '/instruments/search?q=abc', true],
      ['GET', '/instruments/lookup?isin=X', true],
    ];
    for (const [method, path, header] of allowed) {
      const reply = await owner.call(method, path, header ? ws(privateId) : {});
      assert.equal(reply.status, 200, `${method} ${path}`);
    }
    assert.equal(seen.length, allowed.length);
    // Registry calls are not data calls.
    assert.equal((await owner.call('PATCH', `/workspaces/${privateId}`, { body: { name: 'Vault 2' } })).status, 200);
  });

  test('without a data handler a workspace path is a clear 404, after the access checks', async () => {
    h.standIn.workspaceData.setHandler(null);
    try {
      const missing = await owner.get('/accounts', ws(cloudId));
      assert.equal(missing.status, 404);
      assert.equal(missing.body.error.message, 'Not found: GET /accounts.');
      assert.equal((await stranger.get('/accounts', ws(cloudId))).status, 403);
    } finally {
      h.standIn.workspaceData.setHandler(async (request) => ok({ role: request.access.membership.role }));
    }
  });
});
