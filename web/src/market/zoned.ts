// Wall-clock parts of an instant in a named time zone, and the way back.

import { parseInstant } from '../money/dates.ts';

export interface ZonedParts {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

const formatters = new Map<string, Intl.DateTimeFormat>();

function formatterFor(timeZone: string): Intl.DateTimeFormat {
  let formatter = formatters.get(timeZone);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat('en-CA', {
      timeZone,
      hourCycle: 'h23',
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
    });
    formatters.set(timeZone, formatter);
  }
  return formatter;
}

/** Year, month (1-12), day, hour, minute and second of the instant in the zone. */
export function zonedParts(instant: number | Date | string, timeZone: string): ZonedParts {
  const ms = parseInstant(instant);
  if (ms === null) throw new RangeError(`Invalid instant: ${String(instant)}`);
  const parts: Record<string, number> = {};
  for (const part of formatterFor(timeZone).formatToParts(ms)) {
    if (part.type !== 'literal') parts[part.type] = Number(part.value);
  }
  return {
    year: parts.year,
    month: parts.month,
    day: parts.day,
    // Some engines still print midnight as 24 under a 23-hour cycle.
    hour: parts.hour === 24 ? 0 : parts.hour,
    minute: parts.minute,
    second: parts.second,
  };
}

/** The `YYYY-MM-DD` date of the instant in the zone. */
export function zonedDate(instant: number | Date | string, timeZone: string): string {
  const p = zonedParts(instant, timeZone);
  return `${String(p.year).padStart(4, '0')}-${String(p.month).padStart(2, '0')}-${String(p.day).padStart(2, '0')}`;
}

function partsAsUtc(p: ZonedParts): number {
  return Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second);
}

/**
 * The instant (epoch milliseconds) at which the wall clock in the zone shows `hour:minute` on `date`.
 * Starts from the wall-clock time read as UTC and corrects it three times by the difference
 * between the wanted and the obtained wall-clock time, which settles any offset including
 * daylight-saving changes.
 */
export function zonedTimeToInstant(date: string, hour: number, minute: number, timeZone: string): number {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  if (!match) throw new RangeError(`Invalid date: ${date}`);
  const wanted = Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3]), hour, minute, 0);
  let instant = wanted;
  for (let round = 0; round < 3; round += 1) {
    const obtained = partsAsUtc(zonedParts(instant, timeZone));
    instant += wanted - obtained;
  }
  return instant;
}
