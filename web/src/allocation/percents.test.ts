import { describe, expect, it } from 'vitest';
import { apportionUnits, compareToTargets, normalizeTargetPercents, roundTo } from './percents.ts';

describe('normalizeTargetPercents', () => {
  it.each([
    // 10,000 / 7 = 1,428.57…: 1,428 each leaves 4 basis points for the first four (equal remainders, lower index first).
    ['seven equal weights', [1, 1, 1, 1, 1, 1, 1], [14.29, 14.29, 14.29, 14.29, 14.28, 14.28, 14.28]],
    // All round to 3,333 basis points; the one missing point goes to the first.
    ['33.333, 33.333 and 33.334', [33.333, 33.333, '33.334'], [33.34, 33.33, 33.33]],
    ['three zeros', [0, 0, 0], [33.34, 33.33, 33.33]],
    ['targets that already total 100', ['60', '39.99', '0.01'], [60, 39.99, 0.01]],
    // 150 is clamped to 100 and −5 to 0; text that is not a number counts as 0.
    ['out-of-range values', [150, -5, 'abc'], [100, 0, 0]],
    // 2,500 and 7,500 of 10,000 scaled from 1,000 and 3,000 basis points.
    ['a total below 100', [10, 30], [25, 75]],
    ['no entries', [], []],
  ])('%s', (_case, entries, expected) => {
    const result = normalizeTargetPercents(entries);
    expect(result).toEqual(expected);
    if (result.length > 0) expect(Math.round(result.reduce((sum, value) => sum + value * 100, 0))).toBe(10_000);
  });
});

describe('apportionUnits', () => {
  it('hands the leftover units to the largest remainders and never to zero weights', () => {
    // 10 × (1, 2, 0, 3) / 6 = 1.67, 3.33, 0, 5: floors 1, 3, 0, 5 and the one left over goes to the first (0.67 > 0.33).
    expect(apportionUnits(10, [1, 2, 0, 3])).toEqual([2, 3, 0, 5]);
    expect(apportionUnits(10_000, [1, 1, 1])).toEqual([3334, 3333, 3333]);
    expect(apportionUnits(5, [0, 0])).toEqual([0, 0]);
    expect(apportionUnits(0, [1, 2])).toEqual([0, 0]);
  });
});

describe('compareToTargets', () => {
  it('measures each entry against the total', () => {
    // total 300: A is 66.67% against 50% (target value 150), B 33.33% against 50%.
    expect(compareToTargets([{ key: 'A', currentValue: 200, targetPercent: 50 }, { key: 'B', currentValue: 100, targetPercent: 50 }])).toEqual([
      { key: 'A', currentValue: 200, targetPercent: 50, currentPercent: 66.66666667, targetValue: 150, deviationPercentPoints: 16.66666667, deviationValue: 50 },
      { key: 'B', currentValue: 100, targetPercent: 50, currentPercent: 33.33333333, targetValue: 150, deviationPercentPoints: -16.66666667, deviationValue: -50 },
    ]);
  });

  it('rounds halves away from zero', () => {
    expect([roundTo(1.005, 2), roundTo(-1.005, 2), roundTo(-0.001, 2)]).toEqual([1.01, -1.01, 0]);
  });
});
