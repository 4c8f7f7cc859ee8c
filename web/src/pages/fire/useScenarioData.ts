// The scenarios view's data: the settings draft with its 500 ms autosave (one
// save at a time per workspace, a local copy until the server has it), and
// the scenario results computed one by one in the FIRE session worker.

import { useCallback, useEffect, useMemo, useRef } from 'react';
import { api } from '../../api/client';
import { rebaseScenarioSettings } from '../../fire/scenarioEdits';
import { queueScenarioCall } from '../../fire/scenarioQueue';
import { normalizeScenarioSettings, type FireScenarioJob, type FireScenarioSettings } from '../../fire/scenarios';
import { useFireSessionValue, type FireSession } from '../../fire/session';
import { instrumentWorker } from '../../platform/workerLog';
import { beginFireSave } from './useFireData';

export const SCENARIO_SAVE_DELAY_MS = 500;
export const SCENARIO_CACHE_LIMIT = 250;
export const scenarioLocalKey = (workspaceId: string) => `tallowmere.fire.scenarios:${workspaceId}`;
/** The stored settings (their JSON) a local copy was edited from, kept beside the copy under the same prefix (so consent withdrawal purges both). */
export const scenarioLocalBaseKey = (workspaceId: string) => `${scenarioLocalKey(workspaceId)}:base`;

interface DraftState {
  /** The stored settings the draft was read from (their JSON). */
  source: string | null;
  /** Those stored settings as read. */
  base: FireScenarioSettings | null;
  settings: FireScenarioSettings | null;
  dirty: boolean;
  version: number;
}

export const EMPTY_SCENARIO_DRAFT: DraftState = { source: null, base: null, settings: null, dirty: false, version: 0 };

/** The scenario settings draft of the session, for readers outside the scenarios view. */
export function useScenarioDraftSettings(session: FireSession): FireScenarioSettings | null {
  return useFireSessionValue<DraftState>(session, 'scenarioDraft', EMPTY_SCENARIO_DRAFT)[0].settings;
}

