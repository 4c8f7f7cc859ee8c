// The FIRE page's loads: the eight reads sent together, applied only to the
// scope they were made for, kept in the FIRE session so that re-entering the
// page shows them at once; the reload requests that refresh them.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { apiCached } from '../../api/readCache';
import { onFireScenariosChanged } from '../../fire/scenarioEvents';
import { useFireSessionValue, type FireSession } from '../../fire/session';
import { onHistoryWriteCompleted } from '../../platform/workerLog';

export type FireLoadLabel =
  | 'portfolio' | 'fire-net-worth-history' | 'fire-risk-history' | 'properties' | 'wealth-assets' | 'saved-projection' | 'plan' | 'fire-net-worth';

export const FIRE_LOADS: ReadonlyArray<readonly [FireLoadLabel, string]> = [
  ['portfolio', '/dashboard/summary?eod=true'],
  ['fire-net-worth-history', '/net-worth/history?fireOnly=true'],
  ['fire-risk-history', '/account-history?fireOnly=true'],
  ['properties', '/properties'],
  ['wealth-assets', '/wealth-assets'],
  ['saved-projection', '/fire-plan/projection?detail=compact'],
  ['plan', '/fire-plan?eod=true'],
  ['fire-net-worth', '/net-worth?eod=true'],
];

export interface FireLoads {
  scope: string;
  values: Partial<Record<FireLoadLabel, unknown>>;
  failures: FireLoadLabel[];
  loaded: boolean;
}

export interface FireDataScope {
  session: FireSession;
  scope: string;
  workspaceId: string | null;
  token: string | null;
  privateMode: boolean;
  shared: boolean;
  /** The people list has loaded. */
  ready: boolean;
}

/** The page's saves of the plan and of the scenario settings: how many run, and how many have finished. */
export interface FireSaveMarks { pending: number; generation: number }
const NO_SAVES: FireSaveMarks = { pending: 0, generation: 0 };

/** Marks a save of the plan or of the scenario settings as running; the returned function marks its end. */
export function beginFireSave(session: FireSession): () => void {
  session.write<FireSaveMarks>('saveMarks', (m) => ({ ...(m ?? NO_SAVES), pending: (m ?? NO_SAVES).pending + 1 }));
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    session.write<FireSaveMarks>('saveMarks', (m) => ({ pending: Math.max(0, (m ?? NO_SAVES).pending - 1), generation: (m ?? NO_SAVES).generation + 1 }));
  };
}

/** The saved-plan members of the plan read (everything but the facts and the scenario settings). */
const PLAN_FACTS = ['contributionRoutingContext', 'withdrawalAccountContext', 'fireFactsReadiness'] as const;

/**
 * A load's plan answer as far as it may be applied: nothing while a save runs or after one finished
 * since the load began (the load may hold the plan from before it); the facts and the scenario
 * settings otherwise; the saved plan itself only while the plan draft holds no edits of its own and is
 * the one the load began with.
 */
function loadedPlan(previous: unknown, loaded: unknown, saveClear: boolean, draftKept: boolean): unknown {
  if (previous === undefined || previous === null) return loaded;
  if (!saveClear) return previous;
  if (draftKept || !loaded || typeof loaded !== 'object') return loaded;
  const next: Record<string, unknown> = { ...(previous as Record<string, unknown>) };
  const fresh = loaded as Record<string, unknown>;
  for (const key of [...PLAN_FACTS, 'scenarioSettings']) {
    if (key in fresh) next[key] = fresh[key];
    else delete next[key];
  }
  return next;
}

const EMPTY: FireLoads = { scope: '', values: {}, failures: [], loaded: false };
const POLL_MS = 5_000;
const FOCUS_RELOAD_MS = 60_000;

function skipped(label: FireLoadLabel, scope: FireDataScope): boolean {
  if (label === 'saved-projection') return scope.privateMode || scope.shared;
  if (label === 'fire-risk-history') return scope.shared;
  return false;
}

export interface FireData {
  loads: FireLoads;
  /** A load is running for the current scope. */
  loading: boolean;
  /** Asks for fresh data (forced past the read cache). */
  reload: () => void;
  /** Takes over one read's answer from elsewhere (a save's answer, for instance), or a change of the current one. */
  adopt: (label: FireLoadLabel, value: unknown) => void;
}

