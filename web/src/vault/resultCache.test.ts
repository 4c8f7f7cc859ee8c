import { describe, expect, it, vi } from 'vitest';
import { fnv1a, forgetListRevision, freezeData, jsonRevision, noteListCopy, papersRevision, VaultMaintenanceScheduler, VaultResultCache, requestMemo, openRequestMemo } from './resultCache.ts';

const doc = (extra: Record<string, unknown> = {}) => ({
  workspace: { id: 'w1' },
  transactions: [{ id: 't1' }],
  marketPrices: [{ price: '1', fetchedAt: '2026-01-01T00:00:00Z' }],
  currentQuotes: { 'GPW:PKO:PLN': { price: '1' } },
  updatedAt: '2026-01-01T00:00:00.000Z',
  ...extra,
});

describe('result cache', () => {
  it('binds a document and its epoch vault to the same epoch with one digest', async () => {
    const cache = new VaultResultCache();
    const digests = vi.fn();
    const document = doc();
    const epoch = await cache.bind('w1', document, '2026-01-02', document.currentQuotes, null, digests);
    expect(await cache.bind('w1', document, '2026-01-02', document.currentQuotes, null, digests)).toBe(epoch);
    expect(await cache.bind('w1', epoch.vault, '2026-01-02', document.currentQuotes, null, digests)).toBe(epoch);
    expect(digests).toHaveBeenCalledTimes(1);
    expect(Object.isFrozen(epoch.vault.transactions[0])).toBe(true);
  });

  it('documents differing only in revision share their base; a third epoch evicts the oldest', async () => {
    const cache = new VaultResultCache();
    const a = await cache.bind('w1', doc(), 'd', null, null);
    const b = await cache.bind('w1', doc({ updatedAt: '2026-01-01T00:00:00.001Z' }), 'd', null, null);
    expect(b.base).toBe(a.base);
    expect(b).not.toBe(a);
    await cache.bind('w1', doc({ transactions: [] }), 'd', null, null);
    expect(cache.stats()).toMatchObject({ workspaces: 1, epochs: 2, bases: 2 });
    await cache.bind('w1', doc({ transactions: [{ id: 'x' }] }), 'd', null, null);
    expect(cache.stats()).toMatchObject({ epochs: 2, bases: 2 });
  });

  it('shares equal reads, keeps end-of-day answers in the base, and recomputes a failed read', async () => {
    const cache = new VaultResultCache();
    const epoch = await cache.bind('w1', doc(), 'd', null, null);
    const compute = vi.fn(async () => ({ n: 1 }));
    const [x, y] = await Promise.all([cache.result(epoch, '/papers', compute), cache.result(epoch, '/papers', compute)]);
    expect(x).toBe(y);
    expect(compute).toHaveBeenCalledTimes(1);
    await cache.result(epoch, '/dashboard/summary?eod=true', compute);
    expect(epoch.base.results.has('/dashboard/summary?eod=true')).toBe(true);
    expect(epoch.results.has('/papers')).toBe(true);
    const failing = vi.fn().mockRejectedValueOnce(new Error('boom')).mockResolvedValueOnce('fine');
    await expect(cache.result(epoch, '/accounts', failing)).rejects.toThrow('boom');
    expect(await cache.result(epoch, '/accounts', failing)).toBe('fine');
  });

  it('a bind in flight when the cache is cleared fails', async () => {
    const cache = new VaultResultCache();
    const pending = cache.bind('w1', doc(), 'd', null, null);
    cache.clear();
    await expect(pending).rejects.toThrow('Private Vault result cache was cleared.');
  });
});

