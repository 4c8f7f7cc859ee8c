// @vitest-environment node
// The store's kept document: reads of an unchanged revision cost no parse,
// every read still asks for the stored revision, so writers in other tabs,
// the worker or the synchronisation layer are always seen, and nothing a
// request gets can change the kept copy.

import { describe, expect, it, vi } from 'vitest';
import type { Rec } from './document.ts';
import type { PrivateVaultHost } from './host.ts';
import { createNodeVaultHost } from './node/nodeHost.ts';
import type { Route } from './router.ts';
import { createLocalService } from './service.ts';
import { memoryBackend } from './service/testing.ts';
import { documentMembers, documentText, PrivateVaultStore, storedMemberTexts } from './store.ts';
import { freezeData } from './resultCache.ts';

const workspace = { id: 'w1', name: 'Home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' };

const routes: Route[] = [
  { method: 'GET', path: '/portfolios', handler: ({ document }) => document.portfolios },
  {
    method: 'POST',
    path: '/portfolios',
    handler: ({ service, document, body }) =>
      service.mutatePrivateVault(document, (fresh) => {
        fresh.portfolios.push({ id: body.id, name: body.name, tags: [] });
        if (body.fail) throw new Error('Refused.');
        return fresh.portfolios[fresh.portfolios.length - 1];
      }),
  },
  {
    method: 'GET',
    path: '/touch',
    handler: ({ document }) => {
      document.portfolios.push({ id: 'sneaky' });
    },
  },
];

/** One backend shared by contexts of one profile (tabs, or the page and the worker); each context has its own store. */
async function profile() {
  const backend = memoryBackend();
  let now = Date.parse('2026-03-10T12:00:00.000Z');
  const host = createNodeVaultHost({ backend, now: () => (now += 5) });
  const first = new PrivateVaultStore(host);
  await first.createPrivateVault({ ...workspace } as never);
  const context = (store = new PrivateVaultStore(host)) => {
    const local = createLocalService(host, store, routes);
    return { store, call: (method: string, path: string, body?: unknown) => local.handlePrivateVaultApi('w1', path, { method, ...(body ? { body: JSON.stringify(body) } : {}) }) as Promise<any> };
  };
  return { backend, host, context, first };
}

