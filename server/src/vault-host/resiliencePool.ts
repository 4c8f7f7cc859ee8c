// Worker threads that run the parts of resilience analyses side by side: the five
// scenario batches and the historical replay of an analysis each take a thread, and
// the parts join into the same result as one run in series. Threads stay for the
// next analysis (starting one and loading the engine costs more than a small part).

import { availableParallelism } from 'node:os';
import { Worker } from 'node:worker_threads';
import {
  combineResilience, RESILIENCE_PARALLEL_ORDER, RESILIENCE_TASKS, type FireResilienceInput, type FireResiliencePart, type FireResilienceResult,
  type FireResilienceTask,
} from '../../../web/src/fire/engine/index.ts';

// The thread loads the TypeScript source through the same loader the stand-in starts with.
const THREAD_SOURCE = `import(${JSON.stringify(import.meta.resolve('tsx/esm/api'))}).then((api) => {
  api.register();
  return import(${JSON.stringify(new URL('./resilienceThread.ts', import.meta.url).href)});
});`;

/** Threads a pool keeps at most: one per part of an analysis, leaving a core to the requests. */
export function resiliencePoolSize(cores = availableParallelism()): number {
  return Math.max(1, Math.min(RESILIENCE_TASKS.length, cores - 1));
}

interface Run {
  input: FireResilienceInput;
  jobs: Job[];
  parts: FireResiliencePart[];
  done: boolean;
  resolve: (result: FireResilienceResult) => void;
  reject: (error: Error) => void;
}

interface Job {
  id: number;
  task: FireResilienceTask;
  run: Run;
  thread: Thread | null;
}

interface Thread {
  worker: Worker;
  job: Job | null;
}

type ThreadAnswer = { id: number; part: FireResiliencePart } | { id: number; error: string };

export interface ResiliencePool {
  /** The analysis of the input, its parts on the pool's threads; an abort ends its parts at once. */
  run(input: FireResilienceInput, signal: AbortSignal): Promise<FireResilienceResult>;
  /** Threads started and not ended. */
  readonly threadCount: number;
  /** Ends every thread and every run (a later run starts threads again). */
  close(): Promise<void>;
}

export function createResiliencePool(size = resiliencePoolSize(), source = THREAD_SOURCE): ResiliencePool {
  const threads = new Set<Thread>();
  const queue: Job[] = [];
  let serial = 0;

  /** Ends a thread on purpose: its exit is no failure of anything. */
  const stop = (thread: Thread): Promise<unknown> => {
    threads.delete(thread);
    if (thread.job) thread.job.thread = null;
    thread.job = null;
    return thread.worker.terminate();
  };

  const settle = (run: Run, outcome: { error: Error } | { parts: FireResiliencePart[] }) => {
    if (run.done) return;
    run.done = true;
    for (const job of run.jobs) {
      const queued = queue.indexOf(job);
      if (queued >= 0) queue.splice(queued, 1);
      // A part still running for a run that failed or was replaced only takes a core away.
      if (job.thread) void stop(job.thread);
    }
    if ('error' in outcome) {
      run.reject(outcome.error);
      return;
    }
    try {
      run.resolve(combineResilience(run.input, outcome.parts));
    } catch (error) {
      run.reject(error instanceof Error ? error : new Error(String(error)));
    }
  };

  const lost = (thread: Thread, error: Error) => {
    if (!threads.delete(thread)) return;
    const job = thread.job;
    thread.job = null;
    if (job) {
      job.thread = null;
      settle(job.run, { error });
    }
    dispatch();
  };

  const start = (): Thread => {
    const worker = new Worker(source, { eval: true });
    const thread: Thread = { worker, job: null };
    threads.add(thread);
    worker.on('message', (answer: ThreadAnswer) => {
      const job = thread.job;
      if (!job || answer.id !== job.id) return;
      thread.job = null;
      job.thread = null;
      // An idle thread must not keep the process alive.
      worker.unref();
      if ('error' in answer) settle(job.run, { error: new Error(answer.error || 'FIRE calculation failed.') });
      else {
        job.run.parts.push(answer.part);
        if (job.run.parts.length === job.run.jobs.length) settle(job.run, { parts: job.run.parts });
      }
      dispatch();
    });
    worker.on('error', (error) => lost(thread, error));
    worker.on('exit', (code) => lost(thread, new Error(`Resilience worker stopped with ${code}.`)));
    return thread;
  };

  const dispatch = () => {
    while (queue.length > 0) {
      let thread: Thread | undefined;
      for (const candidate of threads) if (candidate.job === null) { thread = candidate; break; }
      if (!thread) {
        if (threads.size >= size) return;
        thread = start();
      }
      const job = queue.shift()!;
      thread.job = job;
      job.thread = thread;
      // A thread at work keeps the process alive until its part is back.
      thread.worker.ref();
      thread.worker.postMessage({ id: job.id, input: job.run.input, task: job.task });
    }
  };

  return {
    run(input, signal) {
      return new Promise<FireResilienceResult>((resolve, reject) => {
        if (signal.aborted) {
          reject(new Error('The resilience analysis was replaced.'));
          return;
        }
        const run: Run = { input, jobs: [], parts: [], done: false, resolve, reject };
        for (const task of RESILIENCE_PARALLEL_ORDER) {
          serial += 1;
          const job: Job = { id: serial, task, run, thread: null };
          run.jobs.push(job);
          queue.push(job);
        }
        signal.addEventListener('abort', () => {
          settle(run, { error: new Error('The resilience analysis was replaced.') });
          dispatch();
        }, { once: true });
        try {
          dispatch();
        } catch (error) {
          settle(run, { error: error instanceof Error ? error : new Error(String(error)) });
        }
      });
    },
    get threadCount() {
      return threads.size;
    },
    async close() {
      const runs = new Set([...queue.map((job) => job.run), ...[...threads].flatMap((thread) => (thread.job ? [thread.job.run] : []))]);
      for (const run of runs) settle(run, { error: new Error('The resilience pool was closed.') });
      await Promise.all([...threads].map(stop));
    },
  };
}
