// Action bars that stay at the window's bottom edge while their form scrolls
// (a form's save bar) announce themselves here, so that what floats over the
// page, such as the closed AI launcher, can stand clear of them.

import { useCallback } from 'react';

export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

const bars = new Set<HTMLElement>();
const listeners = new Set<() => void>();

const changed = () => {
  for (const listener of listeners) listener();
};

/** Announces a bar until the returned function is called. */
export function registerStickyActions(element: HTMLElement): () => void {
  bars.add(element);
  changed();
  return () => {
    bars.delete(element);
    changed();
  };
}

export function stickyActionBars(): HTMLElement[] {
  return [...bars];
}

/** Calls the listener whenever a bar comes or goes. */
export function onStickyActionsChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** A ref for an action bar's element: announces it while mounted. */
export function useStickyActions<T extends HTMLElement>(): (element: T | null) => (() => void) | undefined {
  return useCallback((element: T | null) => (element ? registerStickyActions(element) : undefined), []);
}

/**
 * How far a floating element must rise from where it rests (`resting`, window
 * coordinates) so that it keeps `gap` pixels above every bar that lies across
 * it: 0 when none does. A bar below its resting place (the page's end leaves
 * room under the last bar) lets it rest.
 */
export function liftAbove(resting: Box, barBoxes: readonly Box[], gap: number): number {
  let lift = 0;
  // Rising above one bar may bring it over another one higher up: check again until it is clear.
  for (let round = 0; round <= barBoxes.length; round += 1) {
    const top = resting.top - lift;
    const bottom = resting.bottom - lift;
    const under = barBoxes.filter((bar) => bar.left < resting.right && resting.left < bar.right && bar.top - gap < bottom && top < bar.bottom + gap);
    if (under.length === 0) return lift;
    lift = Math.max(lift, ...under.map((bar) => resting.bottom - (bar.top - gap)));
  }
  return lift;
}
