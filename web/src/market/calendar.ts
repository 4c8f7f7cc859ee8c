// Exchange calendars: trading sessions, holidays, early closes and the moment a day's
// end-of-day price can be expected. Dates are `YYYY-MM-DD` strings; instants in results are
// ISO 8601 UTC texts. Nothing here reads the device clock or time zone.

import { addDays, isIsoDate, parseInstant, weekdayOf } from '../money/dates.ts';
import { normalizeExchangeCode } from './exchanges.ts';
import { zonedDate, zonedTimeToInstant } from './zoned.ts';

export const CRYPTO_SPOT = 'CRYPTO_SPOT';
export const FX_CATEGORY = 'FX';

const MINUTE_MS = 60_000;
const HOUR_MS = 3_600_000;

export interface SessionConfig {
  timeZone: string;
  openHour: number;
  openMinute: number;
  closeHour: number;
  closeMinute: number;
  /** True when the session closes at 00:00 of the following day (crypto). */
  closesNextDay: boolean;
  publicationDelayMinutes: number;
}

function config(
  timeZone: string, open: [number, number], close: [number, number], delay: number, closesNextDay = false,
): SessionConfig {
  return {
    timeZone,
    openHour: open[0],
    openMinute: open[1],
    closeHour: close[0],
    closeMinute: close[1],
    closesNextDay,
    publicationDelayMinutes: delay,
  };
}

const US_EXCHANGES = new Set(['NYSE', 'NASDAQ', 'AMEX', 'ARCA', 'BATS']);
const EURONEXT_STYLE = new Set(['AMS', 'BRU', 'PAR', 'EPA', 'LIS', 'DUB', 'MIL']);
const EURONEXT_EARLY_CLOSE = new Set(['AMS', 'BRU', 'PAR', 'EPA', 'LIS']);

/** Session hours and publication delay by category and exchange. */
export function sessionConfig(category: unknown, exchangeCode: unknown): SessionConfig {
  if (category === CRYPTO_SPOT) return config('UTC', [0, 0], [0, 0], 90, true);
  if (category === FX_CATEGORY) return config('Europe/Warsaw', [8, 0], [12, 0], 120);
  const exchange = normalizeExchangeCode(exchangeCode);
  if (US_EXCHANGES.has(exchange)) return config('America/New_York', [9, 30], [16, 0], 120);
  if (exchange === 'WSE') return config('Europe/Warsaw', [9, 0], [17, 5], 120);
  if (exchange === 'LON') return config('Europe/London', [8, 0], [16, 30], 120);
  if (exchange === 'ETR') return config('Europe/Berlin', [9, 0], [17, 30], 120);
  if (exchange === 'FRA') return config('Europe/Berlin', [8, 0], [22, 0], 120);
  if (EURONEXT_STYLE.has(exchange)) return config('Europe/Paris', [9, 0], [17, 30], 120);
  return config('UTC', [0, 0], [23, 59], 180);
}

// ---------------------------------------------------------------------------------------------
// Holidays