describe('the kept document', () => {
  it('two contexts writing in turn each see the other\'s last write, and an unchanged revision is not read again', async () => {
    const { backend, context } = await profile();
    const read = vi.spyOn(backend, 'read');
    const a = context();
    const b = context();
    await a.call('POST', '/portfolios', { id: 'p1', name: 'A' });
    expect((await b.call('GET', '/portfolios')).map((p: Rec) => p.id)).toEqual(['p1']);
    await b.call('POST', '/portfolios', { id: 'p2', name: 'B' });
    expect((await a.call('GET', '/portfolios')).map((p: Rec) => p.id)).toEqual(['p1', 'p2']);
    await a.call('POST', '/portfolios', { id: 'p3', name: 'A again' });
    expect((await b.call('GET', '/portfolios')).map((p: Rec) => p.id)).toEqual(['p1', 'p2', 'p3']);

    // Each context parsed the document once at first and then only what the other wrote;
    // its own writes and repeated reads parse nothing.
    expect(read).toHaveBeenCalledTimes(4);
    await a.call('GET', '/portfolios');
    await b.call('GET', '/portfolios');
    await b.call('POST', '/portfolios', { id: 'p4', name: 'B again' });
    await b.call('GET', '/portfolios');
    expect(read).toHaveBeenCalledTimes(4);
    expect(JSON.parse(backend.texts.get('w1')!).portfolios.map((p: Rec) => p.id)).toEqual(['p1', 'p2', 'p3', 'p4']);
  });

  it('a document read before another context wrote still fails with the conflict and keeps its revision', async () => {
    const { context, backend } = await profile();
    const a = context();
    const b = context();
    const stale = await a.store.readVault('w1');
    const before = stale.updatedAt;
    await b.call('POST', '/portfolios', { id: 'p1', name: 'B' });
    stale.portfolios.push({ id: 'lost' });
    await expect(a.store.writeVault(stale, false)).rejects.toMatchObject({ code: 'PRIVATE_VAULT_WRITE_CONFLICT' });
    expect(stale.updatedAt).toBe(before);
    expect(JSON.parse(backend.texts.get('w1')!).portfolios.map((p: Rec) => p.id)).toEqual(['p1']);
    // The mutation road re-reads and goes on from the other context's write.
    await a.call('POST', '/portfolios', { id: 'p2', name: 'A' });
    expect((await b.call('GET', '/portfolios')).map((p: Rec) => p.id)).toEqual(['p1', 'p2']);
  });

  it('on the desktop, a native write behind the store and a read-only descriptor are seen by the next read', async () => {
    const { backend, host } = await profile();
    let readOnly = false;
    const native: PrivateVaultHost = {
      ...host,
      backend: undefined,
      context: () => ({ ...host.context(), native: true }),
      nativeDescriptor: async (id) => ({ revision: JSON.parse(backend.texts.get(id)!).updatedAt, readOnly }),
      nativeRead: async (id) => JSON.parse(backend.texts.get(id)!),
      nativeWrite: (document, expected) => backend.write('w1', document, expected),
    };
    const store = new PrivateVaultStore(native);
    const local = createLocalService(native, store, routes);
    const call = (method: string, path: string, body?: unknown) => local.handlePrivateVaultApi('w1', path, { method, ...(body ? { body: JSON.stringify(body) } : {}) }) as Promise<any>;
    await call('POST', '/portfolios', { id: 'p1', name: 'Local' });
    expect((await call('GET', '/portfolios')).map((p: Rec) => p.id)).toEqual(['p1']);

    // The synchronisation layer stores a downloaded document natively.
    const downloaded = JSON.parse(backend.texts.get('w1')!);
    downloaded.portfolios.push({ id: 'p9', name: 'From the other device' });
    downloaded.updatedAt = '2026-03-10T13:00:00.000000000Z';
    backend.texts.set('w1', JSON.stringify(downloaded));
    expect((await call('GET', '/portfolios')).map((p: Rec) => p.id)).toEqual(['p1', 'p9']);

    readOnly = true;
    expect((await call('GET', '/portfolios')).map((p: Rec) => p.id)).toEqual(['p1', 'p9']);
    await expect(call('POST', '/portfolios', { id: 'p2', name: 'Refused' })).rejects.toMatchObject({ code: 'WORKSPACE_READ_ONLY' });
  });

  it('nothing a request gets or changes reaches the kept copy', async () => {
    const { context, backend } = await profile();
    const a = context();
    await a.call('POST', '/portfolios', { id: 'p1', name: 'A' });
    const read = vi.spyOn(backend, 'read');

    // An answer is the caller's own, even when the route hands out a kept member.
    const answer = await a.call('GET', '/portfolios');
    answer[0].name = 'Changed by the page';
    answer.push({ id: 'extra' });
    const created = await a.call('POST', '/portfolios', { id: 'p2', name: 'B' });
    created.tags.push('changed after the write');
    expect(await a.call('GET', '/portfolios')).toEqual([
      { id: 'p1', name: 'A', tags: [] },
      { id: 'p2', name: 'B', tags: [] },
    ]);

    // A read that changes its document in place fails loudly instead of changing the kept copy.
    await expect(a.call('GET', '/touch')).rejects.toThrow(TypeError);
    // A change that fails leaves the kept copy and the store as they were.
    await expect(a.call('POST', '/portfolios', { id: 'p3', name: 'C', fail: true })).rejects.toThrow('Refused.');
    // A document for changes is the caller's own as well.
    const own = await a.store.readVault('w1');
    own.portfolios[0].name = 'Not written';
    expect((await a.call('GET', '/portfolios')).map((p: Rec) => p.name)).toEqual(['A', 'B']);
    expect(read).not.toHaveBeenCalled();
    expect(JSON.parse(backend.texts.get('w1')!).portfolios.map((p: Rec) => p.id)).toEqual(['p1', 'p2']);
  });

  it('writes exactly the text JSON.stringify gives, also from remembered member texts', () => {
    const members: Rec = { a: freezeData({ b: [1, 'x', null] }), skipped: undefined, f: () => 1, n: 1.5, s: 'q"uote', list: freezeData([{ updatedAt: 'u' }]) };
    Object.defineProperty(members, '__proto__', { value: freezeData({ own: true }), enumerable: true, writable: true, configurable: true });
    expect(documentText(members)).toBe(JSON.stringify(members));
    expect(documentText(members)).toBe(JSON.stringify(members));
    expect(documentText({})).toBe('{}');
  });
  it('takes the member texts of a stored text only where it is exactly what JSON.stringify wrote', () => {
    const canonical: Rec = {
      workspace: { id: 'w1', note: 'a "quoted", {braced} [listed] \\ text\nline \u0001 \ud800' },
      list: [1, -2.5, 1e21, 1.5e-7, true, null, { '': [] }],
      rows: [{ id: 'r1', note: 'a, b: "c"', tags: ['x', 'y'], parts: { k: 'v', list: ['z', true, null] } }, { id: 'r2', note: 'back\\slash', n: 2, on: false }, [[], {}]],
      empty: {},
      n: 0,
    };
    Object.defineProperty(canonical, '__proto__', { value: { own: true }, enumerable: true, writable: true, configurable: true });
    const text = JSON.stringify(canonical);
    const texts = storedMemberTexts(text, JSON.parse(text));
    expect(texts && Object.fromEntries(texts)).toEqual(Object.fromEntries(Object.keys(canonical).map((key) => [key, JSON.stringify(canonical[key])])));
    for (const other of [
      JSON.stringify(canonical, null, 1),
      '{"a":{"b":1} }',
      '{"a":[{"b":"x", "c":"y"}]}',
      '{"a":[{"b":"x","c":"y\\/z"}]}',
      '{"a":[{"b":"x","c":1.0}]}',
      '{"a":[{"b":"x","c":"y"} ]}',
      '{"a":[{"b":{"c":"d","e":[ "f"]}}]}',
      '{"a":[{"b":["x",1.50]}]}',
      '{"a":"x\\/y"}',
      '{"a":"\\u0041"}',
      '{"a":[1.0]}',
      '{"a":[1E2]}',
      '{"a":-0}',
      '{"a":12345678901234567890}',
      '{"b":1,"1":2}',
      '{"a":1,"a":2}',
    ]) {
      expect(storedMemberTexts(other, JSON.parse(other)), other).toBeUndefined();
    }
  });

  it('the first write after a read takes the unchanged members\' texts from the stored text, unless it is not JSON.stringify\'s', async () => {
    for (const spaced of [false, true]) {
      const { backend, host } = await profile();
      const stored = JSON.parse(backend.texts.get('w1')!);
      stored.transactions = [{ id: 't1', accountId: 'a1', type: 'DEPOSIT', amount: '1.50' }];
      backend.put('w1', spaced ? JSON.stringify(stored, null, 1) : JSON.stringify(stored), stored.updatedAt);
      const store = new PrivateVaultStore(host);
      const document = await store.readVault('w1');
      document.portfolios = [{ id: 'p1', name: 'A', tags: [] }];
      const unchanged = documentMembers(document).transactions;
      const stringify = vi.spyOn(JSON, 'stringify');
      try {
        await store.writeVault(document, false);
        expect(stringify.mock.calls.some(([value]) => value === unchanged)).toBe(spaced);
      } finally {
        stringify.mockRestore();
      }
      const written = backend.texts.get('w1')!;
      expect(written).toBe(JSON.stringify(JSON.parse(written)));
      expect(JSON.parse(written).transactions).toEqual(stored.transactions);
    }
  });

  it('a write after a read of a stored text writes exactly JSON.stringify of the upgraded, changed document', async () => {
    const { backend, host } = await profile();
    const stored = JSON.parse(backend.texts.get('w1')!);
    stored.transactions = [{ id: 't1', exchangeCode: 'PL_RETAIL', ticker: 'EDO', comment: 'Bond EDO0434 bought', quantity: '10' }];
    stored.portfolios = [{ id: 'p1', name: 'A, "first" [one]', tags: [] }];
    backend.put('w1', JSON.stringify(stored), stored.updatedAt);

    const store = new PrivateVaultStore(host);
    const document = await store.readVault('w1');
    // The upgrade names the bond's series from its comment: the stored text of that member is not the kept one.
    expect(document.transactions[0].ticker).toBe('EDO0434');
    document.portfolios.push({ id: 'p2', name: 'B', tags: [] });
    await store.writeVault(document, false);
    const written = backend.texts.get('w1')!;
    expect(written).toBe(JSON.stringify(JSON.parse(written)));
    expect(JSON.parse(written).transactions[0].ticker).toBe('EDO0434');
    expect(JSON.parse(written).portfolios.map((p: Rec) => p.name)).toEqual(['A, "first" [one]', 'B']);
    expect(written).toBe(JSON.stringify(await new PrivateVaultStore(host).exportPrivateVault('w1')));
  });
});
