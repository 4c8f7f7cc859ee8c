// The scenarios view's data: the settings draft with its 500 ms autosave (one
// save at a time per workspace, a local copy until the server has it), and
// the scenario results computed one by one in the FIRE session worker.

import { useCallback, useEffect, useMemo, useRef } from 'react';
import { api } from '../../api/client';
import { normalizeScenarioSettings, type FireScenarioJob, type FireScenarioSettings } from '../../fire/scenarios';
import { useFireSessionValue, type FireSession } from '../../fire/session';
import { instrumentWorker } from '../../vault/service/workerLog';

export const SCENARIO_SAVE_DELAY_MS = 500;
export const SCENARIO_CACHE_LIMIT = 250;
export const scenarioLocalKey = (workspaceId: string) => `tallowmere.fire.scenarios:${workspaceId}`;

interface DraftState {
  /** The stored settings the draft was read from (their JSON). */
  source: string | null;
  settings: FireScenarioSettings | null;
  dirty: boolean;
  version: number;
}

export const EMPTY_SCENARIO_DRAFT: DraftState = { source: null, settings: null, dirty: false, version: 0 };

/** The scenario settings draft of the session, for readers outside the scenarios view. */
export function useScenarioDraftSettings(session: FireSession): FireScenarioSettings | null {
  return useFireSessionValue<DraftState>(session, 'scenarioDraft', EMPTY_SCENARIO_DRAFT)[0].settings;
}

const saves = new Map<string, Promise<unknown>>();

/** Runs the workspace's saves one after another. */
function queueSave<T>(workspaceId: string, run: () => Promise<T>): Promise<T> {
  const previous = saves.get(workspaceId) ?? Promise.resolve();
  const next = previous.then(run, run);
  const tail = next.catch(() => undefined);
  saves.set(workspaceId, tail);
  void tail.then(() => {
    if (saves.get(workspaceId) === tail) saves.delete(workspaceId);
  });
  return next;
}

function readLocalCopy(workspaceId: string): unknown {
  try {
    const text = localStorage.getItem(scenarioLocalKey(workspaceId));
    if (!text) return null;
    const value = JSON.parse(text) as Record<string, unknown> | null;
    if (!value || typeof value !== 'object') return null;
    const { customIncomeScenarios: _custom, scenarioOrder: _order, ...rest } = value;
    return rest;
  } catch {
    return null;
  }
}

export interface ScenarioSettingsState {
  settings: FireScenarioSettings | null;
  change: (update: (settings: FireScenarioSettings) => FireScenarioSettings) => void;
  dirty: boolean;
}

