// Exact arithmetic on decimal strings. Values are held as integers scaled by
// 10^10 (BigInt), so ten fractional digits are exact; finer digits are rounded
// half away from zero when a string is parsed. Every bad input throws an Error
// whose message is the single code TRANSFER_INVALID_NUMBER.

export const DECIMAL_ERROR_CODE = 'TRANSFER_INVALID_NUMBER';

/** Number of fractional digits kept exactly. */
export const SCALE_DIGITS = 10;
/** 10^10: the scale of every parsed value. */
export const SCALE = 10_000_000_000n;

const MAX_LENGTH = 70;
const MAX_EXPONENT = 40;
const LIMIT = 10n ** 30n;
const DECIMAL_PATTERN = /^([+-]?)(\d+)(?:\.(\d+))?(?:[eE]([+-]?\d+))?$/;

/** A decimal string as accepted by every operation (plain number text, optional exponent). */
export type DecimalString = string;

function invalid(): never {
  throw new Error(DECIMAL_ERROR_CODE);
}

function pow10(exponent: number): bigint {
  return 10n ** BigInt(exponent);
}

/** Integer division rounding half away from zero; the divisor must be positive. */
export function roundDiv(n: bigint, d: bigint): bigint {
  if (d <= 0n) invalid();
  const negative = n < 0n;
  const magnitude = negative ? -n : n;
  const quotient = (magnitude + d / 2n) / d;
  return negative ? -quotient : quotient;
}

/** Parses a decimal string into its value times 10^10. */
export function parseDecimal(value: unknown): bigint {
  if (typeof value !== 'string' || value.length > MAX_LENGTH) invalid();
  const match = DECIMAL_PATTERN.exec(value);
  if (!match) invalid();
  const [, sign, integerDigits, fractionDigits = '', exponentText] = match;
  const exponent = exponentText === undefined ? 0 : Number(exponentText);
  if (!Number.isFinite(exponent) || Math.abs(exponent) > MAX_EXPONENT) invalid();
  const digits = BigInt(integerDigits + fractionDigits);
  const shift = SCALE_DIGITS + exponent - fractionDigits.length;
  const scaled = shift >= 0 ? digits * pow10(shift) : roundDiv(digits, pow10(-shift));
  if (scaled >= LIMIT) invalid();
  return sign === '-' ? -scaled : scaled;
}

/** Canonical text of a scaled value: no exponent, no plus sign, no negative zero, no trailing zeros. */
export function formatDecimal(scaled: bigint): string {
  const negative = scaled < 0n;
  const magnitude = negative ? -scaled : scaled;
  const integerPart = (magnitude / SCALE).toString();
  const fraction = (magnitude % SCALE).toString().padStart(SCALE_DIGITS, '0').replace(/0+$/, '');
  const body = fraction ? `${integerPart}.${fraction}` : integerPart;
  return negative ? `-${body}` : body;
}

function compare(a: DecimalString, b: DecimalString): -1 | 0 | 1 {
  const x = parseDecimal(a);
  const y = parseDecimal(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

function add(a: DecimalString, b: DecimalString): string {
  return formatDecimal(parseDecimal(a) + parseDecimal(b));
}

function subtract(a: DecimalString, b: DecimalString): string {
  return formatDecimal(parseDecimal(a) - parseDecimal(b));
}

function multiply(a: DecimalString, b: DecimalString): string {
  return formatDecimal(roundDiv(parseDecimal(a) * parseDecimal(b), SCALE));
}

function divide(a: DecimalString, b: DecimalString): string {
  const dividend = parseDecimal(a);
  const divisor = parseDecimal(b);
  return formatDecimal(roundDiv(dividend * SCALE, divisor));
}

function round(a: DecimalString, digits = 2): string {
  if (!Number.isInteger(digits) || digits < 0 || digits > SCALE_DIGITS) invalid();
  const step = pow10(SCALE_DIGITS - digits);
  return formatDecimal(roundDiv(parseDecimal(a), step) * step);
}

function negate(a: DecimalString): string {
  return formatDecimal(-parseDecimal(a));
}

/** Canonical form of an accepted decimal string (the same as adding "0"). */
function canonical(a: DecimalString): string {
  return formatDecimal(parseDecimal(a));
}

/** True when the value is an accepted decimal string. */
function isValid(value: unknown): value is DecimalString {
  try {
    parseDecimal(value);
    return true;
  } catch {
    return false;
  }
}

export const decimalMath = {
  compare,
  add,
  subtract,
  multiply,
  divide,
  round,
  negate,
  canonical,
  isValid,
} as const;

export default decimalMath;
