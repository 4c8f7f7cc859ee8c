// The projection runner: FIRE projections of a lane (the plan, its return or
// withdrawal variants, the dashboard tile) computed in the FIRE session worker,
// shared between callers of the same jobs and cached by run key.

import { useEffect, useMemo, useState } from 'react';
import { instrumentWorker } from '../../platform/workerLog';
import { buildProjectionSnapshot } from '../engine';
import { canonicalJson, canonicalize, doubleFnvHex, projectionInputHash, projectionSemanticHash, PROJECTION_MODEL_VERSION } from '../engine/canonical';
import type { FireDataSource, FireProjectionInput, FireProjectionSnapshot, FireReadiness } from '../engine';
import { fireSession, fireSessionGeneration, onFireSessionsReset, useFireSessionGeneration } from './registry';
import type { FireSession } from './session';

export interface FireProjectionJob {
  input: FireProjectionInput;
  dataSources?: FireDataSource[];
  readiness?: FireReadiness | null;
}

export type FireSnapshot = FireProjectionSnapshot & { readiness?: FireReadiness | null };

export type ProjectionOutcome = { snapshots: FireSnapshot[] } | { error: string };

export const PROJECTION_CACHE_LIMIT = 24;
export const PROJECTION_TIMEOUT_MS = 120_000;

/** The worker-log kind of a lane. */
export function projectionLogKind(lane: string): string {
  if (lane.startsWith('variants:')) return 'FIRE_VARIANTS';
  if (lane.startsWith('withdrawals:')) return 'FIRE_WITHDRAWALS';
  if (lane.startsWith('dashboard:')) return 'DASHBOARD_FIRE';
  return 'FIRE_PROJECTION';
}

/** The run key: the model version, the lane, the generation, the retry counter and the canonical jobs. */
export function projectionRunKey(lane: string, generation: number, retry: number, canonicalJobsText: string): string {
  return doubleFnvHex([PROJECTION_MODEL_VERSION, lane, String(generation), String(retry), canonicalJobsText].join(':'));
}

interface Run {
  key: string;
  lane: string;
  listeners: Set<(outcome: ProjectionOutcome) => void>;
  stop: () => void;
}

export interface ProjectionRunRequest {
  key: string;
  lane: string;
  /** Canonical jobs. */
  jobs: FireProjectionJob[];
  session: FireSession;
  privateMode: boolean;
  workspaceId: string | null;
  generation: number;
}

export class FireProjectionRunner {
  private readonly cache = new Map<string, FireSnapshot[]>();
  private readonly runs = new Map<string, Run>();
  private readonly laneRuns = new Map<string, string>();
  private readonly delivered = new Map<string, ProjectionOutcome>();
  private readonly lastSuccess = new Map<string, { generation: number; snapshots: FireSnapshot[] }>();

  constructor(private readonly timeoutMs = PROJECTION_TIMEOUT_MS) {}

  cached(key: string): FireSnapshot[] | undefined {
    const hit = this.cache.get(key);
    if (hit) {
      this.cache.delete(key);
      this.cache.set(key, hit);
    }
    return hit;
  }

  deliveredOutcome(key: string): ProjectionOutcome | undefined {
    return this.delivered.get(key);
  }

  lastSuccessOf(lane: string, generation: number): FireSnapshot[] | undefined {
    const last = this.lastSuccess.get(lane);
    return last && last.generation === generation ? last.snapshots : undefined;
  }

  clear(): void {
    for (const run of [...this.runs.values()]) run.stop();
    this.runs.clear();
    this.laneRuns.clear();
    this.cache.clear();
    this.delivered.clear();
    this.lastSuccess.clear();
  }

  /** Asks for the result of a run; the listener hears once. Answers the canceller of this caller. */
  request(request: ProjectionRunRequest, listener: (outcome: ProjectionOutcome) => void): () => void {
    const hit = this.cached(request.key);
    if (hit) {
      listener({ snapshots: hit });
      return () => {};
    }
    let run = this.runs.get(request.key);
    if (!run) {
      const previous = this.laneRuns.get(request.lane);
      if (previous && previous !== request.key) this.runs.get(previous)?.stop();
      run = this.start(request);
    }
    const own = run;
    own.listeners.add(listener);
    return () => void own.listeners.delete(listener);
  }

