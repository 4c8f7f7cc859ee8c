import { afterEach, describe, expect, it } from 'vitest';
import type { Rec } from '../document.ts';
import { PrivateVaultUnavailableError } from '../errors.ts';
import { createTestVault, SERVER_QUOTE, type PublicResponder } from '../service/testing.ts';
import { account, PERSON } from '../service/transactionFixture.ts';
import { installPrivateVaultHost, type WriteMeta } from '../host.ts';
import { readWorkerLog } from '../../platform/workerLog.ts';
import { dumpPerf, installPerfInstrumentation, resetPerfForTests, startPerfNavigation } from '../../platform/perf.ts';
import { decideConsent } from '../../platform/storage/consent.ts';
import { createWorkerEventHandling, pageRequestContext, restoreVaultWorkerError, serializeWorkerBody, VaultWorkerClient, type VaultWorkerLike } from './client.ts';
import { dispatchVaultHostCall } from './hostCalls.ts';
import { VaultRequestQueue } from './queue.ts';
import { createWorkerTestVault, nativePageHost, requestContext } from './testing.ts';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');

const RULES = {
  revision: 'r1',
  checkedAt: '2026-03-10T00:00:00.000Z',
  limitRules: [{ year: 2026, accountType: 'IKE', variant: 'DEFAULT', amount: '28260.00', quality: 'PUBLISHED' }],
};

const tx = (id: string, type: string, day: string, extra: Rec) => ({
  id,
  accountId: 'a1',
  type,
  occurredAt: `${day}T10:00:00.000Z`,
  createdAt: `${day}T10:00:00.000Z`,
  commission: '0',
  quantity: null,
  unitPrice: null,
  ticker: null,
  exchangeCode: null,
  instrumentCurrency: null,
  ...extra,
});

const FIXTURE: Rec = {
  people: [PERSON],
  portfolios: [{ id: 'pf', name: 'Main', createdAt: '2025-01-01T00:00:00.000Z' }],
  accounts: [account('a1'), account('ike', { investmentAccountType: 'IKE' })],
  assetClasses: [{ id: 'k1', name: 'Stocks', targetPercent: '100' }],
  transactions: [
    tx('d1', 'DEPOSIT', '2026-01-02', { currency: 'USD', cashAmount: '2000', fxRateToBase: '4' }),
    tx('b1', 'BUY', '2026-01-05', {
      currency: 'USD',
      cashAmount: '-1000',
      quantity: '10',
      unitPrice: '100',
      fxRateToBase: '4',
      ticker: 'AAPL',
      exchangeCode: 'NASDAQ',
      instrumentCurrency: 'USD',
      instrumentName: 'Apple',
      assetClass: 'Stocks',
    }),
  ],
};

/** The public market reference: one quote, one rate a day, demands accepted, the rules; the change feed is down. */
const market: PublicResponder = (path) => {
  const url = new URL(path, 'https://x.invalid');
  if (url.pathname === '/fire-plan/rules') return RULES;
  if (url.pathname === '/market-reference/quote') return SERVER_QUOTE;
  if (url.pathname.startsWith('/market-reference/demand/')) return { registered: true };
  if (url.pathname === '/market-reference/fx') {
    const from = url.searchParams.get('from')!;
    return {
      points: [{ date: from, rate: '3.9', source: 'NBP', sourceEffectiveDate: from, quality: 'VERIFIED', fetchedAt: '2026-03-10T12:00:00.000Z' }],
    };
  }
  throw new Error(`unexpected ${path}`);
};

const options = () => ({ now: NOW, document: structuredClone(FIXTURE), publicRequest: market });

const opened: Array<{ close(): void }> = [];
async function workerVault(...args: Parameters<typeof createWorkerTestVault>) {
  const created = await createWorkerTestVault(...args);
  opened.push(created);
  return created;
}
afterEach(() => {
  for (const vault of opened.splice(0)) vault.close();
});

