// Serialises synchronisation passes: a burst of triggers gives one pass, at
// most one pass runs at a time, and a trigger that arrives during a pass
// leads to exactly one further pass after it ends.

export const SYNC_DELAY_MS = 2_000;

export interface SyncPassResult {
  state: string;
  dirty: boolean;
  localRevision: string | null;
}

export interface SyncScheduler {
  /** Runs a pass after `delay` ms; a later call replaces a waiting one. */
  schedule(delay?: number): void;
  /** Stops for good; a running pass finishes but its result is ignored. */
  stop(): void;
}

export function createSyncScheduler(
  runPass: () => Promise<SyncPassResult>,
  onRevision: (localRevision: string) => void,
  onError: (error: unknown) => void,
): SyncScheduler {
  let stopped = false;
  let running = false;
  let pending = false;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const cancelTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  const tick = async () => {
    if (stopped || running || !pending) return;
    pending = false;
    running = true;
    try {
      const result = await runPass();
      if (!stopped) {
        if (result.localRevision) onRevision(result.localRevision);
        if (result.dirty) pending = true;
      }
    } catch (error) {
      if (!stopped) onError(error);
    } finally {
      running = false;
      if (!stopped && pending && timer === null) schedule();
    }
  };

  function schedule(delay: number = SYNC_DELAY_MS): void {
    if (stopped) return;
    pending = true;
    cancelTimer();
    timer = setTimeout(() => {
      timer = null;
      void tick();
    }, delay);
  }

  return {
    schedule,
    stop() {
      stopped = true;
      pending = false;
      cancelTimer();
    },
  };
}