/** The `YYYY-MM-DD` text of a year, month (1-12) and day. */
export function iso(year: number, month: number, day: number): string {
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

/** Western Easter Sunday of the year (anonymous Gregorian computus). */
export function easterSunday(year: number): string {
  const a = year % 19;
  const b = Math.floor(year / 100);
  const c = year % 100;
  const d = Math.floor(b / 4);
  const e = b % 4;
  const f = Math.floor((b + 8) / 25);
  const g = Math.floor((b - f + 1) / 3);
  const h = (19 * a + b - d - g + 15) % 30;
  const i = Math.floor(c / 4);
  const k = c % 4;
  const l = (32 + 2 * e + 2 * i - h - k) % 7;
  const m = Math.floor((a + 11 * h + 22 * l) / 451);
  const month = Math.floor((h + l - 7 * m + 114) / 31);
  const day = ((h + l - 7 * m + 114) % 31) + 1;
  return iso(year, month, day);
}

/** A Saturday moves to the Friday before, a Sunday to the Monday after. */
function observed(date: string): string {
  const weekday = weekdayOf(date);
  if (weekday === 6) return addDays(date, -1);
  if (weekday === 0) return addDays(date, 1);
  return date;
}

/** The n-th (1-based) given weekday of the month, counted from the first. */
function nthWeekday(year: number, month: number, weekday: number, n: number): string {
  const first = iso(year, month, 1);
  const offset = (weekday - weekdayOf(first) + 7) % 7;
  return addDays(first, offset + (n - 1) * 7);
}

/** The last given weekday of the month, counted back from its last day. */
function lastWeekday(year: number, month: number, weekday: number): string {
  const last = addDays(month === 12 ? iso(year + 1, 1, 1) : iso(year, month + 1, 1), -1);
  const offset = (weekdayOf(last) - weekday + 7) % 7;
  return addDays(last, -offset);
}

function isWeekend(date: string): boolean {
  const weekday = weekdayOf(date);
  return weekday === 0 || weekday === 6;
}

/** The first `count` weekdays on or after the date. */
function weekdaysFrom(date: string, count: number): string[] {
  const out: string[] = [];
  let day = date;
  while (out.length < count) {
    if (!isWeekend(day)) out.push(day);
    day = addDays(day, 1);
  }
  return out;
}

function yearHolidays(exchange: string, year: number): string[] {
  const easter = easterSunday(year);
  const goodFriday = addDays(easter, -2);
  const easterMonday = addDays(easter, 1);
  if (US_EXCHANGES.has(exchange)) {
    return [
      observed(iso(year, 1, 1)),
      goodFriday,
      observed(iso(year, 12, 25)),
      nthWeekday(year, 1, 1, 3),
      nthWeekday(year, 2, 1, 3),
      lastWeekday(year, 5, 1),
      observed(iso(year, 6, 19)),
      observed(iso(year, 7, 4)),
      nthWeekday(year, 9, 1, 1),
      nthWeekday(year, 11, 4, 4),
      '2018-12-05',
      '2025-01-09',
    ];
  }
  if (exchange === 'LON') {
    return [
      ...weekdaysFrom(iso(year, 1, 1), 1),
      goodFriday,
      easterMonday,
      ...weekdaysFrom(iso(year, 12, 25), 2),
      nthWeekday(year, 5, 1, 1),
      lastWeekday(year, 5, 1),
      lastWeekday(year, 8, 1),
      '2022-06-02',
      '2022-06-03',
      '2022-09-19',
      '2023-05-08',
    ];
  }
  if (exchange === 'ETR' || exchange === 'FRA') {
    return [
      iso(year, 1, 1), iso(year, 5, 1), iso(year, 12, 24), iso(year, 12, 25), iso(year, 12, 26), iso(year, 12, 31),
      goodFriday, easterMonday,
    ];
  }
  if (EURONEXT_STYLE.has(exchange)) {
    const days = [iso(year, 1, 1), iso(year, 5, 1), iso(year, 12, 25), goodFriday, easterMonday];
    const boxingDay = iso(year, 12, 26);
    if (!isWeekend(boxingDay)) days.push(boxingDay);
    if (exchange === 'MIL') days.push(iso(year, 12, 24), iso(year, 12, 31));
    return days;
  }
  if (exchange === 'WSE') {
    return [
      iso(year, 1, 1), iso(year, 1, 6), iso(year, 5, 1), iso(year, 5, 3), iso(year, 8, 15),
      iso(year, 11, 1), iso(year, 11, 11), iso(year, 12, 24), iso(year, 12, 25), iso(year, 12, 26), iso(year, 12, 31),
      goodFriday, easterMonday, addDays(easter, 60),
      '2018-01-02',
      '2018-11-12',
    ];
  }
  return [];
}

/**
 * Holidays of the exchange (code normalised first) that fall within [from, to], ascending.
 * Rules are evaluated for every year from the year before `from` to the year after `to`, so
 * that a holiday observed across a year boundary is kept.
 */
export function exchangeHolidays(exchangeCode: unknown, from: string, to: string): string[] {
  if (!isIsoDate(from) || !isIsoDate(to) || from > to) return [];
  const exchange = normalizeExchangeCode(exchangeCode);
  const firstYear = Number(from.slice(0, 4)) - 1;
  const lastYear = Number(to.slice(0, 4)) + 1;
  const days = new Set<string>();
  for (let year = firstYear; year <= lastYear; year += 1) {
    for (const day of yearHolidays(exchange, year)) {
      if (day >= from && day <= to) days.add(day);
    }
  }
  return [...days].sort();
}

export interface EarlyClose {
  hour: number;
  minute: number;
}

/** The early closing time of the exchange on the session day, or null for a normal close. */
export function earlyClose(exchangeCode: unknown, date: string): EarlyClose | null {
  if (!isIsoDate(date)) return null;
  const exchange = normalizeExchangeCode(exchangeCode);
  const year = Number(date.slice(0, 4));
  const monthDay = date.slice(5);
  if (US_EXCHANGES.has(exchange)) {
    const dayAfterThanksgiving = addDays(nthWeekday(year, 11, 4, 4), 1);
    if (date === dayAfterThanksgiving || monthDay === '12-24') return { hour: 13, minute: 0 };
    return null;
  }
  if (EURONEXT_EARLY_CLOSE.has(exchange)) {
    return monthDay === '12-24' || monthDay === '12-31' ? { hour: 14, minute: 5 } : null;
  }
  if (exchange === 'LON') {
    return monthDay === '12-24' || monthDay === '12-31' ? { hour: 12, minute: 30 } : null;
  }
  return null;
}

// ---------------------------------------------------------------------------------------------
// Trading days

export interface CalendarQuery {
  category?: string | null;
  exchangeCode?: string | null;
  closedDates?: readonly string[] | null;
}

export interface RangeQuery extends CalendarQuery {
  from: string;
  to: string;
}

/** Every trading date from `from` to `to` inclusive, ascending. */
export function tradingDays({ from, to, category, exchangeCode, closedDates }: RangeQuery): string[] {
  if (!isIsoDate(from) || !isIsoDate(to) || from > to) return [];
  const crypto = category === CRYPTO_SPOT;
  const closed = new Set<string>(crypto ? [] : exchangeHolidays(exchangeCode, from, to));
  if (!crypto && closedDates) for (const day of closedDates) closed.add(day);
  const out: string[] = [];
  for (let day = from; day <= to; day = addDays(day, 1)) {
    if (crypto || (!isWeekend(day) && !closed.has(day))) out.push(day);
  }
  return out;
}

/** The trading days in the range that are not among `availableDates`. */
export function missingSessions(query: RangeQuery & { availableDates?: readonly string[] | null }): string[] {
  const available = new Set(query.availableDates ?? []);
  return tradingDays(query).filter((day) => !available.has(day));
}

function isTradingDay(day: string, query: CalendarQuery): boolean {
  return tradingDays({ ...query, from: day, to: day }).length > 0;
}

/** The nearest trading day strictly before `day`, or null when none within ten years. */
function previousTradingDay(day: string, query: CalendarQuery): string | null {
  let to = addDays(day, -1);
  for (let step = 0; step < 80; step += 1) {
    const from = addDays(to, -45);
    const days = tradingDays({ ...query, from, to });
    if (days.length > 0) return days[days.length - 1];
    to = addDays(from, -1);
  }
  return null;
}

function closeInstant(day: string, query: CalendarQuery, cfg: SessionConfig): number {
  if (query.category === CRYPTO_SPOT) return zonedTimeToInstant(addDays(day, 1), 0, 0, 'UTC');
  const early = earlyClose(query.exchangeCode, day);
  const hour = early ? early.hour : cfg.closeHour;
  const minute = early ? early.minute : cfg.closeMinute;
  return zonedTimeToInstant(day, hour, minute, cfg.timeZone);
}

function nowMs(now: unknown): number {
  return parseInstant(now) ?? Date.now();
}

function isoInstant(ms: number): string {
  return new Date(ms).toISOString();
}

export type SessionPhase = 'MARKET_CLOSED' | 'MARKET_OPEN' | 'AWAITING_PUBLICATION' | 'PUBLISHED';

export interface MarketSessionState {
  phase: SessionPhase;
  sessionDay: string;
  latestRequiredSession: string;
  closesAt: string;
  publishesAt: string;
  timeZone: string;
}

export interface SessionQuery extends CalendarQuery {
  now?: number | string | Date | null;
  publicationDelayMinutes?: number | null;
}

/** Which session the newest end-of-day price belongs to, and whether it can exist yet. */
export function marketSessionState(query: SessionQuery): MarketSessionState {
  const cfg = sessionConfig(query.category, query.exchangeCode);
  const now = nowMs(query.now);
  const crypto = query.category === CRYPTO_SPOT;
  const today = zonedDate(now, cfg.timeZone);
  const todayTrades = isTradingDay(today, query);
  const sessionDay = todayTrades ? today : previousTradingDay(today, query) ?? today;
  const closesAt = closeInstant(sessionDay, query, cfg);
  const delay = typeof query.publicationDelayMinutes === 'number' && Number.isFinite(query.publicationDelayMinutes)
    ? query.publicationDelayMinutes
    : cfg.publicationDelayMinutes;
  const publishesAt = closesAt + delay * MINUTE_MS;
  let phase: SessionPhase;
  if (!todayTrades && !crypto) phase = 'MARKET_CLOSED';
  else if (now < closesAt) phase = 'MARKET_OPEN';
  else if (now < publishesAt) phase = 'AWAITING_PUBLICATION';
  else phase = 'PUBLISHED';
  const latestRequiredSession = phase === 'MARKET_OPEN' || phase === 'AWAITING_PUBLICATION'
    ? previousTradingDay(sessionDay, query) ?? sessionDay
    : sessionDay;
  return {
    phase,
    sessionDay,
    latestRequiredSession,
    closesAt: isoInstant(closesAt),
    publishesAt: isoInstant(publishesAt),
    timeZone: cfg.timeZone,
  };
}

export type FetchPhase = 'CONTINUOUS' | 'BEFORE_OPEN' | 'MARKET_SESSION' | 'MARKET_CLOSED';

export interface QuoteFetchSchedule {
  shouldFetch: boolean;
  nextAttemptAt: string;
  phase: FetchPhase;
}

/** Whether intraday quotes should be fetched now, and when to try next. */
export function quoteFetchSchedule(query: SessionQuery): QuoteFetchSchedule {
  const now = nowMs(query.now);
  if (query.category === CRYPTO_SPOT) return { shouldFetch: true, nextAttemptAt: isoInstant(now), phase: 'CONTINUOUS' };
  const cfg = sessionConfig(query.category, query.exchangeCode);
  const today = zonedDate(now, cfg.timeZone);
  if (isTradingDay(today, query)) {
    const opensAt = zonedTimeToInstant(today, cfg.openHour, cfg.openMinute, cfg.timeZone);
    if (now < opensAt) return { shouldFetch: false, nextAttemptAt: isoInstant(opensAt), phase: 'BEFORE_OPEN' };
    if (now < closeInstant(today, query, cfg) + 30 * MINUTE_MS) {
      return { shouldFetch: true, nextAttemptAt: isoInstant(now), phase: 'MARKET_SESSION' };
    }
  }
  const upcoming = tradingDays({ ...query, from: addDays(today, 1), to: addDays(today, 14) });
  if (upcoming.length > 0) {
    const opensAt = zonedTimeToInstant(upcoming[0], cfg.openHour, cfg.openMinute, cfg.timeZone);
    return { shouldFetch: false, nextAttemptAt: isoInstant(opensAt), phase: 'MARKET_CLOSED' };
  }
  return { shouldFetch: false, nextAttemptAt: isoInstant(now + 24 * HOUR_MS), phase: 'MARKET_CLOSED' };
}

export interface EodQuery extends SessionQuery {
  eodSessionDay?: string | null;
}

/** Whether a stored end-of-day price of `eodSessionDay` is the newest one that can exist. */
export function isEodCurrent(query: EodQuery): boolean {
  const day = typeof query.eodSessionDay === 'string' ? query.eodSessionDay.slice(0, 10) : '';
  if (!isIsoDate(day)) return false;
  const now = nowMs(query.now);
  if (query.category === CRYPTO_SPOT) return day >= zonedDate(now, 'UTC');
  const state = marketSessionState({ ...query, now });
  return day === state.latestRequiredSession || (day === state.sessionDay && now >= Date.parse(state.closesAt));
}

/** Whether a stored end-of-day price belongs to the session the fetch schedule expects now. */
export function isEodForExpectedSession(query: EodQuery): boolean {
  const day = typeof query.eodSessionDay === 'string' ? query.eodSessionDay.slice(0, 10) : '';
  if (!isIsoDate(day)) return false;
  const now = nowMs(query.now);
  const schedule = quoteFetchSchedule({ ...query, now });
  const state = marketSessionState({ ...query, now });
  const expected = schedule.shouldFetch || now >= Date.parse(state.closesAt) ? state.sessionDay : state.latestRequiredSession;
  return day === expected;
}
