import { describe, expect, it } from 'vitest';
import { contributionVariants } from './contributionVariants.ts';

// Current 90 / 10 / 0 with targets 50 / 30 / 20 and 50 to add: the new total is 150.
// Gaps: A 75 − 90 < 0 → none; B 45 − 10 = 35; C 30 − 0 = 30; together 65, more than the amount.
// Distance before: |90 − 50| + |10 − 30| + |0 − 20| = 80.
const ENTRIES = [
  { key: 'a', label: 'Alpha', currentValue: 90, targetPercent: 50, eligible: true },
  { key: 'b', label: 'Bravo', currentValue: 10, targetPercent: 30, eligible: true },
  { key: 'c', label: 'Charlie', currentValue: 0, targetPercent: 20, eligible: true },
  { key: 'd', label: 'Delta', currentValue: 0, targetPercent: 10, eligible: false },
];

describe('contributionVariants', () => {
  it('splits by gap, fills the largest gap first, or splits by target', () => {
    const [gap, largest, target] = contributionVariants(ENTRIES.slice(0, 3), 50);
    // 50 × 35/65 = 26.92307692 and 50 × 30/65 = 23.07692308; after: 90, 36.92…, 23.07… of 150
    // = 60, 24.61538462, 15.38461538; distance 10 + 5.38461538 + 4.61538462 = 20.
    expect(gap).toEqual({
      kind: 'GAP_WEIGHTED',
      allocations: [
        { key: 'b', label: 'Bravo', amount: 26.92307692, resultingPercent: 24.61538462, targetPercent: 30 },
        { key: 'c', label: 'Charlie', amount: 23.07692308, resultingPercent: 15.38461538, targetPercent: 20 },
      ],
      unallocatedAmount: 0,
      distanceBefore: 80,
      distanceAfter: 20,
    });
    // B's 35 first, then 15 for C: 90, 45, 15 → 60, 30, 10 → 10 + 0 + 10.
    expect(largest.allocations.map((a) => [a.key, a.amount])).toEqual([['b', 35], ['c', 15]]);
    expect(largest.distanceAfter).toBe(20);
    // 25, 15, 10: 115, 25, 10 of 150 → 76.67, 16.67, 6.67 → 26.67 + 13.33 + 13.33.
    expect(target.allocations.map((a) => [a.key, a.amount])).toEqual([['a', 25], ['b', 15], ['c', 10]]);
    expect(target.distanceAfter).toBe(53.33333333);
  });

  it('never allocates more than the gaps and leaves ineligible entries out', () => {
    // New total 1,100: gaps B 330 − 10 = 320 and C 220; A is 550 − 90 = 460; D is not eligible. Sum 1,000 = the amount.
    const [gap] = contributionVariants(ENTRIES, 1000);
    expect(gap.allocations.map((a) => a.key)).toEqual(['a', 'b', 'c']);
    expect(gap.unallocatedAmount).toBe(0);
    const [capped] = contributionVariants([{ key: 'x', label: 'X', currentValue: 0, targetPercent: 50, eligible: true }], 100);
    // Target share of 100 is 50: 50 allocated, 50 left over.
    expect([capped.allocations[0].amount, capped.unallocatedAmount]).toEqual([50, 50]);
  });

  it.each([0, -5, Number.NaN, Number.POSITIVE_INFINITY])('offers nothing for an amount of %s', (amount) => {
    expect(contributionVariants(ENTRIES, amount)).toEqual([]);
  });
});
