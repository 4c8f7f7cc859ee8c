import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, register, startHarness, type Harness } from '../testing/harness.ts';
import { addMember } from '../workspaces/store.ts';

let h: Harness;
let owner: Client;
let cloudId: string;
let privateId: string;

before(async () => {
  h = await startHarness();
  owner = new Client(h.standIn.url);
  await register(owner, 'layout-owner@example.com');
  const body = { name: 'Family', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' };
  cloudId = (await owner.post('/workspaces', body)).body.data.id;
  privateId = (await owner.post('/workspaces', { ...body, name: 'Vault', storageMode: 'PRIVATE' })).body.data.id;
});
after(() => h.stop());

const put = (client: Client, id: string, body: unknown) => client.call('PUT', `/auth/me/dashboard-layouts/${id}`, { body });

describe('dashboard layouts', () => {
  test('are kept per user and workspace and answered unchanged', async () => {
    assert.deepEqual((await owner.get(`/auth/me/dashboard-layouts/${cloudId}`)).body.data, { layout: null });
    // Stored as sent, even what the page would repair on reading.
    const layout = { version: 1, rows: [{ id: 'a', preset: 'quarters', tiles: ['fire'] }], extra: { nested: [1, 'x'] } };
    const saved = await put(owner, cloudId, { layout });
    assert.equal(saved.status, 200);
    assert.deepEqual(saved.body.data, { layout });
    assert.deepEqual((await owner.get(`/auth/me/dashboard-layouts/${cloudId}`)).body.data, { layout });

    const viewer = new Client(h.standIn.url);
    const { user } = await register(viewer, 'layout-viewer@example.com');
    // Not a member yet: refused without saying whether the workspace exists.
    assert.equal((await viewer.get(`/auth/me/dashboard-layouts/${cloudId}`)).status, 403);
    assert.equal((await put(viewer, cloudId, { layout })).status, 403);
    addMember(h.standIn.db, cloudId, user.id, 'VIEWER', false, h.clock.now());
    // A member has a layout of their own, the owner's stays as it was.
    assert.deepEqual((await viewer.get(`/auth/me/dashboard-layouts/${cloudId}`)).body.data, { layout: null });
    assert.equal((await put(viewer, cloudId, { layout: { version: 1, rows: [] } })).status, 200);
    assert.deepEqual((await owner.get(`/auth/me/dashboard-layouts/${cloudId}`)).body.data, { layout });
    assert.deepEqual((await viewer.get(`/auth/me/dashboard-layouts/${cloudId}`)).body.data, { layout: { version: 1, rows: [] } });
  });

  test('refuses a Private Vault and a body without a layout object', async () => {
    for (const reply of [await owner.get(`/auth/me/dashboard-layouts/${privateId}`), await put(owner, privateId, { layout: { version: 1, rows: [] } })]) {
      assert.equal(reply.status, 403);
      assert.equal(reply.body.error.code, 'PRIVATE_WORKSPACE_DATA_REFUSED');
    }
    for (const body of [{}, { layout: [] }, { layout: 'x' }, { layout: null }]) assert.equal((await put(owner, cloudId, body)).status, 400);
    assert.equal((await owner.call('GET', `/auth/me/dashboard-layouts/${cloudId}`, { token: null })).status, 401);
  });
});
