// One FIRE session per scope: the page's named values, the task queue and the
// module worker that runs FIRE computations off the page thread. Large inputs
// go to the worker once; single-job projections jump the queue and the tab the
// user looks at decides which background work comes next. A resilience analysis
// runs its parts side by side on part workers of its own.

import { perfCount } from '../../platform/perf';
import {
  combineResilience, RESILIENCE_PARALLEL_ORDER, type FireResilienceInput, type FireResiliencePart,
} from '../engine/resilience';
import type { ResiliencePartAnswer } from './resiliencePartCore';
import { fireKeyHash, splitSharedInputs } from './sharedInputs';

export type FireTaskKind = 'projection' | 'detail' | 'scenario' | 'timeline';

export const FIRE_TASK_SUPERSEDED = 'FIRE_TASK_SUPERSEDED';
export const FIRE_TASK_FAILED = 'FIRE_TASK_FAILED';
export const FIRE_WORKER_FAILED = 'FIRE_WORKER_FAILED';
export const FIRE_WORKER_START_FAILED = 'FIRE_WORKER_START_FAILED';

/** More uploaded inputs than this are dropped when the queue runs empty. */
export const UPLOADED_INPUT_LIMIT = 256;
const HISTORY_PLAN_LIMIT = 2;

/** The parts of a module worker the session uses. */
export interface FireWorkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onmessageerror?: ((event: unknown) => void) | null;
}

export type FireWorkerFactory = () => FireWorkerLike;

export function createFireModuleWorker(): FireWorkerLike {
  return new Worker(new URL('./fireWorker.ts', import.meta.url), { type: 'module', name: 'fire-session' }) as unknown as FireWorkerLike;
}

/** A worker running parts of resilience analyses (one per message). */
export function createResiliencePartWorker(): FireWorkerLike {
  return new Worker(new URL('./resiliencePartWorker.ts', import.meta.url), { type: 'module', name: 'fire-resilience-part' }) as unknown as FireWorkerLike;
}

/** Part workers of a session: one per part of an analysis at most, one core left to the page. */
export function resiliencePartWorkerCount(cores: number | undefined = globalThis.navigator?.hardwareConcurrency): number {
  const known = typeof cores === 'number' && Number.isFinite(cores) ? Math.floor(cores) : 2;
  return Math.max(1, Math.min(RESILIENCE_PARALLEL_ORDER.length, known - 1));
}

export interface ResiliencePartWorkers {
  factory: FireWorkerFactory;
  count: number;
}

type Loose = Record<string, unknown>;

/** The resilience analysis running on the part workers: its task, the parts to give out and those back. */
interface PartsRun {
  task: FireSessionTask;
  input: FireResilienceInput;
  next: number;
  parts: FireResiliencePart[];
}
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Listener = (event: any) => void;

interface FireSessionTask {
  id: number;
  kind: FireTaskKind;
  payload: Loose;
  handle: FireTaskHandle;
  cancelled: boolean;
  done: boolean;
}

/**
 * What `createWorker` gives: it looks like a dedicated worker to its caller.
 * Every `postMessage` queues one task; results arrive as "message" events,
 * failures as "error" events whose `message` is one of the codes above.
 */
export class FireTaskHandle {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { message: string }) => void) | null = null;
  onmessageerror: ((event: unknown) => void) | null = null;
  private readonly listeners = new Map<string, Set<Listener>>();

  constructor(private readonly session: FireSession, readonly kind: FireTaskKind) {}

  postMessage(payload: unknown): void {
    this.session.enqueue(this.kind, (payload && typeof payload === 'object' ? payload : {}) as Loose, this);
  }

  terminate(): void {
    this.session.cancelHandle(this);
  }

  addEventListener(type: string, listener: Listener): void {
    let set = this.listeners.get(type);
    if (!set) this.listeners.set(type, (set = new Set()));
    set.add(listener);
  }

  removeEventListener(type: string, listener: Listener): void {
    this.listeners.get(type)?.delete(listener);
  }

  /** @internal */
  deliver(message: unknown): void {
    const event = { type: 'message', data: message };
    for (const listener of [...(this.listeners.get('message') ?? [])]) listener(event);
    this.onmessage?.(event);
  }

  /** @internal */
  fail(code: string): void {
    const event = { type: 'error', message: code };
    for (const listener of [...(this.listeners.get('error') ?? [])]) listener(event);
    this.onerror?.(event);
  }
}

