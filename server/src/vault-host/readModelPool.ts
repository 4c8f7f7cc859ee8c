// The heavy read models of CLOUD workspaces (summary, net worth, account
// history, benchmark performance, the FIRE plan and the saved plan's
// projection) are answered on worker threads, so that one workspace's long
// read never holds another's requests, or a cheap one of the same workspace.
//
// The request thread keeps a workspace's market data and history up before it
// hands a read over (as it would before answering it); the thread then answers
// over the stored document with the same local service, skipping that upkeep.
// Each workspace is answered by one thread, which keeps its document for as
// long as the stored revision holds, so a workspace's document is parsed and
// kept once in the pool. Threads start when first needed, up to one fewer
// than the machine's processors. What a thread writes (prices or quotes it
// fetched) and the public requests it makes go through the request thread:
// its file store checks and puts each write in place, so every write of a
// workspace stays one step of one thread.

import { availableParallelism } from 'node:os';
import { Worker } from 'node:worker_threads';
import type { FileVaultBackend } from '../../../web/src/vault/node/fileBackend.ts';
import type { HostResponse, PrivateVaultHost, VaultRole } from '../../../web/src/vault/host.ts';

/** GET paths answered on the pool's threads. */
export const THREADED_READS = new Set(['/dashboard/summary', '/net-worth', '/account-history', '/benchmarks/performance', '/fire-plan']);

export const DEFAULT_READ_MODEL_THREADS = Math.max(1, Math.min(8, availableParallelism() - 1));

/**
 * Lets a test hold a summary inside the thread that builds it (blocked, as a
 * long build blocks it), to see what is answered meanwhile; null in service.
 * The thread sets slot 0 to 1 once it is held, and goes on when slot 1 turns 1.
 */
export const readModelSeam: { gate: Int32Array | null } = { gate: null };

export interface ReadJob {
  kind: 'read' | 'projection';
  workspaceId: string;
  /** The path with its query (a read), or the projection's detail. */
  path: string;
  role: VaultRole;
  /** The display name the instrument-event routes record as the actor. */
  callerName: string | null;
  /** The stand-in's clock when the request arrived. */
  now: number;
}

/** A thread that stopped (or a pool that closed) before answering: the caller answers the read itself. */
export class ReadModelThreadLost extends Error {
  constructor() {
    super('The read-model thread stopped before it answered.');
  }
}

/** A failure of the read, as the thread saw it. */
export interface ThreadFailure {
  name: string;
  message: string;
  code?: unknown;
  serverMessage?: unknown;
  details?: unknown;
}

export function failureOf(error: unknown): ThreadFailure {
  const raw = typeof error === 'object' && error !== null ? (error as Record<string, unknown>) : {};
  return {
    name: error instanceof Error ? error.name : 'Error',
    message: error instanceof Error ? error.message : String(error),
    ...(raw.code !== undefined ? { code: raw.code } : {}),
    ...(raw.serverMessage !== undefined ? { serverMessage: raw.serverMessage } : {}),
    ...(raw.details !== undefined ? { details: raw.details } : {}),
  };
}

/** The thread's failure as an error of the request thread, with the fields the answer is made from. */
function errorOf(failure: ThreadFailure): Error {
  const error = failure.name === 'SyntaxError' ? new SyntaxError(failure.message) : new Error(failure.message);
  if (failure.name !== 'SyntaxError' && failure.name !== 'Error') error.name = failure.name;
  for (const key of ['code', 'serverMessage', 'details'] as const) {
    if (failure[key] !== undefined) Object.defineProperty(error, key, { value: failure[key], enumerable: true });
  }
  return error;
}

// Messages between the pool and its threads.
export type ToThread =
  | { type: 'job'; id: number; job: ReadJob; gate: Int32Array | null }
  | { type: 'reply'; id: number; value?: unknown; failure?: ThreadFailure };
export type FromThread =
  | { type: 'ready' }
  | { type: 'done'; id: number; text?: string; empty?: boolean; failure?: ThreadFailure }
  | { type: 'network'; id: number; path: string; init: { method?: string; headers: Record<string, string>; body?: string } }
  | { type: 'commit'; id: number; workspaceId: string; temporary: string; revision: string; expected?: string };

export interface ThreadData {
  directory: string;
}

// The thread loads the TypeScript source through the same loader the stand-in starts with.
const THREAD_SOURCE = `import(${JSON.stringify(import.meta.resolve('tsx/esm/api'))}).then((api) => {
  api.register();
  return import(${JSON.stringify(new URL('./readModelThread.ts', import.meta.url).href)});
});`;

interface Pending {
  resolve(answer: { text?: string; empty?: boolean }): void;
  reject(error: unknown): void;
}

interface Thread {
  worker: Worker;
  ready: Promise<void>;
  pending: Map<number, Pending>;
  workspaces: number;
  lost: boolean;
}

