// Reads one XTB workbook on a worker thread and posts its rows, or the
// reader's message when the file is refused.

import { parentPort, workerData } from 'node:worker_threads';
import { declaredUnpackedSize } from '../../../web/src/imports/workbookFile.ts';
import { parseXtbXlsx } from '../../../web/src/imports/xtb/parseXtbXlsx.ts';

const { bytes, accountCurrency, maxUnpackedBytes, unreadable, gate } = workerData as {
  bytes: Uint8Array;
  accountCurrency: string;
  maxUnpackedBytes: number;
  unreadable: string;
  gate: Int32Array | null;
};
if (gate) {
  // A test holds this thread, blocked as a long read would block it.
  Atomics.store(gate, 0, 1);
  Atomics.wait(gate, 1, 0);
}
try {
  // A workbook that would unpack past the server's cap is not opened at all.
  if ((declaredUnpackedSize(bytes) ?? 0) > maxUnpackedBytes) throw new Error(unreadable);
  parentPort?.postMessage({ rows: parseXtbXlsx(bytes, { accountCurrency, maxUnpackedBytes }) });
} catch (error) {
  parentPort?.postMessage({ error: error instanceof Error ? error.message : '' });
}
