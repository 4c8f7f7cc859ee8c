// Hover and focus tooltips in a layer over the page, and instrument tickers
// whose name tooltips a table can switch off.

import {
  createContext,
  useCallback,
  useContext,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type FocusEvent,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { MISSING_VALUE } from '../money/formatters';
import { joinClasses, useViewportChanges } from './dom';
import { placeTooltip, UNMEASURED_TOOLTIP, viewportSize, type TooltipPlacement } from './placement';

export interface TooltipProps {
  content: ReactNode;
  className?: string;
  children: ReactNode;
}

function hasContent(content: ReactNode): boolean {
  return content !== null && content !== undefined && content !== false && content !== '';
}

export function Tooltip({ content, className, children }: TooltipProps) {
  const anchorRef = useRef<HTMLSpanElement>(null);
  const tipRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState<TooltipPlacement | null>(null);
  const id = useId();
  const visible = open && hasContent(content);

  const place = useCallback(() => {
    const anchor = anchorRef.current;
    if (!anchor) return;
    const tip = tipRef.current;
    const size = tip && tip.offsetWidth > 0 ? { width: tip.offsetWidth, height: tip.offsetHeight } : UNMEASURED_TOOLTIP;
    setPosition(placeTooltip(anchor.getBoundingClientRect(), size, viewportSize()));
  }, []);

  useLayoutEffect(() => {
    if (!visible) {
      setPosition(null);
      return;
    }
    place();
    // Measured size is known after the first placement.
    const frame = requestAnimationFrame(place);
    return () => cancelAnimationFrame(frame);
  }, [visible, content, place]);
  useViewportChanges(visible, place);

  const onBlur = (event: FocusEvent<HTMLSpanElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setOpen(false);
  };

  return (
    <span
      ref={anchorRef}
      className="app-tooltip-anchor"
      onPointerEnter={() => setOpen(true)}
      onPointerLeave={() => setOpen(false)}
      onFocus={() => setOpen(true)}
      onBlur={onBlur}
      aria-describedby={visible ? id : undefined}
    >
      {children}
      {visible
        ? createPortal(
            <div
              ref={tipRef}
              id={id}
              role="tooltip"
              className={joinClasses('app-tooltip', `app-tooltip-${position?.placement ?? 'top'}`, className)}
              style={{ position: 'fixed', left: position?.left ?? -9999, top: position?.top ?? -9999 }}
            >
              {content}
            </div>,
            document.body,
          )
        : null}
    </span>
  );
}

const TickerTooltipsContext = createContext(true);

/** Switches the ticker tooltips of everything inside (a table's setting). */
export function TickerTooltipsProvider({ enabled, children }: { enabled: boolean; children: ReactNode }) {
  return <TickerTooltipsContext.Provider value={enabled}>{children}</TickerTooltipsContext.Provider>;
}

export function useTickerTooltips(): boolean {
  return useContext(TickerTooltipsContext);
}

export interface InstrumentTickerProps {
  ticker?: string | null;
  name?: string | null;
  exchange?: string | null;
  showExchange?: boolean;
  className?: string;
}

/**
 * A ticker (optionally after its exchange code) labelled with the instrument's
 * name. Names may come from imported files: they are only ever shown as text.
 */
export function InstrumentTicker({ ticker, name, exchange, showExchange = false, className }: InstrumentTickerProps) {
  const tooltips = useTickerTooltips();
  const text = ticker ? (showExchange && exchange ? `${exchange}:${ticker}` : ticker) : MISSING_VALUE;
  const label = ticker && name ? `${ticker} — ${name}` : ticker || name || MISSING_VALUE;
  const element = (
    <span className={joinClasses('instrument-ticker', className)} aria-label={label}>
      {text}
    </span>
  );
  if (!tooltips || !name) return element;
  return <Tooltip content={name}>{element}</Tooltip>;
}
