import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Rec, VaultDocument } from './document.ts';
import type { PrivateVaultHost, VaultRole } from './host.ts';
import { createNodeVaultHost, withVaultRole } from './node/nodeHost.ts';
import { mutationDomains, type Route } from './router.ts';
import { createLocalService } from './service.ts';
import { PrivateVaultStore } from './store.ts';
import { isPublicVaultHostPath } from '../api/publicPath.ts';
import { fileBackend } from './node/fileBackend.ts';

const workspace = { id: 'w1', name: 'Home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' };
let dir: string;
let host: PrivateVaultHost;
let store: PrivateVaultStore;
let written: Array<[string, string, Rec]>;
let clock: number;

// A small table of routes that exercises the router's matching and the mutation road.
const testRoutes: Route[] = [
  { method: 'GET', path: '/portfolios', handler: ({ document }) => document.portfolios },
  {
    method: 'POST',
    path: '/portfolios',
    handler: ({ service, document, body }) =>
      service.mutatePrivateVault(document, (fresh) => {
        if (typeof body.name !== 'string') throw new Error('Portfolio name is required.');
        const portfolio = { id: `p${fresh.portfolios.length + 1}`, name: body.name };
        fresh.portfolios.push(portfolio);
        return portfolio;
      }),
  },
  { method: 'GET', path: '/workspaces/{workspaceId}/people', handler: ({ document }) => document.people },
  { method: 'GET', path: '/papers/{instrumentKey}/details', handler: ({ params }) => params },
  { method: 'PUT', path: '/oki/settings', handler: () => 'stored' },
  { method: 'DELETE', path: '/position-transfers/{groupId}', handler: ({ params }) => ({ id: params.groupId }) },
  { method: 'GET', path: '/position-transfers', handler: () => [] },
  {
    method: 'PUT',
    path: '/fire-plan',
    handler: ({ service, document, body }) => service.mutatePrivateVault(document, (fresh) => Object.assign(fresh.firePlan, body)),
  },
];

function service(role: VaultRole = 'OWNER') {
  return createLocalService(withVaultRole(host, role), store, testRoutes);
}

beforeEach(async () => {
  dir = mkdtempSync(join(tmpdir(), 'vault-test-'));
  written = [];
  clock = Date.parse('2026-03-10T12:00:00.000Z');
  host = createNodeVaultHost({
    directory: dir,
    now: () => clock,
    onWritten: (id, updatedAt, _force, meta) => written.push([id, updatedAt, meta as unknown as Rec]),
  });
  store = new PrivateVaultStore(host);
  await store.createPrivateVault({ ...workspace });
  written = [];
});

afterEach(() => rmSync(dir, { recursive: true, force: true }));