export function useScenarioSettings(options: {
  session: FireSession;
  workspaceId: string | null;
  token: string | null;
  /** The loaded plan's stored settings (undefined while the plan is not loaded). */
  stored: unknown;
  loaded: boolean;
  canEdit: boolean;
  referenceMonth: string;
  defaultLabel: string;
  onSaved: (stored: unknown) => void;
  onSaveFailed: () => void;
}): ScenarioSettingsState {
  const { session, workspaceId, token, stored, loaded, referenceMonth, defaultLabel } = options;
  const [state, setState] = useFireSessionValue<DraftState>(session, 'scenarioDraft', EMPTY_SCENARIO_DRAFT);
  const storedText = stored === undefined ? null : JSON.stringify(stored ?? null);

  // The stored settings become the draft unless it holds edits not saved yet.
  useEffect(() => {
    if (!loaded || storedText === null || !workspaceId) return;
    if (state.settings && (state.source === storedText || state.dirty)) return;
    const raw = stored === null || stored === undefined ? readLocalCopy(workspaceId) : stored;
    setState((s) => ({ ...s, source: storedText, settings: normalizeScenarioSettings(raw, defaultLabel, referenceMonth), dirty: false }));
  }, [loaded, storedText, stored, workspaceId, state.settings, state.source, state.dirty, defaultLabel, referenceMonth, setState]);

  const change = useCallback((update: (settings: FireScenarioSettings) => FireScenarioSettings) => {
    setState((s) => (s.settings ? { ...s, settings: update(s.settings), dirty: true, version: s.version + 1 } : s));
  }, [setState]);

  const saved = useRef(options.onSaved);
  saved.current = options.onSaved;
  const failed = useRef(options.onSaveFailed);
  failed.current = options.onSaveFailed;
  useEffect(() => {
    if (!state.dirty || !state.settings || !workspaceId || !options.canEdit) return undefined;
    const { version, settings } = state;
    try {
      localStorage.setItem(scenarioLocalKey(workspaceId), JSON.stringify(settings));
    } catch {
      // storage full or unavailable: the server save still runs
    }
    const timer = setTimeout(() => {
      queueSave(workspaceId, () => api<{ scenarioSettings?: unknown }>('/fire-plan/scenarios', {
        method: 'PUT',
        headers: { 'Content-Type': 'application/json', 'X-Workspace-Id': workspaceId },
        body: JSON.stringify({ scenarioSettings: settings }),
      }, token)).then((answer) => {
        if (session.isDisposed) return;
        const current = session.read<DraftState>('scenarioDraft', state);
        if (current.version !== version) return;
        const storedNow = answer && 'scenarioSettings' in answer ? answer.scenarioSettings : settings;
        setState((s) => (s.version === version ? { ...s, dirty: false, source: JSON.stringify(storedNow ?? null) } : s));
        try {
          localStorage.removeItem(scenarioLocalKey(workspaceId));
        } catch {
          // nothing to remove
        }
        saved.current(storedNow);
      }, () => failed.current());
    }, SCENARIO_SAVE_DELAY_MS);
    return () => clearTimeout(timer);
    // The draft's version names its content.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.version, state.dirty, workspaceId, token, options.canEdit, session]);

  return { settings: state.settings, change, dirty: state.dirty };
}

// ---------------------------------------------------------------- results

export interface FireScenarioResult {
  inputHash: string;
  modelVersion: string;
  fireDate: string | null;
  fireMonthIndex: number | null;
  fireCapital: number | null;
  fireContributions: number | null;
  fireInflationFactor: number | null;
  withdrawalSnapshot: {
    date: string; grossWithdrawal: number; taxOrCost: number; netWithdrawal: number; inflationFactor: number;
    allocations: Array<{ accountId: string; accountName?: string; netAmount?: number; grossAmount?: number; taxOrCost?: number }>;
  } | null;
}

export type ScenarioStatus = 'QUEUED' | 'CALCULATING' | 'CACHED' | 'READY' | 'ERROR' | 'DISABLED';

export interface ScenarioState { status: ScenarioStatus; inputHash: string; result: FireScenarioResult | null }

const resultCache = new Map<string, FireScenarioResult>();

function cached(hash: string): FireScenarioResult | undefined {
  const hit = resultCache.get(hash);
  if (hit) {
    resultCache.delete(hash);
    resultCache.set(hash, hit);
  }
  return hit;
}

function remember(hash: string, result: FireScenarioResult): void {
  resultCache.set(hash, result);
  while (resultCache.size > SCENARIO_CACHE_LIMIT) resultCache.delete(resultCache.keys().next().value as string);
}

let generations = 0;

/** Computes the jobs one at a time in list order; each new set of (scenario, hash) pairs starts a new generation. */
export function useScenarioResults(options: {
  session: FireSession;
  jobs: readonly FireScenarioJob[];
  enabled: boolean;
  privateMode: boolean;
  workspaceId: string;
  retry: number;
}): Record<string, ScenarioState> {
  const { session, jobs, enabled, privateMode, workspaceId } = options;
  const [states, setStates] = useFireSessionValue<Record<string, ScenarioState>>(session, 'scenarioStates', {});
  const signature = useMemo(() => jobs.map((j) => `${j.scenarioId}:${j.inputHash}`).join('|'), [jobs]);
  const latestJobs = useRef(jobs);
  latestJobs.current = jobs;

  useEffect(() => {
    if (!enabled) return undefined;
    const list = latestJobs.current;
    const generation = ++generations;
    let stopped = false;
    let handle: { terminate(): void } | null = null;
    const start: Record<string, ScenarioState> = {};
    const pending: FireScenarioJob[] = [];
    setStates((previous) => {
      for (const job of list) {
        const hit = cached(job.inputHash);
        if (hit) start[job.scenarioId] = { status: 'CACHED', inputHash: job.inputHash, result: hit };
        else {
          const before = previous[job.scenarioId];
          start[job.scenarioId] = { status: 'QUEUED', inputHash: job.inputHash, result: before?.result ?? null };
          pending.push(job);
        }
      }
      return start;
    });
    const update = (scenarioId: string, state: ScenarioState) => {
      if (!stopped) setStates((previous) => ({ ...previous, [scenarioId]: state }));
    };
    const next = () => {
      if (stopped) return;
      const job = pending.shift();
      if (!job) return;
      const known = cached(job.inputHash);
      if (known) {
        update(job.scenarioId, { status: 'CACHED', inputHash: job.inputHash, result: known });
        next();
        return;
      }
      update(job.scenarioId, { status: 'CALCULATING', inputHash: job.inputHash, result: session.read<Record<string, ScenarioState>>('scenarioStates', {})[job.scenarioId]?.result ?? null });
      const worker = instrumentWorker(session.createWorker('scenario'), privateMode, 'FIRE_SCENARIO', workspaceId);
      handle = worker;
      let settled = false;
      const finish = (state: ScenarioState) => {
        if (settled) return;
        settled = true;
        worker.terminate();
        update(job.scenarioId, state);
        next();
      };
      worker.onmessage = (event: { data: unknown }) => {
        const data = (event?.data ?? {}) as { generation?: unknown; scenarioId?: unknown; inputHash?: unknown; result?: FireScenarioResult; error?: unknown };
        if (data.generation !== generation || data.scenarioId !== job.scenarioId || data.inputHash !== job.inputHash) return;
        if (data.result) {
          remember(job.inputHash, data.result);
          finish({ status: 'READY', inputHash: job.inputHash, result: data.result });
        } else {
          finish({ status: 'ERROR', inputHash: job.inputHash, result: null });
        }
      };
      worker.onerror = () => finish({ status: 'ERROR', inputHash: job.inputHash, result: null });
      worker.postMessage({ generation, scenarioId: job.scenarioId, inputHash: job.inputHash, input: job.input });
    };
    next();
    return () => {
      stopped = true;
      handle?.terminate();
    };
    // The signature names the jobs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signature, enabled, session, privateMode, workspaceId, options.retry, setStates]);

  return states;
}
