import { afterEach, describe, expect, it, vi } from 'vitest';
import { runEtfAnalysis, runHistory, type SubworkerLike } from './runners.ts';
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

  it('fails on a malformed answer, an error event, or five minutes of silence, marking the logged job', async () => {
    const malformed = new FakeWorker();
    const marked: string[] = [];
    const first = runHistory('w1', 'k', input, {
      createWorker: () => malformed,
      instrumentWorker: (worker) => ({ worker, markError: () => marked.push('ERROR') }),
    });
    malformed.answer({ type: 'HISTORY_REBUILD_COMPLETE', key: 'k', valuations: 'nope' });
    await expect(first).rejects.toThrow('PRIVATE_VAULT_HISTORY_WORKER_FAILED');
    expect(marked).toEqual(['ERROR']);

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
