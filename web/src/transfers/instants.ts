// Instants of ledger records. Stored texts come in several ISO 8601 shapes
// (with or without milliseconds, "Z" or a numeric offset, more fractional
// digits, a blank instead of "T"), so they are never ordered as texts: every
// comparison goes through the epoch milliseconds parsed here.

import { isIsoDate } from '../money/dates.ts';

const INSTANT_PATTERN =
  /^(\d{4}-\d{2}-\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?(?:([Zz])|([+-])(\d{2}):?(\d{2}))?)?$/;

/**
 * Epoch milliseconds of an ISO 8601 instant, or null when it does not parse.
 * A date alone means midnight UTC; a time without a zone designator is UTC.
 * Digits finer than a millisecond are dropped.
 */
export function instantMs(value: unknown): number | null {
  if (value instanceof Date) {
    const ms = value.getTime();
    return Number.isFinite(ms) ? ms : null;
  }
  if (typeof value !== 'string') return null;
  const match = INSTANT_PATTERN.exec(value.trim());
  if (!match) return null;
  const [, date, hh = '00', mm = '00', ss = '00', fraction = '', , sign, offH, offM] = match;
  if (!isIsoDate(date)) return null;
  const hours = Number(hh);
  const minutes = Number(mm);
  const seconds = Number(ss);
  if (hours > 23 || minutes > 59 || seconds > 59) return null;
  let offset = 0;
  if (sign !== undefined) {
    const oh = Number(offH);
    const om = Number(offM);
    if (oh > 23 || om > 59) return null;
    offset = (sign === '-' ? -1 : 1) * (oh * 60 + om) * 60_000;
  }
  const millis = Number(fraction.padEnd(3, '0').slice(0, 3));
  const day = new Date(0);
  day.setUTCFullYear(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10)));
  return day.getTime() + ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis - offset;
}

/** The canonical form of an instant: ISO 8601 UTC with milliseconds and "Z", or null. */
export function isoInstant(value: unknown): string | null {
  const ms = instantMs(value);
  return ms === null ? null : new Date(ms).toISOString();
}

/** Sort key of a stored instant; one that does not parse counts as the earliest. */
export function instantKey(value: unknown): number {
  return instantMs(value) ?? Number.NEGATIVE_INFINITY;
}

/** The UTC calendar date of an instant in milliseconds. */
export function utcDate(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

/** The current instant of an injectable clock (epoch ms, Date or ISO text); the system clock when absent. */
export function clockMs(now: unknown): number {
  if (now === undefined || now === null) return Date.now();
  if (typeof now === 'number' && Number.isFinite(now)) return now;
  const ms = instantMs(now);
  if (ms === null) throw new RangeError('Invalid clock value');
  return ms;
}
