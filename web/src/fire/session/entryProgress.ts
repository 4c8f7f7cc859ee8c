// The entry progress of the FIRE page: a loading panel until the first screen
// of the session is complete or 20 seconds have passed.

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
  const remaining = Math.max(0, started + ENTRY_PROGRESS_LIMIT_MS - now);
  const visible = !complete && remaining > 0;
  return { visible, remainingMs: visible ? remaining : 0, steps };
}

/** The description line: each label, finished ones prefixed with "✓ ", joined by " · ". */
export function entryProgressDescription(steps: readonly FireEntryStep[], translate: (key: string) => string): string {
  return steps.map((step) => `${step.done ? '✓ ' : ''}${translate(step.label)}`).join(' · ');
}
