import { afterEach, describe, expect, it, vi } from 'vitest';
import { runHistoryAnalysis, type AnalysisInput } from './analysis';
import { analysisKey, createAnalysisRunner, type AnalysisWorkerLike } from './runner';

/** A worker that answers when told to, computing the real analysis. */
class FakeWorker implements AnalysisWorkerLike {
  onmessage: AnalysisWorkerLike['onmessage'] = null;
  onerror: AnalysisWorkerLike['onerror'] = null;
  onmessageerror: AnalysisWorkerLike['onmessageerror'] = null;
  posted: AnalysisInput[] = [];
  terminated = false;
  postMessage(message: unknown) {
    this.posted.push(message as AnalysisInput);
  }
  terminate() {
    this.terminated = true;
  }
  answer(data: unknown = runHistoryAnalysis(this.posted[0])) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

const input = (n: number): AnalysisInput => ({ rows: [{ date: '2026-01-01', accountValueBase: String(100 + n) }], config: {} });

function harness() {
  const workers: FakeWorker[] = [];
  const factory = () => {
    const worker = new FakeWorker();
    workers.push(worker);
    return worker;
  };
  return { workers, factory, runner: createAnalysisRunner() };
}

afterEach(() => vi.useRealTimers());

describe('analysis runner', () => {
  it('shares one worker between callers of a key, ends it after the answer and serves the stored result', () => {
    const { workers, factory, runner } = harness();
    const first = vi.fn();
    const second = vi.fn();
    runner.run('k', input(1), factory, first);
    runner.run('k', input(1), factory, second);
    expect(workers).toHaveLength(1);
    workers[0].answer();
    expect(workers[0].terminated).toBe(true);
    expect(first.mock.calls[0][0].result.summary.closing).toBe(101);
    expect(second).toHaveBeenCalledWith(first.mock.calls[0][0]);
    const third = vi.fn();
    runner.run('k', input(1), factory, third);
    expect(third).toHaveBeenCalledTimes(1);
    expect(workers).toHaveLength(1);
  });

  it('keeps 12 results: the 13th distinct input evicts the first', () => {
    const { workers, factory, runner } = harness();
    for (let n = 1; n <= 13; n += 1) {
      runner.run(`k${n}`, input(n), factory, () => {});
      workers[n - 1].answer();
    }
    runner.run('k13', input(13), factory, () => {});
    runner.run('k2', input(2), factory, () => {});
    expect(workers).toHaveLength(13);
    runner.run('k1', input(1), factory, () => {});
    expect(workers).toHaveLength(14);
  });

  it('gives null for an error answer, a worker error and the time limit, stores nothing and starts anew', () => {
    vi.useFakeTimers();
    const { workers, factory, runner } = harness();
    const heard: unknown[] = [];
    runner.run('a', input(1), factory, (out) => heard.push(out));
    workers[0].answer({ error: true });
    runner.run('b', input(2), factory, (out) => heard.push(out));
    workers[1].onerror?.(new Event('error'));
    runner.run('c', input(3), factory, (out) => heard.push(out));
    vi.advanceTimersByTime(119_999);
    expect(heard).toEqual([null, null]);
    vi.advanceTimersByTime(1);
    expect(heard).toEqual([null, null, null]);
    expect(workers.every((w) => w.terminated)).toBe(true);
    runner.run('a', input(1), factory, () => {});
    expect(workers).toHaveLength(4);
    const failing = vi.fn();
    runner.run('d', input(4), () => {
      throw new Error('no workers here');
    }, failing);
    expect(failing).toHaveBeenCalledWith(null);
  });

  it('lets a caller leave without stopping the run, whose result is still stored', () => {
    const { workers, factory, runner } = harness();
    const gone = vi.fn();
    const leave = runner.run('k', input(1), factory, gone);
    leave();
    workers[0].answer();
    expect(gone).not.toHaveBeenCalled();
    const later = vi.fn();
    runner.run('k', input(1), factory, later);
    expect(later).toHaveBeenCalledTimes(1);
    expect(workers).toHaveLength(1);
  });

  it('keys by workspace, token and input, ignoring member order', () => {
    const a = analysisKey('w1', 't', { rows: [], config: { interval: 'month', rollingDays: 90 } });
    expect(a).toMatch(/^[0-9a-f]{16}$/);
    expect(analysisKey('w1', 't', { config: { rollingDays: 90, interval: 'month' }, rows: [] })).toBe(a);
    expect(analysisKey('w2', 't', { rows: [], config: { interval: 'month', rollingDays: 90 } })).not.toBe(a);
    expect(analysisKey('w1', 'u', { rows: [], config: { interval: 'month', rollingDays: 90 } })).not.toBe(a);
  });
});