function readLocal(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function removeLocal(workspaceId: string): void {
  try {
    localStorage.removeItem(scenarioLocalKey(workspaceId));
    localStorage.removeItem(scenarioLocalBaseKey(workspaceId));
  } catch {
    // nothing to remove
  }
}

function writeLocal(workspaceId: string, settings: FireScenarioSettings, source: string | null): void {
  try {
    localStorage.setItem(scenarioLocalKey(workspaceId), JSON.stringify(settings));
    if (source !== null) localStorage.setItem(scenarioLocalBaseKey(workspaceId), source);
  } catch {
    // storage full or unavailable: the server save still runs
  }
}

/** The local copy as a plan without stored settings reads it: without its custom scenarios and order. */
function readLocalCopy(workspaceId: string): unknown {
  try {
    const text = readLocal(scenarioLocalKey(workspaceId));
    if (!text) return null;
    const value = JSON.parse(text) as Record<string, unknown> | null;
    if (!value || typeof value !== 'object') return null;
    const { customIncomeScenarios: _custom, scenarioOrder: _order, ...rest } = value;
    return rest;
  } catch {
    return null;
  }
}

/** The whole local copy when it was left unsaved on top of exactly `storedText`. */
function readUnsavedCopy(workspaceId: string, storedText: string): unknown {
  if (readLocal(scenarioLocalBaseKey(workspaceId)) !== storedText) return null;
  try {
    const text = readLocal(scenarioLocalKey(workspaceId));
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

// ------------------------------------------------------------ saving
//
// The save belongs to the FIRE session, not to the view: a change made just before the view closes
// is still stored (the timer runs on; leaving the document flushes it at once). Each save takes its
// turn in the workspace's scenario queue, reads the stored settings there and carries the draft's
// edits over to them when another writer stored something meanwhile.

interface SaverOptions {
  workspaceId: string;
  token: string | null;
  defaultLabel: string;
  referenceMonth: string;
  onSaved: (stored: unknown) => void;
  onSaveFailed: () => void;
}

interface Saver {
  options: SaverOptions;
  timer: ReturnType<typeof setTimeout> | null;
  /** The draft version waiting for the timer or being saved: a view opened meanwhile does not send it again. */
  pending: number | null;
}

const savers = new WeakMap<FireSession, Saver>();
/** Saves waiting for their timer, started at once when the document goes away. */
const waiting = new Map<Saver, FireSession>();
let pagehideInstalled = false;

function flushWaiting(): void {
  for (const session of [...waiting.values()]) flushScenarioSave(session);
}

function saverOf(session: FireSession, options: SaverOptions): Saver {
  let saver = savers.get(session);
  if (!saver) {
    saver = { options, timer: null, pending: null };
    savers.set(session, saver);
  }
  saver.options = options;
  return saver;
}

function scheduleSave(session: FireSession, saver: Saver, version: number): void {
  if (saver.timer !== null) clearTimeout(saver.timer);
  saver.pending = version;
  if (!pagehideInstalled && typeof window !== 'undefined') {
    pagehideInstalled = true;
    window.addEventListener('pagehide', flushWaiting);
  }
  waiting.set(saver, session);
  saver.timer = setTimeout(() => {
    saver.timer = null;
    waiting.delete(saver);
    void runSave(session, saver);
  }, SCENARIO_SAVE_DELAY_MS);
}

/** Starts a save that is waiting for its timer at once. */
export function flushScenarioSave(session: FireSession): void {
  const saver = savers.get(session);
  if (!saver || saver.timer === null) return;
  clearTimeout(saver.timer);
  saver.timer = null;
  waiting.delete(saver);
  void runSave(session, saver);
}

const draftOf = (session: FireSession) => session.read<DraftState>('scenarioDraft', EMPTY_SCENARIO_DRAFT);

/** The draft carried over to stored settings `storedText` (unchanged when it already rests on them). */
function rebaseDraft(draft: DraftState, stored: unknown, storedText: string, defaultLabel: string, referenceMonth: string): DraftState {
  if (draft.source === storedText || !draft.settings) return draft;
  const theirs = normalizeScenarioSettings(stored, defaultLabel, referenceMonth);
  const base = draft.base ?? normalizeScenarioSettings(draft.source ? JSON.parse(draft.source) : null, defaultLabel, referenceMonth);
  return { ...draft, source: storedText, base: theirs, settings: rebaseScenarioSettings(base, draft.settings, theirs) };
}

function runSave(session: FireSession, saver: Saver): Promise<void> {
  return queueScenarioCall(saver.options.workspaceId, async () => {
    const version = draftOf(session).version;
    try {
      if (!session.isDisposed && draftOf(session).dirty) await saveDraft(session, saver);
    } finally {
      // This turn saved (or failed to save) every version up to the one it read; a later one keeps its own turn.
      if (saver.pending !== null && saver.pending <= version) saver.pending = null;
    }
  });
}

async function saveDraft(session: FireSession, saver: Saver): Promise<void> {
  const { workspaceId, token } = saver.options;
  const headers = { 'X-Workspace-Id': workspaceId };
  const end = beginFireSave(session);
  try {
    const plan = await api<{ scenarioSettings?: unknown } | null>('/fire-plan', { headers }, token);
    const stored = plan?.scenarioSettings ?? null;
    const storedText = JSON.stringify(stored);
    const { defaultLabel, referenceMonth } = saver.options;
    // The draft as it is now, on top of what is stored now.
    const draft = rebaseDraft(draftOf(session), stored, storedText, defaultLabel, referenceMonth);
    if (draft !== draftOf(session)) session.write<DraftState>('scenarioDraft', draft);
    const sent = draft.settings as FireScenarioSettings;
    const answer = await api<{ scenarioSettings?: unknown }>('/fire-plan/scenarios', {
      method: 'PUT',
      headers: { 'Content-Type': 'application/json', ...headers },
      body: JSON.stringify({ scenarioSettings: sent }),
    }, token);
    const storedNow = answer && 'scenarioSettings' in answer ? answer.scenarioSettings : sent;
    const savedText = JSON.stringify(storedNow ?? null);
    const savedBase = normalizeScenarioSettings(storedNow, defaultLabel, referenceMonth);
    // The plan takes the stored settings first, so that the draft never rests on settings the plan does not hold.
    saver.options.onSaved(storedNow);
    const current = draftOf(session);
    if (current.version === draft.version) {
      session.write<DraftState>('scenarioDraft', { ...current, source: savedText, base: savedBase, dirty: false });
      removeLocal(workspaceId);
    } else {
      // Edits made while the request ran stay pending on top of what was just stored.
      session.write<DraftState>('scenarioDraft', { ...current, source: savedText, base: savedBase, settings: rebaseScenarioSettings(sent, current.settings as FireScenarioSettings, savedBase) });
      writeLocal(workspaceId, current.settings as FireScenarioSettings, savedText);
    }
  } catch {
    saver.options.onSaveFailed();
  } finally {
    end();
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
  const { session, workspaceId, token, stored, loaded, referenceMonth, defaultLabel, canEdit } = options;
  const [state, setState] = useFireSessionValue<DraftState>(session, 'scenarioDraft', EMPTY_SCENARIO_DRAFT);
  const storedText = stored === undefined ? null : JSON.stringify(stored ?? null);

  const saver = workspaceId && canEdit
    ? saverOf(session, { workspaceId, token, defaultLabel, referenceMonth, onSaved: options.onSaved, onSaveFailed: options.onSaveFailed })
    : null;

  // The stored settings become the draft; a draft with unsaved edits is carried over to them instead.
  useEffect(() => {
    if (!loaded || storedText === null || !workspaceId) return;
    if (state.settings && state.source === storedText) return;
    if (state.settings && state.dirty) {
      setState((s) => rebaseDraft(s, stored, storedText, defaultLabel, referenceMonth));
      return;
    }
    const base = normalizeScenarioSettings(stored, defaultLabel, referenceMonth);
    const unsaved = canEdit ? readUnsavedCopy(workspaceId, storedText) : null;
    if (unsaved) {
      // A change left unsaved on top of exactly these settings (the window closed before its save): store it now.
      setState((s) => ({ source: storedText, base, settings: normalizeScenarioSettings(unsaved, defaultLabel, referenceMonth), dirty: true, version: s.version + 1 }));
      return;
    }
    const raw = stored === null || stored === undefined ? readLocalCopy(workspaceId) : stored;
    setState((s) => ({ ...s, source: storedText, base, settings: normalizeScenarioSettings(raw, defaultLabel, referenceMonth), dirty: false }));
  }, [loaded, storedText, stored, workspaceId, state.settings, state.source, state.dirty, defaultLabel, referenceMonth, canEdit, setState]);

  const change = useCallback((update: (settings: FireScenarioSettings) => FireScenarioSettings) => {
    setState((s) => (s.settings ? { ...s, settings: update(s.settings), dirty: true, version: s.version + 1 } : s));
  }, [setState]);

  // Every new version of a dirty draft is copied locally and saved half a second later, whether or not the view is still open.
  // A view opened while that version waits or is being saved leaves it to that save; one opened after a failed save sends it again.
  useEffect(() => {
    if (!state.dirty || !state.settings || !workspaceId || !saver) return;
    writeLocal(workspaceId, state.settings, state.source);
    if (saver.pending === state.version) return;
    scheduleSave(session, saver, state.version);
    // The draft's version names its content.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.version, state.dirty, workspaceId, session, Boolean(saver)]);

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
