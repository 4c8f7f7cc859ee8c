// The server's FIRE paths of CLOUD workspaces: the saved plan's projection,
// made from the same reads and by the same functions as the FIRE page (a clean
// draft therefore gives the same input hash), and the resilience analysis of
// that projection, computed on worker threads. A request may ask to wait for a
// running analysis ("wait" seconds): it is answered as soon as the analysis ends.

import { buildProjectionSnapshot, type FireResilienceInput, type FireResilienceResult } from '../../../web/src/fire/engine/index.ts';
import { fireDraftOf, firePlanDefinition, type FirePlanReads } from '../../../web/src/fire/planView.ts';
import { resilienceAnalysisInput, type AccountHistoryLike } from '../../../web/src/fire/resilienceView.ts';
import { HttpError } from '../http/errors.ts';
import { createResiliencePool, type ResiliencePool } from './resiliencePool.ts';

/** Reads one path of the workspace through the local service. */
export type WorkspaceRead = (path: string) => Promise<unknown>;

export type ResilienceStatus = 'PENDING' | 'PROCESSING' | 'FAILED' | 'READY';

interface Analysis {
  inputHash: string;
  status: ResilienceStatus;
  readiness: unknown;
  result: FireResilienceResult | null;
  /** The input of a run waiting for its turn. */
  input: FireResilienceInput | null;
  /** Ends the run (when replaced). */
  controller: AbortController | null;
  /** Requests waiting for the analysis to end or to be replaced. */
  waiters: Set<() => void>;
}

const working = (analysis: Analysis) => analysis.status === 'PENDING' || analysis.status === 'PROCESSING';

/** Wakes the requests waiting on an analysis. */
function wake(analysis: Analysis): void {
  for (const waiter of [...analysis.waiters]) waiter();
  analysis.waiters.clear();
}

/** Waits until the analysis ends or is replaced, or the time is up. */
function waitFor(analysis: Analysis, ms: number): Promise<void> {
  if (!working(analysis) || ms <= 0) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      analysis.waiters.delete(done);
      resolve();
    };
    // The timer must not keep a stopping stand-in alive.
    const timer = setTimeout(done, ms);
    timer.unref();
    analysis.waiters.add(done);
  });
}

/** The wait a request asks for, in milliseconds: "wait" seconds, at most the stand-in's limit. */
function waitOf(url: URL): number {
  const seconds = Number(url.searchParams.get('wait') ?? 0);
  return Number.isFinite(seconds) && seconds > 0 ? Math.min(MAX_RESILIENCE_WAIT_MS, seconds * 1000) : 0;
}

/** Computes an analysis off the request thread, ending it when the signal aborts; replaceable in tests. */
export type ResilienceRunner = (input: FireResilienceInput, signal: AbortSignal) => Promise<FireResilienceResult>;

/** Runs across the stand-in at once; a workspace has one at most, the rest wait as PENDING. */
export const MAX_RESILIENCE_RUNS = 2;

let pool: ResiliencePool | null = null;

/** Runs an analysis with its parts side by side on the stand-in's resilience threads. */
export const threadResilienceRunner: ResilienceRunner = (input, signal) => (pool ??= createResiliencePool()).run(input, signal);

/** The longest a request waits for a running analysis before it answers with the status. */
export const MAX_RESILIENCE_WAIT_MS = 25_000;

const dayOf = (ms: number) => new Date(ms).toISOString().slice(0, 10);

/** The saved plan's projection snapshot with its readiness; null without a saved plan. */
export async function savedPlanProjection(workspaceId: string, read: WorkspaceRead, now: number, detail: 'COMPACT' | 'SUMMARY') {
  const [summary, accounts, plan, properties, netWorth, people] = await Promise.all([
    read('/dashboard/summary?eod=true'),
    read('/accounts'),
    read('/fire-plan?eod=true'),
    read('/properties'),
    read('/net-worth?eod=true'),
    read(`/workspaces/${encodeURIComponent(workspaceId)}/people`),
  ]);
  const saved = plan as FirePlanReads['plan'];
  if (!saved || saved.persisted !== true) return null;
  const today = dayOf(now);
  const reads: FirePlanReads = {
    summary: summary as FirePlanReads['summary'],
    accounts: (accounts as FirePlanReads['accounts']) ?? [],
    plan: saved,
    properties: (properties as FirePlanReads['properties']) ?? [],
    netWorth: netWorth as FirePlanReads['netWorth'],
  };
  const draft = fireDraftOf(saved, Array.isArray(people) ? (people as Array<{ id: string }>) : [], 'Additional inflow', today);
  const definition = firePlanDefinition(reads, draft, today);
  return { ...buildProjectionSnapshot(definition.input, definition.dataSources, { detail }), readiness: definition.readiness };
}

