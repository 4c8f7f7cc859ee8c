// The worker that reads a chosen statement file (see readTask.ts). One task per worker: the page
// ends the worker when the user cancels or the read runs past its time limit.

import { BrokerImportError } from './errors.ts';
import { runReadTask, type ReadTask } from './readTask.ts';

export type ReadWorkerRequest = ReadTask & {
  /** Test seam: keep the worker busy until it is ended, as a very slow file would. */
  hold?: boolean;
};

export type ReadWorkerAnswer = { ok: true; result: unknown } | { ok: false; code: string | null; message: string };

const scope = self as unknown as { onmessage: ((event: MessageEvent<ReadWorkerRequest>) => void) | null; postMessage: (answer: ReadWorkerAnswer) => void };

scope.onmessage = (event) => {
  const request = event.data;
  if (request.hold) {
    // Busy, not waiting: the page must stay responsive while this thread cannot answer.
    for (;;) if (Date.now() < 0) break;
  }
  let answer: ReadWorkerAnswer;
  try {
    answer = { ok: true, result: runReadTask(request) };
  } catch (error) {
    answer = {
      ok: false,
      code: error instanceof BrokerImportError ? error.code : null,
      message: error instanceof BrokerImportError ? error.message : '',
    };
  }
  scope.postMessage(answer);
};
