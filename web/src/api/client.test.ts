import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { selectWorkspace } from '../platform/selectedWorkspace';
import { ApiError } from './apiError';
import { api, downloadApiFile, isVaultHostPublicPath, requestVaultHostText, restoreApiSession, setApiAuthSession } from './client';
import { entries } from './cacheCore';
import { peekApiCached, apiCached } from './readCache';
import { registerPrivateVaultService, type PrivateVaultLocalService } from './privateVaultService';
import { data, fakeServer, json, makeToken, resetClient, workspaceHeaders } from './testing';

/** The error a call fails with (a call that succeeds fails the test). */
function failureOf(call: Promise<unknown>): Promise<any> {
  return call.then(
    () => {
      throw new Error('expected the call to fail');
    },
    (error: unknown) => error,
  );
}

beforeEach(resetClient);
afterEach(resetClient);

const ann1 = makeToken({ sub: 'ann', n: 1 });
const ann2 = makeToken({ sub: 'ann', n: 2 });
const bob = makeToken({ sub: 'bob' });

describe('envelope and errors', () => {
  it('resolves data, nothing for 204, and builds errors from either error shape', async () => {
    fakeServer(({ path }) => {
      switch (path) {
        case '/a':
          return data({ x: 1 });
        case '/none':
          return json(204, null);
        case '/nested':
          return json(400, { error: { message: 'Bad thing.', code: 'SOMETHING_NEW', details: { field: 'x' } } });
        case '/top':
          return json(422, { message: ['Name is required.', 'Email is invalid.'], code: 'VALIDATION_FAILED' });
        default:
          return new Response('<html>Bad gateway</html>', { status: 502 });
      }
    });
    expect(await api('/a')).toEqual({ x: 1 });
    expect(await api('/none', { method: 'DELETE' })).toBeUndefined();
    const nested = await failureOf(api('/nested'));
    expect(nested).toBeInstanceOf(ApiError);
    expect([nested.message, nested.code, nested.details]).toEqual(['Bad thing.', 'SOMETHING_NEW', { field: 'x' }]);
    const top = await failureOf(api('/top'));
    expect(top.serverMessage).toBe('Name is required. Email is invalid.');
    const html = await failureOf(api('/html'));
    expect([html.message, html.code]).toEqual(['The request could not be completed.', null]);
  });

  it('sends JSON with the bearer token and credentials; form bodies keep their own type', async () => {
    const server = fakeServer(() => data(null));
    setApiAuthSession(ann1);
    const fetchMock = server.fetchMock;
    await api('/j', { method: 'POST', body: '{}' });
    await api('/f', { method: 'POST', body: new FormData() });
    await api('/anon', {}, null);
    expect(server.seen[0].headers.get('content-type')).toBe('application/json');
    expect(server.seen[0].headers.get('authorization')).toBe(`Bearer ${ann1}`);
    expect(fetchMock.mock.calls[0][1]?.credentials).toBe('include');
    expect(server.seen[1].headers.get('content-type')).toBeNull();
    expect(server.seen[2].headers.get('authorization')).toBeNull();
  });
});

