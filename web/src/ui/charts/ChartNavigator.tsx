// The navigator strip under a chart: the whole series in small, the visible
// window with two handles, dragged or moved with the keyboard.

import { useCallback, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { joinClasses } from '../dom';
import { downsampleIndexes, isFiniteNumber, linePath } from './geometry';

export interface ChartNavigatorProps {
  values: readonly (number | null | undefined)[];
  start: number;
  end: number;
  onChange: (start: number, end: number, info: { final: boolean }) => void;
  formatIndex?: (index: number) => string;
  ariaLabel?: string;
  height?: number;
  minSpan?: number;
  inset?: { left?: number; right?: number };
  className?: string;
}

/** The value at a percentile (0 to 100) of sorted numbers, by nearest rank. */
function percentile(sorted: readonly number[], p: number): number {
  if (sorted.length === 0) return 0;
  const rank = Math.min(sorted.length - 1, Math.max(0, Math.round((p / 100) * (sorted.length - 1))));
  return sorted[rank];
}

/** Keeps a window [start, end] inside [0, last] with at least `minSpan` points between its ends. */
export function clampNavigatorWindow(start: number, end: number, last: number, minSpan: number): { start: number; end: number } {
  const span = Math.min(Math.max(minSpan, end - start), last);
  let s = Math.round(start);
  s = Math.max(0, Math.min(last - span, s));
  return { start: s, end: s + span };
}

type DragKind = 'window' | 'start' | 'end';

export function ChartNavigator({
  values,
  start,
  end,
  onChange,
  formatIndex = (index) => String(index),
  ariaLabel,
  height = 28,
  minSpan = 2,
  inset,
  className,
}: ChartNavigatorProps) {
  const { t } = useI18n();
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(360);
  const last = Math.max(0, values.length - 1);
  const left = inset?.left ?? 0;
  const right = inset?.right ?? 0;
  const trackWidth = Math.max(1, width - left - right);
  const span = Math.min(minSpan, last);

  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    const read = () => setWidth((current) => (element.clientWidth > 0 ? element.clientWidth : current));
    read();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(read);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const xOf = useCallback((index: number) => left + (last > 0 ? (index / last) * trackWidth : trackWidth / 2), [left, last, trackWidth]);
  const indexAt = useCallback(
    (clientX: number) => {
      const rect = ref.current?.getBoundingClientRect();
      const x = clientX - (rect?.left ?? 0) - left;
      return last > 0 ? (Math.max(0, Math.min(trackWidth, x)) / trackWidth) * last : 0;
    },
    [left, last, trackWidth],
  );

  const path = useMemo(() => {
    const clean = values.map((value) => (isFiniteNumber(value) ? value : null));
    const kept = clean.length > trackWidth ? downsampleIndexes(clean, trackWidth) : clean.flatMap((value, i) => (value === null ? [] : [i]));
    const keptValues = kept.map((i) => clean[i] as number).sort((a, b) => a - b);
    let low = percentile(keptValues, 5);
    let high = percentile(keptValues, 98);
    if (low === high) {
      low = keptValues[0] ?? 0;
      high = keptValues[keptValues.length - 1] ?? 1;
    }
    const range = high - low;
    const y = (value: number) => {
      const clamped = Math.max(low, Math.min(high, value));
      return range > 0 ? 3 + ((high - clamped) / range) * (height - 6) : height / 2;
    };
    const points = kept.map((i) => ({ x: xOf(i), y: y(clean[i] as number) }));
    if (points.length < 2) return null;
    const line = linePath(points);
    return { line, area: `${line}L${points[points.length - 1].x},${height}L${points[0].x},${height}Z` };
  }, [values, trackWidth, height, xOf]);

  const report = (next: { start: number; end: number }, final: boolean) => {
    if (!final && next.start === start && next.end === end) return;
    onChange(next.start, next.end, { final });
  };

  const drag = useRef<{ kind: DragKind; originIndex: number; start: number; end: number; moved: boolean; latest: { start: number; end: number } } | null>(null);

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>, kind: DragKind | 'track') => {
    if (event.button !== 0 || last === 0) return;
    event.preventDefault();
    event.stopPropagation();
    let windowStart = start;
    let windowEnd = end;
    let dragKind: DragKind = kind === 'track' ? 'window' : kind;
    if (kind === 'track') {
      // A press outside the window first centres the window there.
      const at = indexAt(event.clientX);
      const centred = clampNavigatorWindow(at - (end - start) / 2, at + (end - start) / 2, last, span);
      windowStart = centred.start;
      windowEnd = centred.end;
      dragKind = 'window';
      report(centred, false);
    }
    drag.current = { kind: dragKind, originIndex: indexAt(event.clientX), start: windowStart, end: windowEnd, moved: kind === 'track', latest: { start: windowStart, end: windowEnd } };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const state = drag.current;
    if (!state) return;
    const delta = indexAt(event.clientX) - state.originIndex;
    let next: { start: number; end: number };
    if (state.kind === 'window') next = clampNavigatorWindow(state.start + delta, state.end + delta, last, state.end - state.start);
    else if (state.kind === 'start') next = { start: Math.max(0, Math.min(state.end - span, Math.round(state.start + delta))), end: state.end };
    else next = { start: state.start, end: Math.min(last, Math.max(state.start + span, Math.round(state.end + delta))) };
    state.moved = true;
    state.latest = next;
    report(next, false);
  };

  const onPointerUp = () => {
    const state = drag.current;
    drag.current = null;
    if (state) onChange(state.latest.start, state.latest.end, { final: true });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>, kind: DragKind) => {
    const windowSpan = end - start;
    const half = Math.max(1, Math.round(windowSpan / 2));
    let delta: number | null = null;
    let to: 'first' | 'last' | null = null;
    if (event.key === 'ArrowLeft') delta = event.shiftKey ? -half : -1;
    else if (event.key === 'ArrowRight') delta = event.shiftKey ? half : 1;
    else if (event.key === 'PageUp') delta = -half;
    else if (event.key === 'PageDown') delta = half;
    else if (event.key === 'Home') to = 'first';
    else if (event.key === 'End') to = 'last';
    else return;
    event.preventDefault();
    let next: { start: number; end: number };
    if (kind === 'window') {
      if (to === 'first') next = { start: 0, end: windowSpan };
      else if (to === 'last') next = { start: last - windowSpan, end: last };
      else next = clampNavigatorWindow(start + (delta ?? 0), end + (delta ?? 0), last, windowSpan);
    } else if (kind === 'start') {
      const target = to === 'first' ? 0 : to === 'last' ? end - span : start + (delta ?? 0);
      next = { start: Math.max(0, Math.min(end - span, target)), end };
    } else {
      const target = to === 'first' ? start + span : to === 'last' ? last : end + (delta ?? 0);
      next = { start, end: Math.min(last, Math.max(start + span, target)) };
    }
    if (next.start !== start || next.end !== end) onChange(next.start, next.end, { final: true });
  };

  const windowText = t('charts.navigator.range', { from: formatIndex(start), to: formatIndex(end) });
  const x0 = xOf(start);
  const x1 = xOf(end);

  return (
    <div
      ref={ref}
      className={joinClasses('chart-navigator', className)}
      style={{ height }}
      aria-label={ariaLabel}
      role="group"
      onPointerDown={(event) => onPointerDown(event, 'track')}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
    >
      <svg className="chart-navigator-svg" width={width} height={height} aria-hidden="true" focusable="false">
        {path ? (
          <>
            <path className="chart-navigator-area" d={path.area} />
            <path className="chart-navigator-line" d={path.line} />
          </>
        ) : null}
        <rect className="chart-navigator-shade" x={left} y={0} width={Math.max(0, x0 - left)} height={height} />
        <rect className="chart-navigator-shade" x={x1} y={0} width={Math.max(0, left + trackWidth - x1)} height={height} />
      </svg>
      <div
        className="chart-navigator-window"
        style={{ left: x0, width: Math.max(2, x1 - x0) }}
        role="slider"
        tabIndex={0}
        aria-label={t('charts.navigator.window')}
        aria-valuemin={0}
        aria-valuemax={last}
        aria-valuenow={start}
        aria-valuetext={windowText}
        title={windowText}
        onPointerDown={(event) => onPointerDown(event, 'window')}
        onKeyDown={(event) => onKeyDown(event, 'window')}
      />
      {(['start', 'end'] as const).map((kind) => (
        <div
          key={kind}
          className={`chart-navigator-handle chart-navigator-handle-${kind}`}
          style={{ left: kind === 'start' ? x0 : x1 }}
          role="slider"
          tabIndex={0}
          aria-label={kind === 'start' ? t('charts.navigator.start') : t('charts.navigator.end')}
          aria-valuemin={0}
          aria-valuemax={last}
          aria-valuenow={kind === 'start' ? start : end}
          aria-valuetext={formatIndex(kind === 'start' ? start : end)}
          onPointerDown={(event) => onPointerDown(event, kind)}
          onKeyDown={(event) => onKeyDown(event, kind)}
        />
      ))}
    </div>
  );
}
