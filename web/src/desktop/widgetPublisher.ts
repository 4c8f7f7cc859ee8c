// Hands widget snapshots to the desktop program's widgets plugin. All plugin
// calls run one after another; the same content is written at most once an
// hour unless forced, and a clear wins over every publish queued before it.

import { onSessionReset } from '../platform/sessionReset';
import { storageRemove } from '../platform/storage/browserStorage';
import { WORKING_STATE_KEYS } from '../platform/storage/storageKeys';
import { onSignOutCleanup } from '../auth/signOutCleanup';
import { invoke, isDesktopApp } from './native';
import type { WidgetSnapshot } from './widgetSnapshot';

export const REPUBLISH_AFTER_MS = 3_600_000;
export const WIDGET_SCOPE_KEY = WORKING_STATE_KEYS.widgetScope;

type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export class WidgetSnapshotPublisher {
  private generation = 0;
  private queue: Promise<unknown> = Promise.resolve();
  private last: { key: string; at: number } | null = null;

  constructor(
    private readonly call: Invoke,
    private readonly now: () => number = Date.now,
  ) {}

  private enqueue(step: () => Promise<void>): Promise<void> {
    const run = this.queue.then(step, step);
    this.queue = run.catch(() => undefined);
    return run.catch((error: unknown) => {
      this.last = null;
      throw error;
    });
  }

  publish(snapshot: WidgetSnapshot, force = false): Promise<void> {
    const generation = this.generation;
    const key = JSON.stringify({ ...snapshot, generatedAt: '' });
    return this.enqueue(async () => {
      if (this.generation !== generation) return;
      const now = this.now();
      if (!force && this.last && this.last.key === key && now - this.last.at < REPUBLISH_AFTER_MS) return;
      await this.call('plugin:widgets|set_snapshot', { snapshot });
      if (this.generation === generation) this.last = { key, at: now };
    });
  }

  clear(): Promise<void> {
    this.generation += 1;
    this.last = null;
    return this.enqueue(async () => {
      await this.call('plugin:widgets|clear_snapshot');
    });
  }
}

const publisher = new WidgetSnapshotPublisher((command, args) => invoke(command, args));

export async function publishWidgetSnapshot(snapshot: WidgetSnapshot, force = false): Promise<void> {
  if (!isDesktopApp()) return;
  try {
    await publisher.publish(snapshot, force);
  } catch (error) {
    console.warn('Brannoway widget snapshot could not be saved.', error);
  }
}

export async function clearWidgetSnapshot(): Promise<void> {
  if (!isDesktopApp()) return;
  try {
    storageRemove(WIDGET_SCOPE_KEY);
  } catch {
    // The scope is rewritten by the next guard run.
  }
  try {
    await publisher.clear();
  } catch (error) {
    console.warn('Brannoway widget snapshot could not be cleared.', error);
  }
}

onSessionReset(clearWidgetSnapshot);
onSignOutCleanup(clearWidgetSnapshot);
