// The page side of the history analysis: runs the analysis in a worker of its
// own per input, shares a run between callers with the same key, and keeps the
// last results so that a revisit with the same input shows them at once.

import { contentHash } from '../fire/engine/canonical.ts';
import type { AnalysisInput, AnalysisOutput } from './analysis.ts';

export const ANALYSIS_CACHE_LIMIT = 12;
export const ANALYSIS_TIMEOUT_MS = 120_000;

/** What the runner needs of a worker. */
export interface AnalysisWorkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => unknown) | null;
  onerror: ((event: unknown) => unknown) | null;
  onmessageerror: ((event: unknown) => unknown) | null;
}

export type AnalysisListener = (output: AnalysisOutput | null) => void;

export interface AnalysisRunner {
  run(key: string, input: AnalysisInput, createWorker: () => AnalysisWorkerLike, listener: AnalysisListener): () => void;
  /** Forgets stored results (tests, sign-out). */
  clear(): void;
}

/** The key of a run: the workspace, the token and the input, canonically hashed. */
export function analysisKey(workspaceId: string, token: string | null, input: AnalysisInput): string {
  return contentHash({ workspaceId, token: token ?? undefined, input });
}

function isAnswer(data: unknown): data is AnalysisOutput {
  if (typeof data !== 'object' || data === null) return false;
  const record = data as Record<string, unknown>;
  return !record.error && typeof record.result === 'object' && record.result !== null;
}

export function createAnalysisRunner(limit = ANALYSIS_CACHE_LIMIT, timeoutMs = ANALYSIS_TIMEOUT_MS): AnalysisRunner {
  const cache = new Map<string, AnalysisOutput>();
  const flights = new Map<string, Set<AnalysisListener>>();

  function start(key: string, input: AnalysisInput, createWorker: () => AnalysisWorkerLike, listeners: Set<AnalysisListener>): void {
    let worker: AnalysisWorkerLike | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let done = false;
    const finish = (output: AnalysisOutput | null) => {
      if (done) return;
      done = true;
      if (timer !== null) clearTimeout(timer);
      try {
        worker?.terminate();
      } catch {
        // already gone
      }
      if (flights.get(key) === listeners) flights.delete(key);
      if (output) {
        cache.delete(key);
        cache.set(key, output);
        while (cache.size > limit) cache.delete(cache.keys().next().value as string);
      }
      for (const listener of [...listeners]) listener(output);
    };
    try {
      worker = createWorker();
      worker.onmessage = (event) => finish(isAnswer(event?.data) ? event.data : null);
      worker.onerror = () => finish(null);
      worker.onmessageerror = () => finish(null);
      timer = setTimeout(() => finish(null), timeoutMs);
      worker.postMessage(input);
    } catch {
      finish(null);
    }
  }

  return {
    run(key, input, createWorker, listener) {
      const cached = cache.get(key);
      if (cached) {
        listener(cached);
        return () => {};
      }
      let listeners = flights.get(key);
      if (listeners) {
        listeners.add(listener);
      } else {
        listeners = new Set([listener]);
        flights.set(key, listeners);
        start(key, input, createWorker, listeners);
      }
      const own = listeners;
      return () => void own.delete(listener);
    },
    clear() {
      cache.clear();
    },
  };
}

/** The page's runner: lives as long as the page is loaded. */
export const historyAnalysisRunner: AnalysisRunner = createAnalysisRunner();
