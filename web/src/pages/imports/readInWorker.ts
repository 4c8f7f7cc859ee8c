// Runs a statement read in its own worker: the page answers while a file is read, the user can
// cancel, and a read past the time limit ends the worker with the reader's error.

import { BrokerImportError } from '../../imports/errors';
import type { ReaderName, ReadOutcome, ReadTask } from '../../imports/readTask';
import type { ReadWorkerAnswer, ReadWorkerRequest } from '../../imports/readWorker';

/** How long a read may take before the page gives up on it. */
export const READ_TIME_LIMIT_MS = 60_000;

export interface ReadWorkerLike {
  onmessage: ((event: MessageEvent<ReadWorkerAnswer>) => void) | null;
  onerror: ((event: Event) => void) | null;
  postMessage(message: ReadWorkerRequest, transfer: Transferable[]): void;
  terminate(): void;
}

/** Test seam of the browser tests: `window.__importReadSeam = { hold: true, timeLimitMs: 100 }`. */
interface ReadSeam {
  hold?: boolean;
  timeLimitMs?: number;
}

/** The read was cancelled by the user (or the page moved on); nothing is reported. */
export class ReadCancelled extends Error {
  constructor() {
    super('cancelled');
    this.name = 'ReadCancelled';
  }
}

/** The read ran past its time limit; the caller words the reader's error. */
export class ReadTimedOut extends Error {
  constructor() {
    super('');
    this.name = 'ReadTimedOut';
  }
}

export interface ReadInWorkerOptions {
  signal?: AbortSignal;
  timeLimitMs?: number;
  createWorker?: () => ReadWorkerLike;
}

const seam = (): ReadSeam => ((globalThis as { __importReadSeam?: ReadSeam }).__importReadSeam ?? {});

function defaultWorker(): ReadWorkerLike | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('../../imports/readWorker.ts', import.meta.url), { type: 'module', name: 'statement-read' }) as unknown as ReadWorkerLike;
}

/** Reads a file with the named reader in a worker; where there are no workers, on this thread. */
export async function readInWorker<N extends ReaderName>(task: ReadTask<N>, options: ReadInWorkerOptions = {}): Promise<ReadOutcome<N>> {
  const { signal } = options;
  if (signal?.aborted) throw new ReadCancelled();
  const worker = options.createWorker ? options.createWorker() : defaultWorker();
  if (!worker) {
    const { runReadTask } = await import('../../imports/readTask');
    if (signal?.aborted) throw new ReadCancelled();
    return runReadTask(task);
  }
  const { hold, timeLimitMs = options.timeLimitMs ?? READ_TIME_LIMIT_MS } = seam();
  return new Promise<ReadOutcome<N>>((resolve, reject) => {
    let settled = false;
    const finish = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
      outcome();
    };
    const onAbort = () => finish(() => reject(new ReadCancelled()));
    const timer = setTimeout(() => finish(() => reject(new ReadTimedOut())), timeLimitMs);
    signal?.addEventListener('abort', onAbort);
    worker.onmessage = (event) => {
      const answer = event.data;
      finish(() => {
        if (answer.ok) resolve(answer.result as ReadOutcome<N>);
        else reject(answer.code ? new BrokerImportError(answer.code, answer.message) : new Error(answer.message));
      });
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      finish(() => reject(new Error('')));
    };
    // The worker gets its own copy: the caller keeps the bytes for a later read.
    const bytes = task.bytes.slice();
    worker.postMessage({ ...task, bytes, hold }, [bytes.buffer]);
  });
}
