import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { selectWorkspace } from '../platform/selectedWorkspace';
import { runSessionResetHooks } from '../platform/sessionReset';
import { entries } from './cacheCore';
import { api, setApiAuthSession } from './client';
import { privateVaultOriginKey, privateVaultResourceDomains, privateVaultResourceKey } from './keys';
import { registerPrivateVaultService, type PrivateVaultLocalService } from './privateVaultService';
import {
  apiCached,
  apiCachedSettled,
  apiReadMaxAgeMs,
  clearApiReadCache,
  handleVaultWritten,
  peekApiCached,
  subscribeApiWorkspaceWrites,
} from './readCache';
import { data, fakeServer, makeToken, resetClient, workspaceHeaders } from './testing';

let now = 1_800_000_000_000;
beforeEach(() => {
  resetClient();
  now = 1_800_000_000_000;
  vi.spyOn(Date, 'now').mockImplementation(() => now);
  setApiAuthSession(makeToken({ sub: 'ann' }));
});
afterEach(resetClient);

const ws = (id: string) => ({ headers: workspaceHeaders(id) });

function localService(answer: (path: string) => unknown = (path) => ({ local: path })): PrivateVaultLocalService {
  return {
    handlePrivateVaultApi: async (_w, path) => answer(path),
    missingPrivateVaultPersonIds: async () => [],
    repairPrivateVaultPeople: async () => [],
    pendingPrivateVaultServerPersonCleanupIds: async () => [],
    confirmPrivateVaultServerPersonCleanup: async () => {},
  };
}

describe('keys and lifetimes', () => {
  it('resource keys sort query parameters by name; domains leave out quotes for end-of-day and history reads', () => {
    expect(privateVaultResourceKey('/papers?z=1&a=2&m=3&a=1')).toBe('/papers?a=2&a=1&m=3&z=1');
    expect(privateVaultOriginKey('/x?b=1&a=2')).toMatch(/^[a-z0-9]+\|\/x\?a=2&b=1$/);
    expect(privateVaultResourceDomains('/dashboard/summary')).toContain('quotes');
    for (const path of ['/dashboard/summary?eod=true', '/net-worth/history', '/net-worth/history/x', '/account-history?fireOnly=true']) {
      expect(privateVaultResourceDomains(path)).toEqual(['ledger', 'fx', 'eod', 'history', 'settings']);
    }
    expect(privateVaultResourceDomains('/net-worth/historyx')).toContain('quotes');
  });

  it('a PRIVATE read lives at least 300 s; a CLOUD read without an age lives until invalidated', () => {
    selectWorkspace('vault', 'V', 'PRIVATE');
    expect(apiReadMaxAgeMs(ws('vault'), 30_000)).toBe(300_000);
    expect(apiReadMaxAgeMs(ws('vault'), 600_000)).toBe(600_000);
    expect(apiReadMaxAgeMs(ws('vault'), Number.NaN)).toBe(300_000);
    expect(apiReadMaxAgeMs(ws('cloud'))).toBe(Infinity);
    expect(apiReadMaxAgeMs(ws('cloud'), 30_000)).toBe(30_000);
  });

  it('PRIVATE reads stay fresh for 300 s even when asked for 30 s', async () => {
    registerPrivateVaultService(localService());
    selectWorkspace('vault', 'V', 'PRIVATE');
    const server = fakeServer(() => data('server'));
    await apiCached('/accounts', ws('vault'), undefined, { maxAgeMs: 30_000 });
    now += 299_000;
    expect(peekApiCached('/accounts', ws('vault'))?.fresh).toBe(true);
    now += 2_000;
    expect(peekApiCached('/accounts', ws('vault'))?.fresh).toBe(false);
    expect(server.seen).toEqual([]);
  });

  it('CLOUD reads without an age stay fresh until invalidated', async () => {
    const server = fakeServer(({ path }) => data(path));
    await apiCached('/accounts', ws('c'));
    now += 10 * 24 * 3600_000;
    await apiCached('/accounts', ws('c'));
    expect(server.seen).toHaveLength(1);
  });
});

describe('size bound', () => {
  it('the 65th read of one workspace evicts its least recently used entry and nothing of another workspace', async () => {
    const server = fakeServer(({ path }) => data(path));
    await apiCached('/other', ws('w2'));
    for (let i = 0; i < 64; i += 1) await apiCached(`/r/${i}`, ws('w1'));
    await apiCached('/r/0', ws('w1')); // a hit makes /r/0 the newest
    expect(server.seen).toHaveLength(65);
    await apiCached('/r/64', ws('w1'));
    expect(peekApiCached('/r/1', ws('w1'))).toBeNull();
    expect(peekApiCached('/r/0', ws('w1'))).not.toBeNull();
    expect(peekApiCached('/r/64', ws('w1'))).not.toBeNull();
    expect(peekApiCached('/other', ws('w2'))).not.toBeNull();
    expect([...entries.values()].filter((e) => e.workspaceId === 'w1')).toHaveLength(64);
  });
});