describe('access token refresh', () => {
  it('two parallel reads with an expired token make exactly one refresh and both retry with the new token', async () => {
    const server = fakeServer(({ path, headers }) => {
      if (path === '/auth/refresh') return data({ accessToken: ann2, user: { id: 'ann' } });
      return headers.get('authorization') === `Bearer ${ann2}` ? data(path) : json(401, { error: { code: 'UNAUTHENTICATED', message: 'Expired.' } });
    });
    const changes: unknown[] = [];
    setApiAuthSession(ann1, (session) => changes.push(session));
    const [a, b] = await Promise.all([api('/accounts'), api('/portfolios')]);
    expect([a, b]).toEqual(['/accounts', '/portfolios']);
    expect(server.paths().filter((p) => p === 'POST /auth/refresh')).toHaveLength(1);
    expect(server.paths()).toHaveLength(5);
    expect(changes).toEqual([{ accessToken: ann2, user: { id: 'ann' } }]);
    // A page still holding the old token sends the refreshed one.
    await api('/papers', {}, ann1);
    expect(server.seen.at(-1)!.headers.get('authorization')).toBe(`Bearer ${ann2}`);
  });

  it('runs the refresh under the cross-tab Web Lock', async () => {
    const names: string[] = [];
    vi.stubGlobal('navigator', {
      ...navigator,
      locks: { request: (name: string, run: () => Promise<unknown>) => (names.push(name), run()) },
    });
    fakeServer(() => data({ accessToken: ann1 }));
    await restoreApiSession();
    expect(names).toEqual(['tallowmere:session-refresh']);
  });

  it('a refused refresh ends the session: the callback gets null and the caller the refresh error', async () => {
    fakeServer(({ path }) =>
      path === '/auth/refresh' ? json(401, { error: { code: 'UNAUTHENTICATED', message: 'Refused.' } }) : json(401, {}),
    );
    const changes: unknown[] = [];
    setApiAuthSession(ann1, (session) => changes.push(session));
    const error = await failureOf(api('/accounts'));
    expect(error.code).toBe('UNAUTHENTICATED');
    expect(changes).toEqual([null]);
  });

  it('a refresh that gets no answer (network down) keeps the session', async () => {
    fakeServer(({ path }) => {
      if (path === '/auth/refresh') throw new TypeError('Failed to fetch');
      return json(401, {});
    });
    const changes: unknown[] = [];
    setApiAuthSession(ann1, (session) => changes.push(session));
    const error = await failureOf(api('/accounts'));
    expect(error).toBeInstanceOf(TypeError);
    expect(changes).toEqual([]);
    const server2 = fakeServer(() => data('ok'));
    await api('/x');
    expect(server2.seen[0].headers.get('authorization')).toBe(`Bearer ${ann1}`);
  });

  it('never retries a 401 of the refresh path or of a public-view token', async () => {
    const server = fakeServer(() => json(401, {}));
    setApiAuthSession(ann1);
    await api('/auth/refresh', { method: 'POST' }).catch(() => {});
    const publicToken = makeToken({ publicWorkspaceId: 'w9' });
    await api('/public/x', {}, publicToken).catch(() => {});
    expect(server.paths()).toEqual(['POST /auth/refresh', 'GET /public/x']);
    expect(server.seen[1].headers.get('authorization')).toBe(`Bearer ${publicToken}`);
  });

  it('a 401 after another request already refreshed reuses the new token', async () => {
    let first = true;
    const server = fakeServer(({ headers }) => {
      if (first) {
        first = false;
        setApiAuthSession(ann2); // another request's refresh finished meanwhile
        return json(401, {});
      }
      return data(headers.get('authorization'));
    });
    setApiAuthSession(ann1);
    expect(await api('/a')).toBe(`Bearer ${ann2}`);
    expect(server.paths()).toEqual(['GET /a', 'GET /a']);
  });

  it('a change of user clears the read cache; a new token of the same user does not', async () => {
    fakeServer(({ path }) => data(path));
    setApiAuthSession(ann1);
    await apiCached('/a');
    setApiAuthSession(ann2);
    expect(entries.size).toBe(1);
    setApiAuthSession(bob);
    expect(entries.size).toBe(0);
  });
});