export type FireValueUpdater<T> = T | ((current: T) => T);

export class FireSession {
  private readonly values = new Map<string, unknown>();
  private readonly subscribers = new Set<() => void>();
  private queue: FireSessionTask[] = [];
  private active: FireSessionTask | null = null;
  private serial = 0;
  private uploaded = new Set<string>();
  private worker: FireWorkerLike | null = null;
  private disposed = false;
  private readonly historyPlans = new Map<string, Map<string, unknown>>();
  private lastHistoryKey: Record<string, unknown> | null = null;
  private partWorkers: FireWorkerLike[] = [];
  private partsRun: PartsRun | null = null;

  constructor(
    readonly scope: string,
    private readonly workerFactory: FireWorkerFactory = createFireModuleWorker,
    private readonly resilienceParts: ResiliencePartWorkers = { factory: createResiliencePartWorker, count: resiliencePartWorkerCount() },
  ) {}

  get isDisposed(): boolean {
    return this.disposed;
  }

  // ------------------------------------------------------------ values

  read<T>(name: string, fallback: T | (() => T)): T {
    if (this.values.has(name)) return this.values.get(name) as T;
    const value = typeof fallback === 'function' ? (fallback as () => T)() : fallback;
    if (!this.disposed) this.values.set(name, value);
    return value;
  }

  has(name: string): boolean {
    return this.values.has(name);
  }

  write<T>(name: string, value: FireValueUpdater<T>): void {
    if (this.disposed) return;
    const current = this.values.get(name) as T;
    const next = typeof value === 'function' ? (value as (c: T) => T)(current) : value;
    if (this.values.has(name) && Object.is(current, next)) return;
    this.values.set(name, next);
    this.notify();
  }

  subscribe(listener: () => void): () => void {
    this.subscribers.add(listener);
    return () => void this.subscribers.delete(listener);
  }

  private notify(): void {
    for (const listener of [...this.subscribers]) listener();
  }

  // ------------------------------------------------------------ history cache

  /** The cached FIRE-date history entry of a plan and input hash; stores `entry` when given. */
  history<T>(planKey: string, inputHash: string, entry?: T): T | undefined {
    if (this.disposed) return entry;
    let plan = this.historyPlans.get(planKey);
    if (plan) this.historyPlans.delete(planKey);
    else plan = new Map();
    this.historyPlans.set(planKey, plan);
    while (this.historyPlans.size > HISTORY_PLAN_LIMIT) this.historyPlans.delete(this.historyPlans.keys().next().value as string);
    if (entry !== undefined) plan.set(inputHash, entry);
    return plan.get(inputHash) as T | undefined;
  }

  diagnoseHistory(keyParts: Record<string, unknown>, hit: boolean): void {
    perfCount(`fire-history-cache:${hit ? 'hit' : 'miss'}`);
    if (!hit && this.lastHistoryKey) {
      for (const [name, value] of Object.entries(keyParts)) {
        if (JSON.stringify(value) !== JSON.stringify(this.lastHistoryKey[name])) perfCount(`fire-history-key-changed:${name}`);
      }
    }
    this.lastHistoryKey = { ...keyParts };
  }

  // ------------------------------------------------------------ tasks

  createWorker(kind: FireTaskKind): FireTaskHandle {
    return new FireTaskHandle(this, kind);
  }

  /** @internal */
  enqueue(kind: FireTaskKind, payload: Loose, handle: FireTaskHandle): void {
    if (this.disposed) return;
    if (kind === 'detail') {
      const type = payload.type;
      const superseded = [...this.queue, ...(this.active ? [this.active] : [])].filter((task) =>
        task.kind === 'detail' && task.payload.type === type && task.payload.key !== payload.key && !task.done && !task.cancelled);
      for (const task of superseded) {
        this.cancel(task);
        task.handle.fail(FIRE_TASK_SUPERSEDED);
      }
    }
    this.serial += 1;
    this.queue.push({ id: this.serial, kind, payload, handle, cancelled: false, done: false });
    this.drain();
  }

  /** @internal */
  cancelHandle(handle: FireTaskHandle): void {
    for (const task of [...this.queue, ...(this.active ? [this.active] : [])]) if (task.handle === handle) this.cancel(task);
    this.drain();
  }

