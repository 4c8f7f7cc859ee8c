// Pure geometry of the line chart: point reduction, segments, axis label
// positions, event placement and clustering, label rows, annotation boxes and
// the arithmetic of zooming and panning an index window.

import type { ChartEventKind, MergedChartEvent } from './events';

export type SeriesValue = number | null | undefined;

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/**
 * Indexes kept when a long series is drawn on a narrow plot: the points are
 * split into `buckets` equal buckets, the lowest and highest finite point of
 * each is kept in index order, and the first and last finite points always.
 */
export function downsampleIndexes(values: readonly SeriesValue[], buckets: number): number[] {
  const count = values.length;
  const bucketCount = Math.max(1, Math.floor(buckets));
  let first = -1;
  let last = -1;
  for (let i = 0; i < count; i += 1) {
    if (isFiniteNumber(values[i])) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return [];
  const kept = new Set<number>([first, last]);
  for (let b = 0; b < bucketCount; b += 1) {
    const from = Math.floor((b * count) / bucketCount);
    const to = Math.floor(((b + 1) * count) / bucketCount);
    let low = -1;
    let high = -1;
    for (let i = from; i < to; i += 1) {
      const v = values[i];
      if (!isFiniteNumber(v)) continue;
      if (low < 0 || v < (values[low] as number)) low = i;
      if (high < 0 || v > (values[high] as number)) high = i;
    }
    if (low >= 0) kept.add(low);
    if (high >= 0) kept.add(high);
  }
  return [...kept].sort((a, b) => a - b);
}

/**
 * Runs of drawable indexes. With `connectNulls` the missing values are skipped
 * and the line joins the rest; without it the series breaks at them.
 */
export function seriesSegments(values: readonly SeriesValue[], connectNulls: boolean, indexes?: readonly number[]): number[][] {
  const order = indexes ?? values.map((_, i) => i);
  const segments: number[][] = [];
  let current: number[] = [];
  for (const i of order) {
    if (isFiniteNumber(values[i])) current.push(i);
    else if (!connectNulls && current.length > 0) {
      segments.push(current);
      current = [];
    }
  }
  if (current.length > 0) segments.push(current);
  return segments;
}

export interface Point {
  x: number;
  y: number;
}

/** An SVG path through the points; "step-after" goes across, then up or down. */
export function linePath(points: readonly Point[], interpolation: 'linear' | 'step-after' = 'linear'): string {
  if (points.length === 0) return '';
  const r = (v: number) => Math.round(v * 100) / 100;
  let d = `M${r(points[0].x)},${r(points[0].y)}`;
  for (let i = 1; i < points.length; i += 1) {
    const p = points[i];
    if (interpolation === 'step-after') d += `H${r(p.x)}V${r(p.y)}`;
    else d += `L${r(p.x)},${r(p.y)}`;
  }
  return d;
}

/**
 * Indexes of the x labels: the given ones, else min(tickCount, max(2, plot
 * width / 90)) indexes spread evenly from the first to the last point.
 */
export function xTickPositions(count: number, plotWidth: number, tickCount: number, explicit?: readonly number[]): number[] {
  if (count <= 0) return [];
  if (explicit) return [...new Set(explicit.filter((i) => Number.isInteger(i) && i >= 0 && i < count))].sort((a, b) => a - b);
  if (count === 1) return [0];
  const n = Math.max(1, Math.min(tickCount, Math.max(2, Math.floor(plotWidth / 90))));
  if (n === 1) return [0];
  const out: number[] = [];
  for (let k = 0; k < n; k += 1) {
    const index = Math.round((k * (count - 1)) / (n - 1));
    if (out[out.length - 1] !== index) out.push(index);
  }
  return out;
}

/** Time of a `YYYY-MM-DD` label (or any date text) in milliseconds, or null. */
export function labelTime(label: string): number | null {
  if (typeof label !== 'string') return null;
  const iso = /^\d{4}-\d{2}-\d{2}$/.test(label) ? `${label}T00:00:00Z` : label;
  const t = Date.parse(iso);
  return Number.isFinite(t) ? t : null;
}

/** The fractional index of a date between the labels, in proportion to time; null outside them. */
export function fractionalIndexOfDate(times: readonly (number | null)[], date: string): number | null {
  const t = labelTime(date);
  if (t === null || times.length === 0) return null;
  const first = times[0];
  const last = times[times.length - 1];
  if (first === null || last === null || t < first || t > last) return null;
  let lo = 0;
  let hi = times.length - 1;
  while (lo < hi - 1) {
    const mid = (lo + hi) >> 1;
    const tm = times[mid];
    if (tm === null) return null;
    if (tm <= t) lo = mid;
    else hi = mid;
  }
  const a = times[lo] as number;
  const b = times[hi] as number;
  if (t === a) return lo;
  if (t === b) return hi;
  return b === a ? lo : lo + (t - a) / (b - a);
}

/** A series' value at a fractional index, linear between its neighbours. */
export function interpolateAt(values: readonly SeriesValue[], index: number): number | null {
  const lo = Math.floor(index);
  const hi = Math.ceil(index);
  const a = values[lo];
  const b = values[hi];
  if (isFiniteNumber(a) && isFiniteNumber(b)) return a + (b - a) * (index - lo);
  if (isFiniteNumber(a)) return a;
  if (isFiniteNumber(b)) return b;
  return null;
}

export interface PlacedEvent extends MergedChartEvent {
  index: number;
  y: number | null;
}

/** Places merged events at fractional indexes; dates outside the labels and hidden kinds are dropped. */
export function placeEvents(
  events: readonly MergedChartEvent[],
  labels: readonly string[],
  anchor: readonly SeriesValue[],
  hiddenKinds: ReadonlySet<string> = new Set(),
): PlacedEvent[] {
  const times = labels.map(labelTime);
  const placed: PlacedEvent[] = [];
  for (const event of events) {
    if (hiddenKinds.has(event.kind)) continue;
    const index = fractionalIndexOfDate(times, event.date);
    if (index === null) continue;
    placed.push({ ...event, index, y: event.value ?? interpolateAt(anchor, index) });
  }
  return placed;
}

export interface EventCluster {
  kind: ChartEventKind;
  events: PlacedEvent[];
  /** Position and value of the heaviest event. */
  index: number;
  x: number;
  y: number | null;
  count: number;
}

/** Groups events of one kind lying closer than `gap` pixels to the previous one of that kind. */
export function clusterEvents(events: readonly PlacedEvent[], xOf: (index: number) => number, gap = 12): EventCluster[] {
  const clusters: EventCluster[] = [];
  const lastOfKind = new Map<string, { x: number; cluster: EventCluster }>();
  const sorted = [...events].sort((a, b) => a.index - b.index);
  for (const event of sorted) {
    const x = xOf(event.index);
    const previous = lastOfKind.get(event.kind);
    if (previous && x - previous.x < gap) {
      previous.cluster.events.push(event);
      previous.cluster.count += event.count;
      lastOfKind.set(event.kind, { x, cluster: previous.cluster });
      continue;
    }
    const cluster: EventCluster = { kind: event.kind, events: [event], index: event.index, x, y: event.y, count: event.count };
    clusters.push(cluster);
    lastOfKind.set(event.kind, { x, cluster });
  }
  for (const cluster of clusters) {
    let heaviest = cluster.events[0];
    for (const event of cluster.events) if (event.weight > heaviest.weight) heaviest = event;
    cluster.index = heaviest.index;
    cluster.x = xOf(heaviest.index);
    cluster.y = heaviest.y;
  }
  return clusters.sort((a, b) => a.x - b.x);
}

/** The label text of a cluster: its first event's label, " · " and detail, and " +n" for n more. */
export function clusterLabel(cluster: EventCluster): string {
  const first = cluster.events[0];
  const detail = first.details[0];
  let text = first.label;
  if (detail) text = text ? `${text} · ${detail}` : detail;
  const more = cluster.count - 1;
  return more > 0 ? `${text} +${more}` : text;
}

export const EVENT_LABEL_ROW_HEIGHT = 18;
const LABEL_GAP = 4;

/** How many label rows a plot of this width may use (one to three). */
export function eventLabelRowCount(plotWidth: number): number {
  return Math.max(1, Math.min(3, Math.ceil((6 * 150) / Math.max(1, plotWidth))));
}

export interface PackedLabel {
  row: number;
  left: number;
  width: number;
}

/**
 * Packs labels (given in x order by centre and width) into rows: each goes to
 * the row with the least used width that still has room, is centred on its
 * centre, then the labels of a row are pushed apart inside [minX, maxX].
 * Returns null when they do not fit.
 */
export function packEventLabels(
  labels: readonly { center: number; width: number }[],
  minX: number,
  maxX: number,
  rows: number,
): PackedLabel[] | null {
  const span = maxX - minX;
  const used = new Array<number>(rows).fill(0);
  const placed: PackedLabel[] = [];
  for (const label of labels) {
    let best = -1;
    for (let r = 0; r < rows; r += 1) {
      const need = used[r] + (used[r] > 0 ? LABEL_GAP : 0) + label.width;
      if (need <= span && (best < 0 || used[r] < used[best])) best = r;
    }
    if (best < 0) return null;
    used[best] += (used[best] > 0 ? LABEL_GAP : 0) + label.width;
    placed.push({ row: best, left: label.center - label.width / 2, width: label.width });
  }
  for (let r = 0; r < rows; r += 1) {
    const row = placed.filter((p) => p.row === r);
    for (let i = 0; i < row.length; i += 1) {
      const min = i === 0 ? minX : row[i - 1].left + row[i - 1].width + LABEL_GAP;
      if (row[i].left < min) row[i].left = min;
    }
    for (let i = row.length - 1; i >= 0; i -= 1) {
      const max = i === row.length - 1 ? maxX - row[i].width : row[i + 1].left - LABEL_GAP - row[i].width;
      if (row[i].left > max) row[i].left = max;
    }
  }
  return placed;
}

export const ANNOTATION_HEIGHT = 30;
const ANNOTATION_GAP = 6;

export function annotationWidth(detailLabel: string | undefined): number {
  return Math.max(94, 5.2 * (detailLabel?.length ?? 0) + 16);
}

export interface AnnotationBox {
  x: number;
  y: number;
  width: number;
  height: number;
  anchorX: number;
  anchorY: number;
}

/**
 * Places annotation boxes above their points: of the centred position and 30
 * pixels right or left, the lowest box clear of the series points beneath it
 * and of earlier boxes is taken. A box may rise above the plot (negative y).
 */
export function placeAnnotations(
  anchors: readonly { x: number; y: number; width: number }[],
  seriesPoints: readonly Point[],
): AnnotationBox[] {
  const boxes: AnnotationBox[] = [];
  for (const anchor of anchors) {
    let best: AnnotationBox | null = null;
    for (const offset of [0, 30, -30]) {
      const left = anchor.x + offset - anchor.width / 2;
      const right = left + anchor.width;
      let bottom = anchor.y - ANNOTATION_GAP;
      for (const p of seriesPoints) {
        if (p.x >= left && p.x <= right && p.y - ANNOTATION_GAP < bottom) bottom = p.y - ANNOTATION_GAP;
      }
      let moved = true;
      while (moved) {
        moved = false;
        for (const box of boxes) {
          const overlapsX = left < box.x + box.width + ANNOTATION_GAP && right + ANNOTATION_GAP > box.x;
          const overlapsY = bottom > box.y - ANNOTATION_GAP && bottom - ANNOTATION_HEIGHT < box.y + box.height + ANNOTATION_GAP;
          if (overlapsX && overlapsY) {
            bottom = box.y - ANNOTATION_GAP;
            moved = true;
          }
        }
      }
      const candidate = { x: left, y: bottom - ANNOTATION_HEIGHT, width: anchor.width, height: ANNOTATION_HEIGHT, anchorX: anchor.x, anchorY: anchor.y };
      if (!best || candidate.y > best.y) best = candidate;
    }
    if (best) boxes.push(best);
  }
  return boxes;
}

export interface IndexWindow {
  start: number;
  end: number;
}

/**
 * Zooms an index window by `factor` around an anchor at `anchorRatio` (0 left,
 * 1 right) of the window. The span never falls below two steps nor exceeds the
 * data; when rounding would leave it unchanged it moves by one point.
 */
export function zoomWindow(window: IndexWindow, total: number, factor: number, anchorRatio = 0.5): IndexWindow {
  const maxSpan = Math.max(0, total - 1);
  const span = window.end - window.start;
  if (maxSpan <= 0) return { start: 0, end: 0 };
  const minSpan = Math.min(2, maxSpan);
  let next = Math.round(span * factor);
  if (next === span && factor !== 1) next = factor < 1 ? span - 1 : span + 1;
  next = Math.max(minSpan, Math.min(maxSpan, next));
  const ratio = Math.max(0, Math.min(1, anchorRatio));
  const anchor = window.start + span * ratio;
  let start = Math.round(anchor - next * ratio);
  start = Math.max(0, Math.min(maxSpan - next, start));
  return { start, end: start + next };
}

/** Moves an index window by `delta` points, keeping its span, clamped to the data. */
export function panWindow(window: IndexWindow, total: number, delta: number): IndexWindow {
  const span = window.end - window.start;
  const maxStart = Math.max(0, total - 1 - span);
  const start = Math.max(0, Math.min(maxStart, window.start + Math.round(delta)));
  return { start, end: start + span };
}

/** The wheel zoom factor of a delta in pixels: e^(0.0025 × delta) clamped to 0.25..4. */
export function wheelZoomFactor(deltaPixels: number): number {
  return Math.max(0.25, Math.min(4, Math.exp(0.0025 * deltaPixels)));
}

/** A wheel delta in pixels (lines count 16 pixels, pages 400). */
export function wheelPixels(delta: number, deltaMode: number): number {
  if (deltaMode === 1) return delta * 16;
  if (deltaMode === 2) return delta * 400;
  return delta;
}
