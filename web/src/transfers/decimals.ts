// Small helpers over the exact decimal module for optional ledger amounts.

import { decimalMath, formatDecimal, parseDecimal, roundDiv } from '../money/decimalMath.ts';

/** The canonical text of an optional decimal; a missing value (null, undefined, "") is the fallback. */
export function amountOr(value: unknown, fallback = '0'): string {
  if (value === null || value === undefined || value === '') return fallback;
  return decimalMath.canonical(value as string);
}

export function isPositive(value: string): boolean {
  return decimalMath.compare(value, '0') > 0;
}

export function isNegative(value: string): boolean {
  return decimalMath.compare(value, '0') < 0;
}

export function abs(value: string): string {
  return isNegative(value) ? decimalMath.negate(value) : decimalMath.canonical(value);
}

/** value × part / whole on the scaled integers, rounded half away from zero. */
export function proportion(value: string, part: string, whole: string): string {
  return formatDecimal(roundDiv(parseDecimal(value) * parseDecimal(part), parseDecimal(whole)));
}

export function sum(values: readonly string[]): string {
  return formatDecimal(values.reduce((total, value) => total + parseDecimal(value), 0n));
}

export function minDecimal(a: string, b: string): string {
  return decimalMath.compare(a, b) <= 0 ? a : b;
}