async function failure(promise: Promise<unknown>): Promise<any> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected a failure');
}

// An answer as another road gives it: the papers revision is each road's own token of its inputs.
const onAnotherRoad = (answer: any) =>
  typeof answer === 'object' && answer !== null && 'localRevision' in answer ? { ...answer, localRevision: expect.stringMatching(/^[0-9a-f]{8}$/) } : answer;

describe('worker read road', () => {
  it('answers papers, summary and FIRE plan as the page road does, from one prepared document', async () => {
    const page = await createTestVault(options());
    const worker = await workerVault(options());
    for (const path of ['/papers', '/dashboard/summary', '/fire-plan']) {
      const expected = await page.call('GET', path);
      expect(await worker.call('GET', path)).toEqual(onAnotherRoad(expected));
    }
    // Preparation fetched the quote and rate, stored them and the rules, as the page's first request did.
    const stored = await worker.vault.read();
    const pageStored = await page.read();
    for (const member of ['currentQuotes', 'exchangeRates', 'firePublicRules', 'transactions']) expect(stored[member]).toEqual(pageStored[member]);
    const [runtime] = worker.workers.map((w) => w.runtime);
    expect(runtime.state.stats().epochs).toBe(1);
    // The same read again is answered from the result cache: the market reference is not asked again.
    const calls = worker.vault.publicCalls.length;
    expect(await worker.call('GET', '/papers')).toEqual(onAnotherRoad(await page.call('GET', '/papers')));
    expect(worker.vault.publicCalls.length).toBe(calls);
    expect(worker.workers).toHaveLength(1);
  });

  it('sees its own change at the next read and keeps the prepared quotes', async () => {
    const page = await createTestVault(options());
    const worker = await workerVault(options());
    await worker.call('GET', '/papers');
    const created = await worker.call('POST', '/portfolios', { name: 'Second' });
    await page.call('POST', '/portfolios', { name: 'Second' });
    const portfolios = await worker.call('GET', '/portfolios');
    expect(portfolios.map((p: Rec) => p.name)).toEqual(['Main', 'Second']);
    expect(portfolios.find((p: Rec) => p.name === 'Second').id).toBe(created.id);
    const papers = await worker.call('GET', '/papers');
    const expected = await page.call('GET', '/papers');
    expect(papers.rows).toEqual(expected.rows);
    expect(worker.events.some((e) => e.event === 'vault-written' && (e.data as Rec).source === 'mutation')).toBe(true);
  });

  it('does not write back a document that preparation left unchanged', async () => {
    const worker = await workerVault(options());
    await worker.call('GET', '/papers');
    const written = worker.vault.backend.texts.get('w1');
    const [runtime] = worker.workers.map((w) => w.runtime);
    await runtime.state.prepareVault('w1', true);
    expect(worker.vault.backend.texts.get('w1')).toBe(written);
  });

  it('fails a read under a reset session instead of caching the old document', async () => {
    const worker = await workerVault(options());
    await worker.call('GET', '/portfolios');
    const [runtime] = worker.workers.map((w) => w.runtime);
    const reading = runtime.state.decodeVault('w1');
    runtime.state.clear();
    expect(await failure(reading)).toBeInstanceOf(PrivateVaultUnavailableError);
  });
});

