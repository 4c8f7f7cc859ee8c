// A thread of the read-model pool: the local service over the stand-in's
// workspace documents, answering the reads handed to it as JSON text. It keeps
// one document per workspace it answers (parsed once per stored revision),
// reads the files itself, and writes through the request thread: the text goes
// to a temporary file here, the request thread checks the revision and puts
// it in place. Public requests go through the request thread too.

import { AsyncLocalStorage } from 'node:async_hooks';
import { writeFileSync } from 'node:fs';
import { parentPort, workerData } from 'node:worker_threads';
import type { VaultBackend } from '../../../web/src/vault/backend.ts';
import type { HostResponse } from '../../../web/src/vault/host.ts';
import { createLocalService, createNodeVaultHost, fileBackend, PrivateVaultStore, withVaultRole } from '../../../web/src/vault/node/index.ts';
import { cloudOnlyRoutes } from '../../../web/src/vault/routes/assetClassConfiguration.ts';
import { corporateActionRoutes } from '../../../web/src/vault/routes/corporateActions.ts';
import { VAULT_ROUTES } from '../../../web/src/vault/routes/index.ts';
import { setBackgroundHistory } from '../../../web/src/vault/service/history.ts';
import { CORPORATE_EVENTS } from '../market-reference/data/corporateEvents.ts';
import { savedPlanProjection } from './firePlanAnalysis.ts';
import { failureOf, type FromThread, type ReadJob, type ThreadData, type ThreadFailure, type ToThread } from './readModelPool.ts';

const port = parentPort!;
const { directory } = workerData as ThreadData;

// ---------------------------------------------------------------- calls to the request thread

let nextCall = 1;
const calls = new Map<number, { resolve(value: unknown): void; reject(failure: ThreadFailure): void }>();

type Call = { type: 'network'; path: string; init: { method?: string; headers: Record<string, string>; body?: string } } | { type: 'commit'; workspaceId: string; temporary: string; revision: string; expected?: string };

function ask(call: Call): Promise<unknown> {
  const id = nextCall++;
  return new Promise((resolve, reject) => {
    calls.set(id, { resolve, reject });
    port.postMessage({ ...call, id } as FromThread);
  });
}

/** An error of the request thread's answer, with its code. */
function errorOf(failure: ThreadFailure): Error {
  const error = new Error(failure.message);
  if (failure.code !== undefined) Object.defineProperty(error, 'code', { value: failure.code, enumerable: true });
  return error;
}

// ---------------------------------------------------------------- the store and host

const files = fileBackend(directory);

async function commitText(workspaceId: string, text: string, revision: string, expected: string | undefined): Promise<void> {
  const temporary = files.temporaryFile(workspaceId);
  writeFileSync(temporary, text, { mode: 0o600 });
  const identity = await ask({ type: 'commit', workspaceId, temporary, revision, ...(expected === undefined ? {} : { expected }) }).catch((failure: ThreadFailure) => {
    throw errorOf(failure);
  });
  if (typeof identity === 'string') files.adopt(workspaceId, identity, revision);
}

const backend: VaultBackend = {
  kind: 'node',
  read: (workspaceId, knownRevision) => files.read(workspaceId, knownRevision),
  revision: (workspaceId) => files.revision!(workspaceId),
  has: (workspaceId) => files.has(workspaceId),
  write(workspaceId, document, expected) {
    const revision = (document as { updatedAt?: unknown } | null)?.updatedAt;
    return commitText(workspaceId, JSON.stringify(document), typeof revision === 'string' ? revision : '', expected);
  },
  writeText: commitText,
  async remove() {
    throw new Error('Documents are removed by the request thread.');
  },
};

// Each job runs at the instant its request arrived at the stand-in.
const clock = new AsyncLocalStorage<number>();

const host = {
  ...createNodeVaultHost({
    backend,
    now: () => clock.getStore() ?? Date.now(),
    async publicRequest(path, init) {
      const body = init.body;
      if (body !== undefined && body !== null && typeof body !== 'string') throw new Error('Public requests carry text bodies only.');
      const answer = await ask({
        type: 'network',
        path,
        init: { method: init.method, headers: Object.fromEntries(new Headers(init.headers)), ...(typeof body === 'string' ? { body } : {}) },
      }).catch((failure: ThreadFailure) => {
        throw errorOf(failure);
      });
      return answer as HostResponse;
    },
  }),
  // The request thread kept the market data and the history up before it handed the read over.
  marketUpkeep: false,
};
const store = new PrivateVaultStore(host);
setBackgroundHistory({ store, host }, false);

// ---------------------------------------------------------------- jobs

function hold(gate: Int32Array): void {
  Atomics.store(gate, 0, 1);
  Atomics.notify(gate, 0);
  Atomics.wait(gate, 1, 0);
}

async function answer(job: ReadJob, gate: Int32Array | null): Promise<unknown> {
  const routes = [...VAULT_ROUTES, ...cloudOnlyRoutes, ...corporateActionRoutes(CORPORATE_EVENTS, job.callerName)];
  const local = createLocalService(withVaultRole(host, job.role), store, routes);
  const read = (path: string) => local.handlePrivateVaultApi(job.workspaceId, path, { method: 'GET' }, null, false);
  if (job.kind === 'projection') return savedPlanProjection(job.workspaceId, read, job.now, job.path === 'SUMMARY' ? 'SUMMARY' : 'COMPACT');
  if (gate && new URL(job.path, 'http://stand-in.invalid').pathname === '/dashboard/summary') hold(gate);
  return read(job.path);
}

port.on('message', (message: ToThread) => {
  if (message.type === 'reply') {
    const call = calls.get(message.id);
    calls.delete(message.id);
    if (message.failure) call?.reject(message.failure);
    else call?.resolve(message.value);
    return;
  }
  const { id, job, gate } = message;
  clock.run(job.now, async () => {
    try {
      const value = await answer(job, gate);
      port.postMessage((value === undefined ? { type: 'done', id, empty: true } : { type: 'done', id, text: JSON.stringify(value) }) satisfies FromThread);
    } catch (error) {
      port.postMessage({ type: 'done', id, failure: failureOf(error) } satisfies FromThread);
    }
  });
});

port.postMessage({ type: 'ready' } satisfies FromThread);
