// Polish business days: the calendar on which the central bank (NBP) publishes its rates.

import { addDays, isIsoDate, weekdayOf } from '../money/dates.ts';
import { easterSunday, iso } from './calendar.ts';

const NO_PUBLICATION_DAYS = new Set(['2005-04-08']);

/** Statutory holidays of the year that can fall on a weekday, ascending. */
export function polishHolidays(year: number): string[] {
  const easter = easterSunday(year);
  const days = [
    iso(year, 1, 1), iso(year, 5, 1), iso(year, 5, 3), iso(year, 8, 15),
    iso(year, 11, 1), iso(year, 11, 11), iso(year, 12, 25), iso(year, 12, 26),
    addDays(easter, 1), addDays(easter, 60),
  ];
  if (year >= 2011) days.push(iso(year, 1, 6));
  if (year >= 2025) days.push(iso(year, 12, 24));
  return [...new Set(days)].sort();
}

const holidayCache = new Map<number, Set<string>>();

function holidaysOf(year: number): Set<string> {
  let set = holidayCache.get(year);
  if (!set) {
    set = new Set(polishHolidays(year));
    holidayCache.set(year, set);
  }
  return set;
}

/** False for weekends, holidays and days without a rate table; an invalid date is not a business day. */
export function isPolishBusinessDay(date: string): boolean {
  if (!isIsoDate(date)) return false;
  const weekday = weekdayOf(date);
  if (weekday === 0 || weekday === 6) return false;
  if (NO_PUBLICATION_DAYS.has(date)) return false;
  return !holidaysOf(Number(date.slice(0, 4))).has(date);
}

/** The date itself when it is a business day, else the nearest earlier one; null for an invalid date. */
export function lastPolishBusinessDay(date: string): string | null {
  if (!isIsoDate(date)) return null;
  let day = date;
  while (!isPolishBusinessDay(day)) day = addDays(day, -1);
  return day;
}

export type FxRateQuality = 'VERIFIED' | 'MARKET_CLOSED' | 'STALE_FX';

/** How well a rate dated `rateDate` serves a request for `requestedDate`. */
export function fxRateQuality(requestedDate: string, rateDate: string): FxRateQuality {
  if (isIsoDate(requestedDate) && requestedDate === rateDate) return 'VERIFIED';
  if (isIsoDate(rateDate) && rateDate === lastPolishBusinessDay(requestedDate)) return 'MARKET_CLOSED';
  return 'STALE_FX';
}