describe('invalidation', () => {
  it('a write invalidates by domain: a quotes-only change leaves end-of-day and history reads alone', async () => {
    registerPrivateVaultService(localService());
    selectWorkspace('vault', 'V', 'PRIVATE');
    await apiCached('/net-worth/history', ws('vault'));
    await apiCached('/dashboard/summary', ws('vault'));
    handleVaultWritten({ workspaceId: 'vault', updatedAt: 't1', domains: ['quotes'], source: 'market-sync' });
    expect(peekApiCached('/net-worth/history', ws('vault'))).toMatchObject({ fresh: true, invalidation: null });
    expect(peekApiCached('/dashboard/summary', ws('vault'))).toMatchObject({ fresh: false, invalidation: 'background' });
    clearApiReadCache(undefined, 'vault', ['history'], undefined, 'mutation');
    expect(peekApiCached('/net-worth/history', ws('vault'))?.invalidation).toBe('mutation');
  });

  it('vault-written events: bookkeeping alone does nothing, a repeat is applied once, imports drop entries', async () => {
    registerPrivateVaultService(localService());
    selectWorkspace('vault', 'V', 'PRIVATE');
    const heard: string[] = [];
    const stop = subscribeApiWorkspaceWrites(ws('vault'), (detail) => heard.push(`${detail.updatedAt}:${detail.domains.join(',')}`));
    await apiCached('/accounts', ws('vault'));
    handleVaultWritten({ workspaceId: 'vault', updatedAt: 't1', domains: ['bookkeeping'] });
    expect(peekApiCached('/accounts', ws('vault'))?.fresh).toBe(true);
    handleVaultWritten({ workspaceId: 'vault', updatedAt: 't2', domains: ['ledger', 'bookkeeping'] });
    handleVaultWritten({ workspaceId: 'vault', updatedAt: 't2', domains: ['ledger'] });
    handleVaultWritten({ workspaceId: 'vault', updatedAt: 't2', domains: ['ledger'], forceInvalidation: true });
    handleVaultWritten({ workspaceId: 'vault', updatedAt: 't3' });
    expect(heard).toEqual(['t2:ledger', 't2:ledger', 't3:ledger,quotes,fx,eod,history,settings']);
    expect(peekApiCached('/accounts', ws('vault'))?.invalidation).toBe('background');
    handleVaultWritten({ workspaceId: 'vault', updatedAt: 't4', domains: ['ledger'], source: 'vault-import' });
    expect(peekApiCached('/accounts', ws('vault'))).toBeNull();
    stop();
  });

  it('a read marked stale while in flight is stored already expired, and the settled read fetches again', async () => {
    let release!: () => void;
    let count = 0;
    fakeServer(async () => {
      count += 1;
      if (count === 1) await new Promise<void>((r) => (release = r));
      return data(`v${count}`);
    });
    const first = apiCachedSettled('/fire-plan', ws('c'));
    await vi.waitFor(() => expect(count).toBe(1));
    clearApiReadCache(undefined, 'c', undefined, undefined, 'mutation');
    release();
    expect(await first).toBe('v2');
    expect(peekApiCached('/fire-plan', ws('c'))).toMatchObject({ value: 'v2', fresh: true });
  });

  it('a read that started before a workspace switch returns its value but leaves the cache empty', async () => {
    let release!: () => void;
    fakeServer(async () => {
      await new Promise<void>((r) => (release = r));
      return data('old workspace data');
    });
    const pending = apiCached('/accounts', ws('w1'));
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    selectWorkspace('w2', 'Two');
    release();
    expect(await pending).toBe('old workspace data');
    expect(entries.size).toBe(0);
  });

  it('a failed re-read keeps the older value, expired', async () => {
    let fail = false;
    fakeServer(({ path }) => (fail ? new Response('x', { status: 500 }) : data(path)));
    await apiCached('/a', ws('c'));
    fail = true;
    await expect(apiCached('/a', ws('c'), undefined, { force: true })).rejects.toBeTruthy();
    expect(peekApiCached('/a', ws('c'))).toMatchObject({ value: '/a', fresh: false });
  });

  it('a session reset clears everything', async () => {
    fakeServer(({ path }) => data(path));
    await apiCached('/a');
    runSessionResetHooks();
    expect(entries.size).toBe(0);
  });

  it('a hard clear forgets in-flight duplicates so the next read goes out again', async () => {
    const resolvers: Array<() => void> = [];
    const server = fakeServer(async ({ path }) => {
      await new Promise<void>((r) => resolvers.push(r));
      return data(path);
    });
    const first = api('/x');
    clearApiReadCache();
    const second = api('/x');
    await vi.waitFor(() => expect(server.seen).toHaveLength(2));
    resolvers.forEach((r) => r());
    await Promise.all([first, second]);
  });
});