/** Makes the saved plan's projection; `savedPlanProjection` makes it here, from the reads given. */
export type PlanProjector = (workspaceId: string, read: WorkspaceRead, now: number, detail: 'COMPACT' | 'SUMMARY') => ReturnType<typeof savedPlanProjection>;

export interface FirePlanAnalysisOptions {
  now: () => number;
  runResilience?: ResilienceRunner;
}

/** Answers GET "/fire-plan/projection" and GET/POST "/fire-plan/resilience"; null for any other request. */
export function firePlanAnalysis(options: FirePlanAnalysisOptions) {
  const analyses = new Map<string, Analysis>();
  const run = options.runResilience ?? threadResilienceRunner;
  const running = new Set<Analysis>();
  const waiting: string[] = [];

  const launch = (workspaceId: string, analysis: Analysis) => {
    const input = analysis.input!;
    const controller = new AbortController();
    Object.assign(analysis, { status: 'PROCESSING', input: null, controller });
    running.add(analysis);
    run(input, controller.signal)
      .then(
        (result) => {
          if (analyses.get(workspaceId) === analysis) Object.assign(analysis, { status: 'READY', result });
        },
        () => {
          if (analyses.get(workspaceId) === analysis && !controller.signal.aborted) analysis.status = 'FAILED';
        },
      )
      .finally(() => {
        analysis.controller = null;
        running.delete(analysis);
        wake(analysis);
        startWaiting();
      });
  };

  const startWaiting = () => {
    while (running.size < MAX_RESILIENCE_RUNS && waiting.length > 0) {
      const workspaceId = waiting.shift()!;
      const next = analyses.get(workspaceId);
      if (next?.status === 'PENDING') launch(workspaceId, next);
    }
  };

  /** Puts a new analysis in place of the workspace's last one, ending that one's run. */
  const replace = (workspaceId: string, next: Analysis) => {
    const previous = analyses.get(workspaceId);
    analyses.set(workspaceId, next);
    if (previous?.controller) {
      previous.controller.abort();
      running.delete(previous);
    }
    if (previous) wake(previous);
    if (!waiting.includes(workspaceId)) waiting.push(workspaceId);
    startWaiting();
  };

  return async (workspaceId: string, method: string, path: string, read: WorkspaceRead, project: PlanProjector = savedPlanProjection): Promise<{ value: unknown } | null> => {
    const url = new URL(path, 'http://stand-in.invalid');
    if (url.pathname === '/fire-plan/projection') {
      if (method !== 'GET') throw new HttpError(405, 'METHOD_NOT_ALLOWED', 'Use GET for the FIRE projection.');
      const detail = url.searchParams.get('detail') === 'summary' ? 'SUMMARY' : 'COMPACT';
      return { value: await project(workspaceId, read, options.now(), detail) };
    }
    if (url.pathname !== '/fire-plan/resilience') return null;
    if (method !== 'GET' && method !== 'POST') throw new HttpError(405, 'METHOD_NOT_ALLOWED', 'Use GET or POST for the resilience analysis.');
    const snapshot = await project(workspaceId, read, options.now(), 'COMPACT');
    if (!snapshot) return { value: { status: 'FAILED', readiness: null, isCurrent: false, result: null } };
    let analysis = analyses.get(workspaceId);
    const current = analysis?.inputHash === snapshot.inputHash;
    // A POST asks for the current projection; a GET reports what there is (and starts nothing new unless nothing ran yet).
    if (!analysis || (!current && (method === 'POST' || analysis.status === 'READY' || analysis.status === 'FAILED'))) {
      const history = (await read('/account-history?fireOnly=true')) as AccountHistoryLike;
      const input = resilienceAnalysisInput(snapshot, history);
      const started: Analysis = {
        inputHash: snapshot.inputHash, status: 'PENDING', readiness: snapshot.readiness, result: null, input, controller: null, waiters: new Set(),
      };
      replace(workspaceId, started);
      analysis = started;
    }
    // A request that may wait is answered when the analysis of its projection ends (or
    // makes way for another); it then reports whatever the workspace's analysis is.
    if (analysis.inputHash === snapshot.inputHash) {
      await waitFor(analysis, waitOf(url));
      analysis = analyses.get(workspaceId) ?? analysis;
    }
    return {
      value: {
        status: analysis.status,
        readiness: analysis.readiness,
        isCurrent: analysis.inputHash === snapshot.inputHash,
        result: analysis.result,
      },
    };
  };
}