describe('requests of a PRIVATE workspace', () => {
  const calls: Array<[string, string, RequestInit]> = [];
  const service: PrivateVaultLocalService = {
    handlePrivateVaultApi: async (workspaceId, path, init) => {
      calls.push([workspaceId, path, init]);
      if (path === '/fail') throw { name: 'ApiError', code: 'WORKSPACE_READ_ONLY', serverMessage: 'Read-only.', details: {} };
      return { local: path };
    },
    missingPrivateVaultPersonIds: async () => [],
    repairPrivateVaultPeople: async () => [],
    pendingPrivateVaultServerPersonCleanupIds: async () => [],
    confirmPrivateVaultServerPersonCleanup: async () => {},
  };
  beforeEach(() => {
    calls.length = 0;
    setApiAuthSession(ann1);
  });

  it("a selected PRIVATE workspace's data request never reaches the server", async () => {
    const server = fakeServer(() => data('server'));
    selectWorkspace('vault-1', 'Vault', 'PRIVATE');
    const missing = await failureOf(api('/accounts', { headers: workspaceHeaders('vault-1') }));
    expect(missing.code).toBe('PRIVATE_VAULT_UNAVAILABLE');
    registerPrivateVaultService(service);
    expect(await api('/accounts', { headers: workspaceHeaders('vault-1') })).toEqual({ local: '/accounts' });
    await api('/accounts', { method: 'POST', body: '{"name":"A"}', headers: workspaceHeaders('vault-1') });
    const failure = await failureOf(api('/fail', { method: 'POST', body: '{}', headers: workspaceHeaders('vault-1') }));
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure.message).toBe('This workspace is read-only.');
    expect(server.seen).toEqual([]);
    expect(calls.map(([w, p, init]) => [w, p, init.method ?? 'GET'])).toEqual([
      ['vault-1', '/accounts', 'GET'],
      ['vault-1', '/accounts', 'POST'],
      ['vault-1', '/fail', 'POST'],
    ]);
  });

  it('a request naming a PRIVATE workspace that is not selected is refused; registry and instrument calls pass', async () => {
    const server = fakeServer(({ method, path }) => {
      if (method === 'GET' && path === '/workspaces') {
        return data([
          { id: 'cloud-1', storageMode: 'CLOUD' },
          { id: 'vault-2', storageMode: 'PRIVATE' },
        ]);
      }
      return data(path);
    });
    selectWorkspace('cloud-1', 'Cloud', 'CLOUD');
    await api('/workspaces');
    const refused = await failureOf(api('/transactions', { method: 'POST', body: '{}', headers: workspaceHeaders('vault-2') }));
    expect(refused.code).toBe('PRIVATE_VAULT_SERVER_REQUEST_BLOCKED');
    expect(refused.message).toBe(refused.serverMessage);
    // The refusal is told in the page's language, not as the generic error text.
    document.documentElement.setAttribute('lang', 'de');
    try {
      const inGerman = await failureOf(api('/transactions', { method: 'POST', body: '{}', headers: workspaceHeaders('vault-2') }));
      expect(inGerman.message).toMatch(/^Dieser Arbeitsbereich ist ein Private Vault/);
      selectWorkspace('vault-2', 'Vault', 'PRIVATE');
      const unavailable = await failureOf(api('/accounts', { headers: workspaceHeaders('vault-2') }));
      expect([unavailable.code, unavailable.message]).toEqual([
        'PRIVATE_VAULT_UNAVAILABLE',
        'Der Private Vault ist in diesem Fenster nicht verfügbar, daher wurde die Anfrage nicht gesendet.',
      ]);
      selectWorkspace('cloud-1', 'Cloud', 'CLOUD');
    } finally {
      document.documentElement.removeAttribute('lang');
    }
    expect(await api('/instruments/search?q=cdr', { headers: workspaceHeaders('vault-2') })).toBe('/instruments/search?q=cdr');
    await api('/workspaces/vault-2', { method: 'PATCH', body: '{"name":"V"}', headers: workspaceHeaders('vault-2') });
    await api('/workspaces/vault-2/enable-cloud-sync', { method: 'POST', body: '{}', headers: workspaceHeaders('vault-2') });
    await api('/accounts', { headers: workspaceHeaders('cloud-1') });
    expect(server.paths()).toEqual([
      'GET /workspaces',
      'GET /instruments/search?q=cdr',
      'PATCH /workspaces/vault-2',
      'POST /workspaces/vault-2/enable-cloud-sync',
      'GET /accounts',
    ]);
  });

  it('the newest record wins: a workspace converted to CLOUD is no longer refused', async () => {
    fakeServer(({ path }) =>
      path === '/workspaces/vault-3/enable-cloud-sync' ? data({ id: 'vault-3', storageMode: 'CLOUD' }) : data('ok'),
    );
    selectWorkspace('vault-3', 'Vault', 'PRIVATE');
    selectWorkspace('other', 'Other', 'CLOUD');
    expect((await failureOf(api('/accounts', { headers: workspaceHeaders('vault-3') }))).code).toBe(
      'PRIVATE_VAULT_SERVER_REQUEST_BLOCKED',
    );
    await api('/workspaces/vault-3/enable-cloud-sync', { method: 'POST', body: '{}' });
    expect(await api('/accounts', { headers: workspaceHeaders('vault-3') })).toBe('ok');
  });

  it('instrument search of the selected PRIVATE workspace goes to the public path without the header', async () => {
    const server = fakeServer(({ path }) => data(path));
    registerPrivateVaultService(service);
    selectWorkspace('vault-1', 'Vault', 'PRIVATE');
    expect(await api('/instruments/search?q=etf&limit=5', { headers: workspaceHeaders('vault-1') })).toBe(
      '/market-reference/instruments/search?q=etf&limit=5',
    );
    expect(server.seen[0].headers.get('x-workspace-id')).toBeNull();
    expect(calls).toEqual([]);
  });

  it('people repair: fills missing people from the server and deletes those removed on the device', async () => {
    const server = fakeServer(({ method, path }) => {
      if (method === 'GET') return data([{ id: 'p1', name: 'Ann' }]);
      return path.endsWith('/p-gone-2') ? json(500, {}) : json(204, null);
    });
    let repaired = false;
    const confirmed: string[][] = [];
    registerPrivateVaultService({
      ...service,
      handlePrivateVaultApi: async () => (repaired ? ['p1', 'p0'] : ['p0']),
      missingPrivateVaultPersonIds: async () => ['p1'],
      repairPrivateVaultPeople: async (_w, people) => ((repaired = people.length === 1), ['p1']),
      pendingPrivateVaultServerPersonCleanupIds: async () => ['p-gone-1', 'p-gone-2'],
      confirmPrivateVaultServerPersonCleanup: async (_w, ids) => void confirmed.push(ids),
    });
    selectWorkspace('vault-1', 'Vault', 'PRIVATE');
    expect(await api('/workspaces/vault-1/people', { headers: workspaceHeaders('vault-1') })).toEqual(['p1', 'p0']);
    expect(server.paths().sort()).toEqual([
      'DELETE /workspaces/vault-1/people/p-gone-1',
      'DELETE /workspaces/vault-1/people/p-gone-2',
      'GET /workspaces/vault-1/people',
    ]);
    expect(server.seen.every((r) => r.headers.get('x-workspace-id') === null)).toBe(true);
    expect(confirmed).toEqual([['p-gone-1']]);
  });

  it('logs each server request while a PRIVATE workspace is selected, with secrets redacted', async () => {
    const records: unknown[] = [];
    registerPrivateVaultService({ ...service, appendPrivateVaultRequestLog: async (record) => void records.push(record) });
    selectWorkspace('vault-1', 'Vault', 'PRIVATE');
    fakeServer(() => data('ok'));
    await api('/auth/password', { method: 'PATCH', body: JSON.stringify({ currentPassword: 'a', nested: { apiKey: 'k', keep: 1 } }) });
    expect(records).toHaveLength(1);
    expect(records[0]).toMatchObject({
      workspaceId: 'vault-1',
      method: 'PATCH',
      url: '/api/v1/auth/password',
      bodyKind: 'JSON',
      bodyFields: ['currentPassword', 'nested'],
      status: 200,
      outcome: 'SUCCESS',
    });
    const preview = JSON.parse((records[0] as { bodyPreview: string }).bodyPreview);
    expect(preview).toEqual({ currentPassword: '[REDACTED]', nested: { apiKey: '[REDACTED]', keep: 1 } });
  });
});