describe('revisions and memo', () => {
  it('FNV-1a of known texts', () => {
    expect(fnv1a('')).toBe('811c9dc5');
    expect(fnv1a('a')).toBe('e40c292c');
  });

  it('papers revision ignores fetch instants and follows transactions', () => {
    const base = doc();
    const refetched = doc({ marketPrices: [{ price: '1', fetchedAt: '2026-02-01T00:00:00Z' }] });
    expect(papersRevision(refetched, 'd')).toBe(papersRevision(base, 'd'));
    expect(papersRevision(doc({ transactions: [{ id: 't1' }, { id: 't2' }] }), 'd')).not.toBe(papersRevision(base, 'd'));
  });

  it('a noted copy of a list has its source revision; a copy that grew is revised from its own content', () => {
    const source = [{ instrumentId: 'A', price: '1' }];
    const copy = structuredClone(source);
    noteListCopy(copy, source);
    expect(papersRevision(doc({ marketPrices: copy }), 'd')).toBe(papersRevision(doc({ marketPrices: source }), 'd'));
    copy.push({ instrumentId: 'B', price: '2' });
    expect(papersRevision(doc({ marketPrices: copy }), 'd')).toBe(papersRevision(doc({ marketPrices: structuredClone(copy) }), 'd'));
    expect(papersRevision(doc({ marketPrices: copy }), 'd')).not.toBe(papersRevision(doc({ marketPrices: source }), 'd'));
  });

  it('a list changed in place is revised from its content once it is forgotten', () => {
    const source = [{ instrumentId: 'A', price: '1' }];
    const copy = structuredClone(source);
    noteListCopy(copy, source);
    copy[0] = { instrumentId: 'A', price: '2' };
    forgetListRevision(copy);
    expect(papersRevision(doc({ marketPrices: copy }), 'd')).toBe(papersRevision(doc({ marketPrices: structuredClone(copy) }), 'd'));
    expect(papersRevision(doc({ marketPrices: copy }), 'd')).not.toBe(papersRevision(doc({ marketPrices: source }), 'd'));
  });

  it('per-request memo hits only with the same dependency objects', () => {
    const document = {};
    const close = openRequestMemo(document);
    const list = [1];
    const compute = vi.fn(() => 'v');
    requestMemo(document, 'k', [list], compute);
    requestMemo(document, 'k', [list], compute);
    requestMemo(document, 'k', [[1]], compute);
    expect(compute).toHaveBeenCalledTimes(2);
    close();
    requestMemo(document, 'k', [list], compute);
    expect(compute).toHaveBeenCalledTimes(3);
  });
});

describe('maintenance scheduler', () => {
  it('runs once per request burst and again when asked during a run', async () => {
    let release!: () => void;
    const run = vi.fn(() => new Promise<void>((r) => (release = r)));
    const scheduler = new VaultMaintenanceScheduler(run, () => true, () => () => {});
    scheduler.request('w1');
    scheduler.request('w1');
    await vi.waitFor(() => expect(run).toHaveBeenCalledTimes(1));
    scheduler.request('w1');
    release();
    await vi.waitFor(() => expect(run).toHaveBeenCalledTimes(2));
    release();
    await scheduler.idle();
    scheduler.stop();
    scheduler.request('w1');
    expect(run).toHaveBeenCalledTimes(2);
  });
});

describe('one-pass content revision', () => {
  const volatile = (key: string, value: unknown) => (['updatedAt', 'fetchedAt', 'receivedAt', 'checkedAt'].includes(key) ? undefined : value);
  it('hashes exactly the JSON text, with and without the volatile members', () => {
    const values: unknown[] = [
      null,
      'plain',
      'quote " backslash \\ line\nfeed \u0001 tab\t',
      'pair \ud83d\ude00 and lone \ud800 surrogate',
      [1, -0, 1e21, 1.5e-7, NaN, Infinity, undefined, () => 1, true, false, null],
      { a: undefined, b: () => 1, c: 1, updatedAt: 'x', nested: [{ fetchedAt: 'y', keep: 'z', checkedAt: null }], receivedAt: 1 },
      Object.defineProperty({ x: 1 }, '__proto__', { value: { y: 2 }, enumerable: true }),
      { when: new Date(Date.UTC(2026, 0, 2)), map: new Map([[1, 2]]), custom: { toJSON: () => ({ updatedAt: 'gone?', v: 1 }) } },
      { 'ключ': 'значение', '': '', 'é': ['ü'] },
    ];
    for (const value of values) {
      expect(jsonRevision(value)).toBe(fnv1a(JSON.stringify(value) ?? 'null'));
      expect(jsonRevision(value, true)).toBe(fnv1a(JSON.stringify(value, volatile) ?? 'null'));
    }
  });

  it('remembers the papers revision of frozen members per day, and recomputes for changed or unfrozen ones', () => {
    const frozen = freezeData(doc({ transactions: [{ id: 't1', updatedAt: 'a' }] }));
    const first = papersRevision(frozen, 'd');
    expect(papersRevision({ ...frozen }, 'd')).toBe(first);
    expect(papersRevision({ ...frozen }, 'e')).not.toBe(first);
    expect(papersRevision({ ...frozen, transactions: [{ id: 't2' }] }, 'd')).not.toBe(first);
    const mutable = structuredClone(frozen);
    expect(papersRevision(mutable, 'd')).toBe(first);
    mutable.transactions[0].id = 't3';
    expect(papersRevision(mutable, 'd')).not.toBe(first);
  });
});
