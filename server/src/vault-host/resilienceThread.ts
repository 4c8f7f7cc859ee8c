// Runs one resilience analysis on a worker thread and posts its result.

import { parentPort, workerData } from 'node:worker_threads';
import { runResilience, type FireResilienceInput } from '../../../web/src/fire/engine/index.ts';

try {
  parentPort?.postMessage({ result: runResilience(workerData as FireResilienceInput) });
} catch (error) {
  parentPort?.postMessage({ error: error instanceof Error ? error.message : 'FIRE calculation failed.' });
}
