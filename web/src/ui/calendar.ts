// Calendar arithmetic and texts of the date pickers. Values are `YYYY-MM-DD`
// for days and `YYYY-MM` for months; everything is computed in UTC and shown
// anchored at noon UTC, so no viewer's time zone moves a day.

import { addDays, dateAtNoon, isIsoDate, weekdayOf } from '../money/dates';
import { dateLocale } from '../platform/languages';

export interface YearMonth {
  year: number;
  /** 0 to 11. */
  month: number;
}

const MONTH_PATTERN = /^(\d{4})-(\d{2})$/;

export function isIsoMonth(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const match = MONTH_PATTERN.exec(value);
  return match !== null && Number(match[2]) >= 1 && Number(match[2]) <= 12;
}

/** The month of a day or month value, or null when the value is neither. */
export function yearMonthOf(value: string | null | undefined): YearMonth | null {
  if (!value) return null;
  if (isIsoDate(value) || isIsoMonth(value)) return { year: Number(value.slice(0, 4)), month: Number(value.slice(5, 7)) - 1 };
  return null;
}

export function monthKey({ year, month }: YearMonth): string {
  return `${String(year).padStart(4, '0')}-${String(month + 1).padStart(2, '0')}`;
}

export function dayKey(year: number, month: number, day: number): string {
  return `${monthKey({ year, month })}-${String(day).padStart(2, '0')}`;
}

export function compareMonths(a: YearMonth, b: YearMonth): number {
  return a.year !== b.year ? a.year - b.year : a.month - b.month;
}

export function shiftMonth({ year, month }: YearMonth, months: number): YearMonth {
  const total = year * 12 + month + months;
  return { year: Math.floor(total / 12), month: ((total % 12) + 12) % 12 };
}

/** The value clamped into [min, max] (texts of the same form compare in calendar order). */
export function clampValue(value: string, min?: string | null, max?: string | null): string {
  if (min && value < min) return min;
  if (max && value > max) return max;
  return value;
}

export function isWithin(value: string, min?: string | null, max?: string | null): boolean {
  return !(min && value < min) && !(max && value > max);
}

/** The 42 days shown for a month: six weeks from the Monday on or before its first day. */
export function monthGrid({ year, month }: YearMonth): string[] {
  const first = dayKey(year, month, 1);
  const back = (weekdayOf(first) + 6) % 7;
  const start = addDays(first, -back);
  return Array.from({ length: 42 }, (_, i) => addDays(start, i));
}

/** Years offered: from the minimum's year (1900 without one) to the maximum's year (without one, far enough ahead). */
export function yearBounds(min: string | null | undefined, max: string | null | undefined, value: string | null | undefined, currentYear: number): { first: number; last: number } {
  const first = yearMonthOf(min)?.year ?? 1900;
  const valueYear = yearMonthOf(value)?.year;
  const last = yearMonthOf(max)?.year ?? Math.max(currentYear + 200, valueYear !== undefined ? valueYear + 20 : -Infinity);
  return { first, last: Math.max(first, last) };
}

const formatCache = new Map<string, Intl.DateTimeFormat>();

function formatter(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}|${JSON.stringify(options)}`;
  let value = formatCache.get(key);
  if (!value) {
    value = new Intl.DateTimeFormat(dateLocale(locale), { timeZone: 'UTC', ...options });
    formatCache.set(key, value);
  }
  return value;
}

function noonOfMonth({ year, month }: YearMonth): Date {
  return dateAtNoon(dayKey(year, month, 15));
}

/** A day as two-digit day, long month name and year ("05 March 2025"). */
export function formatDayValue(value: string, locale: string): string {
  return formatter(locale, { day: '2-digit', month: 'long', year: 'numeric' }).format(dateAtNoon(value));
}

/** A month as its long name and year ("March 2025"). */
export function formatMonthValue(value: string, locale: string): string {
  const ym = yearMonthOf(value);
  return ym ? formatter(locale, { month: 'long', year: 'numeric' }).format(noonOfMonth(ym)) : value;
}

/** The full spoken date of a day, for its grid button. */
export function formatFullDay(value: string, locale: string): string {
  return formatter(locale, { dateStyle: 'full' }).format(dateAtNoon(value));
}

/** The twelve month names; short names lose their abbreviation point. */
export function monthNames(locale: string, width: 'long' | 'short'): string[] {
  const format = formatter(locale, { month: width });
  return Array.from({ length: 12 }, (_, month) => {
    const name = format.format(noonOfMonth({ year: 2024, month }));
    return width === 'short' ? name.replace(/\.$/, '') : name;
  });
}

/** Short weekday names from Monday. */
export function weekdayNames(locale: string): string[] {
  const format = formatter(locale, { weekday: 'short' });
  // 2024-01-01 was a Monday.
  return Array.from({ length: 7 }, (_, i) => format.format(dateAtNoon(addDays('2024-01-01', i))));
}
