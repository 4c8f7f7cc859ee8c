// The FIRE sessions by scope. A session reset or a change of the selected
// workspace disposes them all, clears the runners' caches and raises the
// generation, so that whatever a page computed before belongs to the past.

import { useSyncExternalStore } from 'react';
import { SELECTED_WORKSPACE_CHANGED_EVENT } from '../../platform/selectedWorkspace';
import { onSessionReset } from '../../platform/sessionReset';
import {
  createFireModuleWorker, createResiliencePartWorker, FireSession, type FireWorkerFactory, resiliencePartWorkerCount,
} from './session';

const sessions = new Map<string, FireSession>();
const resetCallbacks = new Set<() => void>();
const generationListeners = new Set<() => void>();
let generation = 0;
let workerFactory: FireWorkerFactory = createFireModuleWorker;
let partWorkerFactory: FireWorkerFactory = createResiliencePartWorker;

/** The session of a scope, created on first use. */
export function fireSession(scope: string): FireSession {
  installFireSessionRegistry();
  let session = sessions.get(scope);
  if (!session) {
    session = new FireSession(scope, () => workerFactory(), { factory: () => partWorkerFactory(), count: resiliencePartWorkerCount() });
    sessions.set(scope, session);
  }
  return session;
}

/** The FIRE page's scope: "private" or "cloud" (or a shared view's base path), ":" and the workspace id. */
export function fireSessionScope(options: { privateMode: boolean; workspaceId: string | null; publicBasePath?: string | null }): string {
  const prefix = options.publicBasePath ? options.publicBasePath : options.privateMode ? 'private' : 'cloud';
  return `${prefix}:${options.workspaceId ?? 'none'}`;
}

export function fireSessionGeneration(): number {
  return generation;
}

/** Registers a callback run at every reset (the runners clear their caches here). */
export function onFireSessionsReset(callback: () => void): () => void {
  resetCallbacks.add(callback);
  return () => void resetCallbacks.delete(callback);
}

export function subscribeFireGeneration(listener: () => void): () => void {
  generationListeners.add(listener);
  return () => void generationListeners.delete(listener);
}

export function useFireSessionGeneration(): number {
  return useSyncExternalStore(subscribeFireGeneration, fireSessionGeneration, fireSessionGeneration);
}

/** Disposes and forgets every session, runs the reset callbacks and raises the generation. */
export function resetFireSessions(): void {
  const all = [...sessions.values()];
  sessions.clear();
  for (const session of all) session.dispose();
  for (const callback of [...resetCallbacks]) {
    try {
      callback();
    } catch {
      // one cache's failure does not keep the others
    }
  }
  generation += 1;
  for (const listener of [...generationListeners]) listener();
}

let installed = false;

/** Hooks the registry to the session reset and the workspace change (once). */
export function installFireSessionRegistry(): void {
  if (installed) return;
  installed = true;
  onSessionReset(resetFireSessions);
  if (typeof window !== 'undefined') window.addEventListener(SELECTED_WORKSPACE_CHANGED_EVENT, resetFireSessions);
}

/** Replaces the worker of sessions created from now on (tests and benchmarks). */
export function setFireWorkerFactory(factory: FireWorkerFactory | null): void {
  workerFactory = factory ?? createFireModuleWorker;
}

/** Replaces the resilience part workers of sessions created from now on (tests and benchmarks). */
export function setResiliencePartWorkerFactory(factory: FireWorkerFactory | null): void {
  partWorkerFactory = factory ?? createResiliencePartWorker;
}
