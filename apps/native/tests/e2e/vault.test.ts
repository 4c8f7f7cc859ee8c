// The Private Vault store of the web interface in the desktop program: the
// native vault client over the real vault commands.
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { moduleText } from '../../../../web/e2e/support/moduleBundle';
import { startDriven, waitForApp, type Driven } from './support/webdriver';
import { startStandIn, type StandIn } from './support/standIn';

let app: Driven;
// The compatibility gate reads the release manifest of this file's stand-in.
let standIn: StandIn | undefined;

beforeAll(async () => {
  standIn = await startStandIn();
  app = await startDriven();
  await waitForApp(app.session);
  const loaded = await app.session.page<string[]>(
    `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
     window.vault = await import(url);
     URL.revokeObjectURL(url);
     return Object.keys(window.vault);`,
    await moduleText(new URL('../../../../web/e2e/support/vaultPage.ts', import.meta.url)),
  );
  if (!('ok' in loaded)) throw new Error(`cannot load the vault module: ${String(loaded.error)}`);
});

afterAll(async () => {
  try {
    await app?.close();
  } catch {
    // The web view's helper processes may still be writing their shader cache: retry until they are gone.
    rmSync(app.home.dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 200 });
  }
  await standIn?.stop();
});

const workspace = { id: 'ws-desktop-1', name: 'Family', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE', role: 'OWNER' };

describe('Private Vault through the native client', () => {
  test('create, read, a conflicting write, and a read-only descriptor refusing writes', async () => {
    const run = await app.session.page<Record<string, unknown>>(
      `
      const { store, nativeVault, settle } = window.vault;
      const ws = args[0];
      const before = { has: await settle(() => nativeVault.nativeHas(ws.id)) };
      await nativeVault.unlockNativeVault('user-1', '');
      const unlocked = await nativeVault.isNativeVaultUnlocked('user-1');
      const created = await settle(() => store.createPrivateVault(ws));
      const again = await settle(() => store.createPrivateVault(ws));
      const doc = await store.readVault(ws.id);
      const stale = await store.readVault(ws.id);
      doc.cashAssetClass = 'Money';
      await store.writeVault(doc, false);
      const staleRevision = stale.updatedAt;
      const conflict = await settle(() => store.writeVault(stale, false));
      const after = await store.readVault(ws.id);
      const descriptor = await nativeVault.nativeDescriptor(ws.id);
      return {
        before, unlocked, created, again, conflict,
        staleKept: stale.updatedAt === staleRevision,
        stored: after.cashAssetClass,
        classes: after.assetClasses.map((c) => c.name),
        descriptor,
        revisionMatches: descriptor.revision === after.updatedAt,
      };`,
      workspace,
    );
    expect(run).toMatchObject({
      ok: {
        before: { has: { error: { message: 'Private Vault is locked. Sign in again to unlock it.' } } },
        unlocked: true,
        created: { ok: null },
        again: { error: { code: 'PRIVATE_VAULT_WRITE_CONFLICT' } },
        conflict: { error: { code: 'PRIVATE_VAULT_WRITE_CONFLICT' } },
        staleKept: true,
        stored: 'Money',
        classes: ['Cash', 'Other'],
        descriptor: { readOnly: false },
        revisionMatches: true,
      },
    });

    // A synchronisation binding that only allows viewing makes the vault read-only.
    const vaultId = '6f1c8f1e-2b7a-4c1d-9a53-0d3c2f1b9e10';
    const binding = JSON.stringify({
      vaultId,
      keyId: '0a4f7c2e-5d1b-4e8a-b3c6-9f2d1e0c7b5a',
      account: 'account-1',
      zone: `TallowmereVault-${vaultId}`,
      owner: 'owner-1',
      shared: true,
      device: 'device-1',
      epoch: 1,
      revision: 1,
      syncedLocalVersion: '',
      mode: 'VIEW',
    });
    execFileSync('sqlite3', [
      join(app.home.dataDir, 'tallowmere-private-vault.sqlite3'),
      `INSERT INTO native_vault_sync (workspace_id, user_id, binding) VALUES ('${workspace.id}', 'user-1', '${binding}');`,
    ]);

    const readOnly = await app.session.page<Record<string, unknown>>(
      `
      const { store, nativeVault, settle } = window.vault;
      const id = args[0];
      const doc = await store.readVault(id);
      const revision = doc.updatedAt;
      doc.cashAssetClass = 'Changed';
      const refused = await settle(() => store.writeVault(doc, false));
      const native = await settle(() => nativeVault.nativeWrite(doc, revision));
      const viaStore = await settle(async () => {
        store.setVaultReadOnly(id, false);
        return store.writeVault(doc, false);
      });
      return {
        descriptor: await nativeVault.nativeDescriptor(id),
        refused, native, viaStore,
        kept: doc.updatedAt === revision,
        stored: (await store.readVault(id)).cashAssetClass,
      };`,
      workspace.id,
    );
    expect(readOnly).toMatchObject({
      ok: {
        descriptor: { readOnly: true },
        refused: { error: { code: 'WORKSPACE_READ_ONLY', message: 'WORKSPACE_READ_ONLY' } },
        native: { error: { message: 'PRIVATE_VAULT_READ_ONLY' } },
        viaStore: { error: { code: 'WORKSPACE_READ_ONLY', message: 'This workspace is read-only.' } },
        kept: true,
        stored: 'Money',
      },
    });
  });
});
