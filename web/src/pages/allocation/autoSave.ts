// The plan editor's auto-save: drafts are debounced, one save runs at a time,
// the newest draft follows a running save at once, and a draft equal to the
// last saved one is never sent.

export interface AutoSaveStatus {
  saving: boolean;
  /** The error of the last save, cleared by the next success. */
  error: unknown;
  /** A draft is waiting (debounce, or behind a running save). */
  pending: boolean;
}

export const AUTO_SAVE_DELAY_MS = 150;

export class AutoSaver {
  private latest: string | null = null;
  private lastSaved: string | null;
  private lastSubmitted: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;
  private error: unknown = null;
  private disposed = false;

  constructor(
    /** Resolves with the stored structure's JSON when it differs in form from the sent one. */
    private readonly save: (json: string) => Promise<string | void>,
    private readonly onStatus: (status: AutoSaveStatus) => void,
    savedJson: string | null,
    private readonly delayMs = AUTO_SAVE_DELAY_MS,
  ) {
    this.lastSaved = savedJson;
  }

  /** The structure known to be stored (after a load). */
  markSaved(json: string): void {
    this.lastSaved = json;
    if (this.latest === null) this.latest = json;
    this.report();
  }

  /** Queues a draft; it is sent after the debounce unless it equals the saved one. */
  submit(json: string): void {
    this.latest = json;
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.run();
    }, this.delayMs);
    this.report();
  }

  /** Sends a waiting draft at once (leaving the page). */
  flush(): void {
    if (this.timer === null) return;
    this.clearTimer();
    this.run();
  }

  /** Sends the last submitted draft again. */
  retry(): void {
    if (this.lastSubmitted === null) return;
    if (this.latest === null || this.latest === this.lastSaved) this.latest = this.lastSubmitted;
    this.clearTimer();
    this.run(true);
  }

  /** True while a draft differs from the saved one or a save runs. */
  get busy(): boolean {
    return this.running || (this.latest !== null && this.latest !== this.lastSaved);
  }

  dispose(): void {
    this.disposed = true;
    this.clearTimer();
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private run(force = false): void {
    if (this.running) return;
    const json = this.latest;
    if (json === null || (json === this.lastSaved && !force)) {
      this.report();
      return;
    }
    this.running = true;
    this.lastSubmitted = json;
    this.report();
    this.save(json).then(
      (stored) => {
        this.lastSaved = typeof stored === 'string' ? stored : json;
        this.error = null;
      },
      (error: unknown) => {
        this.error = error;
      },
    ).finally(() => {
      this.running = false;
      if (this.disposed) return;
      // The newest draft goes right after the save that was running.
      if (this.timer === null && this.latest !== null && this.latest !== json && this.latest !== this.lastSaved) this.run();
      else {
        // Nothing typed since a success: the stored form is the draft now.
        if (this.latest === json && this.error === null) this.latest = this.lastSaved;
        this.report();
      }
    });
  }

  private report(): void {
    if (this.disposed) return;
    this.onStatus({ saving: this.running, error: this.error, pending: this.timer !== null || (this.latest !== null && this.latest !== this.lastSaved && !this.running) });
  }
}
