// The period state of a chart: a remembered preset, or a window the user
// panned, zoomed, brushed or typed into the address; and its bindings to the
// line chart, the navigator and the chart card.

import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { readPreference, writePreference } from '../../platform/storage/consent';
import { panWindow, zoomWindow } from './geometry';
import {
  chartRangeKey,
  cutWindow,
  DEFAULT_RANGE_PRESET,
  indexesOf,
  presetWindow,
  toRangePreset,
  windowFromQuery,
  type IndexWindow,
  type RangePreset,
  type RangeSource,
  type RangeWindow,
} from './range';

export interface WindowChangeOptions {
  final?: boolean;
  source?: RangeSource;
}

/** What the bindings need of a period state (the preset-less custom window has it too). */
export interface ChartWindowState {
  window: RangeWindow | null;
  committedWindow: RangeWindow | null;
  deferredWindow: RangeWindow | null;
  extent: { from: string; to: string } | null;
  indexes: IndexWindow | null;
  committedIndexes: IndexWindow | null;
  total: number;
  isAwayFromEnd: boolean;
  isZoomed: boolean;
  setWindow: (from: string, to: string, options?: WindowChangeOptions) => void;
  setIndexWindow: (start: number, end: number, options?: WindowChangeOptions) => void;
  commit: () => void;
  panBy: (points: number) => void;
  zoom: (factor: number, anchorRatio?: number) => void;
  snapToEnd: () => void;
  reset: () => void;
}

export interface ChartRange extends ChartWindowState {
  activePreset: RangePreset | null;
  preset: RangePreset;
  setPreset: (preset: RangePreset) => void;
}

export interface ChartRangeOptions {
  defaultPreset?: RangePreset | number;
  urlSync?: boolean;
  params?: { from: string; to: string };
  storageKey?: string;
  resetOnDataChange?: boolean;
}

const DEFAULT_PARAMS = { from: 'from', to: 'to' };

function writeQuery(window: RangeWindow | null, names: { from: string; to: string }): void {
  if (typeof globalThis.window === 'undefined') return;
  const url = new URL(globalThis.window.location.href);
  const before = url.search;
  if (window) {
    url.searchParams.set(names.from, window.from);
    url.searchParams.set(names.to, window.to);
  } else {
    url.searchParams.delete(names.from);
    url.searchParams.delete(names.to);
  }
  if (url.search === before) return;
  globalThis.window.history.replaceState(globalThis.window.history.state, '', url.toString());
}

/** The moves shared by both period states, over a committed window and a setter. */
function useWindowMoves(
  dates: readonly string[],
  committedIndexes: IndexWindow | null,
  setWindow: (from: string, to: string, options?: WindowChangeOptions) => void,
) {
  const total = dates.length;
  const setIndexWindow = useCallback(
    (start: number, end: number, options: WindowChangeOptions = {}) => {
      if (total === 0) return;
      const s = Math.max(0, Math.min(total - 1, Math.round(Math.min(start, end))));
      const e = Math.max(0, Math.min(total - 1, Math.round(Math.max(start, end))));
      setWindow(dates[s], dates[e], options);
    },
    [dates, total, setWindow],
  );
  const panBy = useCallback(
    (points: number) => {
      if (!committedIndexes) return;
      const next = panWindow(committedIndexes, total, points);
      setIndexWindow(next.start, next.end, { source: 'pan' });
    },
    [committedIndexes, total, setIndexWindow],
  );
  const zoom = useCallback(
    (factor: number, anchorRatio = 0.5) => {
      if (!committedIndexes) return;
      const next = zoomWindow(committedIndexes, total, factor, anchorRatio);
      setIndexWindow(next.start, next.end, { source: 'custom' });
    },
    [committedIndexes, total, setIndexWindow],
  );
  const snapToEnd = useCallback(() => {
    if (!committedIndexes || total === 0) return;
    const span = committedIndexes.end - committedIndexes.start;
    setIndexWindow(total - 1 - span, total - 1, { source: 'pan' });
  }, [committedIndexes, total, setIndexWindow]);
  return { setIndexWindow, panBy, zoom, snapToEnd };
}

