// The worker log: the background computation jobs of each workspace (history
// rebuild phases, FIRE projections, analyses), newest first, at most 1,000
// per workspace, kept in local storage as working state. Entries hold kinds,
// times, statuses and a hash of the input, never amounts.

import { storageGet, storageSet } from './storage/browserStorage.ts';
import { WORKING_STATE_KEYS, WORKING_STATE_PREFIXES } from './storage/storageKeys.ts';
import { newId } from './newId.ts';

export const WORKER_LOG_LIMIT = 1_000;

export const VAULT_HISTORY_KINDS = [
  'VAULT_HISTORY_READ',
  'VAULT_HISTORY_PRICES',
  'VAULT_HISTORY_FX',
  'VAULT_HISTORY_WRITE',
  'VAULT_HISTORY_REBUILD',
] as const;

export const WORKER_LOG_KINDS = [
  ...VAULT_HISTORY_KINDS,
  'FIRE_PROJECTION',
  'FIRE_VARIANTS',
  'FIRE_WITHDRAWALS',
  'DASHBOARD_FIRE',
  'FIRE_RESILIENCE',
  'FIRE_HISTORY',
  'FIRE_RETIREMENT',
  'SCENARIO_TIMELINE',
  'FIRE_SCENARIO',
  'PORTFOLIO_ANALYSIS',
] as const;

export const WORKER_LOG_STATUSES = ['RUNNING', 'COMPLETE', 'CANCELLED', 'ERROR'] as const;

export type VaultHistoryKind = (typeof VAULT_HISTORY_KINDS)[number];
export type WorkerLogKind = (typeof WORKER_LOG_KINDS)[number];
export type WorkerLogStatus = (typeof WORKER_LOG_STATUSES)[number];

export interface WorkerLogEntry {
  id: string;
  workerId: string;
  workspaceId: string;
  kind: string;
  startedAt: string;
  finishedAt: string | null;
  durationMs: number | null;
  status: WorkerLogStatus;
  inputKey: string;
  jobCount: number;
}

const isStatus = (value: unknown): value is WorkerLogStatus => (WORKER_LOG_STATUSES as readonly unknown[]).includes(value);
const isHistoryKind = (value: unknown): value is VaultHistoryKind => (VAULT_HISTORY_KINDS as readonly unknown[]).includes(value);
const INPUT_KEY = /^[0-9a-f]{8}$/;

/**
 * The input key of a job: 32-bit FNV-1a over the UTF-16 code units of the
 * input's JSON text ("null" when absent), as 8 lower-case hex digits.
 */
