// The page's side of the vault worker: one client per page starts the worker
// on demand, sends it the selected PRIVATE workspace's requests, answers its
// host calls through the page's host, turns its events into the page's write
// announcements and worker-log entries, and recovers from a crash (a read is
// sent once more to a new worker; a change is not, since it may have been
// stored already).

import { ApiError } from '../../api/apiError.ts';
import { perfContext, perfMerge } from '../../platform/perf.ts';
import { selectedWorkspaceRole } from '../../platform/selectedWorkspace.ts';
import { onSessionReset } from '../../platform/sessionReset.ts';
import { readPreference } from '../../platform/storage/consent.ts';
import { PREFERENCE_KEYS } from '../../platform/storage/storageKeys.ts';
import { PrivateVaultUnavailableError } from '../errors.ts';
import { privateVaultHost, type WriteDomain, type WriteMeta } from '../host.ts';
import { markWorkersStopped, recordWorkerLogEntry } from '../../platform/workerLog.ts';
import { dispatchVaultHostCall } from './hostCalls.ts';
import {
  CHANGING_OPERATIONS,
  isArrayBuffer,
  SERIALIZED_BODY_MESSAGE,
  serializeError,
  UNSUPPORTED_SERVICE_PREFIX,
  VAULT_WORKER_TIMEOUT_MS,
  WORKER_CRASHED_CODE,
  WORKER_CRASHED_MESSAGE,
  WORKER_TIMEOUT_CODE,
  WORKER_TIMEOUT_MESSAGE,
  type ApiMessage,
  type PageToWorker,
  type SerializedBody,
  type SerializedError,
  type VaultWorkerOperation,
  type WorkerRequestContext,
} from './protocol.ts';

/** What the client needs of a worker (a DOM `Worker` has it all). */
export interface VaultWorkerLike {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
}

export type WorkerStopStatus = 'ERROR' | 'CANCELLED';

export interface VaultWorkerClientOptions {
  createWorker(): VaultWorkerLike;
  hostCall?(service: string, args: unknown[]): Promise<unknown>;
  event?(event: string, data: unknown): void;
  stopped?(status: WorkerStopStatus): void;
  /** Time limit of a read (changes have none: they end with the worker's answer, a crash or a lock). */
  timeoutMs?: number;
}

export type VaultWorkerRequest = Omit<ApiMessage, 'kind' | 'id'>;

interface Pending {
  request: ApiMessage;
  resolve(value: unknown): void;
  reject(error: unknown): void;
  timer: ReturnType<typeof setTimeout> | null;
  retries: number;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** Rebuilds an error that crossed from the worker. */
export function restoreVaultWorkerError(serialized: unknown): Error {
  const value: Partial<SerializedError> = isRecord(serialized) ? (serialized as Partial<SerializedError>) : { message: String(serialized) };
  const message = typeof value.message === 'string' ? value.message : 'Private Vault worker failed.';
  const code = typeof value.code === 'string' ? value.code : null;
  const details = isRecord(value.details) ? value.details : undefined;
  if (value.name === 'ApiError') {
    return new ApiError(typeof value.serverMessage === 'string' ? value.serverMessage : message, code, details ?? {});
  }
  if (value.name === 'PrivateVaultUnavailableError') return new PrivateVaultUnavailableError();
  const error = new Error(message) as Error & { code?: string; details?: Record<string, unknown> };
  error.name = typeof value.name === 'string' && value.name !== '' ? value.name : 'Error';
  if (code !== null) {
    // The code's text in the user's language, as an answer of the server would show it.
    error.message = new ApiError(typeof value.serverMessage === 'string' ? value.serverMessage : message, code, details ?? {}).message;
    error.code = code;
  }
  if (details) error.details = details;
  return error;
}

function clientError(message: string, code: string): ApiError {
  return new ApiError(message, code);
}

export class VaultWorkerClient {
  private worker: VaultWorkerLike | null = null;
  private readonly pending = new Map<string, Pending>();
  private serial = 0;

  constructor(private readonly options: VaultWorkerClientOptions) {}

  /** Whether a worker is running. */
  get running(): boolean {
    return this.worker !== null;
  }

  /** Sends one request to the worker and settles with its answer. */
  request(request: VaultWorkerRequest): Promise<unknown> {
    this.serial += 1;
    const message: ApiMessage = { ...request, kind: 'api', id: String(this.serial), method: request.method.toUpperCase() };
    return new Promise((resolve, reject) => {
      const pending: Pending = { request: message, resolve, reject, timer: null, retries: 0 };
      this.pending.set(message.id, pending);
      this.send(pending);
    });
  }