/** What follows from the dates, the committed window and a transient one. */
function useDerivedWindows(dates: readonly string[], committedWindow: RangeWindow | null, transient: RangeWindow | null) {
  const first = dates[0];
  const last = dates[dates.length - 1];
  const extent = useMemo(() => (dates.length > 0 ? { from: first, to: last } : null), [dates.length, first, last]);
  const transientCut = useMemo(() => cutWindow(dates, transient), [dates, transient]);
  const windowNow = transientCut ?? committedWindow;
  const deferredWindow = useDeferredValue(windowNow);
  const indexes = useMemo(() => indexesOf(dates, windowNow), [dates, windowNow]);
  const committedIndexes = useMemo(() => indexesOf(dates, committedWindow), [dates, committedWindow]);
  const total = dates.length;
  return {
    window: windowNow,
    committedWindow,
    deferredWindow,
    extent,
    indexes,
    committedIndexes,
    total,
    isAwayFromEnd: Boolean(windowNow && extent && windowNow.to < extent.to),
    isZoomed: Boolean(indexes && indexes.end - indexes.start < total - 1),
  };
}

export function useChartRange(key: string, dates: readonly string[], options: ChartRangeOptions = {}): ChartRange {
  const fallback = toRangePreset(options.defaultPreset, DEFAULT_RANGE_PRESET);
  const storage = chartRangeKey(options.storageKey ?? key);
  const urlSync = options.urlSync ?? true;
  const params = options.params ?? DEFAULT_PARAMS;
  const paramFrom = params.from;
  const paramTo = params.to;

  const [state, setState] = useState(() => {
    const preset = toRangePreset(readPreference(storage), fallback);
    const fromQuery = urlSync && typeof window !== 'undefined' ? windowFromQuery(window.location.search, { from: paramFrom, to: paramTo }) : null;
    return {
      preset,
      custom: fromQuery,
      activePreset: fromQuery ? null : (preset as RangePreset | null),
      transient: null as RangeWindow | null,
    };
  });

  const extentKey = dates.length > 0 ? `${dates[0]}|${dates[dates.length - 1]}` : '';

  // A changed data extent drops a custom window when asked to.
  const previousExtent = useRef(extentKey);
  useEffect(() => {
    if (previousExtent.current === extentKey) return;
    previousExtent.current = extentKey;
    if (options.resetOnDataChange) setState((current) => ({ ...current, custom: null, transient: null, activePreset: current.preset }));
  }, [extentKey, options.resetOnDataChange]);

  const customCut = useMemo(() => cutWindow(dates, state.custom), [dates, state.custom]);
  const fallbackWindow = useMemo(() => presetWindow(dates, state.preset), [dates, state.preset]);
  const activePreset = customCut ? state.activePreset : state.preset;
  const derived = useDerivedWindows(dates, customCut ?? fallbackWindow, state.transient);

  const setWindow = useCallback((from: string, to: string, change: WindowChangeOptions = {}) => {
    const source = change.source ?? 'custom';
    const next: RangeWindow = { from: from <= to ? from : to, to: from <= to ? to : from, source };
    setState((current) => {
      if (change.final === false) return { ...current, transient: next };
      return { ...current, custom: next, transient: null, activePreset: source === 'pan' ? current.activePreset ?? null : null };
    });
  }, []);

  const setPreset = useCallback(
    (preset: RangePreset) => {
      writePreference(storage, preset);
      setState((current) => ({ ...current, preset, custom: null, transient: null, activePreset: preset }));
    },
    [storage],
  );

  const commit = useCallback(() => {
    setState((current) =>
      current.transient
        ? {
            ...current,
            custom: current.transient,
            transient: null,
            activePreset: current.transient.source === 'pan' ? current.activePreset : null,
          }
        : current,
    );
  }, []);

  const reset = useCallback(() => {
    setState((current) => ({ ...current, custom: null, transient: null, activePreset: current.preset }));
  }, []);

  const moves = useWindowMoves(dates, derived.committedIndexes, setWindow);

  // The committed window that is not a preset's lives in the address.
  useEffect(() => {
    if (!urlSync || dates.length === 0) return;
    writeQuery(customCut, { from: paramFrom, to: paramTo });
  }, [urlSync, customCut, dates.length, paramFrom, paramTo]);

  return {
    ...derived,
    activePreset,
    preset: state.preset,
    setPreset,
    setWindow,
    commit,
    reset,
    ...moves,
  };
}

