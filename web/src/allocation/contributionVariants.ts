// Three ways to split a contribution over the entries of one allocation
// dimension, each with the distance from the targets before and after.

import { roundTo } from './percents.ts';

export interface ContributionEntry {
  key: string;
  label: string;
  currentValue: number;
  targetPercent: number;
  eligible: boolean;
}

export type ContributionVariantKind = 'GAP_WEIGHTED' | 'LARGEST_GAP' | 'TARGET_WEIGHTED';

export interface ContributionAllocation {
  key: string;
  label: string;
  amount: number;
  resultingPercent: number;
  targetPercent: number;
}

export interface ContributionVariant {
  kind: ContributionVariantKind;
  allocations: ContributionAllocation[];
  unallocatedAmount: number;
  distanceBefore: number;
  distanceAfter: number;
}

function finite(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** The sum over entries of |share in percent − target|; with nothing invested, the sum of the targets. */
function distance(values: readonly number[], targets: readonly number[]): number {
  const total = values.reduce((sum, value) => sum + value, 0);
  if (total === 0) return targets.reduce((sum, target) => sum + Math.abs(target), 0);
  return values.reduce((sum, value, index) => sum + Math.abs((value / total) * 100 - targets[index]), 0);
}

/**
 * The gap-weighted, largest-gap-first and target-weighted splits of an amount.
 * No variants for an amount that is not a positive number. Callers drop
 * allocations below 0.01.
 */
export function contributionVariants(entries: readonly ContributionEntry[], amount: number): ContributionVariant[] {
  if (typeof amount !== 'number' || !Number.isFinite(amount) || amount <= 0) return [];
  const values = entries.map((entry) => finite(entry.currentValue));
  const targets = entries.map((entry) => finite(entry.targetPercent));
  const total = values.reduce((sum, value) => sum + value, 0);
  const newTotal = total + amount;
  const distanceBefore = roundTo(distance(values, targets), 8);
  const gaps = entries.map((entry, index) => (entry.eligible ? Math.max(0, (newTotal * targets[index]) / 100 - values[index]) : 0));
  const gapEntries = entries.map((_entry, index) => index).filter((index) => gaps[index] > 0);
  const gapSum = gapEntries.reduce((sum, index) => sum + gaps[index], 0);

  const variant = (kind: ContributionVariantKind, split: Map<number, number>): ContributionVariant => {
    const after = values.map((value, index) => value + (split.get(index) ?? 0));
    const allocated = [...split.values()].reduce((sum, value) => sum + value, 0);
    return {
      kind,
      allocations: [...split.entries()].map(([index, share]) => ({
        key: entries[index].key,
        label: entries[index].label,
        amount: roundTo(share, 8),
        resultingPercent: roundTo((after[index] / newTotal) * 100, 8),
        targetPercent: targets[index],
      })),
      unallocatedAmount: roundTo(amount - allocated, 8),
      distanceBefore,
      distanceAfter: roundTo(distance(after, targets), 8),
    };
  };

  const spendable = Math.min(amount, gapSum);
  const gapWeighted = new Map(gapEntries.map((index) => [index, gapSum > 0 ? (spendable * gaps[index]) / gapSum : 0]));

  const largestGap = new Map<number, number>();
  let left = amount;
  const byGap = [...gapEntries].sort((a, b) => gaps[b] - gaps[a] || entries[a].label.localeCompare(entries[b].label));
  for (const index of byGap) {
    const share = Math.min(gaps[index], left);
    largestGap.set(index, share);
    left -= share;
  }

  const targetEntries = entries.map((_entry, index) => index).filter((index) => entries[index].eligible && targets[index] > 0);
  const targetSum = targetEntries.reduce((sum, index) => sum + targets[index], 0);
  const targetWeighted = new Map(targetEntries.map((index) => [index, (amount * targets[index]) / targetSum]));

  return [variant('GAP_WEIGHTED', gapWeighted), variant('LARGEST_GAP', largestGap), variant('TARGET_WEIGHTED', targetWeighted)];
}