export interface ReadModelPoolOptions {
  directory: string;
  size: number;
  /** The request thread's file store of the documents. */
  files: FileVaultBackend;
  /** The request thread's host (its public requests). */
  host: PrivateVaultHost;
}

export class ReadModelPool {
  private readonly threads: Thread[] = [];
  private readonly assigned = new Map<string, Thread>();
  private next = 1;
  private closed = false;
  /** Set when a thread could not start: reads are then answered by their callers. */
  private broken = false;

  constructor(private readonly options: ReadModelPoolOptions) {}

  /** The answer of a job as JSON text (`empty`: the read answered nothing). */
  run(job: ReadJob): Promise<{ text?: string; empty?: boolean }> {
    if (this.closed || this.broken) return Promise.reject(new ReadModelThreadLost());
    const thread = this.threadFor(job.workspaceId);
    const id = this.next++;
    return new Promise((resolve, reject) => {
      thread.pending.set(id, { resolve, reject });
      thread.ready.then(
        () => thread.worker.postMessage({ type: 'job', id, job, gate: readModelSeam.gate } satisfies ToThread),
        () => undefined,
      );
    });
  }

  /** The workspace's thread: the one it had, else an idle one, a new one while the pool may grow, else the least used. */
  private threadFor(workspaceId: string): Thread {
    const known = this.assigned.get(workspaceId);
    if (known && !known.lost) return known;
    const live = this.threads.filter((thread) => !thread.lost);
    let thread = live.find((candidate) => candidate.workspaces === 0);
    if (!thread && live.length < this.options.size) thread = this.start();
    thread ??= live.reduce((least, candidate) => (candidate.workspaces < least.workspaces ? candidate : least));
    thread.workspaces += 1;
    this.assigned.set(workspaceId, thread);
    return thread;
  }

  private start(): Thread {
    const worker = new Worker(THREAD_SOURCE, { eval: true, workerData: { directory: this.options.directory } satisfies ThreadData });
    worker.unref();
    let ready = false;
    let started!: () => void;
    let failed!: (error: unknown) => void;
    const thread: Thread = {
      worker,
      ready: new Promise<void>((resolve, reject) => {
        started = resolve;
        failed = reject;
      }),
      pending: new Map(),
      workspaces: 0,
      lost: false,
    };
    thread.ready.catch(() => undefined);
    const lose = () => {
      if (thread.lost) return;
      thread.lost = true;
      if (!ready && !this.closed) this.broken = true;
      failed(new ReadModelThreadLost());
      for (const [workspaceId, holder] of this.assigned) if (holder === thread) this.assigned.delete(workspaceId);
      for (const pending of thread.pending.values()) pending.reject(new ReadModelThreadLost());
      thread.pending.clear();
      void worker.terminate();
    };
    worker.on('message', (message: FromThread) => {
      switch (message.type) {
        case 'ready':
          ready = true;
          started();
          return;
        case 'done': {
          const pending = thread.pending.get(message.id);
          thread.pending.delete(message.id);
          if (!pending) return;
          if (message.failure) pending.reject(errorOf(message.failure));
          else pending.resolve({ text: message.text, empty: message.empty });
          return;
        }
        case 'network':
          void this.network(thread, message);
          return;
        case 'commit':
          this.commit(thread, message);
          return;
      }
    });
    worker.on('error', lose);
    worker.on('exit', lose);
    this.threads.push(thread);
    return thread;
  }

  private reply(thread: Thread, message: ToThread): void {
    if (!thread.lost) thread.worker.postMessage(message);
  }

  private async network(thread: Thread, message: Extract<FromThread, { type: 'network' }>): Promise<void> {
    try {
      const response: HostResponse = await this.options.host.networkRequest(message.path, message.init);
      this.reply(thread, { type: 'reply', id: message.id, value: { status: response.status, ok: response.ok, text: response.text } });
    } catch (error) {
      this.reply(thread, { type: 'reply', id: message.id, failure: failureOf(error) });
    }
  }

  private commit(thread: Thread, message: Extract<FromThread, { type: 'commit' }>): void {
    try {
      const identity = this.options.files.commit(message.workspaceId, message.temporary, message.revision, message.expected);
      this.reply(thread, { type: 'reply', id: message.id, value: identity });
    } catch (error) {
      this.reply(thread, { type: 'reply', id: message.id, failure: failureOf(error) });
    }
  }

  /** Ends every thread; reads still waiting are answered by their callers. */
  async close(): Promise<void> {
    this.closed = true;
    const threads = this.threads.splice(0);
    for (const thread of threads) {
      thread.lost = true;
      for (const pending of thread.pending.values()) pending.reject(new ReadModelThreadLost());
      thread.pending.clear();
    }
    this.assigned.clear();
    await Promise.all(threads.map((thread) => thread.worker.terminate()));
  }
}