  private cancel(task: FireSessionTask): void {
    task.cancelled = true;
    if (this.active === task) {
      this.active = null;
      if (this.partsRun?.task === task) this.stopPartWorkers();
      else this.stopWorker();
    } else {
      this.queue = this.queue.filter((t) => t !== task);
    }
  }

  private priority(task: FireSessionTask): number {
    const tab = this.read<string>('entryTab', 'plan');
    if (task.kind === 'projection') return Array.isArray(task.payload.jobs) && task.payload.jobs.length === 1 ? -1 : 1;
    if (task.kind === 'detail' && task.payload.type === 'HISTORY') return tab === 'fire-history' ? 0 : 4;
    if (task.kind === 'scenario') return tab === 'scenarios' ? 0 : 2;
    if (task.kind === 'timeline') return 3;
    return 5;
  }

  private drain(): void {
    while (!this.disposed && !this.active) {
      if (this.queue.length === 0) {
        if (this.uploaded.size > UPLOADED_INPUT_LIMIT) {
          for (const key of this.uploaded) this.worker?.postMessage({ type: 'DROP', key });
          this.uploaded.clear();
        }
        return;
      }
      const ranked = this.queue.map((task, order) => ({ task, order, rank: this.priority(task) }))
        .sort((a, b) => a.rank - b.rank || a.order - b.order);
      const task = ranked[0].task;
      this.queue = this.queue.filter((t) => t !== task);
      if (task.cancelled) continue;
      this.start(task);
    }
  }

  private start(task: FireSessionTask): void {
    this.active = task;
    if (task.kind === 'detail' && task.payload.type === 'RESILIENCE') {
      this.startParts(task);
      return;
    }
    try {
      const worker = this.ensureWorker();
      const { key, generation, scenarioId, ...rest } = task.payload;
      // The large fields are named by their content hash, so hashing the reduced payload names the whole input.
      const { payload, shared } = splitSharedInputs(rest);
      const inputKey = fireKeyHash([task.kind, payload]);
      if (!this.uploaded.has(inputKey)) {
        for (const [sharedKey, value] of shared) {
          if (this.uploaded.has(sharedKey)) continue;
          worker.postMessage({ type: 'INPUT', key: sharedKey, payload: value });
          this.uploaded.add(sharedKey);
        }
        worker.postMessage({ type: 'INPUT', key: inputKey, payload });
        this.uploaded.add(inputKey);
      }
      worker.postMessage({ type: 'RUN', id: task.id, kind: task.kind, inputKey, metadata: { key, generation, scenarioId } });
      perfCount(`fire-task-start:${task.kind}:${typeof task.payload.type === 'string' ? task.payload.type : 'calculate'}`);
    } catch {
      this.active = null;
      this.stopWorker();
      task.done = true;
      task.handle.fail(FIRE_WORKER_START_FAILED);
    }
  }

  private ensureWorker(): FireWorkerLike {
    if (this.worker) return this.worker;
    const worker = this.workerFactory();
    perfCount('fire-worker-start:session');
    worker.onmessage = (event) => this.answer(worker, event?.data);
    worker.onerror = () => this.workerFailed(worker);
    worker.onmessageerror = () => this.workerFailed(worker);
    this.worker = worker;
    return worker;
  }

  private stopWorker(): void {
    const worker = this.worker;
    this.worker = null;
    this.uploaded = new Set();
    if (!worker) return;
    worker.onmessage = null;
    worker.onerror = null;
    worker.onmessageerror = null;
    try {
      worker.terminate();
    } catch {
      // already gone
    }
  }

  private answer(worker: FireWorkerLike, data: unknown): void {
    if (worker !== this.worker) return;
    const task = this.active;
    if (!data || typeof data !== 'object') {
      this.workerFailed(worker);
      return;
    }
    const reply = data as { id?: unknown; message?: unknown; done?: unknown; failed?: unknown };
    if (!task || task.cancelled || reply.id !== task.id) return;
    if ('message' in reply) {
      const type = (reply.message as { type?: unknown } | null)?.type;
      if (type !== 'HISTORY_PROGRESS') task.done = true;
      task.handle.deliver(reply.message);
    }
    if (reply.done === true || reply.failed === true) {
      task.done = true;
      this.active = null;
      if (reply.failed === true) task.handle.fail(FIRE_TASK_FAILED);
      this.drain();
    }
  }