export function workerLogInputKey(input: unknown): string {
  let text: string | undefined;
  try {
    text = JSON.stringify(input === undefined ? null : input);
  } catch {
    text = undefined;
  }
  text ??= 'null';
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

/** Where the log is kept: local storage on the page, nothing in a worker. */
export interface WorkerLogStorage {
  read(key: string): string | null;
  /** Failures (a full quota) are the caller's to ignore. */
  write(key: string, text: string): void;
}

const pageStorage: WorkerLogStorage = {
  read: (key) => storageGet(key),
  write: (key, text) => void storageSet(key, text),
};

export type WorkerLogListener = (workspaceId: string) => void;

export interface WorkerLogControl {
  /** The wrapper's worker id, or null when the worker is not logged. */
  readonly workerLogId: string | null;
  /**
   * Marks the latest job as failed (before the owner terminates the worker):
   * the running one, or the one that the worker's last answer completed when
   * the owner found that answer unusable.
   */
  failWorkerLogJob(): void;
}

/**
 * The parts of a web worker that the wrapper needs: a DOM `Worker`, or any
 * object with `postMessage`, `terminate` and either `addEventListener` or
 * the `onmessage`/`onerror`/`onmessageerror` handler properties.
 */
export interface LoggableWorker {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  postMessage(message: any, transfer?: any): void;
  terminate(): void;
  addEventListener?(type: string, listener: (event: Event) => void): void;
}

type Observer = (event: unknown) => void;

/** Calls `observer` for every event of the type, before the owner's own handler. */
function observe(worker: LoggableWorker, type: 'message' | 'error' | 'messageerror', observer: Observer): void {
  if (typeof worker.addEventListener === 'function') {
    worker.addEventListener(type, observer);
    return;
  }
  const property = `on${type}`;
  const target = worker as unknown as Record<string, unknown>;
  let handler = target[property] as ((event: unknown) => unknown) | null | undefined;
  const composite = function (this: unknown, event: unknown) {
    observer(event);
    return handler?.call(this, event);
  };
  Object.defineProperty(worker, property, {
    configurable: true,
    enumerable: true,
    get: () => composite,
    set: (next: unknown) => {
      handler = typeof next === 'function' ? (next as (event: unknown) => unknown) : null;
    },
  });
}

export interface WorkerLog {
  readWorkerLog(workspaceId: string): WorkerLogEntry[];
  writeWorkerLog(workspaceId: string, entries: WorkerLogEntry[]): void;
  subscribeWorkerLog(listener: WorkerLogListener): () => void;
  clearWorkerLog(workspaceId: string): void;
  logPhase<T>(workspaceId: string, kind: string, input: unknown, run: () => Promise<T> | T): Promise<T>;
  instrumentWorker<W extends LoggableWorker>(worker: W, enabled: boolean, kind: string, workspaceId?: string | null): W & WorkerLogControl;
  recordWorkerLogEntry(entry: unknown): boolean;
  markWorkersStopped(workerIds: readonly string[], status: WorkerLogStatus): void;
  onHistoryWriteCompleted(workspaceId: string, callback: (entry: WorkerLogEntry) => void): () => void;
}

export interface WorkerLogOptions {
  storage?: WorkerLogStorage;
  now?: () => number;
  /** Elapsed-time clock for durations. */
  clock?: () => number;
  /** The workspace a wrapped worker's jobs belong to when none was given. */
  selectedWorkspace?: () => string | null;
}

function storedEntry(value: unknown, workspaceId: string): WorkerLogEntry | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== 'string' || typeof v.workerId !== 'string' || typeof v.kind !== 'string') return null;
  if (typeof v.startedAt !== 'string' || typeof v.inputKey !== 'string') return null;
  if (v.workspaceId !== workspaceId || !isStatus(v.status)) return null;
  const running = v.status === 'RUNNING';
  return {
    id: v.id,
    workerId: v.workerId,
    workspaceId,
    kind: v.kind,
    startedAt: v.startedAt,
    // A job still running belonged to an earlier page load; its end is unknown.
    finishedAt: running || typeof v.finishedAt !== 'string' ? null : v.finishedAt,
    durationMs: running || typeof v.durationMs !== 'number' || !Number.isFinite(v.durationMs) ? null : v.durationMs,
    status: running ? 'CANCELLED' : v.status,
    inputKey: v.inputKey,
    jobCount: typeof v.jobCount === 'number' && Number.isFinite(v.jobCount) ? v.jobCount : 1,
  };
}