  private start(request: ProjectionRunRequest): Run {
    const { key, lane, jobs } = request;
    const expected = jobs.map((job) => projectionInputHash(job.input));
    const handle = instrumentWorker(request.session.createWorker('projection'), request.privateMode, projectionLogKind(lane), request.workspaceId);
    let settled = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const run: Run = {
      key,
      lane,
      listeners: new Set(),
      stop: () => {
        if (settled) return;
        settled = true;
        cleanup();
        handle.terminate();
      },
    };
    const cleanup = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      if (this.runs.get(key) === run) this.runs.delete(key);
      if (this.laneRuns.get(lane) === key) this.laneRuns.delete(lane);
    };
    const settle = (outcome: ProjectionOutcome) => {
      if (settled) return;
      settled = true;
      cleanup();
      if ('snapshots' in outcome) {
        this.cache.set(key, outcome.snapshots);
        while (this.cache.size > PROJECTION_CACHE_LIMIT) this.cache.delete(this.cache.keys().next().value as string);
        this.lastSuccess.set(lane, { generation: request.generation, snapshots: outcome.snapshots });
      }
      this.delivered.set(key, outcome);
      while (this.delivered.size > PROJECTION_CACHE_LIMIT) this.delivered.delete(this.delivered.keys().next().value as string);
      for (const listener of [...run.listeners]) listener(outcome);
      run.listeners.clear();
    };
    handle.onmessage = (event) => {
      const data = (event?.data ?? {}) as { key?: unknown; error?: unknown; snapshots?: unknown };
      if (data.key !== key) return;
      if (data.error) return settle({ error: 'FIRE_PROJECTION_FAILED' });
      const snapshots = Array.isArray(data.snapshots) ? (data.snapshots as FireSnapshot[]) : [];
      if (snapshots.length !== jobs.length) return settle({ error: 'FIRE_PROJECTION_FAILED' });
      if (snapshots.some((snapshot, i) => snapshot?.inputHash !== expected[i])) return settle({ error: 'FIRE_PROJECTION_INPUT_MISMATCH' });
      settle({ snapshots });
    };
    handle.onerror = (event) => settle({ error: event?.message || 'FIRE_WORKER_FAILED' });
    timer = setTimeout(() => {
      settle({ error: 'FIRE_PROJECTION_TIMEOUT' });
      handle.terminate();
    }, this.timeoutMs);
    this.runs.set(key, run);
    this.laneRuns.set(lane, key);
    handle.postMessage({ key, jobs });
    return run;
  }
}

export const fireProjectionRunner = new FireProjectionRunner();
onFireSessionsReset(() => fireProjectionRunner.clear());

/** The snapshot shown while a job has no result yet: its input and hashes and an empty result. */
export function placeholderSnapshot(job: FireProjectionJob): FireSnapshot {
  const input = canonicalize(job.input);
  return {
    modelVersion: PROJECTION_MODEL_VERSION,
    semanticHash: projectionSemanticHash(input),
    inputHash: projectionInputHash(input),
    projectionDetail: 'COMPACT',
    input,
    dataSources: canonicalize(job.dataSources ?? []),
    readiness: job.readiness ?? null,
    result: { rows: [], fireMonthIndex: null, fireDate: null },
  };
}

export interface FireProjectionsState {
  snapshots: FireSnapshot[];
  pending: boolean;
  error: string | null;
  retry: () => void;
}

/** The projection runner hook. */
export function useFireProjections(
  laneKey: string, jobs: readonly FireProjectionJob[], privateMode: boolean, enabled = true, session?: FireSession | null,
): FireProjectionsState {
  const generation = useFireSessionGeneration();
  const [retryCount, setRetryCount] = useState(0);
  const canonicalText = useMemo(() => canonicalJson(jobs), [jobs]);
  const canonicalJobs = useMemo(() => JSON.parse(canonicalText) as FireProjectionJob[], [canonicalText]);
  const key = useMemo(() => projectionRunKey(laneKey, generation, retryCount, canonicalText), [laneKey, generation, retryCount, canonicalText]);
  const lane = !session && !privateMode ? null : laneKey;
  const [state, setState] = useState<{ key: string; outcome: ProjectionOutcome } | null>(null);

  const synchronous = useMemo(() => (lane === null && enabled
    ? canonicalJobs.map((job) => ({ ...buildProjectionSnapshot(job.input, job.dataSources ?? [], { detail: 'COMPACT' }), readiness: job.readiness ?? null }))
    : null), [lane, enabled, canonicalJobs]);

  useEffect(() => {
    if (lane === null || !enabled || canonicalJobs.length === 0) return undefined;
    const owner = session ?? fireSession(`${privateMode ? 'private' : 'cloud'}:${laneKey.split(':')[1] ?? 'none'}`);
    const workspaceId = laneKey.split(':')[1] ?? null;
    return fireProjectionRunner.request(
      { key, lane, jobs: canonicalJobs, session: owner, privateMode, workspaceId, generation: fireSessionGeneration() },
      (outcome) => setState({ key, outcome }),
    );
  }, [key, lane, enabled, canonicalJobs, session, privateMode, laneKey]);

  const placeholders = useMemo(() => canonicalJobs.map(placeholderSnapshot), [canonicalJobs]);
  const retry = useMemo(() => () => setRetryCount((n) => n + 1), []);
  if (synchronous) return { snapshots: synchronous, pending: false, error: null, retry };
  const cached = fireProjectionRunner.cached(key);
  const delivered = state && state.key === key ? state.outcome : fireProjectionRunner.deliveredOutcome(key);
  const own = cached ?? (delivered && 'snapshots' in delivered ? delivered.snapshots : undefined);
  const snapshots = own ?? (lane ? fireProjectionRunner.lastSuccessOf(lane, generation) : undefined) ?? placeholders;
  const active = enabled && canonicalJobs.length > 0;
  return {
    snapshots: canonicalJobs.length === 0 ? [] : snapshots,
    pending: active && !own && !(delivered && 'error' in delivered),
    error: active && delivered && 'error' in delivered ? delivered.error : null,
    retry,
  };
}
