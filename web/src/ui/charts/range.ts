// Chart periods: presets, windows over a list of dates and their indexes.

import { addDays, isIsoDate } from '../../money/dates';
import { PREFERENCE_PREFIXES } from '../../platform/storage/storageKeys';

export const RANGE_PRESETS = ['30', '90', '365', 'all'] as const;
export type RangePreset = (typeof RANGE_PRESETS)[number];
export const DEFAULT_RANGE_PRESET: RangePreset = '90';

export type RangeSource = 'preset' | 'pan' | 'custom' | 'brush';

export interface RangeWindow {
  from: string;
  to: string;
  source: RangeSource;
}

export interface IndexWindow {
  start: number;
  end: number;
}

export function isRangePreset(value: unknown): value is RangePreset {
  return typeof value === 'string' && (RANGE_PRESETS as readonly string[]).includes(value);
}

/** A preset from its text or number ("90", 90); anything else gives the fallback. */
export function toRangePreset(value: unknown, fallback: RangePreset = DEFAULT_RANGE_PRESET): RangePreset {
  const text = typeof value === 'number' ? String(value) : value;
  return isRangePreset(text) ? text : fallback;
}

export function chartRangeKey(name: string): string {
  return `${PREFERENCE_PREFIXES.chartRange}${name}`;
}

/** First index whose date is on or after `date` (dates ascending); the length when none. */
export function lowerBound(dates: readonly string[], date: string): number {
  let lo = 0;
  let hi = dates.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (dates[mid] < date) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Last index whose date is on or before `date`; −1 when none. */
export function upperBound(dates: readonly string[], date: string): number {
  return lowerBound(dates, `${date}\uffff`) - 1;
}

/** The window of a preset: from the first date on or after (last − days) to the last date. */
export function presetWindow(dates: readonly string[], preset: RangePreset): RangeWindow | null {
  if (dates.length === 0) return null;
  const last = dates[dates.length - 1];
  if (preset === 'all' || !isIsoDate(last)) return { from: dates[0], to: last, source: 'preset' };
  const start = lowerBound(dates, addDays(last, -Number(preset)));
  return { from: dates[Math.min(start, dates.length - 1)], to: last, source: 'preset' };
}

/** The index window of a date window; null when it holds no point. */
export function indexesOf(dates: readonly string[], window: RangeWindow | null): IndexWindow | null {
  if (!window || dates.length === 0) return null;
  const start = lowerBound(dates, window.from);
  const end = upperBound(dates, window.to);
  return start <= end ? { start, end } : null;
}

/** A window cut to the data's extent; null when fewer than two points remain. */
export function cutWindow(dates: readonly string[], window: RangeWindow | null): RangeWindow | null {
  const indexes = indexesOf(dates, window);
  if (!window || !indexes || indexes.end - indexes.start < 1) return null;
  return { from: dates[indexes.start], to: dates[indexes.end], source: window.source };
}

/** A custom window from the address query: real calendar days, from not after to. */
export function windowFromQuery(search: string, names: { from: string; to: string }): RangeWindow | null {
  const params = new URLSearchParams(search);
  const from = params.get(names.from);
  const to = params.get(names.to);
  if (!isIsoDate(from) || !isIsoDate(to) || from > to) return null;
  return { from, to, source: 'custom' };
}

/** Days from the first to the last date. */
export function extentDays(dates: readonly string[]): number {
  if (dates.length < 2 || !isIsoDate(dates[0]) || !isIsoDate(dates[dates.length - 1])) return 0;
  return Math.round((Date.parse(`${dates[dates.length - 1]}T00:00:00Z`) - Date.parse(`${dates[0]}T00:00:00Z`)) / 86_400_000);
}
