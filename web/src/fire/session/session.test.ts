import { afterEach, describe, expect, it, vi } from 'vitest';
import { runSessionResetHooks } from '../../platform/sessionReset';
import { SELECTED_WORKSPACE_CHANGED_EVENT } from '../../platform/selectedWorkspace';
import type { FireProjectionInput } from '../engine';
import { buildProjectionSnapshot, buildResilienceInput, projectionInputHash, runResilience } from '../engine';
import { canonicalize } from '../engine/canonical';
import { FireProjectionRunner } from './projections';
import { fireSession, fireSessionGeneration, onFireSessionsReset, setFireWorkerFactory } from './registry';
import { fireEntryPresence, fireEntryProgress } from './entryProgress';
import { runResilienceTask } from './resilienceRunner';
import { createResiliencePartCore } from './resiliencePartCore';
import { FireSession, type FireWorkerLike, resiliencePartWorkerCount } from './session';
import { createFireWorkerCore } from './workerCore';

type Posted = Record<string, unknown>;

/** A worker that runs the real worker code in-process; `hold` keeps RUN messages until `release`. */
class FakeWorker implements FireWorkerLike {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onmessageerror: ((event: unknown) => void) | null = null;
  posted: Posted[] = [];
  terminated = false;
  hold = false;
  held: Posted[] = [];
  /** Replaces the answer of a RUN (for faulty workers). */
  rewrite: ((message: Record<string, unknown>) => Record<string, unknown>) | null = null;
  private readonly core = createFireWorkerCore((message) => {
    const m = message as Record<string, unknown>;
    const out = this.rewrite && m.message ? { ...m, message: this.rewrite(m.message as Record<string, unknown>) } : m;
    queueMicrotask(() => this.onmessage?.({ data: out }));
  });

  postMessage(message: unknown): void {
    const m = message as Posted;
    this.posted.push(m);
    if (this.hold && m.type === 'RUN') this.held.push(m);
    else this.core(m);
  }

  release(): void {
    this.hold = false;
    for (const m of this.held.splice(0)) this.core(m);
  }

  crash(): void {
    this.onerror?.({ message: 'boom' });
  }

  terminate(): void {
    this.terminated = true;
  }

  runs(): Posted[] {
    return this.posted.filter((m) => m.type === 'RUN');
  }
}