describe('worker scope and host calls', () => {
  it('refuses host calls outside the selected workspace and the public paths', async () => {
    const vault = await createTestVault(options());
    const host = nativePageHost(vault.host, vault.backend, 'w1');
    const browserHost = { ...host, context: () => ({ ...host.context(), native: false }) };
    const cases: Array<[typeof host, string, unknown[], string]> = [
      [host, 'native.vault.read-raw', ['w2'], 'Invalid Private Vault native scope.'],
      [host, 'native.vault.delete', [42], 'Invalid Private Vault native scope.'],
      [browserHost, 'native.vault.read-raw', ['w1'], 'Native Private Vault service is unavailable.'],
      [host, 'native.vault.write-raw', ['w1', 'text', undefined], 'Invalid Private Vault raw write.'],
      [host, 'native.vault.write-raw', ['w1', new ArrayBuffer(2), 7], 'Invalid Private Vault raw write.'],
      [host, 'request-log.clear', ['w2'], 'Invalid Private Vault request-log scope.'],
      [host, 'network.request', ['/accounts', {}], 'Invalid Private Vault public request.'],
      [host, 'network.request', ['/market-reference/../accounts', {}], 'Invalid Private Vault public request.'],
      [host, 'files.read', [], 'Unsupported Private Vault host service: files.read'],
    ];
    for (const [which, service, args, message] of cases) {
      expect((await failure(dispatchVaultHostCall(which, service, args))).message, service).toBe(message);
    }
    expect(vault.backend.texts.has('w1')).toBe(true);
    const descriptor = await dispatchVaultHostCall(host, 'native.vault.descriptor', ['w1']);
    expect(descriptor).toEqual({ revision: (await vault.read()).updatedAt, readOnly: false });
  });

  it('refuses a request for a workspace that is not the selected PRIVATE one', async () => {
    const worker = await workerVault(options());
    const other = { ...requestContext('w2') };
    expect((await failure(worker.call('GET', '/papers', undefined, { context: other }))).message).toBe('Invalid Private Vault worker scope.');
    const cloud = requestContext('w1', { storageMode: 'CLOUD' });
    expect((await failure(worker.call('GET', '/papers', undefined, { context: cloud }))).message).toBe('Invalid Private Vault worker scope.');
  });

  it('refuses a body that is not text or a form before anything is sent', () => {
    expect(() => serializeWorkerBody(new Uint8Array([1, 2]))).toThrow('Private Vault worker requires a serialized request body.');
    const form = new FormData();
    form.append('accountId', 'a1');
    expect(serializeWorkerBody(form)).toEqual({ kind: 'form-data', entries: [['accountId', 'a1']] });
  });
});

/** A worker that answers nothing by itself: the test drives it. */
function scriptedWorker(log: unknown[]): VaultWorkerLike & { respond(id: string, data: unknown): void; crash(): void } {
  const worker = {
    onmessage: null as ((event: MessageEvent) => void) | null,
    onerror: null as ((event: Event) => void) | null,
    onmessageerror: null as ((event: MessageEvent) => void) | null,
    postMessage: (message: unknown) => void log.push(message),
    terminate: () => {},
    respond(id: string, data: unknown) {
      worker.onmessage?.({ data: { kind: 'response', id, ok: true, data } } as MessageEvent);
    },
    crash() {
      worker.onerror?.(new Event('error'));
    },
  };
  return worker;
}

