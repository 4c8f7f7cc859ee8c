// The entry progress of the FIRE page: a loading panel, on the first visit of
// the session, until the first screen is complete or 20 seconds have passed.
// Coming back shows the kept state at once, finished or not.

import type { FireSession } from './session';

export const ENTRY_PROGRESS_LIMIT_MS = 20_000;

export interface FireEntryStep {
  /** Dictionary key of the step's label. */
  label: string;
  done: boolean;
}

export interface FireEntryProgress {
  visible: boolean;
  /** Milliseconds until the panel gives way on its own (0 when hidden). */
  remainingMs: number;
  steps: FireEntryStep[];
}

/** Whether the panel shows, and its steps; `entryStarted` is stored at the first read. */
export function fireEntryProgress(session: FireSession, steps: FireEntryStep[], now: number = Date.now()): FireEntryProgress {
  const started = session.read<number>('entryStarted', () => now);
  const complete = session.read<boolean>('entryComplete', false);
  const left = session.read<boolean>('entryLeft', false);
  const remaining = Math.max(0, started + ENTRY_PROGRESS_LIMIT_MS - now);
  const visible = !complete && !left && remaining > 0;
  return { visible, remainingMs: visible ? remaining : 0, steps };
}

/** The description line: each label, finished ones prefixed with "✓ ", joined by " · ". */
export function entryProgressDescription(steps: readonly FireEntryStep[], translate: (key: string) => string): string {
  return steps.map((step) => `${step.done ? '✓ ' : ''}${translate(step.label)}`).join(' · ');
}

const pendingLeaves = new WeakMap<FireSession, ReturnType<typeof setTimeout>>();

/**
 * Marks the page's presence for the entry progress: call on mount, and call the answer on unmount.
 * Leaving ends the first visit; the mark is set a moment after the unmount, so that an unmount
 * followed at once by a mount of the same page (a development double run) is no leaving.
 */
export function fireEntryPresence(session: FireSession): () => void {
  const pending = pendingLeaves.get(session);
  if (pending !== undefined) clearTimeout(pending);
  pendingLeaves.delete(session);
  return () => {
    pendingLeaves.set(session, setTimeout(() => {
      pendingLeaves.delete(session);
      session.write('entryLeft', true);
    }, 0));
  };
}
