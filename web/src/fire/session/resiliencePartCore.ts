// The message handling of a resilience part worker, free of the worker global so
// that tests run it in-process: one part of an analysis per message.

import { runResiliencePart, type FireResilienceInput, type FireResilienceTask } from '../engine/resilience';

export interface ResiliencePartRequest {
  id: number;
  part: number;
  input: FireResilienceInput;
  task: FireResilienceTask;
}

export type ResiliencePartAnswer =
  | { id: number; part: number; result: ReturnType<typeof runResiliencePart> }
  | { id: number; part: number; error: string };

export function createResiliencePartCore(post: (answer: ResiliencePartAnswer) => void): (data: unknown) => void {
  return (data) => {
    if (!data || typeof data !== 'object') return;
    const { id, part, input, task } = data as ResiliencePartRequest;
    try {
      post({ id, part, result: runResiliencePart(input, task) });
    } catch (error) {
      post({ id, part, error: error instanceof Error && error.message ? error.message : 'FIRE calculation failed.' });
    }
  };
}
