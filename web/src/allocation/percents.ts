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

/** A finite number as the exact value of its shortest decimal text: digits × 10^exponent. */
function exactDecimal(value: number): { digits: bigint; exponent: number } {
  const match = /^(-?)(\d+)(?:\.(\d+))?(?:e([-+]\d+))?$/.exec(String(value));
  if (!match) return { digits: 0n, exponent: 0 };
  const [, sign, whole, fraction = '', shift = '0'] = match;
  const digits = BigInt(whole + fraction);
  return { digits: sign ? -digits : digits, exponent: Number(shift) - fraction.length };
}

/**
 * Splits whole units over weights: each gets the floor of its exact share, and
 * the units left over go one each to the positive weights with the largest
 * fractional remainders (ties to the lower index). Shares and remainders are
 * compared exactly, each weight taken as its shortest decimal text, so that
 * equal remainders are equal and not decided by binary rounding. All zeros
 * when there is nothing to split.
 */
export function apportionUnits(units: number, weights: readonly number[]): number[] {
  const clean = weights.map((weight) => (Number.isFinite(weight) && weight > 0 ? weight : 0));
  const whole = Number.isFinite(units) ? Math.floor(units) : 0;
  if (whole <= 0 || !clean.some((weight) => weight > 0)) return clean.map(() => 0);
  const decimals = clean.map(exactDecimal);
  const lowest = decimals.reduce((low, d) => (d.digits > 0n && d.exponent < low ? d.exponent : low), Infinity);
  const scaled = decimals.map((d) => (d.digits > 0n ? d.digits * 10n ** BigInt(d.exponent - lowest) : 0n));
  const total = scaled.reduce((sum, weight) => sum + weight, 0n);
  const count = BigInt(whole);
  const floors = scaled.map((weight) => (count * weight) / total);
  const remainders = scaled.map((weight) => (count * weight) % total);
  const result = floors.map(Number);
  let left = count - floors.reduce((sum, share) => sum + share, 0n);
  const order = scaled
    .map((weight, index) => ({ weight, index }))
    .filter(({ weight }) => weight > 0n)
    .sort((a, b) => {
      const ra = remainders[a.index];
      const rb = remainders[b.index];
      return ra === rb ? a.index - b.index : ra > rb ? -1 : 1;
    });
  for (const { index } of order) {
    if (left <= 0n) break;
    result[index] += 1;
    left -= 1n;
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

/** A percentage in basis points, rounded half up from its exact decimal value (0.285 gives 29). */
function basisPoints(percent: number): number {
  const { digits, exponent } = exactDecimal(percent);
  const shift = exponent + 2;
  if (shift >= 0) return Number(digits * 10n ** BigInt(shift));
  const scale = 10n ** BigInt(-shift);
  const floor = digits >= 0n ? digits / scale : -((-digits + scale - 1n) / scale);
  return Number(2n * (digits - floor * scale) >= scale ? floor + 1n : floor);
}

/**
 * Percentages that sum to exactly 100.00: each rounded to basis points and
 * clamped to 0..100, then 10,000 basis points apportioned over them by largest
 * remainder (equal weights when all are 0).
 */
export function normalizeTargetPercents(entries: readonly (number | string)[]): number[] {
  if (entries.length === 0) return [];
  const points = entries.map((entry) => Math.min(10_000, Math.max(0, basisPoints(finiteOr0(entry)))));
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