function factory() {
  const workers: FakeWorker[] = [];
  return { workers, create: () => { const w = new FakeWorker(); workers.push(w); return w; } };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function input(spending: number, extra: Partial<FireProjectionInput> = {}): FireProjectionInput {
  return {
    startDate: '2026-01-15', currentValue: 100_000, annualReturnPercent: 6, annualInflationPercent: 2.5, withdrawalRatePercent: 4,
    monthlySpendingToday: spending, months: 120, contributionPhases: [{ fromMonth: '2026-01', toMonth: '2035-12', monthlyAmount: 3000 }],
    ...extra,
  };
}

/** Collects what a handle hears. */
function listen(handle: { onmessage: unknown; onerror: unknown }) {
  const heard: { messages: Array<Record<string, unknown>>; errors: string[] } = { messages: [], errors: [] };
  (handle as { onmessage: (e: { data: unknown }) => void }).onmessage = (e) => heard.messages.push(e.data as Record<string, unknown>);
  (handle as { onerror: (e: { message: string }) => void }).onerror = (e) => heard.errors.push(e.message);
  return heard;
}

afterEach(() => setFireWorkerFactory(null));

describe('FIRE session queue', () => {
  it('a newer HISTORY request with another key supersedes the older one; the newer runs', async () => {
    const { workers, create } = factory();
    const session = new FireSession('cloud:w1', create);
    const first = session.createWorker('detail');
    const second = session.createWorker('detail');
    const a = listen(first);
    const b = listen(second);
    const job = { snapshotMonth: '2026-01', snapshotDate: '2026-01-31', inputHash: 'h', input: input(4000) };
    first.postMessage({ type: 'HISTORY', generation: 1, key: 'plan-a', jobs: [job] });
    second.postMessage({ type: 'HISTORY', generation: 2, key: 'plan-b', jobs: [job, job] });
    await flush();
    expect(a.errors).toEqual(['FIRE_TASK_SUPERSEDED']);
    expect(b.errors).toEqual([]);
    expect(b.messages.map((m) => m.type)).toEqual(['HISTORY_PROGRESS', 'HISTORY_PROGRESS', 'HISTORY_COMPLETE']);
    expect(b.messages.every((m) => m.key === 'plan-b' && m.generation === 2)).toBe(true);
    // The superseded task was running, so its worker went with it.
    expect(workers[0].terminated).toBe(true);
  });

  it('a one-job projection overtakes queued scenarios; the looked-at tab comes before other background work', async () => {
    const { workers, create } = factory();
    const session = new FireSession('private:w1', create);
    const heard: string[] = [];
    const post = (kind: 'scenario' | 'projection' | 'timeline', payload: Record<string, unknown>, label: string) => {
      const handle = session.createWorker(kind);
      handle.onmessage = () => heard.push(label);
      handle.postMessage(payload);
    };
    post('scenario', { generation: 1, scenarioId: 's1', inputHash: 'x', input: input(4000) }, 's1');
    workers[0].hold = true;
    post('scenario', { generation: 1, scenarioId: 's2', inputHash: 'x', input: input(4100) }, 's2');
    post('timeline', { key: 't', input: input(4200) }, 'timeline');
    post('projection', { key: 'p', jobs: [{ input: input(4300) }] }, 'projection');
    expect(workers[0].held).toHaveLength(0); // s1 went out before the worker was held
    await flush();
    workers[0].release();
    await flush();
    for (let i = 0; i < 5; i += 1) await flush();
    expect(heard).toEqual(['s1', 'projection', 's2', 'timeline']);

    // With the scenarios tab in view a scenario goes before a timeline.
    session.write('entryTab', 'scenarios');
    const order: string[] = [];
    workers[0].hold = true;
    const blocker = session.createWorker('timeline');
    blocker.onmessage = () => order.push('blocker');
    blocker.postMessage({ key: 'b', input: input(4400) });
    post('timeline', { key: 't2', input: input(4500) }, 'x');
    const scenario = session.createWorker('scenario');
    scenario.onmessage = () => order.push('scenario');
    scenario.postMessage({ generation: 2, scenarioId: 's3', inputHash: 'y', input: input(4600) });
    const timeline = workers[0].held.length;
    workers[0].release();
    for (let i = 0; i < 5; i += 1) await flush();
    expect(timeline).toBe(1);
    expect(order).toEqual(['blocker', 'scenario']);
    expect(workers[0].runs().map((m) => m.kind).slice(-3)).toEqual(['timeline', 'scenario', 'timeline']);
  });

  it('a worker crash fails the running task; the next task starts a new worker and uploads its inputs again', async () => {
    const { workers, create } = factory();
    const session = new FireSession('cloud:w1', create);
    const big = { ...input(4000), externalIncomeByMonth: Array.from({ length: 1800 }, (_, i) => i % 7) };
    const first = session.createWorker('timeline');
    const a = listen(first);
    first.postMessage({ key: 't1', input: big });
    await flush();
    expect(a.messages).toHaveLength(1);

    workers[0].hold = true;
    const second = session.createWorker('timeline');
    const b = listen(second);
    second.postMessage({ key: 't2', input: big });
    workers[0].crash();
    expect(b.errors).toEqual(['FIRE_WORKER_FAILED']);
    expect(workers[0].terminated).toBe(true);

    const third = session.createWorker('timeline');
    const c = listen(third);
    third.postMessage({ key: 't3', input: big });
    await flush();
    expect(workers).toHaveLength(2);
    expect(c.messages[0]).toMatchObject({ key: 't3' });
    // The new worker got the shared series and the task input again.
    const inputs = workers[1].posted.filter((m) => m.type === 'INPUT').map((m) => String(m.key));
    expect(inputs.some((k) => k.startsWith('field:'))).toBe(true);
    expect(inputs.filter((k) => !k.startsWith('field:'))).toHaveLength(1);
  });

  it('large fields are uploaded once and referenced by later tasks; an unknown input key fails the task', async () => {
    const { workers, create } = factory();
    const session = new FireSession('cloud:w1', create);
    const series = Array.from({ length: 600 }, (_, i) => (i % 5) * 10);
    for (const spending of [4000, 4100]) {
      const handle = session.createWorker('timeline');
      const heard = listen(handle);
      handle.postMessage({ key: `t${spending}`, input: input(spending, { externalIncomeByMonth: series }) });
      await flush();
      expect(heard.messages[0]?.result).toBeTruthy();
    }
    const uploads = workers[0].posted.filter((m) => m.type === 'INPUT');
    expect(uploads.filter((m) => String(m.key).startsWith('field:'))).toHaveLength(1);
    const stored = uploads.filter((m) => !String(m.key).startsWith('field:')).map((m) => (m.payload as { input: Record<string, unknown> }).input);
    expect(stored.every((s) => typeof (s.externalIncomeByMonth as { $fireInputRef?: string }).$fireInputRef === 'string')).toBe(true);

    // The worker answers `failed` for a revision it does not hold.
    const answers: unknown[] = [];
    const core = createFireWorkerCore((m) => answers.push(m));
    core({ type: 'RUN', id: 7, kind: 'timeline', inputKey: 'nope', metadata: {} });
    core({ type: 'INPUT', key: 'k', payload: { input: { series: { $fireInputRef: 'field:missing' } } } });
    core({ type: 'RUN', id: 8, kind: 'timeline', inputKey: 'k', metadata: {} });
    expect(answers).toEqual([
      { id: 7, failed: true, error: 'Missing FIRE input revision' },
      { id: 8, failed: true, error: 'Missing FIRE shared input' },
    ]);
  });
});

describe('entry progress', () => {
  afterEach(() => vi.useRealTimers());

  it('shows on the first visit until complete or 20 s; leaving ends it, an immediate remount does not', () => {
    vi.useFakeTimers();
    const session = new FireSession('cloud:w1', () => new FakeWorker());
    const at = (ms: number) => fireEntryProgress(session, [], 1_000 + ms).visible;
    const present = fireEntryPresence(session);
    expect([at(0), at(19_999), at(20_000)]).toEqual([true, true, false]);
    // A development double run: unmounted and mounted again at once.
    present();
    const again = fireEntryPresence(session);
    vi.runAllTimers();
    expect(at(5_000)).toBe(true);
    // Leaving and coming back while the first screen is still computing: the kept state, no panel.
    again();
    vi.runAllTimers();
    fireEntryPresence(session);
    expect(at(5_000)).toBe(false);
  });
});

describe('session values and the history cache', () => {
  it('an identical write notifies nobody, an updater sees the current value, the history cache keeps two plans', () => {
    const session = new FireSession('cloud:w1', () => new FakeWorker());
    let heard = 0;
    session.subscribe(() => (heard += 1));
    expect(session.read('tab', () => 'plan')).toBe('plan');
    session.write('tab', 'plan');
    expect(heard).toBe(0);
    session.write<number>('count', 1);
    session.write<number>('count', (n) => n + 1);
    expect(session.read('count', 0)).toBe(2);
    expect(heard).toBe(2);

    session.history('plan-a', 'h1', { fireDate: '2040-01-31' });
    session.history('plan-b', 'h1', { fireDate: '2041-01-31' });
    expect(session.history('plan-a', 'h1')).toEqual({ fireDate: '2040-01-31' }); // plan-a is now the most recent
    session.history('plan-c', 'h1', { fireDate: '2042-01-31' });
    expect(session.history('plan-b', 'h1')).toBeUndefined();
    expect(session.history('plan-c', 'h1')).toEqual({ fireDate: '2042-01-31' });
  });
});

describe('projection runner', () => {
  const job = (spending: number) => canonicalize({ input: input(spending), dataSources: [], readiness: null });

  it('equal jobs share one run and its cached result; other jobs on the lane stop it', async () => {
    const { workers, create } = factory();
    const session = new FireSession('cloud:w1', create);
    const runner = new FireProjectionRunner();
    const request = (key: string, jobs: unknown[]) => ({ key, lane: 'fire:w1:cloud', jobs: jobs as never, session, privateMode: false, workspaceId: 'w1', generation: 0 });
    const outcomes: unknown[] = [];
    runner.request(request('k1', [job(4000)]), (o) => outcomes.push(o));
    runner.request(request('k1', [job(4000)]), (o) => outcomes.push(o));
    await flush();
    expect(workers[0].runs()).toHaveLength(1);
    expect(outcomes).toHaveLength(2);
    expect(outcomes[0]).toBe(outcomes[1]);
    const snapshot = (outcomes[0] as { snapshots: Array<{ inputHash: string; result: { fireDate: string | null } }> }).snapshots[0];
    expect(snapshot.inputHash).toBe(projectionInputHash(job(4000).input));
    runner.request(request('k1', [job(4000)]), (o) => outcomes.push(o));
    expect(outcomes).toHaveLength(3); // answered from the cache, no new run
    expect(workers[0].runs()).toHaveLength(1);

    workers[0].hold = true;
    const stopped: unknown[] = [];
    runner.request(request('k2', [job(5000)]), (o) => stopped.push(o));
    runner.request(request('k3', [job(6000)]), (o) => stopped.push(o));
    expect(workers[0].terminated).toBe(true); // k2 was running and is stopped
    await flush();
    expect(stopped).toHaveLength(1);
    expect(stopped[0]).toHaveProperty('snapshots');
  });

  it('a snapshot whose input hash does not match its job is an error, not a result', async () => {
    const worker = new FakeWorker();
    worker.rewrite = (m) => ({ ...m, snapshots: (m.snapshots as Array<Record<string, unknown>>).map((s) => ({ ...s, inputHash: '0000000000000000' })) });
    const session = new FireSession('cloud:w1', () => worker);
    const runner = new FireProjectionRunner();
    const outcomes: unknown[] = [];
    runner.request({ key: 'bad', lane: 'fire:w1:cloud', jobs: [job(4000)] as never, session, privateMode: false, workspaceId: 'w1', generation: 0 }, (o) => outcomes.push(o));
    await flush();
    expect(outcomes).toEqual([{ error: 'FIRE_PROJECTION_INPUT_MISMATCH' }]);
    expect(runner.cached('bad')).toBeUndefined();
  });

  it('fails after the time limit when the worker never answers', () => {
    vi.useFakeTimers();
    try {
      const worker = new FakeWorker();
      worker.hold = true;
      const session = new FireSession('cloud:w2', () => worker);
      const runner = new FireProjectionRunner(120_000);
      const outcomes: unknown[] = [];
      runner.request({ key: 'slow', lane: 'fire:w2:cloud', jobs: [job(4000)] as never, session, privateMode: false, workspaceId: 'w2', generation: 0 }, (o) => outcomes.push(o));
      vi.advanceTimersByTime(119_999);
      expect(outcomes).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(outcomes).toEqual([{ error: 'FIRE_PROJECTION_TIMEOUT' }]);
      expect(worker.terminated).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('resilience runner and the registry', () => {
  it('callers of one key share one run; later callers get the cached result; other generations are ignored', () => {
    const handles: Array<{ posted: unknown[]; terminated: boolean; onmessage: ((e: { data: unknown }) => void) | null; onerror: ((e: { message: string }) => void) | null }> = [];
    const create = () => {
      const handle = { posted: [] as unknown[], terminated: false, onmessage: null, onerror: null, postMessage(m: unknown) { this.posted.push(m); }, terminate() { this.terminated = true; } };
      handles.push(handle);
      return handle;
    };
    const outcomes: unknown[] = [];
    const message = { type: 'RESILIENCE' as const, key: 'r1', generation: 3, input: {} };
    runResilienceTask('r1', message, create, (o) => outcomes.push(['a', o]));
    const cancelB = runResilienceTask('r1', message, create, (o) => outcomes.push(['b', o]));
    runResilienceTask('r1', message, create, (o) => outcomes.push(['c', o]));
    cancelB();
    expect(handles).toHaveLength(1);
    const result = { assumptions: { projectionInputHash: 'abc' } };
    handles[0].onmessage?.({ data: { type: 'RESILIENCE_COMPLETE', key: 'r1', generation: 2, result: { stale: true } } });
    expect(outcomes).toEqual([]);
    handles[0].onmessage?.({ data: { type: 'RESILIENCE_COMPLETE', key: 'r1', generation: 3, result } });
    expect(outcomes).toEqual([['a', { result }], ['c', { result }]]);
    expect(handles[0].terminated).toBe(true);
    runResilienceTask('r1', message, create, (o) => outcomes.push(['d', o]));
    expect(handles).toHaveLength(1);
    expect(outcomes.at(-1)).toEqual(['d', { result }]);

    const failed: unknown[] = [];
    runResilienceTask('r2', { ...message, key: 'r2' }, create, (o) => failed.push(o));
    handles[1].onerror?.({ message: 'FIRE_TASK_SUPERSEDED' });
    expect(failed).toEqual([{ error: 'FIRE calculation failed.' }]);
  });

  it('a workspace change or session reset disposes every session, clears the caches and raises the generation', () => {
    const { create } = factory();
    setFireWorkerFactory(create);
    const session = fireSession('private:w9');
    session.write('entryComplete', true);
    let resets = 0;
    const off = onFireSessionsReset(() => (resets += 1));
    const before = fireSessionGeneration();
    window.dispatchEvent(new CustomEvent(SELECTED_WORKSPACE_CHANGED_EVENT));
    expect(session.isDisposed).toBe(true);
    expect(session.read('entryComplete', false)).toBe(false);
    session.write('entryComplete', true); // ignored after disposal
    expect(session.has('entryComplete')).toBe(false);
    expect(fireSessionGeneration()).toBe(before + 1);
    const next = fireSession('private:w9');
    expect(next).not.toBe(session);
    runSessionResetHooks();
    expect(next.isDisposed).toBe(true);
    expect(fireSessionGeneration()).toBe(before + 2);
    expect(resets).toBe(2);
    off();
  });
});

describe('resilience on part workers', () => {
  /** A part worker running the real part code in-process; `hold` keeps the parts until `release`. */
  class FakePartWorker implements FireWorkerLike {
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onerror: ((event: unknown) => void) | null = null;
    onmessageerror: ((event: unknown) => void) | null = null;
    parts: number[] = [];
    terminated = false;
    private readonly core = createResiliencePartCore((answer) => queueMicrotask(() => this.onmessage?.({ data: answer })));
    postMessage(message: unknown): void {
      this.parts.push((message as { part: number }).part);
      this.core(message);
    }
    terminate(): void {
      this.terminated = true;
    }
  }

  const analysisInput = (spending: number) => buildResilienceInput(buildProjectionSnapshot(input(spending), [], { detail: 'SUMMARY' }), {
    annualVolatilityPercent: 14, retirementYears: 10, simulationCount: 250,
  });

  function partSession(count: number) {
    const parts: FakePartWorker[] = [];
    const session = new FireSession('private:parts', () => new FakeWorker(), {
      count, factory: () => { const worker = new FakePartWorker(); parts.push(worker); return worker; },
    });
    return { session, parts };
  }

  it('runs the six parts on the part workers and answers with the result of one run in series', async () => {
    const { session, parts } = partSession(3);
    const payload = analysisInput(4000);
    const outcomes: unknown[] = [];
    runResilienceTask('k1', { type: 'RESILIENCE', key: 'k1', generation: 1, input: payload }, () => session.createWorker('detail'), (o) => outcomes.push(o));
    while (outcomes.length === 0) await flush();
    expect(JSON.stringify(outcomes[0])).toBe(JSON.stringify({ result: runResilience(payload) }));
    expect(parts).toHaveLength(3);
    expect(parts.flatMap((worker) => worker.parts).sort()).toEqual([0, 1, 2, 3, 4, 5]);
    expect(parts.every((worker) => worker.parts.length > 0 && !worker.terminated)).toBe(true);
    // The part workers stay for the next analysis; disposing the session ends them.
    session.dispose();
    expect(parts.every((worker) => worker.terminated)).toBe(true);
  });

  it('a newer analysis of another key ends the parts of the one it replaces; a failing part answers with its error', async () => {
    const { session, parts } = partSession(2);
    const firstHandle = session.createWorker('detail');
    const heardFirst = listen(firstHandle);
    firstHandle.postMessage({ type: 'RESILIENCE', key: 'a', generation: 1, input: analysisInput(4000) });
    const second = session.createWorker('detail');
    const heardSecond = listen(second);
    second.postMessage({ type: 'RESILIENCE', key: 'b', generation: 2, input: analysisInput(4200) });
    expect(heardFirst.errors).toEqual(['FIRE_TASK_SUPERSEDED']);
    expect(parts.slice(0, 2).every((worker) => worker.terminated)).toBe(true);
    while (heardSecond.messages.length === 0) await flush();
    expect(heardSecond.messages[0]).toMatchObject({ type: 'RESILIENCE_COMPLETE', key: 'b', generation: 2 });
    expect(heardFirst.messages).toEqual([]);

    const broken = session.createWorker('detail');
    const heardBroken = listen(broken);
    broken.postMessage({ type: 'RESILIENCE', key: 'c', generation: 3, input: { ...analysisInput(4000), startDate: 'never' } });
    while (heardBroken.messages.length === 0) await flush();
    expect(heardBroken.messages[0]).toMatchObject({ type: 'ERROR', key: 'c', generation: 3, requestType: 'RESILIENCE' });
    expect(String(heardBroken.messages[0].error)).not.toBe('');
  });

  it('sizes the part workers to the machine: one per part at most, one core left to the page', () => {
    expect([Number.NaN, 1, 2, 4, 8, 32].map((cores) => resiliencePartWorkerCount(cores))).toEqual([1, 1, 1, 3, 6, 6]);
  });
});
