// Calendar dates as YYYY-MM-DD strings. All arithmetic runs in UTC so that no
// device time zone or daylight-saving change can move a day.

export const DAY_MS = 86_400_000;

/** A date-only value, `YYYY-MM-DD`. */
export type IsoDate = string;

const DATE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The value of the ASCII digits from `start` to before `end`, or -1 when any is not one. */
function digitsAt(text: string, start: number, end: number): number {
  let value = 0;
  for (let i = start; i < end; i += 1) {
    const digit = text.charCodeAt(i) - 48;
    if (digit < 0 || digit > 9) return -1;
    value = value * 10 + digit;
  }
  return value;
}

/** True for a real calendar date in the form YYYY-MM-DD. */
export function isIsoDate(value: unknown): value is IsoDate {
  // Read character by character: dates are checked by the ten thousand in every read of a vault.
  if (typeof value !== 'string' || value.length !== 10 || value.charCodeAt(4) !== 45 || value.charCodeAt(7) !== 45) return false;
  const year = digitsAt(value, 0, 4);
  const month = digitsAt(value, 5, 7);
  const day = digitsAt(value, 8, 10);
  return year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month - 1);
}

function utcMidnight(date: IsoDate): number {
  if (!isIsoDate(date)) throw new RangeError(`Invalid date: ${String(date)}`);
  // setUTCFullYear, unlike Date.UTC, keeps the years 0000-0099 as written.
  const d = new Date(0);
  d.setUTCFullYear(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10)));
  return d.getTime();
}

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function daysInMonth(year: number, monthIndex: number): number {
  if (monthIndex === 1 && Number.isInteger(year)) return year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 29 : 28;
  if (monthIndex >= 0 && monthIndex <= 11 && Number.isInteger(monthIndex)) return MONTH_DAYS[monthIndex];
  const d = new Date(0);
  d.setUTCFullYear(year, monthIndex + 1, 0);
  return d.getUTCDate();
}

/** The YYYY-MM-DD of a UTC instant; a result outside the years 0000-9999 is refused rather than cut. */
function isoOf(ms: number): IsoDate {
  const date = new Date(ms).toISOString().slice(0, 10);
  if (!DATE_PATTERN.test(date)) throw new RangeError(`Date out of range: ${date}`);
  return date;
}

/** The date n days later (n may be negative). */
export function addDays(date: IsoDate, n: number): IsoDate {
  if (!Number.isFinite(n)) throw new RangeError(`Invalid day count: ${n}`);
  return isoOf(utcMidnight(date) + Math.trunc(n) * DAY_MS);
}

/** Day of the week in UTC: 0 Sunday … 6 Saturday. */
export function weekdayOf(date: IsoDate): number {
  return new Date(utcMidnight(date)).getUTCDay();
}

/** The same day `months` later, clamped to the last day of the target month. */
export function addMonthsClamped(date: IsoDate, months: number): IsoDate {
  if (!Number.isFinite(months)) throw new RangeError(`Invalid month count: ${months}`);
  const start = new Date(utcMidnight(date));
  const day = start.getUTCDate();
  const target = new Date(0);
  target.setUTCFullYear(start.getUTCFullYear(), start.getUTCMonth() + Math.trunc(months), 1);
  const last = daysInMonth(target.getUTCFullYear(), target.getUTCMonth());
  target.setUTCDate(Math.min(day, last));
  return isoOf(target.getTime());
}

/** Whole days from `from` to `to`; never below 0. */
export function daysBetween(from: IsoDate, to: IsoDate): number {
  const days = Math.round((utcMidnight(to) - utcMidnight(from)) / DAY_MS);
  return Math.max(0, days);
}

/** A time value or ISO text as epoch milliseconds, or null when it is missing or does not parse. */
export function parseInstant(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  let ms: number;
  if (value instanceof Date) ms = value.getTime();
  else if (typeof value === 'number') ms = value;
  else if (typeof value === 'string') ms = Date.parse(value);
  else return null;
  return Number.isFinite(ms) ? ms : null;
}

/** Calendar year of an instant in the named IANA time zone. */
export function yearInZone(instant: number | Date, timeZone: string): number {
  const parts = new Intl.DateTimeFormat('en-US', { timeZone, year: 'numeric' }).formatToParts(instant);
  const year = parts.find((p) => p.type === 'year');
  return Number(year?.value);
}

/** The date at 12:00:00 UTC, the anchor for showing any date-only value. */
export function dateAtNoon(date: IsoDate): Date {
  return new Date(utcMidnight(date) + DAY_MS / 2);
}

/** The UTC date (first 10 characters of the ISO form) of an instant. */
export function dateOfInstant(instant: number | Date): IsoDate {
  return new Date(instant).toISOString().slice(0, 10);
}

/** The device's local calendar date; only for date pickers' today button and default month. */
export function deviceToday(now: Date = new Date()): IsoDate {
  const y = String(now.getFullYear()).padStart(4, '0');
  const m = String(now.getMonth() + 1).padStart(2, '0');
  const d = String(now.getDate()).padStart(2, '0');
  return `${y}-${m}-${d}`;
}