describe('crashes, time limits and locking', () => {
  function scripted(timeoutMs?: number) {
    const posted: any[] = [];
    const workers: ReturnType<typeof scriptedWorker>[] = [];
    const stops: string[] = [];
    const client = new VaultWorkerClient({
      createWorker: () => {
        const worker = scriptedWorker(posted);
        workers.push(worker);
        return worker;
      },
      stopped: (status) => stops.push(status),
      timeoutMs,
    });
    const send = (method: string) => client.request({ workspaceId: 'w1', path: '/papers', method, background: false, context: requestContext('w1') });
    return { client, posted, workers, stops, send };
  }

  it('sends a read once more to a new worker after a crash, and fails it at the second', async () => {
    const { posted, workers, stops, send } = scripted();
    const read = send('get');
    workers[0].crash();
    expect(workers).toHaveLength(2);
    expect(posted.map((m) => [m.id, m.method])).toEqual([
      ['1', 'GET'],
      ['1', 'GET'],
    ]);
    workers[1].respond('1', { rows: [] });
    expect(await read).toEqual({ rows: [] });

    const again = send('GET');
    workers[1].crash();
    workers[2].crash();
    const error = await failure(again);
    expect([error.code, error.message]).toEqual(['PRIVATE_VAULT_WORKER_CRASHED', 'Private Vault worker stopped. Please retry.']);
    expect(stops).toEqual(['ERROR', 'ERROR', 'ERROR']);
  });

  it('fails a change at the first crash; the next read shows that it was stored', async () => {
    const worker = await workerVault(options());
    await worker.call('GET', '/portfolios');
    // The worker stores the change, then stops before its answer reaches the page.
    worker.workers[0].drop = (message: any) => {
      if (message?.kind !== 'response') return false;
      queueMicrotask(() => worker.workers[0].onerror?.(new Event('error')));
      return true;
    };
    const error = await failure(worker.call('POST', '/portfolios', { name: 'Late' }));
    expect(error.code).toBe('PRIVATE_VAULT_WORKER_CRASHED');
    expect(worker.workers).toHaveLength(1);
    const portfolios = await worker.call('GET', '/portfolios');
    expect(worker.workers).toHaveLength(2);
    expect(portfolios.map((p: Rec) => p.name)).toEqual(['Late', 'Main']);
  });

  it('times out a read but lets a change wait for its answer', async () => {
    const { workers, send } = scripted(20);
    const read = send('GET');
    const change = send('POST');
    const error = await failure(read);
    expect([error.code, error.message]).toEqual(['PRIVATE_VAULT_WORKER_TIMEOUT', 'Private Vault worker timed out. Please retry.']);
    await new Promise((resolve) => setTimeout(resolve, 60));
    workers[0].respond('2', { id: 'stored' });
    expect(await change).toEqual({ id: 'stored' });
  });

  it('fails pending requests when locked and starts a fresh worker for the next one', async () => {
    const { client, posted, workers, stops, send } = scripted();
    const pending = send('POST');
    client.lock();
    expect(await failure(pending)).toBeInstanceOf(PrivateVaultUnavailableError);
    expect(posted.at(-1)).toEqual({ kind: 'lock' });
    expect(stops).toEqual(['CANCELLED']);
    void send('GET');
    expect(workers).toHaveLength(2);
  });
});

describe('request queue', () => {
  it('runs foreground first, promotes a queued read and drops background work of an old scope', async () => {
    const queue = new VaultRequestQueue();
    const ran: string[] = [];
    const job = (name: string) => async () => void ran.push(name);
    const first = queue.enqueue(job('fg1'));
    const warmA = queue.enqueue(job('bg-a'), true, 'w1|/a');
    const warmB = queue.enqueue(job('bg-b'), true, 'w1|/b');
    queue.promote('w1|/b');
    const second = queue.enqueue(job('fg2'));
    await Promise.all([first, second, warmA, warmB]);
    expect(ran).toEqual(['fg1', 'bg-b', 'fg2', 'bg-a']);

    const blocker = queue.enqueue(job('fg3'));
    const stale = queue.enqueue(job('bg-stale'), true, 'w1|/papers');
    const unkeyed = queue.enqueue(job('bg-unkeyed'), true);
    queue.clearBackground();
    expect((await failure(stale)).message).toBe('Vault request scope changed.');
    await Promise.all([blocker, unkeyed]);
    expect(ran).not.toContain('bg-stale');
    expect(ran).not.toContain('bg-unkeyed');
  });
});

describe('errors across the boundary', () => {
  it('rebuilds API errors, unavailability and coded errors', () => {
    const api = restoreVaultWorkerError({ name: 'ApiError', message: 'x', serverMessage: 'Quote unavailable.', code: 'QUOTE_UNAVAILABLE', details: { a: 1 } });
    expect([api.name, (api as any).serverMessage, (api as any).code, (api as any).details]).toEqual(['ApiError', 'Quote unavailable.', 'QUOTE_UNAVAILABLE', { a: 1 }]);
    expect(restoreVaultWorkerError({ name: 'PrivateVaultUnavailableError', message: 'gone' })).toBeInstanceOf(PrivateVaultUnavailableError);
    const coded = restoreVaultWorkerError({ name: 'VaultError', message: 'WORKSPACE_READ_ONLY', code: 'WORKSPACE_READ_ONLY' });
    expect([coded.name, (coded as any).code]).toEqual(['VaultError', 'WORKSPACE_READ_ONLY']);
    expect(restoreVaultWorkerError({ name: 'Error', message: 'Account not found.' }).message).toBe('Account not found.');
  });
});