/**
 * A period state without presets or storage, for pages that keep the period
 * themselves: the committed from/to cut to the data, a transient window while
 * dragging, final windows reported through `onCommit`.
 */
export function useCustomChartWindow(
  dates: readonly string[],
  from: string | null,
  to: string | null,
  onCommit: (from: string, to: string, source: RangeSource) => void,
  onReset: () => void,
): ChartWindowState {
  const [transient, setTransient] = useState<RangeWindow | null>(null);
  const first = dates[0];
  const last = dates[dates.length - 1];
  const committedWindow = useMemo(
    () => cutWindow(dates, { from: from ?? first ?? '', to: to ?? last ?? '', source: 'custom' }) ?? presetWindow(dates, 'all'),
    [dates, from, to, first, last],
  );
  const derived = useDerivedWindows(dates, committedWindow, transient);

  const setWindow = useCallback(
    (a: string, b: string, change: WindowChangeOptions = {}) => {
      const next: RangeWindow = { from: a <= b ? a : b, to: a <= b ? b : a, source: change.source ?? 'custom' };
      if (change.final === false) {
        setTransient(next);
        return;
      }
      setTransient(null);
      onCommit(next.from, next.to, next.source);
    },
    [onCommit],
  );
  const commit = useCallback(() => {
    if (!transient) return;
    setTransient(null);
    onCommit(transient.from, transient.to, transient.source);
  }, [transient, onCommit]);
  const reset = useCallback(() => {
    setTransient(null);
    onReset();
  }, [onReset]);
  const moves = useWindowMoves(dates, derived.committedIndexes, setWindow);
  return {
    ...derived,
    setWindow,
    commit,
    reset,
    ...moves,
  };
}

export interface ChartRangeBinding {
  lineChart: {
    viewport: { start: number; end: number; total: number } | undefined;
    onViewportChange: (start: number, end: number, info: { final: boolean }) => void;
    onBrush: (start: number, end: number) => void;
    onResetZoom: () => void;
    pinnable: true;
  };
  navigator: {
    start: number;
    end: number;
    onChange: (start: number, end: number, info: { final: boolean }) => void;
  };
  period: { from: string; to: string; onSnapToEnd: () => void } | undefined;
  slice: <T>(list: readonly T[]) => T[];
}

/** Wires a period state to the line chart, its navigator and the card's period pill. */
export function bindChartRange(range: ChartWindowState): ChartRangeBinding {
  const indexes = range.indexes;
  const start = indexes?.start ?? 0;
  const end = indexes?.end ?? Math.max(0, range.total - 1);
  const span = end - start;
  const sourceOf = (s: number, e: number): RangeSource => (e - s === span ? 'pan' : 'custom');
  const change = (s: number, e: number, info: { final: boolean }) => range.setIndexWindow(s, e, { final: info.final, source: sourceOf(s, e) });
  return {
    lineChart: {
      viewport: indexes ? { start, end, total: range.total } : undefined,
      onViewportChange: change,
      onBrush: (s, e) => range.setIndexWindow(start + s, start + e, { source: 'brush' }),
      onResetZoom: range.reset,
      pinnable: true,
    },
    navigator: { start, end, onChange: change },
    period: range.isAwayFromEnd && range.window ? { from: range.window.from, to: range.window.to, onSnapToEnd: range.snapToEnd } : undefined,
    slice: <T,>(list: readonly T[]) => (indexes ? list.slice(indexes.start, indexes.end + 1) : [...list]),
  };
}
