// The server reads uploaded XTB workbooks on worker threads, never on the
// request thread: at most two at once (the rest wait their turn), each within
// a time limit and with a smaller unpacked-size cap than the page's. A file
// past either limit is refused as unreadable.

import { Worker } from 'node:worker_threads';

export const XTB_UNREADABLE = 'Unable to read the XTB XLSX file.';
export const MAX_PARALLEL_WORKBOOK_READS = 2;
export const MAX_SERVER_UNPACKED_BYTES = 64 * 1024 * 1024;
export const WORKBOOK_READ_LIMIT_MS = 20_000;

type Rows = Array<Record<string, unknown> & { date: string; fxRate?: string }>;

/**
 * Lets a test hold each read inside the thread that reads it, blocked before the workbook is
 * opened (to see what answers meanwhile); null in service. The reading thread sets slot 0 to 1
 * once it is blocked, and goes on when slot 1 turns 1.
 */
export const workbookReadSeam: { gate: Int32Array | null } = { gate: null };

const THREAD_SOURCE = `import(${JSON.stringify(import.meta.resolve('tsx/esm/api'))}).then((api) => {
  api.register();
  return import(${JSON.stringify(new URL('./workbookThread.ts', import.meta.url).href)});
});`;

let active = 0;
const waiting: Array<() => void> = [];

async function slot(): Promise<() => void> {
  if (active >= MAX_PARALLEL_WORKBOOK_READS) await new Promise<void>((resolve) => waiting.push(resolve));
  else active += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    const next = waiting.shift();
    if (next) next();
    else active -= 1;
  };
}

function readOnThread(bytes: Uint8Array, accountCurrency: string): Promise<Rows> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(THREAD_SOURCE, { eval: true, workerData: { bytes, accountCurrency, maxUnpackedBytes: MAX_SERVER_UNPACKED_BYTES, unreadable: XTB_UNREADABLE, gate: workbookReadSeam.gate } });
    let settled = false;
    const settle = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      void worker.terminate();
      outcome();
    };
    const timer = setTimeout(() => settle(() => reject(new Error(XTB_UNREADABLE))), WORKBOOK_READ_LIMIT_MS);
    worker.once('message', (message: { rows?: Rows; error?: string }) =>
      settle(() => (message.rows ? resolve(message.rows) : reject(new Error(message.error || XTB_UNREADABLE)))),
    );
    worker.once('error', () => settle(() => reject(new Error(XTB_UNREADABLE))));
    worker.once('exit', () => settle(() => reject(new Error(XTB_UNREADABLE))));
  });
}

/** The rows of an XTB workbook, read on a worker thread within the server's limits. */
export async function readXtbWorkbook(bytes: Uint8Array, options: { accountCurrency: string }): Promise<Rows> {
  const release = await slot();
  try {
    return await readOnThread(bytes, options.accountCurrency);
  } finally {
    release();
  }
}