export function createWorkerLog(options: WorkerLogOptions = {}): WorkerLog {
  const storage = options.storage ?? pageStorage;
  const now = options.now ?? Date.now;
  const clock = options.clock ?? (() => (typeof performance !== 'undefined' ? performance.now() : Date.now()));
  const selected = options.selectedWorkspace ?? (() => storageGet(WORKING_STATE_KEYS.selectedWorkspaceId) || null);
  const logs = new Map<string, WorkerLogEntry[]>();
  const listeners = new Set<WorkerLogListener>();
  const historyWrites = new Map<string, Set<(entry: WorkerLogEntry) => void>>();
  const isoNow = () => new Date(now()).toISOString();

  function held(workspaceId: string): WorkerLogEntry[] {
    let entries = logs.get(workspaceId);
    if (!entries) {
      entries = [];
      try {
        const parsed: unknown = JSON.parse(storage.read(WORKING_STATE_PREFIXES.privateVaultWorkerLog + workspaceId) ?? '[]');
        if (Array.isArray(parsed)) {
          for (const value of parsed) {
            const entry = storedEntry(value, workspaceId);
            if (entry) entries.push(entry);
            if (entries.length >= WORKER_LOG_LIMIT) break;
          }
        }
      } catch {
        entries = [];
      }
      logs.set(workspaceId, entries);
    }
    return entries;
  }

  function readWorkerLog(workspaceId: string): WorkerLogEntry[] {
    return held(workspaceId).map((entry) => ({ ...entry }));
  }

  function writeWorkerLog(workspaceId: string, entries: WorkerLogEntry[]): void {
    const before = new Map(held(workspaceId).map((entry) => [entry.id, entry.status]));
    const kept = entries.slice(0, WORKER_LOG_LIMIT).map((entry) => ({ ...entry }));
    logs.set(workspaceId, kept);
    try {
      storage.write(WORKING_STATE_PREFIXES.privateVaultWorkerLog + workspaceId, JSON.stringify(kept));
    } catch {
      // a full quota loses the stored copy, not the page's
    }
    for (const listener of [...listeners]) {
      try {
        listener(workspaceId);
      } catch {
        // ignored
      }
    }
    const callbacks = historyWrites.get(workspaceId);
    if (!callbacks?.size) return;
    for (const entry of kept) {
      if (entry.kind !== 'VAULT_HISTORY_WRITE' || entry.status !== 'COMPLETE' || before.get(entry.id) === 'COMPLETE') continue;
      for (const callback of [...callbacks]) {
        try {
          callback({ ...entry });
        } catch {
          // ignored
        }
      }
    }
  }

  function update(workspaceId: string, change: (entries: WorkerLogEntry[]) => WorkerLogEntry[] | null): void {
    const next = change(held(workspaceId));
    if (next) writeWorkerLog(workspaceId, next);
  }

  function start(workspaceId: string, workerId: string, kind: string, input: unknown, jobCount: number): WorkerLogEntry {
    const entry: WorkerLogEntry = {
      id: newId(),
      workerId,
      workspaceId,
      kind,
      startedAt: isoNow(),
      finishedAt: null,
      durationMs: null,
      status: 'RUNNING',
      inputKey: workerLogInputKey(input),
      jobCount,
    };
    update(workspaceId, (entries) => [entry, ...entries]);
    return entry;
  }

  function finish(entry: WorkerLogEntry, status: WorkerLogStatus, startedClock: number): void {
    const finishedAt = isoNow();
    const durationMs = Math.round(clock() - startedClock);
    update(entry.workspaceId, (entries) => {
      if (!entries.some((e) => e.id === entry.id && e.status === 'RUNNING')) return null;
      return entries.map((e) => (e.id === entry.id ? { ...e, status, finishedAt, durationMs } : e));
    });
  }

  async function logPhase<T>(workspaceId: string, kind: string, input: unknown, run: () => Promise<T> | T): Promise<T> {
    const entry = start(workspaceId, newId(), kind, input, 1);
    const began = clock();
    try {
      const result = await run();
      finish(entry, 'COMPLETE', began);
      return result;
    } catch (error) {
      finish(entry, 'ERROR', began);
      throw error;
    }
  }

  function instrumentWorker<W extends LoggableWorker>(worker: W, enabled: boolean, kind: string, workspaceId?: string | null): W & WorkerLogControl {
    if (!enabled) return Object.assign(worker, { workerLogId: null, failWorkerLogJob: () => {} });
    const workerId = newId();
    let running: { entry: WorkerLogEntry; began: number } | null = null;
    // The job that the worker's last answer completed, until the next event.
    let completed: WorkerLogEntry | null = null;
    const end = (status: WorkerLogStatus) => {
      completed = null;
      if (!running) return;
      const { entry, began } = running;
      running = null;
      finish(entry, status, began);
      if (status === 'COMPLETE') completed = entry;
    };
    const fail = () => {
      if (running) {
        end('ERROR');
        return;
      }
      const entry = completed;
      completed = null;
      if (!entry) return;
      update(entry.workspaceId, (entries) =>
        entries.some((e) => e.id === entry.id && e.status === 'COMPLETE')
          ? entries.map((e) => (e.id === entry.id ? { ...e, status: 'ERROR' } : e))
          : null,
      );
    };
    const post = worker.postMessage.bind(worker);
    const terminate = worker.terminate.bind(worker);
    const wrapped = Object.assign(worker, {
      workerLogId: workerId,
      failWorkerLogJob: fail,
    });
    wrapped.postMessage = (message: unknown, transfer?: unknown) => {
      end('CANCELLED');
      const workspace = workspaceId ?? selected();
      if (workspace) {
        const m = (typeof message === 'object' && message !== null ? message : {}) as Record<string, unknown>;
        const jobs = Array.isArray(m.jobs) ? m.jobs : null;
        const input = m.jobs ?? m.inputHash ?? m.key ?? message;
        running = { entry: start(workspace, workerId, kind, input, jobs ? jobs.length : 1), began: clock() };
      }
      try {
        if (transfer === undefined) post(message);
        else post(message, transfer);
      } catch (error) {
        end('ERROR');
        throw error;
      }
    };
    wrapped.terminate = () => {
      end('CANCELLED');
      terminate();
    };
    observe(worker, 'message', (event) => {
      const data = (event as MessageEvent | null)?.data as Record<string, unknown> | null | undefined;
      const type = typeof data?.type === 'string' ? data.type : '';
      if (data?.error || type === 'ERROR') end('ERROR');
      else if (!type.endsWith('_PROGRESS')) end('COMPLETE');
    });
    observe(worker, 'error', () => end('ERROR'));
    observe(worker, 'messageerror', () => end('ERROR'));
    return wrapped;
  }

  function recordWorkerLogEntry(value: unknown): boolean {
    if (typeof value !== 'object' || value === null) return false;
    const v = value as Record<string, unknown>;
    if (typeof v.id !== 'string' || typeof v.workerId !== 'string' || typeof v.workspaceId !== 'string') return false;
    if (!isHistoryKind(v.kind) || !isStatus(v.status) || typeof v.inputKey !== 'string' || !INPUT_KEY.test(v.inputKey)) return false;
    if (typeof v.startedAt !== 'string') return false;
    const entry: WorkerLogEntry = {
      id: v.id,
      workerId: v.workerId,
      workspaceId: v.workspaceId,
      kind: v.kind,
      startedAt: v.startedAt,
      finishedAt: typeof v.finishedAt === 'string' ? v.finishedAt : null,
      durationMs: typeof v.durationMs === 'number' && Number.isFinite(v.durationMs) ? v.durationMs : null,
      status: v.status,
      inputKey: v.inputKey,
      jobCount: typeof v.jobCount === 'number' && Number.isFinite(v.jobCount) ? v.jobCount : 1,
    };
    update(entry.workspaceId, (entries) => [entry, ...entries.filter((e) => e.id !== entry.id)]);
    return true;
  }

  function markWorkersStopped(workerIds: readonly string[], status: WorkerLogStatus): void {
    const stopped = new Set(workerIds);
    const finishedAt = isoNow();
    for (const workspaceId of [...logs.keys()]) {
      update(workspaceId, (entries) =>
        entries.some((e) => e.status === 'RUNNING' && stopped.has(e.workerId))
          ? entries.map((e) => (e.status === 'RUNNING' && stopped.has(e.workerId) ? { ...e, status, finishedAt, durationMs: null } : e))
          : null,
      );
    }
  }

  function subscribeWorkerLog(listener: WorkerLogListener): () => void {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  }

  function onHistoryWriteCompleted(workspaceId: string, callback: (entry: WorkerLogEntry) => void): () => void {
    const set = historyWrites.get(workspaceId) ?? new Set();
    set.add(callback);
    historyWrites.set(workspaceId, set);
    return () => void set.delete(callback);
  }

  return {
    readWorkerLog,
    writeWorkerLog,
    subscribeWorkerLog,
    clearWorkerLog: (workspaceId) => writeWorkerLog(workspaceId, []),
    logPhase,
    instrumentWorker,
    recordWorkerLogEntry,
    markWorkersStopped,
    onHistoryWriteCompleted,
  };
}

// ---------------------------------------------------------------- the context's log

const contextLog = createWorkerLog();

export const readWorkerLog = contextLog.readWorkerLog;
export const writeWorkerLog = contextLog.writeWorkerLog;
export const subscribeWorkerLog = contextLog.subscribeWorkerLog;
export const clearWorkerLog = contextLog.clearWorkerLog;
/** Runs `run` as one logged job of the workspace and returns its result (a failure is logged and passed on). */
export const logPhase = contextLog.logPhase;
/** Logs every job posted to a web worker (when enabled and a workspace is given or selected). */
export const instrumentWorker = contextLog.instrumentWorker;
/** Stores an entry reported by the vault worker; answers false (and stores nothing) for an invalid one. */
export const recordWorkerLogEntry = contextLog.recordWorkerLogEntry;
/** Ends the running entries of the given workers with the status. */
export const markWorkersStopped = contextLog.markWorkersStopped;
export const onHistoryWriteCompleted = contextLog.onHistoryWriteCompleted;
