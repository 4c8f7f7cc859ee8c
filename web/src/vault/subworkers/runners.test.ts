import { afterEach, describe, expect, it, vi } from 'vitest';
import { createWorkerLog, type WorkerLogStorage } from '../../platform/workerLog.ts';
import { loggedSubworkers, runEtfAnalysis, runHistory, type SubworkerLike } from './runners.ts';
import type { HistoryRebuildInput } from './historyRebuild.ts';

class FakeWorker implements SubworkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  onmessageerror: ((event: MessageEvent) => void) | null = null;
  posted: unknown[] = [];
  terminated = false;
  postMessage(message: unknown) {
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  answer(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

const input: HistoryRebuildInput = {
  from: '2026-03-02',
  to: '2026-03-03',
  baseCurrency: 'PLN',
  cashAssetClass: 'Cash',
  accounts: [{ id: 'a1', firstValuationDate: '2026-03-02' }],
  instruments: [],
  prices: [],
  transactions: [{ id: 't', accountId: 'a1', effectiveDate: '2026-03-02', order: 0, type: 'DEPOSIT', cashCurrency: 'PLN', cashAmount: '5' }],
  exchangeRates: [],
};

afterEach(() => vi.useRealTimers());

describe('sub-worker runners', () => {
  it('ignores answers of another key and progress, settles on its own answer and ends the worker', async () => {
    const worker = new FakeWorker();
    const running = runHistory('w1', 'k1', input, { createWorker: () => worker });
    let settled = false;
    void running.then(() => (settled = true), () => (settled = true));
    worker.answer({ type: 'HISTORY_REBUILD_COMPLETE', key: 'other', valuations: [] });
    worker.answer({ type: 'HISTORY_REBUILD_PROGRESS', key: 'k1', date: '2026-03-02' });
    await Promise.resolve();
    expect(settled).toBe(false);
    worker.answer({ type: 'HISTORY_REBUILD_COMPLETE', key: 'k1', valuations: [{ accountId: 'a1' }] });
    expect(await running).toEqual([{ accountId: 'a1' }]);
    expect(worker.posted).toEqual([{ key: 'k1', input }]);
    expect(worker.terminated).toBe(true);
  });

  it('fails on a malformed answer, an error event, or five minutes of silence', async () => {
    const malformed = new FakeWorker();
    const first = runHistory('w1', 'k', input, { createWorker: () => malformed });
    malformed.answer({ type: 'HISTORY_REBUILD_COMPLETE', key: 'k', valuations: 'nope' });
    await expect(first).rejects.toThrow('PRIVATE_VAULT_HISTORY_WORKER_FAILED');
    expect(malformed.terminated).toBe(true);

    const broken = new FakeWorker();
    const second = runEtfAnalysis('e', { baseCurrency: 'PLN', asOfDate: '2026-03-02', rows: [], instruments: [] }, { createWorker: () => broken });
    broken.onerror?.({} as ErrorEvent);
    await expect(second).rejects.toThrow('PRIVATE_VAULT_ETF_ANALYSIS_WORKER_FAILED');

    vi.useFakeTimers();
    const silent = new FakeWorker();
    const third = runHistory('w1', 'k', input, { createWorker: () => silent });
    const outcome = third.catch((error: Error) => error.message);
    vi.advanceTimersByTime(299_999);
    expect(silent.terminated).toBe(false);
    vi.advanceTimersByTime(1);
    expect(await outcome).toBe('PRIVATE_VAULT_HISTORY_WORKER_FAILED');
    expect(silent.terminated).toBe(true);
  });

  it('logs each page run in the worker log: a usable answer as COMPLETE, a failure of any kind as ERROR', async () => {
    vi.useFakeTimers();
    const data = new Map<string, string>();
    const storage: WorkerLogStorage = { read: (key) => data.get(key) ?? null, write: (key, text) => void data.set(key, text) };
    const log = createWorkerLog({ storage, selectedWorkspace: () => null });
    const environment = (worker: FakeWorker) => ({ createWorker: () => worker, instrumentWorker: loggedSubworkers(log.instrumentWorker) });
    const statuses = () => log.readWorkerLog('w1').map((entry) => `${entry.kind} ${entry.status}`);

    const good = new FakeWorker();
    const ok = runHistory('w1', 'k', input, environment(good));
    good.answer({ type: 'HISTORY_REBUILD_PROGRESS', key: 'k', date: '2026-03-02' });
    expect(statuses()).toEqual(['VAULT_HISTORY_REBUILD RUNNING']);
    good.answer({ type: 'HISTORY_REBUILD_COMPLETE', key: 'k', valuations: [] });
    await ok;
    expect(statuses()).toEqual(['VAULT_HISTORY_REBUILD COMPLETE']);

    const malformed = new FakeWorker();
    const bad = runHistory('w1', 'k', input, environment(malformed)).catch((error: Error) => error.message);
    malformed.answer({ type: 'HISTORY_REBUILD_COMPLETE', key: 'k', valuations: 'nope' });
    expect(await bad).toBe('PRIVATE_VAULT_HISTORY_WORKER_FAILED');

    const silent = new FakeWorker();
    const late = runHistory('w1', 'k', input, environment(silent)).catch((error: Error) => error.message);
    vi.advanceTimersByTime(300_000);
    expect(await late).toBe('PRIVATE_VAULT_HISTORY_WORKER_FAILED');

    const crashed = new FakeWorker();
    const lost = runHistory('w1', 'k', input, environment(crashed)).catch((error: Error) => error.message);
    crashed.onerror?.({} as ErrorEvent);
    expect(await lost).toBe('PRIVATE_VAULT_HISTORY_WORKER_FAILED');

    expect(statuses()).toEqual([
      'VAULT_HISTORY_REBUILD ERROR',
      'VAULT_HISTORY_REBUILD ERROR',
      'VAULT_HISTORY_REBUILD ERROR',
      'VAULT_HISTORY_REBUILD COMPLETE',
    ]);
    expect([good, malformed, silent, crashed].every((worker) => worker.terminated)).toBe(true);
  });

  it('computes directly, inside the logged phase, where no worker can start', async () => {
    const phases: string[] = [];
    const valuations = await runHistory('w1', 'k', input, {
      createWorker: () => null,
      logPhase: (_workspace, kind, _input, run) => {
        phases.push(kind);
        return run();
      },
    });
    expect(phases).toEqual(['VAULT_HISTORY_REBUILD']);
    expect(valuations.map((v) => v.totalValueBase)).toEqual(['5', '5']);
    await expect(
      runHistory('w1', 'k', { ...input, transactions: [{ ...input.transactions[0], type: 'SELL', instrumentId: 'x', quantity: '1', saleAllocations: [{ purchaseTransactionId: 'none', quantity: '1' }] }], instruments: [{ id: 'x', transactionCostFallback: true }] }, { createWorker: () => null }),
    ).rejects.toThrow('PRIVATE_VAULT_HISTORY_WORKER_FAILED');
  });
});
