// Switchable performance instrumentation. With the preference
// "tallowmere.debug.perf" set to "1" the page records timings and counters per
// navigation and offers `__tallowmerePerf.dump()` and `.reset()` in the
// console; otherwise every call returns at once and records nothing.

import { readPreference } from './storage/consent';
import { PREFERENCE_KEYS } from './storage/storageKeys';

export interface PerfMeasurement {
  navigation: number;
  route: string;
  name: string;
  durationMs: number;
}

export interface PerfNavigation {
  id: number;
  route: string;
  counts: Record<string, number>;
}

export interface PerfContext {
  enabled: boolean;
  navigation: number;
  route: string;
}

const MAX_MEASUREMENTS = 500;
const MAX_NAVIGATIONS = 50;
const LONG_TASK_MS = 50;

let enabledFlag: boolean | null = null;
let measurements: PerfMeasurement[] = [];
let navigations: PerfNavigation[] = [];
let current: PerfNavigation | null = null;
let tagLabel: string | null = null;
let markCounter = 0;
let observer: PerformanceObserver | null = null;

/** Whether the switch is on; read once per page load. */
export function perfEnabled(): boolean {
  if (enabledFlag === null) enabledFlag = readPreference(PREFERENCE_KEYS.debugPerf) === '1';
  return enabledFlag;
}

const currentPath = () => (typeof location !== 'undefined' ? location.pathname : '/');

function ensureNavigation(): PerfNavigation {
  if (!current) startPerfNavigation(currentPath(), 0);
  return current!;
}

function record(measurement: Omit<PerfMeasurement, 'navigation' | 'route'> & Partial<PerfMeasurement>): void {
  const navigation = ensureNavigation();
  measurements.push({ navigation: measurement.navigation ?? navigation.id, route: measurement.route ?? navigation.route, name: measurement.name, durationMs: measurement.durationMs });
  if (measurements.length > MAX_MEASUREMENTS) measurements.splice(0, measurements.length - MAX_MEASUREMENTS);
}

/** Starts the next navigation (id + 1) at the route; `id` starts a given one. */
export function startPerfNavigation(route: string, id?: number): void {
  if (!perfEnabled()) return;
  const next: PerfNavigation = { id: id ?? (current ? current.id + 1 : 0), route, counts: {} };
  navigations.push(next);
  if (navigations.length > MAX_NAVIGATIONS) navigations.splice(0, navigations.length - MAX_NAVIGATIONS);
  current = next;
  tagLabel = null;
}

/** Adds one to the current navigation's counter of the name. */
export function perfCount(name: string): void {
  if (!perfEnabled()) return;
  const counts = ensureNavigation().counts;
  counts[name] = (counts[name] ?? 0) + 1;
}

/** Labels later measurements with the request's method and pathname. */
export function perfTag(method: string | undefined, path: string): void {
  if (!perfEnabled()) return;
  tagLabel = `${(method ?? 'GET').toUpperCase()} ${pathnameOf(path)}`;
}

function pathnameOf(path: string): string {
  try {
    return new URL(path, 'https://tallowmere.invalid').pathname;
  } catch {
    return path.split('?')[0] ?? path;
  }
}

/**
 * Starts a timing and returns the function that ends it. The measurement is
 * named by the request it belongs to (a method and path in `args`, else the
 * latest tag, else "GET" and the route), " · " and the name.
 */
export function perfMeasure(name: string, args?: Record<string, unknown>): () => void {
  if (!perfEnabled()) return () => {};
  const navigation = ensureNavigation();
  const path = typeof args?.path === 'string' ? args.path : null;
  const method = typeof args?.method === 'string' ? args.method.toUpperCase() : 'GET';
  const prefix = path !== null ? `${method} ${pathnameOf(path)}` : (tagLabel ?? `GET ${navigation.route}`);
  const mark = `tallowmere-perf-${(markCounter += 1)}`;
  const started = performance.now();
  try {
    performance.mark(`${mark}:start`);
  } catch {
    // marks are a convenience for the browser's own tools
  }
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    let durationMs = performance.now() - started;
    try {
      performance.mark(`${mark}:end`);
      durationMs = performance.measure(mark, `${mark}:start`, `${mark}:end`).duration;
      performance.clearMarks(`${mark}:start`);
      performance.clearMarks(`${mark}:end`);
      performance.clearMeasures(mark);
    } catch {
      // the time taken above stands
    }
    record({ navigation: navigation.id, route: navigation.route, name: `${prefix} · ${name}`, durationMs });
  };
}

/**
 * Takes over a measurement and its counters from a worker; the navigation and
 * route it was made in (from `perfContext`) label it when given.
 */
export function perfMerge(measurement: {
  name: string;
  durationMs: number;
  counts?: Record<string, number>;
  navigation?: number;
  route?: string;
}): void {
  if (!perfEnabled()) return;
  record({ name: measurement.name, durationMs: measurement.durationMs, navigation: measurement.navigation, route: measurement.route });
  const counts = ensureNavigation().counts;
  for (const [name, count] of Object.entries(measurement.counts ?? {})) counts[name] = (counts[name] ?? 0) + count;
}

/** What a worker needs to label its own measurements. */
export function perfContext(): PerfContext {
  if (!perfEnabled()) return { enabled: false, navigation: 0, route: currentPath() };
  const navigation = ensureNavigation();
  return { enabled: true, navigation: navigation.id, route: navigation.route };
}

export function dumpPerf(): { measurements: PerfMeasurement[]; navigations: PerfNavigation[] } {
  const result = { measurements: [...measurements], navigations: navigations.map((entry) => ({ ...entry, counts: { ...entry.counts } })) };
  console.log('[perf] measurements', result.measurements);
  console.table(result.navigations.map((entry) => ({ id: entry.id, route: entry.route, ...entry.counts })));
  return result;
}

export function resetPerf(): void {
  measurements = [];
  navigations = [];
  current = null;
  tagLabel = null;
  startPerfNavigation(currentPath(), 0);
}

declare global {
  interface Window {
    __tallowmerePerf?: { dump: typeof dumpPerf; reset: typeof resetPerf };
  }
}

/** With the switch on: the console object and the long-task observer. */
export function installPerfInstrumentation(): void {
  if (typeof window === 'undefined' || !perfEnabled()) return;
  window.__tallowmerePerf = { dump: dumpPerf, reset: resetPerf };
  ensureNavigation();
  if (observer || typeof PerformanceObserver === 'undefined') return;
  try {
    observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) if (entry.duration > LONG_TASK_MS) record({ name: 'longtask', durationMs: entry.duration });
    });
    observer.observe({ type: 'longtask', buffered: false });
  } catch {
    observer = null;
  }
}

/** Forgets the switch and everything recorded (tests). */
export function resetPerfForTests(): void {
  enabledFlag = null;
  measurements = [];
  navigations = [];
  current = null;
  tagLabel = null;
  observer?.disconnect();
  observer = null;
  delete (typeof window !== 'undefined' ? window : ({} as Window)).__tallowmerePerf;
}
