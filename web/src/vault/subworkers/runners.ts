// Runners of the two sub-workers: each computation gets a short-lived module
// worker of its own, a time limit of five minutes and is settled by the first
// final answer carrying its key. Where no worker can be started (Node, tests)
// the same pure function runs directly.

import { buildEtfAnalysisSnapshot, ETF_SNAPSHOT_VERSION, type EtfAnalysisInput, type EtfAnalysisSnapshotData } from './etfExposure.ts';
import { rebuildValuationHistory, type HistoryRebuildInput, type ValuationRecord } from './historyRebuild.ts';

export const SUBWORKER_TIME_LIMIT_MS = 300_000;
export const HISTORY_WORKER_FAILED = 'PRIVATE_VAULT_HISTORY_WORKER_FAILED';
export const ETF_WORKER_FAILED = 'PRIVATE_VAULT_ETF_ANALYSIS_WORKER_FAILED';
export const HISTORY_REBUILD_KIND = 'VAULT_HISTORY_REBUILD';

/** What the runners need of a worker (a DOM `Worker` has it all). */
export interface SubworkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
}

export type SubworkerKind = 'history' | 'etf';

export interface SubworkerEnvironment {
  /** A new worker of the kind, or null when this context cannot start one. */
  createWorker?(kind: SubworkerKind): SubworkerLike | null;
  /** Runs one logged job (the worker log's `logPhase`). */
  logPhase?<T>(workspaceId: string, kind: string, input: unknown, run: () => Promise<T>): Promise<T>;
  /**
   * Wraps a worker so each posted job is logged; `markError` forces the job's
   * entry to "ERROR" (the running one, or the one an unusable answer completed).
   */
  instrumentWorker?(worker: SubworkerLike, workspaceId: string, kind: string): { worker: SubworkerLike; markError(): void };
  /** True in the vault worker, where jobs are logged through `logPhase` rather than by wrapping the worker. */
  inVaultWorker?: boolean;
  timeLimitMs?: number;
}

/** The parts of the worker log's `instrumentWorker` that the runners use. */
type InstrumentWorker = <W extends SubworkerLike>(
  worker: W,
  enabled: boolean,
  kind: string,
  workspaceId?: string | null,
) => W & { failWorkerLogJob(): void };

/** The runners' `instrumentWorker` over a worker log's wrapper (the page's way of logging sub-worker jobs). */
export function loggedSubworkers(instrument: InstrumentWorker): NonNullable<SubworkerEnvironment['instrumentWorker']> {
  return (worker, workspaceId, kind) => {
    const wrapped = instrument(worker, true, kind, workspaceId);
    return { worker: wrapped, markError: () => wrapped.failWorkerLogJob() };
  };
}

/** A module worker of the kind, when this context has module workers. */
export function defaultSubworker(kind: SubworkerKind): SubworkerLike | null {
  if (typeof Worker !== 'function') return null;
  try {
    return kind === 'history'
      ? new Worker(new URL('./historyWorker.ts', import.meta.url), { type: 'module', name: 'vault-history' })
      : new Worker(new URL('./etfWorker.ts', import.meta.url), { type: 'module', name: 'vault-etf-analysis' });
  } catch {
    return null;
  }
}

/**
 * Posts {key, input} and settles at the first final answer of that key
 * (accepted or refused by `accept`), an error event, an unreadable message, a
 * failed post or the time limit; the worker is terminated when settled, after
 * `onFailure` when it failed (so that a logged job is marked before the
 * termination could log it as cancelled).
 */
export function runInSubworker<T>(
  worker: SubworkerLike,
  key: string,
  input: unknown,
  accept: (message: Record<string, unknown>) => { value: T } | null,
  failure: string,
  timeLimitMs: number = SUBWORKER_TIME_LIMIT_MS,
  onFailure: () => void = () => {},
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const settle = (outcome: { value: T } | null) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      worker.onmessage = null;
      worker.onerror = null;
      worker.onmessageerror = null;
      if (!outcome) onFailure();
      try {
        worker.terminate();
      } catch {
        // A worker that is already gone needs no ending.
      }
      if (outcome) resolve(outcome.value);
      else reject(new Error(failure));
    };
    const timer = setTimeout(() => settle(null), timeLimitMs);
    worker.onmessage = (event: MessageEvent) => {
      const data = event.data as Record<string, unknown> | null;
      if (!data || typeof data !== 'object' || data.key !== key) return;
      if (typeof data.type === 'string' && data.type.endsWith('_PROGRESS')) return;
      settle(accept(data));
    };
    worker.onerror = () => settle(null);
    worker.onmessageerror = () => settle(null);
    try {
      worker.postMessage({ key, input });
    } catch {
      settle(null);
    }
  });
}

const acceptHistory = (message: Record<string, unknown>) =>
  message.type === 'HISTORY_REBUILD_COMPLETE' && Array.isArray(message.valuations) ? { value: message.valuations as ValuationRecord[] } : null;

const acceptSnapshot = (message: Record<string, unknown>) => {
  const snapshot = message.snapshot as { version?: unknown } | null | undefined;
  return message.type === 'ETF_ANALYSIS_COMPLETE' && snapshot && typeof snapshot === 'object' && snapshot.version === ETF_SNAPSHOT_VERSION
    ? { value: snapshot as EtfAnalysisSnapshotData }
    : null;
};

/** Runs the pure computation after the current task; any failure becomes the runner's failure code. */
async function direct<T>(compute: () => T, failure: string): Promise<T> {
  await Promise.resolve();
  try {
    return compute();
  } catch {
    throw new Error(failure);
  }
}

/** The daily valuations of the input, computed in a valuation-history sub-worker and logged as one job of the workspace. */
export function runHistory(
  workspaceId: string,
  key: string,
  input: HistoryRebuildInput,
  environment: SubworkerEnvironment = {},
): Promise<ValuationRecord[]> {
  const limit = environment.timeLimitMs ?? SUBWORKER_TIME_LIMIT_MS;
  const created = (environment.createWorker ?? defaultSubworker)('history');
  const logged = <T>(run: () => Promise<T>) =>
    environment.logPhase ? environment.logPhase(workspaceId, HISTORY_REBUILD_KIND, input, run) : run();
  if (!created) return logged(() => direct(() => rebuildValuationHistory(input), HISTORY_WORKER_FAILED));
  if (!environment.inVaultWorker && environment.instrumentWorker) {
    const wrapped = environment.instrumentWorker(created, workspaceId, HISTORY_REBUILD_KIND);
    return runInSubworker(wrapped.worker, key, input, acceptHistory, HISTORY_WORKER_FAILED, limit, () => wrapped.markError());
  }
  return logged(() => runInSubworker(created, key, input, acceptHistory, HISTORY_WORKER_FAILED, limit));
}

/** The ETF analysis snapshot of the input, computed in an ETF-analysis sub-worker. */
export function runEtfAnalysis(key: string, input: EtfAnalysisInput, environment: SubworkerEnvironment = {}): Promise<EtfAnalysisSnapshotData> {
  const created = (environment.createWorker ?? defaultSubworker)('etf');
  if (!created) return direct(() => buildEtfAnalysisSnapshot(input), ETF_WORKER_FAILED);
  return runInSubworker(created, key, input, acceptSnapshot, ETF_WORKER_FAILED, environment.timeLimitMs ?? SUBWORKER_TIME_LIMIT_MS);
}
