// The vault worker's request queue: one job at a time, foreground jobs before
// background ones, with a turn of the event loop between jobs while
// background work waits so that new foreground work can overtake it.

import { SCOPE_CHANGED_MESSAGE } from './protocol.ts';

interface Job {
  action: () => unknown;
  key: string | undefined;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

const macrotask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export class VaultRequestQueue {
  private readonly foreground: Job[] = [];
  private readonly background: Job[] = [];
  private running = false;
  private stopped = false;
  private idleWaiters: Array<() => void> = [];

  /** Runs the action in its turn; a stopped queue settles at once without running it. */
  enqueue<T>(action: () => T | Promise<T>, background = false, key?: string): Promise<T | undefined> {
    if (this.stopped) return Promise.resolve(undefined);
    return new Promise<T | undefined>((resolve, reject) => {
      (background ? this.background : this.foreground).push({ action, key, resolve: resolve as (value: unknown) => void, reject });
      void this.drain();
    });
  }

  /** Moves the first background job of the key to the end of the foreground lane. */
  promote(key: string): void {
    const index = this.background.findIndex((job) => job.key === key);
    if (index < 0) return;
    const [job] = this.background.splice(index, 1);
    this.foreground.push(job);
  }

  /** Drops every waiting background job: keyed ones fail, unkeyed ones settle without running. */
  clearBackground(): void {
    for (const job of this.background.splice(0)) {
      if (job.key !== undefined) job.reject(new Error(SCOPE_CHANGED_MESSAGE));
      else job.resolve(undefined);
    }
  }

  /** Stops for good: background jobs are dropped and foreground jobs settle without running. */
  stop(): void {
    this.stopped = true;
    this.clearBackground();
    for (const job of this.foreground.splice(0)) job.resolve(undefined);
  }

  /** Resolves when no job is running or waiting. */
  idle(): Promise<void> {
    if (!this.running) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  private async drain(): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      for (;;) {
        const job = this.foreground.shift() ?? this.background.shift();
        if (!job) break;
        try {
          job.resolve(await job.action());
        } catch (error) {
          job.reject(error);
        }
        if (this.background.length > 0) await macrotask();
      }
    } finally {
      this.running = false;
      const waiters = this.idleWaiters;
      this.idleWaiters = [];
      for (const waiter of waiters) waiter();
    }
  }
}
