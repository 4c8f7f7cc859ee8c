import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, PASSWORD, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;
let pageCode: string;

beforeAll(async () => {
  [standIn, browser, pageCode] = await Promise.all([startStandIn(), launchBrowser({ testModules: true }), moduleText(new URL('./support/requestLogPage.ts', import.meta.url))]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

async function openLogPage(): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await page.goto(`${standIn.url}/login`);
  await page.evaluate(`(async (code) => {
    const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
    window.logPage = await import(url);
    URL.revokeObjectURL(url);
  })(${JSON.stringify(pageCode)})`);
  return page;
}

describe('request log in the browser', () => {
  it('seals entries in IndexedDB, prunes to the newest 1,000, pages through them, skips foreign records and clears one workspace', async () => {
    const page = await openLogPage();
    const outcome = await page.evaluate(async () => {
      const { requestLog } = (window as any).logPage;
      let changes = 0;
      window.addEventListener(requestLog.REQUEST_LOG_CHANGED_EVENT, () => (changes += 1));
      const entry = (workspaceId: string, n: number) => ({
        workspaceId,
        requestedAt: new Date(Date.UTC(2026, 0, 1) + n * 1000).toISOString(),
        method: 'GET',
        url: `/api/v1/market-reference/quote?secret-marker-${n}`,
        bodyKind: 'NONE',
        bodyFields: [],
        bodyBytes: null,
        bodyPreview: null,
        bodyTruncated: false,
        status: n % 10 === 0 ? 404 : 200,
        durationMs: 5,
        outcome: n % 10 === 0 ? 'ERROR' : 'SUCCESS',
      });
      const appended = [];
      for (let n = 0; n < 1100; n += 1) appended.push(requestLog.appendRequestLogEntry(entry('ws-a', n)));
      appended.push(requestLog.appendRequestLogEntry(entry('ws-b', 0)));
      await Promise.all(appended);
      const db: IDBDatabase = await new Promise((resolve, reject) => {
        const open = indexedDB.open('tallowmere-private-vault-request-log');
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      });
      const read = <T,>(run: (tx: IDBTransaction) => IDBRequest<T>, mode: IDBTransactionMode = 'readonly') =>
        new Promise<T>((resolve, reject) => {
          const tx = db.transaction(['requests', 'keys'], mode);
          const request = run(tx);
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
      const countOf = (ws: string) => read((tx) => tx.objectStore('requests').index('workspaceId').count(ws));
      const before = await countOf('ws-a');
      await requestLog.appendRequestLogEntry(entry('ws-a', 1100));
      const after = await countOf('ws-a');

      const records: any[] = await read((tx) => tx.objectStore('requests').getAll());
      const sample = records[0];
      const key: CryptoKey = await read((tx) => tx.objectStore('keys').get('private-vault-request-log-device-key'));
      const exported = await crypto.subtle.exportKey('raw', key).then(() => 'exported', () => 'refused');

      const seen: string[] = [];
      let cursor = null;
      do {
        const listed: any = await requestLog.listRequestLog('ws-a', { limit: 250, cursor });
        seen.push(...listed.entries.map((e: any) => e.requestedAt));
        cursor = listed.nextCursor;
      } while (cursor);
      const notFound = await requestLog.listRequestLog('ws-a', { statusFilter: 'HTTP_404', limit: 250 });

      // A record of workspace b relabelled as a's fails authentication.
      const foreign = records.find((r) => r.workspaceId === 'ws-b');
      await read((tx) => tx.objectStore('requests').put({ ...foreign, id: 'zz-foreign', workspaceId: 'ws-a', requestedAt: '2030-01-01T00:00:00.000Z' }), 'readwrite');
      const newest: any = await requestLog.listRequestLog('ws-a', { limit: 1 });
      db.close();

      const changesBeforeClear = changes;
      await requestLog.clearRequestLog('ws-a');
      return {
        before,
        after,
        fields: Object.keys(sample).sort(),
        ivBytes: sample.iv.byteLength,
        plainStored: records.some((r) => new TextDecoder().decode(r.ciphertext).includes('secret-marker')),
        extractable: key.extractable,
        exported,
        seen: seen.length,
        distinct: new Set(seen).size,
        ordered: seen.every((t, i) => i === 0 || seen[i - 1] > t),
        oldest: seen[seen.length - 1],
        notFound: notFound.entries.length,
        newest: newest.entries[0].requestedAt,
        cleared: (await requestLog.listRequestLog('ws-a')).entries.length,
        other: (await requestLog.listRequestLog('ws-b')).entries.length,
        clearRaised: changes - changesBeforeClear,
        batches: changesBeforeClear,
      };
    });
    expect(outcome).toMatchObject({
      before: 1100,
      after: 1000,
      fields: ['ciphertext', 'id', 'iv', 'requestedAt', 'workspaceId'],
      ivBytes: 12,
      plainStored: false,
      extractable: false,
      exported: 'refused',
      seen: 1000,
      distinct: 1000,
      ordered: true,
      oldest: new Date(Date.UTC(2026, 0, 1) + 101 * 1000).toISOString(),
      notFound: 100,
      newest: new Date(Date.UTC(2026, 0, 1) + 1100 * 1000).toISOString(),
      cleared: 0,
      other: 1,
      clearRaised: 1,
    });
    expect(outcome.batches).toBeGreaterThanOrEqual(23);
    await page.context().close();
  });

  it('deleting a Private Vault clears its request log', async () => {
    const page = await openLogPage();
    const left = await page.evaluate(async () => {
      const { requestLog, store } = (window as any).logPage;
      const ws = { id: 'ws-gone', name: 'Gone', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE', role: 'OWNER' };
      await store.createPrivateVault(ws);
      await requestLog.appendRequestLogEntry({
        workspaceId: ws.id, requestedAt: new Date().toISOString(), method: 'GET', url: '/api/v1/workspaces', bodyKind: 'NONE', bodyFields: [],
        bodyBytes: null, bodyPreview: null, bodyTruncated: false, status: 200, durationMs: 1, outcome: 'SUCCESS',
      });
      const before = (await requestLog.listRequestLog(ws.id)).entries.length;
      await store.deletePrivateVault(ws.id);
      return [before, (await requestLog.listRequestLog(ws.id)).entries.length];
    });
    expect(left).toEqual([1, 0]);
    await page.context().close();
  });
});

describe('log pages in the application', () => {
  it('a PRIVATE workspace lists its server requests; with a CLOUD one both pages land on the settings', async () => {
    const { accessToken } = await registerAccount(standIn.url, 'lena@example.com');
    const cloud = (await call(standIn.url, 'POST', '/workspaces', { name: 'Cloud', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'CLOUD' }, accessToken)) as { id: string };
    const vault = (await call(standIn.url, 'POST', '/workspaces', { name: 'Vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' }, accessToken)) as { id: string };
    const page = await (await browser.newContext()).newPage();
    await page.goto(`${standIn.url}/login`);
    await page.fill('input[name="email"]', 'lena@example.com');
    await page.fill('input[name="password"]', PASSWORD);
    await page.click('button[type="submit"]');
    await page.waitForURL((url) => !url.pathname.startsWith('/login') && url.pathname !== '/app');

    const select = (id: string, mode: string) =>
      page.evaluate(
        ([wid, m]) => {
          localStorage.setItem('tallowmere:last-selected-workspace', wid);
          localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', m);
          localStorage.setItem('tallowmere:last-selected-workspace-role', 'OWNER');
        },
        [id, mode],
      );

    await select(cloud.id, 'CLOUD');
    await page.goto(`${standIn.url}/private-vault-log`);
    await page.waitForURL(/\/settings(\/[a-z-]+)?$/);
    await page.goto(`${standIn.url}/private-vault-workers`);
    await page.waitForURL(/\/settings(\/[a-z-]+)?$/);

    await select(vault.id, 'PRIVATE');
    await page.goto(`${standIn.url}/private-vault-log`);
    await expect.poll(() => page.getByRole('heading', { name: 'Private Vault log' }).count()).toBe(1);
    // The page load's own server requests (session, workspace registry) are logged and shown.
    await expect.poll(() => page.locator('.vault-log-table tbody tr').count()).toBeGreaterThan(0);
    const text = await page.locator('.vault-log-table').innerText();
    expect(text).toContain('/api/v1/');
    expect(text).not.toContain(accessToken);

    await page.goto(`${standIn.url}/private-vault-workers`);
    await expect.poll(() => page.getByRole('heading', { name: 'Private Vault workers' }).count()).toBe(1);
    await page.context().close();
  });
});