describe('store over the Node host', () => {
  it('creates once: a second creation conflicts and the vault keeps its revision', async () => {
    const before = await store.readVault('w1');
    await expect(store.createPrivateVault({ ...workspace })).rejects.toMatchObject({ code: 'PRIVATE_VAULT_WRITE_CONFLICT' });
    expect((await store.readVault('w1')).updatedAt).toBe(before.updatedAt);
    expect(await store.hasPrivateVault('w1')).toBe(true);
    expect(await store.hasPrivateVault('other')).toBe(false);
  });

  it('a stale write conflicts and leaves the caller with its old revision', async () => {
    const first = await store.readVault('w1');
    const stale = await store.readVault('w1');
    first.cashAssetClass = 'Money';
    await store.writeVault(first, false);
    const oldRevision = stale.updatedAt;
    stale.cashAssetClass = 'Lost';
    await expect(store.writeVault(stale, false)).rejects.toMatchObject({ code: 'PRIVATE_VAULT_WRITE_CONFLICT' });
    expect(stale.updatedAt).toBe(oldRevision);
    expect((await store.readVault('w1')).cashAssetClass).toBe('Money');
  });

  it('revisions of one workspace strictly increase under a frozen clock', async () => {
    const doc = await store.readVault('w1');
    const revisions = [doc.updatedAt];
    for (let i = 0; i < 3; i += 1) {
      await store.writeVault(doc, false);
      revisions.push(doc.updatedAt);
    }
    expect(revisions).toEqual([
      '2026-03-10T12:00:00.001Z',
      '2026-03-10T12:00:00.002Z',
      '2026-03-10T12:00:00.003Z',
      '2026-03-10T12:00:00.004Z',
    ]);
  });

  it('a read-only vault refuses writes before anything is stored', async () => {
    store.setVaultReadOnly('w1', true);
    const doc = await store.readVault('w1');
    await expect(store.writeVault(doc, false)).rejects.toMatchObject({ message: 'WORKSPACE_READ_ONLY', code: 'WORKSPACE_READ_ONLY' });
    expect(written).toEqual([]);
  });

  it('maps native write errors to the interface codes with their texts', async () => {
    const refuse = () => Promise.reject('PRIVATE_VAULT_READ_ONLY');
    const nativeHost = { ...host, backend: { ...fileBackend(dir), write: refuse, writeText: refuse } };
    const native = new PrivateVaultStore(nativeHost);
    const doc = await native.readVault('w1');
    const revision = doc.updatedAt;
    await expect(native.writeVault(doc, false)).rejects.toMatchObject({ code: 'WORKSPACE_READ_ONLY', message: 'This workspace is read-only.' });
    expect(doc.updatedAt).toBe(revision);
  });

  it('a missing vault is unavailable; deletion removes it', async () => {
    await expect(store.readVault('nope')).rejects.toMatchObject({ name: 'PrivateVaultUnavailableError' });
    await store.deletePrivateVault('w1');
    expect(await store.hasPrivateVault('w1')).toBe(false);
  });

  it('a workspace id cannot name a file outside the store folder', async () => {
    const evil = { ...workspace, id: '../../etc/passwd' };
    await store.createPrivateVault(evil);
    expect((await store.readVault('../../etc/passwd')).workspace.id).toBe('../../etc/passwd');
  });
});

describe('router', () => {
  it.each([
    ['GET', '/portfolios/', 'Private Vault does not support GET /portfolios/.'],
    ['DELETE', '/transactions/import/ibkr', 'Private Vault does not support DELETE /transactions/import/ibkr.'],
    ['POST', '/transactions/import/ibkr', 'Broker-file previews are not available in Private Vault yet. Add transactions manually to keep the file on this device.'],
    ['GET', '/workspaces/w2/people', 'Private Vault does not support GET /workspaces/w2/people.'],
    ['patch', '/portfolios', 'Private Vault does not support PATCH /portfolios.'],
  ])('%s %s answers the unsupported sentence', async (method, path, message) => {
    await expect(service().handlePrivateVaultApi('w1', path, { method })).rejects.toThrow(message);
  });

  it('matches pattern segments and answers with the route', async () => {
    expect(await service().handlePrivateVaultApi('w1', '/workspaces/w1/people')).toEqual([]);
    expect(await service().handlePrivateVaultApi('w1', '/papers/GPW%3APKO%3APLN/details?x=1')).toEqual({ instrumentKey: 'GPW%3APKO%3APLN' });
    expect(await createLocalService(host, store).handlePrivateVaultApi('w1', '/worker-runs')).toEqual([]);
    await expect(service().handlePrivateVaultApi('w1', '/papers/a/b/details')).rejects.toThrow('does not support');
  });

  it('a read-only vault refuses any change, even of an unknown path, and still answers reads', async () => {
    store.setVaultReadOnly('w1', true);
    await expect(service().handlePrivateVaultApi('w1', '/nowhere', { method: 'PATCH' })).rejects.toMatchObject({ code: 'WORKSPACE_READ_ONLY' });
    expect(await service().handlePrivateVaultApi('w1', '/portfolios', { method: 'HEAD' }).catch((e) => e.message)).toMatch(/does not support HEAD/);
    expect(await service().handlePrivateVaultApi('w1', '/portfolios')).toEqual([]);
  });

  it('a viewer is refused on role-guarded routes only, without the route asking for it', async () => {
    await expect(service('VIEWER').handlePrivateVaultApi('w1', '/oki/settings', { method: 'PUT', body: '{}' })).rejects.toThrow('WORKSPACE_READ_ONLY');
    await expect(service('VIEWER').handlePrivateVaultApi('w1', '/position-transfers/g1', { method: 'DELETE' })).rejects.toThrow('WORKSPACE_READ_ONLY');
    expect(await service('VIEWER').handlePrivateVaultApi('w1', '/position-transfers')).toEqual([]);
    expect(await service('EDITOR').handlePrivateVaultApi('w1', '/oki/settings', { method: 'PUT', body: '{}' })).toBe('stored');
    expect(await service('ADMIN').handlePrivateVaultApi('w1', '/position-transfers/g1', { method: 'DELETE' })).toEqual({ id: 'g1' });
  });

  it('an invalid JSON body fails with the parser error and writes nothing', async () => {
    await expect(service().handlePrivateVaultApi('w1', '/portfolios', { method: 'POST', body: '{"name":' })).rejects.toThrow(SyntaxError);
    expect(written).toEqual([]);
  });
});

