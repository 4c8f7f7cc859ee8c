import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { createInitialVaultDocument, type VaultDocument } from '../../../web/src/vault/document.ts';
import { Client, register, startHarness, type Harness } from '../testing/harness.ts';
import { addMember } from './store.ts';

type Rec = Record<string, any>;

let h: Harness;
let owner: Client;
let admin: Client;
let adminUserId: string;

const T0 = '2026-10-01T09:00:00.000Z';
const body = { name: 'Domowy skarbiec', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' };

before(async () => {
  h = await startHarness();
  owner = new Client(h.standIn.url);
  admin = new Client(h.standIn.url);
  await register(owner, 'convert-owner@example.com');
  const adminSession = await register(admin, 'convert-admin@example.com');
  adminUserId = adminSession.user.id;
});
after(() => h.stop());

async function privateWorkspace(): Promise<Rec> {
  return (await owner.post('/workspaces', { ...body, storageMode: 'PRIVATE' })).body.data;
}

/** The device document of a PRIVATE workspace with one portfolio, person and account. */
function deviceDocument(workspace: Rec): VaultDocument {
  const document = createInitialVaultDocument(
    { id: workspace.id, name: workspace.name, baseCurrency: workspace.baseCurrency, timezone: workspace.timezone, storageMode: 'PRIVATE' },
    Date.parse(T0),
  );
  document.portfolios = [{ id: 'pf-1', name: 'Main', createdAt: T0 }];
  document.people = [{ id: 'pe-1', name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false, createdAt: T0, updatedAt: T0 }];
  document.accounts = [
    { id: 'acc-1', name: 'Broker', portfolioId: 'pf-1', ownerPersonId: 'pe-1', ownerName: null, liquidity: 'HIGH', includeInFire: true, kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], createdAt: T0 },
  ];
  return document;
}

const convert = (client: Client, id: string, vault: unknown) => client.post(`/workspaces/${id}/enable-cloud-sync`, { vault });
const modeOf = async (id: string) => ((await owner.get(`/workspaces/${id}`)).body.data as Rec).storageMode;

describe('moving a Private Vault to the cloud', () => {
  test("the owner's device document becomes the workspace's data and the workspace turns CLOUD", async () => {
    const workspace = await privateWorkspace();
    const reply = await convert(owner, workspace.id, deviceDocument(workspace));
    assert.equal(reply.status, 200, JSON.stringify(reply.body));
    assert.deepEqual([reply.body.data.id, reply.body.data.storageMode, reply.body.data.role], [workspace.id, 'CLOUD', 'OWNER']);
    assert.equal(await modeOf(workspace.id), 'CLOUD');
    const accounts = await owner.get('/accounts', { headers: { 'X-Workspace-Id': workspace.id } });
    assert.equal(accounts.status, 200);
    assert.deepEqual(accounts.body.data.map((a: Rec) => [a.id, a.portfolio]), [['acc-1', 'Main']]);

    // One way: a second conversion is refused and the data stay.
    const again = await convert(owner, workspace.id, deviceDocument(workspace));
    assert.deepEqual([again.status, again.body.error.code], [409, 'WORKSPACE_ALREADY_CLOUD']);
    assert.equal((await owner.get('/accounts', { headers: { 'X-Workspace-Id': workspace.id } })).body.data.length, 1);
  });

  test('conversions at once: one moves the data, the other is refused and the data stay', async () => {
    const workspace = await privateWorkspace();
    const replies = await Promise.all([1, 2, 3, 4].map(() => convert(owner, workspace.id, deviceDocument(workspace))));
    assert.deepEqual(replies.map((reply) => reply.status).sort(), [200, 409, 409, 409]);
    assert.equal(await modeOf(workspace.id), 'CLOUD');
    const accounts = await owner.get('/accounts', { headers: { 'X-Workspace-Id': workspace.id } });
    assert.deepEqual(accounts.body.data.map((a: Rec) => a.id), ['acc-1']);
  });

  test('refusals leave the workspace a Private Vault', async () => {
    const workspace = await privateWorkspace();
    const other = await privateWorkspace();
    addMember(h.standIn.db, workspace.id, adminUserId, 'ADMIN', true, h.clock.now());
    const broken = { ...deviceDocument(workspace), firePlan: 'none' };
    const cases: Array<[string, Client, unknown, number, string]> = [
      ['not the owner', admin, deviceDocument(workspace), 403, 'WORKSPACE_PERMISSION_DENIED'],
      ['another workspace', owner, deviceDocument(other), 400, 'VAULT_WORKSPACE_MISMATCH'],
      ['no document', owner, undefined, 400, 'VALIDATION_FAILED'],
      ['an invalid document', owner, broken, 400, 'INVALID_PRIVATE_VAULT_TRANSFER'],
    ];
    for (const [label, client, vault, status, code] of cases) {
      const reply = await convert(client, workspace.id, vault);
      assert.deepEqual([reply.status, reply.body.error?.code], [status, code], label);
    }
    assert.equal(await modeOf(workspace.id), 'PRIVATE');
    const data = await owner.get('/accounts', { headers: { 'X-Workspace-Id': workspace.id } });
    assert.equal(data.body.error.code, 'PRIVATE_WORKSPACE_DATA_REFUSED');
  });
});
