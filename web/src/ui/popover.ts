// Floating popovers: position next to an anchor (kept in place while the page
// scrolls or resizes) and dismissal by outside presses or focus leaving.

import { createContext, useCallback, useContext, useEffect, useLayoutEffect, type RefObject } from 'react';
import { useViewportChanges } from './dom';
import { placePopover, viewportSize, type PopoverOptions } from './placement';

export interface PopoverLayer {
  /** Stacking level of popovers opened inside. */
  zIndex: number;
  /** Element they are rendered into, so that presses in them count as inside the outer popover. */
  container: HTMLElement | null;
}

/** Set by a popover that hosts further popovers (a select inside a date picker). */
export const PopoverLayerContext = createContext<PopoverLayer | null>(null);

/** Where a popover goes: the host popover's layer when inside one, else the page. */
export function usePopoverLayer(defaultZIndex: number): { zIndex: number; container: HTMLElement | null } {
  const layer = useContext(PopoverLayerContext);
  return layer ?? { zIndex: defaultZIndex, container: typeof document === 'undefined' ? null : document.body };
}

export function usePopoverPosition(
  open: boolean,
  anchorRef: RefObject<HTMLElement | null>,
  popoverRef: RefObject<HTMLElement | null>,
  options: Omit<PopoverOptions, 'height'>,
): void {
  const { minWidth, flipBelow, gap, margin, alignRight, maxWidth } = options;
  const place = useCallback(() => {
    const anchor = anchorRef.current;
    const popover = popoverRef.current;
    if (!anchor || !popover) return;
    const result = placePopover(anchor.getBoundingClientRect(), viewportSize(), {
      minWidth,
      flipBelow,
      gap,
      margin,
      alignRight,
      maxWidth,
      height: popover.offsetHeight,
    });
    popover.style.position = 'fixed';
    popover.style.left = `${result.left}px`;
    popover.style.top = `${result.top}px`;
    popover.style.width = `${result.width}px`;
    popover.dataset.placement = result.above ? 'above' : 'below';
  }, [anchorRef, popoverRef, minWidth, flipBelow, gap, margin, alignRight, maxWidth]);

  useLayoutEffect(() => {
    if (!open) return;
    place();
    // Place again once content (fonts, lists) has settled.
    const frame = requestAnimationFrame(place);
    return () => cancelAnimationFrame(frame);
  });
  useViewportChanges(open, place);
}

/** Closes on a press outside the given elements or when focus moves outside them. */
export function useDismiss(open: boolean, refs: readonly RefObject<HTMLElement | null>[], onDismiss: () => void): void {
  useEffect(() => {
    if (!open) return undefined;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && refs.some((ref) => ref.current?.contains(target) ?? false);
    const onPointerDown = (event: PointerEvent) => {
      if (!inside(event.target)) onDismiss();
    };
    const onFocusIn = (event: FocusEvent) => {
      if (!inside(event.target)) onDismiss();
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('focusin', onFocusIn);
    };
    // refs are stable objects
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, onDismiss]);
}