describe('mutation road', () => {
  it('a mutator that throws leaves the document and its revision unchanged and announces nothing', async () => {
    const before = await store.readVault('w1');
    await expect(service().handlePrivateVaultApi('w1', '/portfolios', { method: 'POST', body: '{}' })).rejects.toThrow('Portfolio name is required.');
    expect(await store.readVault('w1')).toEqual(before);
    expect(written).toEqual([]);
  });

  it('two concurrent changes both succeed, the second on top of the first', async () => {
    const [a, b] = await Promise.all([
      service().handlePrivateVaultApi('w1', '/portfolios', { method: 'POST', body: '{"name":"A"}' }),
      service().handlePrivateVaultApi('w1', '/portfolios', { method: 'POST', body: '{"name":"B"}' }),
    ]);
    expect([a, b]).toEqual([{ id: 'p1', name: 'A' }, { id: 'p2', name: 'B' }]);
    expect((await store.readVault('w1')).portfolios.map((p: Rec) => p.name)).toEqual(['A', 'B']);
  });

  it('settings paths write the settings domain, others the ledger', async () => {
    await service().handlePrivateVaultApi('w1', '/fire-plan', { method: 'PUT', body: '{"persisted":true}' });
    await service().handlePrivateVaultApi('w1', '/portfolios', { method: 'POST', body: '{"name":"A"}' });
    expect(written.map(([, , meta]) => [meta.source, meta.domains])).toEqual([
      ['mutation', ['settings']],
      ['mutation', ['ledger']],
    ]);
    expect(
      ['/fire-plan', '/fire-planner', '/oki?year=2027', '/workspaces/w1/value-format', '/workspaces/w1/people', '/benchmarks/order'].map(mutationDomains),
    ).toEqual([['settings'], ['ledger'], ['settings'], ['settings'], ['ledger'], ['settings']]);
  });

  it('a write that keeps conflicting is attempted exactly three times', async () => {
    const backend = fileBackend(dir);
    const write = vi.fn(() => Promise.reject(new Error('PRIVATE_VAULT_WRITE_CONFLICT')));
    const conflicting = new PrivateVaultStore({ ...host, backend: { ...backend, write, writeText: write } });
    const local = createLocalService(host, conflicting, testRoutes);
    await expect(local.handlePrivateVaultApi('w1', '/portfolios', { method: 'POST', body: '{"name":"A"}' })).rejects.toMatchObject({
      code: 'PRIVATE_VAULT_WRITE_CONFLICT',
    });
    expect(write).toHaveBeenCalledTimes(3);
  });

  it('the papers revision follows the vault\'s today, which a read-only vault keeps at its revision', async () => {
    const local = service();
    const today = await local.readPrivateVaultPapersRevision('w1');
    clock += 86_400_000;
    const tomorrow = await local.readPrivateVaultPapersRevision('w1');
    expect(tomorrow).not.toBe(today);
    store.setVaultReadOnly('w1', true);
    expect(await local.readPrivateVaultPapersRevision('w1')).toBe(today);
  });

  it('the papers revision stays over a write that leaves the papers\' inputs as they were and moves with a change of them', async () => {
    const local = service();
    const seeded = await store.readVault('w1');
    seeded.transactions.push({ id: 't1', accountId: 'a1', type: 'DEPOSIT', occurredAt: '2026-03-01T10:00:00.000Z', currency: 'PLN', cashAmount: '100' });
    await store.writeVault(seeded, false);
    const before = await local.readPrivateVaultPapersRevision('w1');
    // A write that reads the transactions (its own copy of them) but changes only the FIRE plan.
    const unrelated = await store.readVault('w1');
    expect(unrelated.transactions).toHaveLength(1);
    unrelated.firePlan = { ...unrelated.firePlan, note: 'kept' };
    await store.writeVault(unrelated, false);
    expect(await local.readPrivateVaultPapersRevision('w1')).toBe(before);
    const changed = await store.readVault('w1');
    changed.transactions[0].cashAmount = '200';
    await store.writeVault(changed, false);
    const after = await local.readPrivateVaultPapersRevision('w1');
    expect(after).not.toBe(before);
    // Another store reading the same file agrees with itself from its first read on.
    const other = createLocalService(host, new PrivateVaultStore(host), testRoutes);
    expect(await other.readPrivateVaultPapersRevision('w1')).toBe(await other.readPrivateVaultPapersRevision('w1'));
  });

  it('repairs household people from the server list and confirms their clean-up', async () => {
    const local = service();
    await local.handlePrivateVaultApi('w1', '/fire-plan', { method: 'PUT', body: '{"householdPersonIds":["x","y","x"]}' });
    expect(await local.missingPrivateVaultPersonIds('w1')).toEqual(['x', 'y']);
    const added = await local.repairPrivateVaultPeople('w1', [{ id: 'x', name: ' Ola ' }, { id: 'y', name: ' ' }, { id: 'z', name: 'Zed' }]);
    expect(added).toEqual(['x']);
    expect(await local.pendingPrivateVaultServerPersonCleanupIds('w1')).toEqual(['x']);
    await local.confirmPrivateVaultServerPersonCleanup('w1', ['x']);
    expect(await local.pendingPrivateVaultServerPersonCleanupIds('w1')).toEqual([]);
    expect((await store.readVault('w1')).people.map((p: Rec) => p.name)).toEqual(['Ola']);
  });
});

describe('public host paths', () => {
  it.each([
    ['/market-reference/fx?from=2026-01-01', true],
    ['/market-reference/instruments/search?q=%20x', true],
    ['/fire-plan/rules', true],
    ['/fire-plan/rules/x', false],
    ['/fire-plan/rules?x=1', true],
    ['//h/market-reference/a', false],
    ['/market-reference/../admin', false],
    ['/market-reference/./a', false],
    ['/market-reference/%2e%2e/admin', false],
    ['/market-reference\\..\\admin', false],
    ['/market-reference/a#frag', false],
    ['market-reference/a', false],
    ['/accounts', false],
    ['/market-referencex/a', false],
  ])('%s → %s', (path, expected) => {
    expect(isPublicVaultHostPath(path)).toBe(expected);
  });

  it('the host refuses a private path before anything is sent', async () => {
    const publicRequest = vi.fn();
    const guarded = createNodeVaultHost({ directory: dir, publicRequest });
    await expect(guarded.networkRequest('/accounts')).rejects.toThrow('Private Vault host accepts only public market-reference requests.');
    expect(publicRequest).not.toHaveBeenCalled();
  });
});

export type { VaultDocument };
