// A thread of the resilience pool: runs one part of an analysis per message and
// posts the part back, until the pool ends it.

import { parentPort } from 'node:worker_threads';
import { runResiliencePart, type FireResilienceInput, type FireResilienceTask } from '../../../web/src/fire/engine/index.ts';

interface PartRequest {
  id: number;
  input: FireResilienceInput;
  task: FireResilienceTask;
}

parentPort?.on('message', ({ id, input, task }: PartRequest) => {
  try {
    parentPort?.postMessage({ id, part: runResiliencePart(input, task) });
  } catch (error) {
    parentPort?.postMessage({ id, error: error instanceof Error ? error.message : 'FIRE calculation failed.' });
  }
});
