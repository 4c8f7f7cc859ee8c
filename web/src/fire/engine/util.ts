// Small numeric, calendar and quality helpers shared by the FIRE engine modules.

import type { FireQuality } from './types';

export const EPSILON_52 = 2 ** -52;

/** x rounded to cents: round((x + 2^-52) × 100) / 100, halves towards +∞. */
export function roundCents(x: number): number {
  return Math.round((x + EPSILON_52) * 100) / 100;
}

/** One-decimal rounding of the summaries (half up after adding 2^-52). */
export function roundTenths(x: number): number {
  return Math.round((x + EPSILON_52) * 10) / 10;
}

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** The value when it is a finite number, else the fallback. */
export function finiteOr<T>(value: unknown, fallback: T): number | T {
  return isFiniteNumber(value) ? value : fallback;
}

/** Clamp; a value that is not a finite number meets the lower bound. */
export function clamp(value: unknown, low: number, high: number): number {
  if (!isFiniteNumber(value)) return low;
  return value < low ? low : value > high ? high : value;
}

const MONTH_PATTERN = /^(\d{4})-(0[1-9]|1[0-2])$/;

/** Month number (year × 12 + month − 1) of a "YYYY-MM" text, or null. */
export function monthIndexOf(text: unknown): number | null {
  if (typeof text !== 'string') return null;
  const match = MONTH_PATTERN.exec(text);
  if (!match) return null;
  return Number(match[1]) * 12 + Number(match[2]) - 1;
}

export function isMonth(text: unknown): text is string {
  return monthIndexOf(text) !== null;
}

function pad(value: number, width: number): string {
  return String(value).padStart(width, '0');
}

export function monthText(monthNumber: number): string {
  return `${pad(Math.floor(monthNumber / 12), 4)}-${pad((monthNumber % 12) + 1, 2)}`;
}

/** Last calendar day of the month, as "YYYY-MM-DD". */
export function monthEndDate(monthNumber: number): string {
  const year = Math.floor(monthNumber / 12);
  const month = monthNumber % 12;
  const d = new Date(0);
  d.setUTCFullYear(year, month + 1, 0);
  return `${monthText(monthNumber)}-${pad(d.getUTCDate(), 2)}`;
}

/** Month number of a date's first seven characters (the start month of a projection). */
export function monthOfDate(date: unknown): number | null {
  return typeof date === 'string' ? monthIndexOf(date.slice(0, 7)) : null;
}

/** Month number of the start date; the projection cannot run without it. */
export function requireStartMonth(startDate: unknown): number {
  const month = monthOfDate(startDate);
  if (month === null) throw new Error('FIRE projection needs a start date in the form YYYY-MM-DD.');
  return month;
}

export const QUALITY_RANK: Record<FireQuality, number> = {
  EXACT: 0, ESTIMATE: 1, REQUIRES_VERIFICATION: 2, MISSING: 3,
};

const QUALITY_BY_RANK: FireQuality[] = ['EXACT', 'ESTIMATE', 'REQUIRES_VERIFICATION', 'MISSING'];

export function qualityRank(quality: unknown): number {
  switch (quality) {
    case 'EXACT': return 0;
    case 'ESTIMATE': return 1;
    case 'REQUIRES_VERIFICATION': return 2;
    default: return 3;
  }
}

/** The worse of two qualities (the one of higher rank). */
export function worseQuality(a: FireQuality, b: FireQuality): FireQuality {
  return qualityRank(b) > qualityRank(a) ? b : a;
}

export function qualityOfRank(rank: number): FireQuality {
  return QUALITY_BY_RANK[rank] ?? 'MISSING';
}

/** Monthly rate of an annual percentage: (1 + p/100)^(1/12) − 1. */
export function monthlyRate(annualPercent: number): number {
  return Math.pow(1 + annualPercent / 100, 1 / 12) - 1;
}