  private workerFailed(worker: FireWorkerLike): void {
    if (worker !== this.worker) return;
    const task = this.active;
    this.active = null;
    this.stopWorker();
    if (task && !task.cancelled) {
      task.done = true;
      task.handle.fail(FIRE_WORKER_FAILED);
    }
    this.drain();
  }

  // ------------------------------------------------------------ resilience parts

  /** Gives the parts of the analysis to the part workers; each worker takes the next part when done. */
  private startParts(task: FireSessionTask): void {
    const run: PartsRun = { task, input: task.payload.input as FireResilienceInput, next: 0, parts: [] };
    this.partsRun = run;
    perfCount('fire-task-start:detail:RESILIENCE');
    try {
      const count = Math.max(1, Math.min(RESILIENCE_PARALLEL_ORDER.length, this.resilienceParts.count));
      while (this.partWorkers.length < count) {
        const worker = this.resilienceParts.factory();
        perfCount('fire-worker-start:resilience-part');
        worker.onmessage = (event) => this.partAnswer(worker, event?.data);
        worker.onerror = () => this.partWorkerFailed(worker);
        worker.onmessageerror = () => this.partWorkerFailed(worker);
        this.partWorkers.push(worker);
      }
      for (const worker of this.partWorkers) this.givePart(worker, run);
    } catch {
      this.stopPartWorkers();
      this.active = null;
      task.done = true;
      task.handle.fail(FIRE_WORKER_START_FAILED);
      this.drain();
    }
  }

  private givePart(worker: FireWorkerLike, run: PartsRun): void {
    if (run.next >= RESILIENCE_PARALLEL_ORDER.length) return;
    const part = run.next;
    run.next += 1;
    worker.postMessage({ id: run.task.id, part, input: run.input, task: RESILIENCE_PARALLEL_ORDER[part] });
  }

  private partAnswer(worker: FireWorkerLike, data: unknown): void {
    const run = this.partsRun;
    const answer = data as ResiliencePartAnswer | null;
    if (!run || this.active !== run.task || !answer || answer.id !== run.task.id) return;
    const { task } = run;
    const { key, generation } = task.payload;
    if ('error' in answer) {
      this.finishParts(run, { type: 'ERROR', generation, key, requestType: 'RESILIENCE', error: answer.error || 'FIRE calculation failed.' });
      return;
    }
    run.parts.push(answer.result);
    if (run.parts.length < RESILIENCE_PARALLEL_ORDER.length) {
      this.givePart(worker, run);
      return;
    }
    let message: unknown;
    try {
      message = { type: 'RESILIENCE_COMPLETE', generation, key, result: combineResilience(run.input, run.parts) };
    } catch (error) {
      message = { type: 'ERROR', generation, key, requestType: 'RESILIENCE', error: error instanceof Error && error.message ? error.message : 'FIRE calculation failed.' };
    }
    this.finishParts(run, message);
  }

  private finishParts(run: PartsRun, message: unknown): void {
    // Parts still running for a failed analysis only take cores away.
    if (run.parts.length < RESILIENCE_PARALLEL_ORDER.length) this.stopPartWorkers();
    this.partsRun = null;
    this.active = null;
    run.task.done = true;
    run.task.handle.deliver(message);
    this.drain();
  }

  private partWorkerFailed(worker: FireWorkerLike): void {
    if (!this.partWorkers.includes(worker)) return;
    const run = this.partsRun;
    this.stopPartWorkers();
    if (run && this.active === run.task) {
      this.active = null;
      if (!run.task.cancelled) {
        run.task.done = true;
        run.task.handle.fail(FIRE_WORKER_FAILED);
      }
    }
    this.drain();
  }

  private stopPartWorkers(): void {
    const workers = this.partWorkers;
    this.partWorkers = [];
    this.partsRun = null;
    for (const worker of workers) {
      worker.onmessage = null;
      worker.onerror = null;
      worker.onmessageerror = null;
      try {
        worker.terminate();
      } catch {
        // already gone
      }
    }
  }

  /** Ends everything: worker, queue, uploads, values and caches; subscribers hear once more. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    const pending = [...this.queue, ...(this.active ? [this.active] : [])];
    for (const task of pending) task.cancelled = true;
    this.queue = [];
    this.active = null;
    this.stopWorker();
    this.stopPartWorkers();
    this.values.clear();
    this.historyPlans.clear();
    this.notify();
    this.subscribers.clear();
  }
}
