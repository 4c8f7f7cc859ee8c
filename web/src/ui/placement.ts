// Where popovers and tooltips go: pure arithmetic over the anchor's rectangle
// and the viewport, so every floating layer follows the same rules.

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export interface Viewport {
  width: number;
  height: number;
}

export interface PopoverPlacement {
  left: number;
  top: number;
  width: number;
  above: boolean;
}

export interface PopoverOptions {
  /** Narrowest width; the anchor's width when wider. */
  minWidth: number;
  /** Flip above when less than this remains below and more space is above; 'fit' flips when the popover itself does not fit below. */
  flipBelow: number | 'fit';
  height: number;
  gap?: number;
  margin?: number;
  /** Align the right edges instead of the left ones. */
  alignRight?: boolean;
  maxWidth?: number;
}

/**
 * A popover under its anchor: at least `minWidth` and the anchor's width wide,
 * at most the viewport less twice the margin, aligned with the anchor and
 * clamped into the viewport, `gap` pixels below it, or above it when less than
 * `flipBelow` pixels remain below and there is more room above.
 */
export function placePopover(anchor: Rect, viewport: Viewport, options: PopoverOptions): PopoverPlacement {
  const gap = options.gap ?? 6;
  const margin = options.margin ?? 8;
  let width = Math.max(anchor.width, options.minWidth);
  if (options.maxWidth !== undefined) width = Math.min(width, options.maxWidth);
  width = Math.min(width, viewport.width - 2 * margin);
  const preferred = options.alignRight ? anchor.right - width : anchor.left;
  const left = Math.max(margin, Math.min(viewport.width - margin - width, preferred));
  const below = viewport.height - anchor.bottom;
  const needed = options.flipBelow === 'fit' ? options.height + gap + margin : options.flipBelow;
  const above = below < needed && anchor.top > below;
  const top = above ? anchor.top - gap - options.height : anchor.bottom + gap;
  return { left, top, width, above };
}

export interface TooltipPlacement {
  left: number;
  top: number;
  placement: 'top' | 'bottom';
}

/** Size assumed for a tooltip before it was measured. */
export const UNMEASURED_TOOLTIP = { width: 280, height: 40 };

/**
 * A tooltip 8 pixels above its anchor when the anchor's top leaves room for it
 * (its height + 18), else below; centred on the anchor and kept 10 pixels from
 * the viewport's sides.
 */
export function placeTooltip(anchor: Rect, size: { width: number; height: number }, viewport: Viewport): TooltipPlacement {
  const placement = anchor.top >= size.height + 8 + 10 ? 'top' : 'bottom';
  const top = placement === 'top' ? anchor.top - 8 - size.height : anchor.bottom + 8;
  const centred = anchor.left + anchor.width / 2 - size.width / 2;
  const left = Math.max(10, Math.min(viewport.width - 10 - size.width, centred));
  return { left, top, placement };
}

export function viewportSize(): Viewport {
  return { width: window.innerWidth, height: window.innerHeight };
}