export function useFireData(scope: FireDataScope, options: { pauseFocusReload: boolean }): FireData {
  const { session, workspaceId, token, privateMode } = scope;
  const [stored, setLoads] = useFireSessionValue<FireLoads>(session, 'loads', EMPTY);
  const loads = stored.scope === scope.scope ? stored : EMPTY;
  const [request, setRequest] = useState({ count: 0, force: false });
  const [loading, setLoading] = useState(false);
  const lastFocusReload = useRef(Date.now());
  const reload = useCallback(() => setRequest((r) => ({ count: r.count + 1, force: true })), []);
  const headers = useMemo(() => (workspaceId ? { 'X-Workspace-Id': workspaceId } : undefined), [workspaceId]);

  useEffect(() => {
    if (!token || !workspaceId) {
      setLoads(EMPTY);
      return undefined;
    }
    if (!scope.ready) return undefined;
    let current = true;
    setLoading(true);
    const force = request.force;
    const startMarks = session.read<FireSaveMarks>('saveMarks', NO_SAVES);
    const startDraft = session.read<unknown>('draft', null);
    Promise.allSettled(FIRE_LOADS.map(([label, path]) => (skipped(label, scope)
      ? Promise.resolve(null)
      : apiCached(path, { headers }, token, { maxAgeMs: 30_000, force })))).then((results) => {
      if (!current) return;
      setLoading(false);
      setLoads((previous) => {
        const base = previous.scope === scope.scope ? previous : { ...EMPTY, scope: scope.scope };
        const values: Partial<Record<FireLoadLabel, unknown>> = { ...base.values };
        const failures: FireLoadLabel[] = [];
        const marks = session.read<FireSaveMarks>('saveMarks', NO_SAVES);
        const saveClear = marks.pending === 0 && marks.generation === startMarks.generation;
        const draft = session.read<unknown>('draft', null);
        const savedDraft = session.read<unknown>('savedDraft', null);
        const draftKept = draft === startDraft && (draft === null || savedDraft === null || JSON.stringify(draft) === JSON.stringify(savedDraft));
        results.forEach((result, index) => {
          const label = FIRE_LOADS[index][0];
          if (result.status !== 'fulfilled') failures.push(label);
          else if (label === 'plan') values.plan = loadedPlan(base.values.plan, result.value, saveClear, draftKept);
          else if (label === 'saved-projection') values[label] = base.values[label] === undefined || (saveClear && draftKept) ? result.value : base.values[label];
          else values[label] = result.value;
        });
        return { scope: scope.scope, values, failures, loaded: true };
      });
    });
    return () => {
      current = false;
    };
    // `scope` is described by its parts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scope.scope, scope.ready, token, workspaceId, headers, request, setLoads]);

  // Reload requests: scenario changes of this workspace, new valuation history of a PRIVATE one, focus.
  useEffect(() => {
    if (!workspaceId) return undefined;
    const offScenarios = onFireScenariosChanged(workspaceId, reload);
    const offHistory = privateMode ? onHistoryWriteCompleted(workspaceId, () => reload()) : () => {};
    return () => {
      offScenarios();
      offHistory();
    };
  }, [workspaceId, privateMode, reload]);

  const pauseFocus = options.pauseFocusReload;
  useEffect(() => {
    const onFocus = () => {
      if (pauseFocus || document.visibilityState !== 'visible') return;
      if (Date.now() - lastFocusReload.current < FOCUS_RELOAD_MS) return;
      lastFocusReload.current = Date.now();
      reload();
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [pauseFocus, reload]);

  // The valuation history may still be building: ask again until it is ready. A CLOUD workspace's
  // server builds it in the background as well, and nothing else would tell the page it is done.
  const historyState = (loads.values['fire-net-worth-history'] as { history?: { state?: string } } | null | undefined)?.history?.state;
  const polling = !scope.shared && loads.loaded && loads.failures.length === 0 && typeof historyState === 'string' && historyState !== 'READY';
  useEffect(() => {
    if (!polling || !token || !headers) return undefined;
    let stopped = false;
    const timer = setInterval(() => {
      apiCached<{ history?: { state?: string } }>('/net-worth/history?fireOnly=true', { headers }, token, { maxAgeMs: 30_000, force: true }).then(
        (answer) => {
          if (!stopped && answer?.history?.state === 'READY') reload();
        },
        () => {
          if (stopped) return;
          setLoads((previous) => (previous.failures.includes('fire-net-worth-history') ? previous
            : { ...previous, failures: [...previous.failures, 'fire-net-worth-history'] }));
        },
      );
    }, POLL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [polling, token, headers, reload, setLoads]);

  const adopt = useCallback((label: FireLoadLabel, value: unknown) => {
    setLoads((previous) => (previous.scope === scope.scope ? {
      ...previous,
      values: { ...previous.values, [label]: typeof value === 'function' ? (value as (current: unknown) => unknown)(previous.values[label]) : value },
    } : previous));
  }, [scope.scope, setLoads]);

  return { loads, loading, reload, adopt };
}