describe('worker events on the page', () => {
  it('announces writes, records history jobs and ends them when the worker stops', async () => {
    const vault = await createTestVault(options());
    const written: Array<[string, boolean, WriteMeta]> = [];
    installPrivateVaultHost({ ...vault.host, written: (_id, updatedAt, force, meta) => written.push([updatedAt, force, meta]) });
    try {
      const handling = createWorkerEventHandling();
      handling.event('vault-written', { workspaceId: 'w9', updatedAt: 'r1', domains: ['ledger'], source: 'mutation' });
      handling.event('quotes-updated', { workspaceId: 'w9', updatedAt: 'r2' });
      handling.event('vault-written', { workspaceId: 'w9' });
      expect(written).toEqual([
        ['r1', false, { domains: ['ledger'], source: 'mutation' }],
        ['r2', true, { domains: ['quotes', 'fx'], source: 'quotes-updated' }],
      ]);

      const entry = {
        id: 'job-1',
        workerId: 'vw-1',
        workspaceId: 'w9',
        kind: 'VAULT_HISTORY_READ',
        startedAt: '2026-03-10T12:00:00.000Z',
        finishedAt: null,
        durationMs: null,
        status: 'RUNNING',
        inputKey: '0123abcd',
        jobCount: 1,
      };
      handling.event('history-state', entry);
      expect(readWorkerLog('w9').map((e) => [e.id, e.status])).toEqual([['job-1', 'RUNNING']]);
      handling.stopped('ERROR');
      expect(readWorkerLog('w9').map((e) => [e.id, e.status])).toEqual([['job-1', 'ERROR']]);
      // A late report of the stopped worker does not bring its job back to life.
      handling.event('history-state', { ...entry, id: 'job-2' });
      expect(readWorkerLog('w9').map((e) => e.id)).toEqual(['job-1']);
    } finally {
      installPrivateVaultHost(null);
    }
  });

  it("sends the page's performance context and takes the worker's measurements into it", async () => {
    const vault = await createTestVault(options());
    installPrivateVaultHost(vault.host);
    resetPerfForTests();
    try {
      // Switched off: nothing is asked of the worker and nothing is kept.
      expect(pageRequestContext().perf).toMatchObject({ enabled: false });
      decideConsent(true);
      localStorage.setItem('tallowmere.debug.perf', '1');
      resetPerfForTests();
      installPerfInstrumentation();
      startPerfNavigation('/papers');
      expect(pageRequestContext().perf).toEqual({ enabled: true, navigation: 1, route: '/papers' });

      const handling = createWorkerEventHandling();
      handling.event('perf', { navigation: 1, route: '/papers', name: 'GET /papers · workerApiRequest', durationMs: 7.5, counts: { quoteRequests: 2 } });
      for (const malformed of [null, { navigation: '1', route: '/papers', name: 'x', durationMs: 1, counts: {} }, { navigation: 1, route: '/papers', name: 'x', durationMs: 1 }])
        handling.event('perf', malformed);
      startPerfNavigation('/fire');
      const dumped = dumpPerf();
      expect(dumped.measurements).toEqual([{ navigation: 1, route: '/papers', name: 'GET /papers · workerApiRequest', durationMs: 7.5 }]);
      expect(dumped.navigations.find((n) => n.id === 1)?.counts).toEqual({ quoteRequests: 2 });
    } finally {
      localStorage.removeItem('tallowmere.debug.perf');
      resetPerfForTests();
      installPrivateVaultHost(null);
    }
  });
});
