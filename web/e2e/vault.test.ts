import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;
let pageCode: string;

beforeAll(async () => {
  [standIn, browser, pageCode] = await Promise.all([startStandIn(), launchBrowser({ testModules: true }), moduleText(new URL('./support/vaultPage.ts', import.meta.url))]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

const workspace = { id: 'ws-browser-1', name: 'Family', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE', role: 'OWNER' };

/** Opens a page of the application's origin with the vault module loaded as `window.vault`. */
async function openVaultPage(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${standIn.url}/login`);
  await loadVault(page);
  return page;
}

async function loadVault(page: Page): Promise<void> {
  // Passed as text so that the test runner leaves the page's dynamic import alone.
  await page.evaluate(`(async (code) => {
    const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
    window.vault = await import(url);
    URL.revokeObjectURL(url);
  })(${JSON.stringify(pageCode)})`);
}

describe('Private Vault in the browser', () => {
  it('creates a vault, reads it back after a reload, and keeps it encrypted under a key that cannot be exported', async () => {
    const context = await browser.newContext();
    const page = await openVaultPage(context);
    const created = await page.evaluate(async (ws) => {
      const { store, settle } = (window as any).vault;
      return settle(async () => {
        await store.createPrivateVault(ws);
        return store.hasPrivateVault(ws.id);
      });
    }, workspace);
    expect(created).toEqual({ ok: true });

    await page.reload();
    await loadVault(page);
    const read = await page.evaluate(async (id) => {
      const { store } = (window as any).vault;
      const doc = await store.readVault(id);
      const db: IDBDatabase = await new Promise((resolve, reject) => {
        const open = indexedDB.open('tallowmere-private-vault');
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      });
      const get = (name: string, key: string) =>
        new Promise<any>((resolve) => {
          const request = db.transaction(name).objectStore(name).get(key);
          request.onsuccess = () => resolve(request.result);
        });
      const record = await get('vaults', id);
      const meta = await get('meta', id);
      const key = await get('keys', 'private-vault-device-key');
      db.close();
      const exported = await crypto.subtle.exportKey('raw', key).then(
        () => 'exported',
        () => 'refused',
      );
      const stored = new TextDecoder().decode(record.ciphertext);
      return {
        name: doc.workspace.name,
        classes: doc.assetClasses.map((c: any) => c.name),
        revision: doc.updatedAt,
        metaRevision: meta.updatedAt,
        recordRevision: record.updatedAt,
        ivBytes: record.iv.byteLength,
        plainNameStored: stored.includes('Family'),
        extractable: key.extractable,
        exported,
      };
    }, workspace.id);
    expect(read).toMatchObject({
      name: 'Family',
      classes: ['Cash', 'Other'],
      ivBytes: 12,
      plainNameStored: false,
      extractable: false,
      exported: 'refused',
    });
    expect(read.metaRevision).toBe(read.revision);
    expect(read.recordRevision).toBe(read.revision);

    const again = await page.evaluate(async (ws) => (window as any).vault.settle(() => (window as any).vault.store.createPrivateVault(ws)), workspace);
    expect(again).toMatchObject({ error: { code: 'PRIVATE_VAULT_WRITE_CONFLICT' } });

    const other = await browser.newContext();
    const stranger = await openVaultPage(other);
    const elsewhere = await stranger.evaluate(async (id) => (window as any).vault.settle(() => (window as any).vault.store.readVault(id)), workspace.id);
    expect(elsewhere).toEqual({
      error: {
        name: 'PrivateVaultUnavailableError',
        code: null,
        message: 'This Private Vault is not available in this browser profile. Open it on the device where it was created.',
      },
    });
    await other.close();
    await context.close();
  });

  it('two tabs writing the same workspace both succeed; a stale direct write conflicts and keeps its old revision', async () => {
    const context = await browser.newContext();
    const first = await openVaultPage(context);
    const second = await openVaultPage(context);
    const ws = { ...workspace, id: 'ws-browser-2' };
    await first.evaluate(async (w) => (window as any).vault.store.createPrivateVault(w), ws);

    // Each tab adds a portfolio through the mutation road; the writes share the profile's lock.
    const add = (page: Page, name: string) =>
      page.evaluate(
        async ([id, portfolio]) => {
          const { store, local, settle } = (window as any).vault;
          return settle(async () => {
            const doc = await store.readVault(id);
            await new Promise((r) => setTimeout(r, 20));
            return local.mutatePrivateVault(doc, (fresh: any) => {
              fresh.portfolios.push({ id: portfolio, name: portfolio });
              return fresh.portfolios.length;
            });
          });
        },
        [ws.id, name] as const,
      );
    const results = await Promise.all([add(first, 'A'), add(second, 'B'), add(first, 'C'), add(second, 'D')]);
    expect(results.every((r) => 'ok' in r)).toBe(true);
    const names = await second.evaluate(async (id) => (await (window as any).vault.store.readVault(id)).portfolios.map((p: any) => p.name).sort(), ws.id);
    expect(names).toEqual(['A', 'B', 'C', 'D']);

    // The other tab heard the writes through the broadcast channel.
    await expect.poll(() => second.evaluate(() => (window as any).vault.events.filter((e: any) => e.source === 'mutation').length)).toBeGreaterThanOrEqual(4);

    const stale = await first.evaluate(async (id) => {
      const { store, settle } = (window as any).vault;
      const old = await store.readVault(id);
      const current = await store.readVault(id);
      current.cashAssetClass = 'Money';
      await store.writeVault(current, false);
      const before = old.updatedAt;
      old.cashAssetClass = 'Lost';
      const outcome = await settle(() => store.writeVault(old, false));
      return { outcome, kept: old.updatedAt === before, stored: (await store.readVault(id)).cashAssetClass };
    }, ws.id);
    expect(stale).toMatchObject({ outcome: { error: { code: 'PRIVATE_VAULT_WRITE_CONFLICT' } }, kept: true, stored: 'Money' });

    const deleted = await second.evaluate(async (id) => {
      await (window as any).vault.store.deletePrivateVault(id);
      return (window as any).vault.store.hasPrivateVault(id);
    }, ws.id);
    expect(deleted).toBe(false);
    await expect
      .poll(() => first.evaluate((id) => (window as any).vault.events.some((e: any) => e.workspaceId === id && e.updatedAt === ''), ws.id))
      .toBe(true);
    await context.close();
  });
});
