// The chart tooltip, drawn in a layer over the page so that no card or
// scrolling container clips it. The layer repeats the chart's chain of class
// names and custom properties, so theme and page tokens still apply.

import { useCallback, useLayoutEffect, useMemo, useRef, type CSSProperties, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { joinClasses, useViewportChanges } from '../dom';

interface ChainLink {
  className: string;
  style: Record<string, string>;
}

function classChain(element: HTMLElement): ChainLink[] {
  const chain: ChainLink[] = [];
  for (let node: HTMLElement | null = element; node && node !== document.body && node !== document.documentElement; node = node.parentElement) {
    const style: Record<string, string> = {};
    for (let i = 0; i < node.style.length; i += 1) {
      const name = node.style[i];
      if (name.startsWith('--')) style[name] = node.style.getPropertyValue(name);
    }
    const className = typeof node.className === 'string' ? node.className : '';
    if (className || Object.keys(style).length > 0) chain.unshift({ className, style });
  }
  return chain;
}

export interface TooltipPosition {
  left: number;
  top: number;
}

/**
 * Centred on the point, kept inside the chart and 8 pixels inside the viewport
 * (the viewport alone when both cannot hold); 12 pixels above the point when
 * that stays 8 pixels below the viewport's top, else below when that fits, else
 * on the side with more room. Inside a card it never rises above the chart.
 */
export function placeChartTooltip(
  point: { x: number; y: number },
  size: { width: number; height: number },
  chart: { left: number; right: number; top: number },
  viewport: { width: number; height: number },
  inCard: boolean,
): TooltipPosition {
  const minLeft = Math.max(chart.left, 8);
  const maxLeft = Math.min(chart.right, viewport.width - 8) - size.width;
  let left = point.x - size.width / 2;
  if (minLeft <= maxLeft) left = Math.max(minLeft, Math.min(maxLeft, left));
  else left = Math.max(8, Math.min(viewport.width - 8 - size.width, left));
  const above = point.y - 12 - size.height;
  const below = point.y + 12;
  let top: number;
  if (above >= 8) top = above;
  else if (below + size.height <= viewport.height - 8) top = below;
  else top = point.y > viewport.height / 2 ? above : below;
  if (inCard) top = Math.max(top, chart.top);
  return { left, top };
}

export interface ChartTooltipLayerProps {
  chart: HTMLElement;
  /** Point in the chart element's own coordinates. */
  x: number;
  y: number;
  inCard: boolean;
  className?: string;
  children: ReactNode;
}

export function ChartTooltipLayer({ chart, x, y, inCard, className, children }: ChartTooltipLayerProps) {
  const tipRef = useRef<HTMLDivElement>(null);
  const chain = useMemo(() => classChain(chart), [chart]);

  const place = useCallback(() => {
    const tip = tipRef.current;
    if (!tip) return;
    const rect = chart.getBoundingClientRect();
    const position = placeChartTooltip(
      { x: rect.left + x - chart.scrollLeft, y: rect.top + y },
      { width: tip.offsetWidth, height: tip.offsetHeight },
      rect,
      { width: window.innerWidth, height: window.innerHeight },
      inCard,
    );
    tip.style.left = `${position.left}px`;
    tip.style.top = `${position.top}px`;
  }, [chart, x, y, inCard]);

  useLayoutEffect(place);
  useViewportChanges(true, place);

  let content: ReactNode = (
    <div ref={tipRef} className={joinClasses('line-chart-tooltip', className)} role="status" style={{ position: 'fixed', left: -9999, top: -9999 }}>
      {children}
    </div>
  );
  for (let i = chain.length - 1; i >= 0; i -= 1) {
    const link = chain[i];
    content = (
      <div className={link.className} style={{ ...(link.style as CSSProperties), display: 'contents' }}>
        {content}
      </div>
    );
  }
  return createPortal(<div className="chart-tooltip-layer">{content}</div>, document.body);
}
