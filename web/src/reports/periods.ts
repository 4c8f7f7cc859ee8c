// Report periods: calendar months (YYYY-MM) and ISO weeks (YYYY-Www), their
// first and last days, and the default periods of the manual generation.

const DAY_MS = 86_400_000;
const iso = (ms: number) => new Date(ms).toISOString().slice(0, 10);
const utc = (date: string) => Date.parse(`${date}T00:00:00Z`);

/** Monday of ISO week 1: the Monday on or before 4 January. */
function weekOneMonday(year: number): number {
  const jan4 = Date.UTC(year, 0, 4);
  const weekday = (new Date(jan4).getUTCDay() + 6) % 7; // Monday 0
  return jan4 - weekday * DAY_MS;
}

/** The ISO week of a date: its week-numbering year and week. */
export function isoWeekOf(date: string): { year: number; week: number } {
  const ms = utc(date);
  const weekday = (new Date(ms).getUTCDay() + 6) % 7;
  const thursday = ms + (3 - weekday) * DAY_MS;
  const year = new Date(thursday).getUTCFullYear();
  return { year, week: Math.floor((thursday - weekOneMonday(year)) / (7 * DAY_MS)) + 1 };
}

export const weekText = (year: number, week: number) => `${year}-W${String(week).padStart(2, '0')}`;

const WEEK = /^(\d{4})-W(\d{2})$/;
const MONTH = /^(\d{4})-(\d{2})$/;

/** The first and last day of a period "YYYY-MM" or "YYYY-Www"; null when the text is neither. */
export function periodRange(period: string): { start: string; end: string } | null {
  const week = WEEK.exec(period);
  if (week) {
    const year = Number(week[1]);
    const number = Number(week[2]);
    const weeks = isoWeekOf(`${year}-12-28`).week;
    if (number < 1 || number > weeks) return null;
    const start = weekOneMonday(year) + (number - 1) * 7 * DAY_MS;
    return { start: iso(start), end: iso(start + 6 * DAY_MS) };
  }
  const month = MONTH.exec(period);
  if (month) {
    const year = Number(month[1]);
    const m = Number(month[2]);
    if (m < 1 || m > 12) return null;
    return { start: iso(Date.UTC(year, m - 1, 1)), end: iso(Date.UTC(year, m, 0)) };
  }
  return null;
}

/** The previous calendar month and the ISO week of the day seven days before today (UTC). */
export function defaultPeriods(today: string): { month: string; week: string } {
  const ms = utc(today);
  const d = new Date(ms);
  const previous = new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth() - 1, 1));
  const month = previous.toISOString().slice(0, 7);
  const { year, week } = isoWeekOf(iso(ms - 7 * DAY_MS));
  return { month, week: weekText(year, week) };
}

/** Whether a period is complete and not before 2000: up to the default (previous) one. */
export function periodAllowed(period: string, type: 'MONTHLY' | 'WEEKLY', today: string): boolean {
  const range = periodRange(period);
  if (!range || (type === 'WEEKLY') !== WEEK.test(period)) return false;
  const latest = defaultPeriods(today)[type === 'WEEKLY' ? 'week' : 'month'];
  const latestRange = periodRange(latest)!;
  return range.start >= '2000-01-01' && range.start <= latestRange.start;
}