  private send(pending: Pending): void {
    const { request } = pending;
    // A read fails after the time limit; a change waits for its answer, so one that commits late is never reported as failed.
    if (request.method === 'GET') {
      pending.timer = setTimeout(() => {
        if (this.pending.get(request.id) !== pending) return;
        this.pending.delete(request.id);
        pending.reject(clientError(WORKER_TIMEOUT_MESSAGE, WORKER_TIMEOUT_CODE));
      }, this.options.timeoutMs ?? VAULT_WORKER_TIMEOUT_MS);
    }
    try {
      this.ensureWorker().postMessage(request);
    } catch (error) {
      if (pending.timer) clearTimeout(pending.timer);
      this.pending.delete(request.id);
      pending.reject(error);
    }
  }

  /** Posts a message to the running worker; "visibility" starts one, anything else is dropped without one. */
  post(message: PageToWorker): void {
    const worker = message.kind === 'visibility' ? this.ensureWorker() : this.worker;
    if (!worker) return;
    try {
      worker.postMessage(message);
    } catch {
      // The next request starts over.
    }
  }

  /** Stops the worker for good and fails every pending request. */
  lock(): void {
    this.options.stopped?.('CANCELLED');
    const worker = this.worker;
    this.worker = null;
    if (worker) {
      try {
        worker.postMessage({ kind: 'lock' } satisfies PageToWorker);
      } catch {
        // A worker that cannot hear the lock is terminated all the same.
      }
      worker.terminate();
    }
    for (const [id, pending] of this.pending) {
      if (pending.timer) clearTimeout(pending.timer);
      this.pending.delete(id);
      pending.reject(new PrivateVaultUnavailableError());
    }
  }

  private ensureWorker(): VaultWorkerLike {
    if (this.worker) return this.worker;
    const worker = this.options.createWorker();
    this.worker = worker;
    worker.onmessage = (event: MessageEvent) => this.receive(worker, event.data);
    worker.onerror = (event: Event) => {
      event.preventDefault?.();
      this.crashed(worker);
    };
    worker.onmessageerror = () => this.crashed(worker);
    return worker;
  }

  private receive(worker: VaultWorkerLike, data: unknown): void {
    if (worker !== this.worker || !isRecord(data)) return;
    if (data.kind === 'event') {
      this.options.event?.(String(data.event), data.data);
      return;
    }
    if (data.kind === 'host-call') {
      void this.answerHostCall(worker, String(data.id), String(data.service), Array.isArray(data.args) ? data.args : []);
      return;
    }
    if (data.kind === 'response') {
      const id = String(data.id);
      const pending = this.pending.get(id);
      if (!pending) return;
      this.pending.delete(id);
      if (pending.timer) clearTimeout(pending.timer);
      if (data.ok === true) pending.resolve(data.data);
      else pending.reject(restoreVaultWorkerError(data.error));
    }
  }

  private async answerHostCall(worker: VaultWorkerLike, id: string, service: string, args: unknown[]): Promise<void> {
    let answer: PageToWorker;
    const transfer: Transferable[] = [];
    try {
      if (!this.options.hostCall) throw new Error(`${UNSUPPORTED_SERVICE_PREFIX}${service}`);
      const data = await this.options.hostCall(service, args);
      if (isArrayBuffer(data)) transfer.push(data);
      answer = { kind: 'host-result', id, ok: true, data };
    } catch (error) {
      answer = { kind: 'host-result', id, ok: false, error: serializeError(error) };
    }
    if (worker !== this.worker) return;
    try {
      worker.postMessage(answer, transfer);
    } catch (error) {
      worker.postMessage({ kind: 'host-result', id, ok: false, error: serializeError(error) } satisfies PageToWorker);
    }
  }

