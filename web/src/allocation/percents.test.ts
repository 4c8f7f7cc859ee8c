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

/** A small seeded generator (mulberry32), so that a failure can be replayed. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Largest remainder over integer weights in integer arithmetic only. */
function integerApportion(units: number, weights: readonly number[]): number[] {
  const total = weights.reduce((sum, weight) => sum + weight, 0);
  if (units <= 0 || total <= 0) return weights.map(() => 0);
  const result = weights.map((weight) => Math.floor((units * weight) / total));
  const remainders = weights.map((weight) => (units * weight) % total);
  let left = units - result.reduce((sum, share) => sum + share, 0);
  const order = weights.map((_, index) => index).filter((index) => weights[index] > 0);
  order.sort((a, b) => remainders[b] - remainders[a] || a - b);
  for (const index of order) if (left-- > 0) result[index] += 1;
  return result;
}

describe('exact ties', () => {
  it('go to the lower index, not to binary rounding noise', () => {
    expect(normalizeTargetPercents([1, 1, 4])).toEqual([16.67, 16.67, 66.66]);
    expect(apportionUnits(6, [1, 3, 6])).toEqual([1, 2, 3]);
    expect(apportionUnits(6, [0.1, 0.3, 0.6])).toEqual([1, 2, 3]);
    // 0.285 % is 28.5 basis points exactly, although 0.285 × 100 is 28.499… in binary.
    expect(normalizeTargetPercents([0.285, 99.715])).toEqual([0.29, 99.71]);
  });

  it('match an integer implementation over random inputs', () => {
    const next = random(120);
    const int = (limit: number) => Math.floor(next() * limit);
    for (let run = 0; run < 3000; run += 1) {
      const size = 1 + int(8);
      // Small integer weights make ties common; decimal weights with up to four places are scaled back.
      const places = int(5);
      const scaled = Array.from({ length: size }, () => (int(5) === 0 ? 0 : 1 + int(run % 2 ? 12 : 100_000)));
      const units = int(run % 3 ? 50 : 20_000);
      const weights = scaled.map((weight) => weight / 10 ** places);
      expect(apportionUnits(units, weights), JSON.stringify([units, weights])).toEqual(integerApportion(units, scaled));

      // Targets in thousandths of a percent, given as numbers or texts.
      const thousandths = Array.from({ length: size }, () => (int(6) === 0 ? 0 : int(run % 2 ? 40 : 120_000)));
      const targets = thousandths.map((value, i) => (i % 2 ? String(value / 1000) : value / 1000));
      const points = thousandths.map((value) => Math.min(10_000, Math.floor((value + 5) / 10)));
      const expected = integerApportion(10_000, points.some((p) => p > 0) ? points : points.map(() => 1)).map((p) => p / 100);
      expect(normalizeTargetPercents(targets), JSON.stringify(targets)).toEqual(expected);
    }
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
