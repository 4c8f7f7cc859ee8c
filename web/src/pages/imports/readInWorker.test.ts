import { afterEach, describe, expect, it, vi } from 'vitest';
import { BrokerImportError } from '../../imports/errors';
import { runReadTask } from '../../imports/readTask';
import type { ReadWorkerAnswer, ReadWorkerRequest } from '../../imports/readWorker';
import { ReadCancelled, readInWorker, ReadTimedOut, type ReadWorkerLike } from './readInWorker';

/** A worker that answers each request by running it here, or keeps it when `answer` is false. */
function fakeWorker(answer: boolean) {
  const state = { requests: [] as ReadWorkerRequest[], terminated: 0 };
  const worker: ReadWorkerLike = {
    onmessage: null,
    onerror: null,
    postMessage(request) {
      state.requests.push(request);
      if (!answer) return;
      let reply: ReadWorkerAnswer;
      try {
        reply = { ok: true, result: structuredClone(runReadTask(request)) };
      } catch (error) {
        reply = { ok: false, code: (error as BrokerImportError).code, message: (error as Error).message };
      }
      queueMicrotask(() => worker.onmessage?.({ data: reply } as MessageEvent<ReadWorkerAnswer>));
    },
    terminate() {
      state.terminated += 1;
    },
  };
  return { worker, state };
}

const bytes = (text: string) => new TextEncoder().encode(text);
const saxo = bytes('Trade Date,Type,Instrument,Instrument currency,Event,Amount\n2025-01-05,Cash transfer,,EUR,Deposit,100\n');

afterEach(() => {
  vi.useRealTimers();
});

describe('reading a statement in a worker', () => {
  it('hands over a copy of the bytes and returns the reader’s rows, then ends the worker', async () => {
    const { worker, state } = fakeWorker(true);
    const result = await readInWorker({ reader: 'saxoCsv', bytes: saxo }, { createWorker: () => worker });
    expect(result.rows.map((row) => [row.type, row.amount])).toEqual([['DEPOSIT', '100']]);
    expect(state.requests[0].bytes).not.toBe(saxo);
    expect(state.terminated).toBe(1);
  });

  it('passes on the reader’s own refusal', async () => {
    const { worker } = fakeWorker(true);
    await expect(readInWorker({ reader: 'saxoCsv', bytes: bytes('a,b\n1,2') }, { createWorker: () => worker })).rejects.toMatchObject({
      code: 'INVALID_SAXO_CSV',
      message: 'Expected a Saxo transactions CSV with Trade Date, Type, Instrument currency, Event and Amount columns.',
    });
  });

  it('ends the worker when the read is cancelled', async () => {
    const { worker, state } = fakeWorker(false);
    const control = new AbortController();
    const read = readInWorker({ reader: 'saxoCsv', bytes: saxo }, { createWorker: () => worker, signal: control.signal });
    control.abort();
    await expect(read).rejects.toBeInstanceOf(ReadCancelled);
    expect(state.terminated).toBe(1);
  });

  it('ends the worker when the read runs past its time limit', async () => {
    vi.useFakeTimers();
    const { worker, state } = fakeWorker(false);
    const read = readInWorker({ reader: 'saxoCsv', bytes: saxo }, { createWorker: () => worker, timeLimitMs: 5_000 });
    const settled = expect(read).rejects.toBeInstanceOf(ReadTimedOut);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(state.terminated).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await settled;
    expect(state.terminated).toBe(1);
  });
});
