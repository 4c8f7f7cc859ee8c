import { describe, expect, it } from 'vitest';
import { mergeChartEvents } from './events';
import {
  clusterEvents,
  downsampleIndexes,
  packEventLabels,
  placeAnnotations,
  placeEvents,
  seriesSegments,
  xTickPositions,
  zoomWindow,
} from './geometry';

describe('downsampling', () => {
  it('a 10,000-point series on a 500-pixel plot keeps about 1,000 points with both ends', () => {
    const values = Array.from({ length: 10_000 }, (_, i) => Math.sin(i / 50) * 100 + i / 10);
    const kept = downsampleIndexes(values, 500);
    expect(kept.length).toBeGreaterThan(900);
    expect(kept.length).toBeLessThanOrEqual(1002);
    expect(kept[0]).toBe(0);
    expect(kept[kept.length - 1]).toBe(9999);
    expect([...kept].sort((a, b) => a - b)).toEqual(kept);
  });

  it('keeps each bucket\'s extremes and the first and last finite points', () => {
    const values = [null, 5, 1, 9, 3, 2, 8, 4, null];
    expect(downsampleIndexes(values, 3)).toEqual([1, 2, 3, 5, 6, 7]);
    expect(downsampleIndexes([null, NaN], 2)).toEqual([]);
  });
});

describe('segments and ticks', () => {
  it('[1, null, 2] breaks into two dots without connecting and one line with it', () => {
    expect(seriesSegments([1, null, 2], false)).toEqual([[0], [2]]);
    expect(seriesSegments([1, null, 2], true)).toEqual([[0, 2]]);
  });

  it.each([
    [10, 500, 5, undefined, [0, 2, 5, 7, 9]],
    [10, 100, 5, undefined, [0, 9]],
    [3, 900, 8, undefined, [0, 1, 2]],
    [1, 500, 5, undefined, [0]],
    [10, 500, 5, [9, 0, 0, 20], [0, 9]],
  ])('%i points over %i px with %i labels', (count, width, tickCount, explicit, expected) => {
    expect(xTickPositions(count, width, tickCount, explicit)).toEqual(expected);
  });
});

describe('events', () => {
  const labels = ['2025-01-01', '2025-01-11', '2025-01-21'];

  it('places events in proportion to time, drops those outside, skips hidden kinds', () => {
    const merged = mergeChartEvents([
      { date: '2025-01-06', kind: 'buy' },
      { date: '2025-01-21', kind: 'sell', value: 3 },
      { date: '2024-12-31', kind: 'buy' },
      { date: '2025-01-02', kind: 'dividend' },
    ]);
    const placed = placeEvents(merged, labels, [10, 20, null], new Set(['dividend']));
    expect(placed.map((e) => [e.kind, e.index, e.y])).toEqual([
      ['buy', 0.5, 15],
      ['sell', 2, 3],
    ]);
  });

  it('clusters close events of one kind at the heaviest one', () => {
    const placed = placeEvents(
      mergeChartEvents([
        { date: '2025-01-01', kind: 'buy', weight: 1 },
        { date: '2025-01-02', kind: 'buy', weight: 9 },
        { date: '2025-01-03', kind: 'buy', weight: 1 },
        { date: '2025-01-02', kind: 'sell' },
        { date: '2025-01-21', kind: 'buy' },
      ]),
      labels,
      [1, 2, 3],
    );
    const clusters = clusterEvents(placed, (i) => i * 100);
    expect(clusters.map((c) => [c.kind, c.count, c.index])).toEqual([
      ['buy', 3, 0.1],
      ['sell', 1, 0.1],
      ['buy', 1, 2],
    ]);
  });

  it('packs labels into rows or gives up when they cannot fit', () => {
    const rows = packEventLabels(
      [
        { center: 50, width: 80 },
        { center: 60, width: 80 },
        { center: 70, width: 80 },
      ],
      0,
      200,
      2,
    );
    expect(rows?.map((r) => r.row)).toEqual([0, 1, 0]);
    const row0 = rows!.filter((r) => r.row === 0);
    expect(row0[1].left).toBeGreaterThanOrEqual(row0[0].left + row0[0].width + 4);
    for (const r of rows!) expect(r.left).toBeGreaterThanOrEqual(0);
    expect(packEventLabels([{ center: 50, width: 150 }, { center: 60, width: 150 }], 0, 200, 1)).toBeNull();
  });

  it('annotation boxes stay clear of each other and of the points beneath', () => {
    const boxes = placeAnnotations(
      [
        { x: 100, y: 100, width: 94 },
        { x: 110, y: 100, width: 94 },
      ],
      [{ x: 100, y: 100 }, { x: 120, y: 60 }],
    );
    expect(boxes[0].y + boxes[0].height).toBeLessThanOrEqual(94);
    const [a, b] = boxes;
    const overlap = a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    expect(overlap).toBe(false);
  });
});

describe('zooming and panning', () => {
  it.each([
    ['zoom in around the middle', { start: 0, end: 100 }, 101, 0.5, 0.5, { start: 25, end: 75 }],
    ['zoom in at the right edge', { start: 0, end: 100 }, 101, 0.5, 1, { start: 50, end: 100 }],
    ['zoom out beyond the data', { start: 40, end: 60 }, 101, 10, 0.5, { start: 0, end: 100 }],
    ['never below two steps', { start: 10, end: 13 }, 101, 0.1, 0.5, { start: 11, end: 13 }],
    ['rounding that would change nothing steps one point', { start: 10, end: 13 }, 101, 0.9, 0, { start: 10, end: 12 }],
  ])('%s', (_label, window, total, factor, anchor, expected) => {
    expect(zoomWindow(window, total, factor, anchor)).toEqual(expected);
  });
});
