// The detail runner of the resilience analysis: results cached by key, one
// worker run shared by every caller waiting for the same key.

import type { FireResilienceResult } from '../engine';
import { onFireSessionsReset } from './registry';

export const RESILIENCE_CACHE_LIMIT = 12;
export const RESILIENCE_FAILED_TEXT = 'FIRE calculation failed.';

export type ResilienceOutcome = { result: FireResilienceResult } | { error: string };

/** What the runner needs of a worker handle (a session handle, possibly wrapped by the worker log). */
export interface ResilienceWorkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: { message: string }) => void) | null;
}

export interface ResilienceMessage {
  type: 'RESILIENCE';
  key: string;
  generation: number;
  input: unknown;
}

const cache = new Map<string, FireResilienceResult>();
const waiting = new Map<string, Set<(outcome: ResilienceOutcome) => void>>();

onFireSessionsReset(() => {
  cache.clear();
  waiting.clear();
});

/** The cached result of a key, if any. */
export function cachedResilience(key: string): FireResilienceResult | undefined {
  return cache.get(key);
}

/** Runs (or joins) the analysis of a key; the callback hears once. Answers the canceller of this caller. */
export function runResilienceTask(
  key: string, message: ResilienceMessage, createWorker: () => ResilienceWorkerLike, callback: (outcome: ResilienceOutcome) => void,
): () => void {
  const hit = cache.get(key);
  if (hit) {
    cache.delete(key);
    cache.set(key, hit);
    callback({ result: hit });
    return () => {};
  }
  let callbacks = waiting.get(key);
  const first = !callbacks;
  if (!callbacks) waiting.set(key, (callbacks = new Set()));
  callbacks.add(callback);
  const own = callbacks;
  if (first) {
    let settled = false;
    const worker = createWorker();
    const settle = (outcome: ResilienceOutcome) => {
      if (settled) return;
      settled = true;
      if ('result' in outcome) {
        cache.set(key, outcome.result);
        while (cache.size > RESILIENCE_CACHE_LIMIT) cache.delete(cache.keys().next().value as string);
      }
      if (waiting.get(key) === own) waiting.delete(key);
      for (const waiter of [...own]) waiter(outcome);
      own.clear();
      worker.terminate();
    };
    worker.onmessage = (event) => {
      const data = (event?.data ?? {}) as { type?: unknown; key?: unknown; generation?: unknown; result?: unknown; error?: unknown };
      if (data.key !== message.key || data.generation !== message.generation) return;
      if (data.type === 'RESILIENCE_COMPLETE') settle({ result: data.result as FireResilienceResult });
      else if (data.type === 'ERROR') settle({ error: typeof data.error === 'string' && data.error ? data.error : RESILIENCE_FAILED_TEXT });
    };
    worker.onerror = () => settle({ error: RESILIENCE_FAILED_TEXT });
    try {
      worker.postMessage(message);
    } catch {
      settle({ error: RESILIENCE_FAILED_TEXT });
    }
  }
  return () => void own.delete(callback);
}
