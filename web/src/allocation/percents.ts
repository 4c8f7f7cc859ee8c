// Percentages of allocation targets: largest-remainder apportionment, the
// normaliser to exactly 100.00 and the comparison of values with targets.

/** Rounds half away from zero to a number of decimals. */
export function roundTo(value: number, decimals: number): number {
  if (!Number.isFinite(value)) return value;
  const factor = 10 ** decimals;
  // The relative nudge lets a binary neighbour of a half (1.005 → 1.00499…) round away from zero.
  const rounded = Math.round(Math.abs(value) * factor * (1 + 4 * Number.EPSILON)) / factor;
  if (rounded === 0) return 0;
  return value < 0 ? -rounded : rounded;
}

/**
 * Splits whole units over weights: each gets the floor of its exact share, and
 * the units left over go one each to the positive weights with the largest
 * fractional remainders (ties to the lower index). All zeros when there is
 * nothing to split.
 */
export function apportionUnits(units: number, weights: readonly number[]): number[] {
  const clean = weights.map((weight) => (Number.isFinite(weight) && weight > 0 ? weight : 0));
  const total = clean.reduce((sum, weight) => sum + weight, 0);
  const whole = Number.isFinite(units) ? Math.floor(units) : 0;
  if (!(total > 0) || whole <= 0) return clean.map(() => 0);
  const exact = clean.map((weight) => (whole * weight) / total);
  const result = exact.map((share) => Math.floor(share));
  let left = whole - result.reduce((sum, share) => sum + share, 0);
  const order = exact
    .map((share, index) => ({ index, remainder: share - Math.floor(share) }))
    .filter(({ index }) => clean[index] > 0)
    .sort((a, b) => b.remainder - a.remainder || a.index - b.index);
  for (const { index } of order) {
    if (left <= 0) break;
    result[index] += 1;
    left -= 1;
  }
  return result;
}

/** A number or numeric text as a number; NaN for anything else (blank text included). */
export function toNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  return typeof value === 'string' && value.trim() !== '' ? Number(value.trim()) : Number.NaN;
}

/** A finite number of a value, else 0. */
export function finiteOr0(value: unknown): number {
  const n = toNumber(value);
  return Number.isFinite(n) ? n : 0;
}

/**
 * Percentages that sum to exactly 100.00: each rounded to basis points and
 * clamped to 0..100, then 10,000 basis points apportioned over them by largest
 * remainder (equal weights when all are 0).
 */
export function normalizeTargetPercents(entries: readonly (number | string)[]): number[] {
  if (entries.length === 0) return [];
  const points = entries.map((entry) => Math.min(10_000, Math.max(0, Math.round(finiteOr0(entry) * 100))));
  const weights = points.every((point) => point === 0) ? points.map(() => 1) : points;
  return apportionUnits(10_000, weights).map((share) => share / 100);
}

export interface TargetEntry {
  key: string;
  currentValue: number;
  targetPercent: number;
}

export interface TargetComparison extends TargetEntry {
  currentPercent: number;
  targetValue: number;
  deviationPercentPoints: number;
  deviationValue: number;
}

/** Each entry's share of the total, its target value and both deviations, to 8 decimals. */
export function compareToTargets(entries: readonly TargetEntry[]): TargetComparison[] {
  const total = entries.reduce((sum, entry) => sum + finiteOr0(entry.currentValue), 0);
  return entries.map((entry) => {
    const current = finiteOr0(entry.currentValue);
    const target = finiteOr0(entry.targetPercent);
    const currentPercent = total > 0 ? (current / total) * 100 : 0;
    const targetValue = (total * target) / 100;
    return {
      ...entry,
      currentPercent: roundTo(currentPercent, 8),
      targetValue: roundTo(targetValue, 8),
      deviationPercentPoints: roundTo(currentPercent - target, 8),
      deviationValue: roundTo(current - targetValue, 8),
    };
  });
}