describe('writes and the read cache', () => {
  beforeEach(() => setApiAuthSession(ann1));

  it('a POST marks the workspace stale, an import drops it, invalidate false leaves it', async () => {
    fakeServer(({ path }) => data(path));
    const ws = { headers: workspaceHeaders('w1') };
    await apiCached('/accounts', ws);
    await api('/accounts', { method: 'POST', body: '{}', invalidate: false, ...ws });
    expect(peekApiCached('/accounts', ws)).toMatchObject({ fresh: true, invalidation: null });
    await api('/accounts', { method: 'POST', body: '{}', ...ws });
    expect(peekApiCached('/accounts', ws)).toMatchObject({ fresh: false, invalidation: 'mutation', value: '/accounts' });
    await api('/transactions/import', { method: 'POST', body: '{}', ...ws });
    expect(peekApiCached('/accounts', ws)).toBeNull();
  });

  it('a failed write invalidates nothing', async () => {
    fakeServer(({ method, path }) => (method === 'POST' ? json(400, {}) : data(path)));
    await apiCached('/accounts');
    await api('/accounts', { method: 'POST', body: '{}' }).catch(() => {});
    expect(peekApiCached('/accounts')?.fresh).toBe(true);
  });

  it('identical GETs in flight share one request', async () => {
    const server = fakeServer(async ({ path }) => data(path));
    const [a, b] = await Promise.all([api('/x', { headers: { A: '1' } }), api('/x', { headers: { a: '1' } })]);
    expect(a).toBe(b);
    expect(server.seen).toHaveLength(1);
  });
});

describe('downloads and the local service host', () => {
  it('download resolves the blob and the quoted file name; errors use their own fallback', async () => {
    fakeServer(({ path }) =>
      path === '/backup'
        ? new Response('bytes', { headers: { 'Content-Disposition': 'attachment; FileName="family.tallowbk"' } })
        : new Response('nope', { status: 500 }),
    );
    const file = await downloadApiFile('/backup');
    expect(file.filename).toBe('family.tallowbk');
    expect(await file.blob.text()).toBe('bytes');
    expect((await failureOf(downloadApiFile('/broken'))).message).toBe('The file request could not be completed.');
  });

  it.each([
    ['/market-reference/quote?symbol=X', true],
    ['/fire-plan/rules', true],
    ['/fire-plan/rules/x', false],
    ['//h/market-reference/a', false],
    ['/market-reference/%2e%2e/admin', false],
    ['/market-reference/../admin', false],
    ['/accounts', false],
    ['market-reference/a', false],
  ])('host path %s allowed: %s', (path, allowed) => {
    expect(isVaultHostPublicPath(path)).toBe(allowed);
  });

  it('host text returns status and raw text without the workspace header', async () => {
    const server = fakeServer(() => new Response('raw text', { status: 404 }));
    expect(await requestVaultHostText('/market-reference/a', { headers: workspaceHeaders('w') })).toEqual({
      status: 404,
      ok: false,
      text: 'raw text',
    });
    expect(server.seen[0].headers.get('x-workspace-id')).toBeNull();
    await expect(requestVaultHostText('/accounts')).rejects.toThrow('Private Vault host accepts only public market-reference requests.');
  });
});