  private crashed(worker: VaultWorkerLike): void {
    if (worker !== this.worker) return;
    this.worker = null;
    this.options.stopped?.('ERROR');
    try {
      worker.terminate();
    } catch {
      // Already gone.
    }
    for (const [id, pending] of [...this.pending]) {
      if (pending.timer) clearTimeout(pending.timer);
      pending.timer = null;
      if (pending.request.method === 'GET' && pending.retries === 0) {
        pending.retries = 1;
        this.send(pending);
        continue;
      }
      this.pending.delete(id);
      pending.reject(clientError(WORKER_CRASHED_MESSAGE, WORKER_CRASHED_CODE));
    }
  }
}

// ---------------------------------------------------------------- the page's one client

const STOPPED_LIMIT = 100;

let client: VaultWorkerClient | null = null;
let stopVisibility: (() => void) | null = null;

/** Whether the page sends the PRIVATE workspace's requests to the vault worker. */
export function vaultWorkerEnabled(): boolean {
  return readPreference(PREFERENCE_KEYS.vaultWorker) === '1';
}

function createVaultWorker(): VaultWorkerLike {
  return new Worker(new URL('./vaultWorker.ts', import.meta.url), { type: 'module', name: 'private-vault' }) as unknown as VaultWorkerLike;
}

/** The page's handling of the worker's events: write announcements, worker-log entries and measures. */
export function createWorkerEventHandling() {
  const running = new Set<string>();
  const stopped = new Set<string>();
  return {
    event(event: string, data: unknown): void {
      if (event === 'vault-written' || event === 'quotes-updated') {
        if (!isRecord(data) || typeof data.workspaceId !== 'string' || typeof data.updatedAt !== 'string') return;
        const quotes = event === 'quotes-updated';
        const meta: WriteMeta = Array.isArray(data.domains)
          ? {
              domains: data.domains as WriteDomain[],
              source: typeof data.source === 'string' ? data.source : event,
              ...(typeof data.originRequestKey === 'string' ? { originRequestKey: data.originRequestKey } : {}),
            }
          : { domains: quotes ? ['quotes', 'fx'] : ['ledger'], source: event };
        privateVaultHost().written(data.workspaceId, data.updatedAt, quotes || data.forceInvalidation === true, meta);
        return;
      }
      if (event === 'history-state') {
        if (!isRecord(data) || typeof data.workerId !== 'string' || stopped.has(data.workerId)) return;
        running.add(data.workerId);
        recordWorkerLogEntry(data);
      }
      if (event === 'perf') {
        // The worker's measurements, labelled with the navigation its request was sent in.
        if (!isRecord(data) || typeof data.navigation !== 'number' || typeof data.route !== 'string' || typeof data.name !== 'string') return;
        if (!isRecord(data.counts) || typeof data.durationMs !== 'number' || !Number.isFinite(data.durationMs)) return;
        const counts: Record<string, number> = {};
        for (const [name, count] of Object.entries(data.counts)) if (typeof count === 'number' && Number.isFinite(count)) counts[name] = count;
        perfMerge({ navigation: data.navigation, route: data.route, name: data.name, durationMs: data.durationMs, counts });
      }
    },
    stopped(status: WorkerStopStatus): void {
      const ids = [...running];
      markWorkersStopped(ids, status);
      for (const id of ids) {
        stopped.add(id);
        if (stopped.size > STOPPED_LIMIT) stopped.delete(stopped.values().next().value as string);
      }
      running.clear();
    },
  };
}

/** The page's one client, created with the page's host and event handling. */
export function getVaultWorker(): VaultWorkerClient {
  if (client) return client;
  const handling = createWorkerEventHandling();
  const created = new VaultWorkerClient({
    createWorker: createVaultWorker,
    hostCall: (service, args) => dispatchVaultHostCall(privateVaultHost(), service, args),
    event: handling.event,
    stopped: handling.stopped,
  });
  client = created;
  const host = privateVaultHost();
  stopVisibility = host.onVisibility(() => created.post({ kind: 'visibility', visible: host.visible() }));
  return created;
}

/** What the page sends with each request: its session and, for the worker's own measurements, the performance context. */
export function pageRequestContext(): WorkerRequestContext {
  const context = privateVaultHost().context();
  return {
    selectedWorkspaceId: context.selectedWorkspaceId,
    storageMode: context.storageMode,
    language: context.language,
    native: context.native,
    timezone: context.timezone,
    perf: perfContext(),
    role: selectedWorkspaceRole(),
  };
}

/** The body as it crosses to the worker: text, nothing, or the entries of a form. */
export function serializeWorkerBody(body: unknown): SerializedBody | undefined {
  if (body === undefined || body === null) return undefined;
  if (typeof body === 'string') return body;
  if (typeof FormData !== 'undefined' && body instanceof FormData) return { kind: 'form-data', entries: [...body.entries()] };
  throw new Error(SERIALIZED_BODY_MESSAGE);
}

/** Sends one request of the workspace to the vault worker and answers its data. */
export async function requestPrivateVaultWorker(
  workspaceId: string,
  path: string,
  init: RequestInit = {},
  operation: VaultWorkerOperation | null = null,
  originRequestKey?: string,
  background = false,
): Promise<unknown> {
  const body = serializeWorkerBody(init.body);
  const worker = getVaultWorker();
  const host = privateVaultHost();
  worker.post({ kind: 'visibility', visible: host.visible() });
  return worker.request({
    workspaceId,
    path,
    method: (init.method ?? 'GET').toUpperCase(),
    ...(body === undefined ? {} : { body }),
    background,
    ...(operation ? { operation } : {}),
    context: pageRequestContext(),
    ...(originRequestKey ? { originRequestKey } : {}),
  });
}

/** Runs one of the local service's page operations in the worker. */
export function requestPrivateVaultWorkerOperation(workspaceId: string, operation: VaultWorkerOperation): Promise<unknown> {
  return requestPrivateVaultWorker(workspaceId, '', { method: CHANGING_OPERATIONS.has(operation.kind) ? 'PATCH' : 'GET' }, operation);
}

/** Moves a queued background read of the path ahead (a foreground read joined it). */
export function promotePrivateVaultWorkerRead(workspaceId: string, path: string): void {
  client?.post({ kind: 'promote', workspaceId, path });
}

/** Stops the worker for good and forgets the client (session reset). */
export function lockVaultWorker(): void {
  stopVisibility?.();
  stopVisibility = null;
  const locked = client;
  client = null;
  locked?.lock();
}

onSessionReset(lockVaultWorker);
