// Synthetic end-of-day prices and central-bank-style exchange rates of the stand-in.
//
// The numbers are invented: every series is a mean-reverting random walk drawn from a
// generator seeded with the data set's fixed seed and the series' key, so that the same
// request always gets the same answer. They only follow the real calendars (exchange
// sessions, Polish business days) so that the program's freshness rules can be exercised.

import { addDays, isIsoDate } from '../../../../web/src/money/dates.ts';
import { tradingDays } from '../../../../web/src/market/calendar.ts';
import { isPolishBusinessDay } from '../../../../web/src/market/polishCalendar.ts';
import { instrumentKey } from '../../../../web/src/market/identity.ts';
import { fnv1a32, seededNormal } from './seededRandom.ts';

/** First day of every synthetic series. */
export const SYNTHETIC_START = '2010-01-01';
/** Guard against requests that would walk for centuries. */
export const SYNTHETIC_END = '2100-12-31';

export interface SyntheticListing {
  exchangeCode: string;
  ticker: string;
  currency: string;
  category?: string | null;
}

export interface SyntheticClose {
  date: string;
  close: string;
  currency: string;
}

function clampRange(from: string, to: string): [string, string] | null {
  if (!isIsoDate(from) || !isIsoDate(to)) return null;
  const start = from < SYNTHETIC_START ? SYNTHETIC_START : from;
  const end = to > SYNTHETIC_END ? SYNTHETIC_END : to;
  return start <= end ? [start, end] : null;
}

function decimals(value: number): number {
  if (value >= 1) return 2;
  if (value >= 0.01) return 4;
  return 6;
}

/**
 * Daily closes of a listing on its trading days within [from, to]: a walk in log price around
 * a level between 5 and 500 picked from the listing's key.
 */
export function syntheticDailyCloses(listing: SyntheticListing, from: string, to: string): SyntheticClose[] {
  const range = clampRange(from, to);
  const key = instrumentKey(listing);
  if (!range || key === null) return [];
  const [start, end] = range;
  const level = Math.log(5 + (fnv1a32(key) % 49_500) / 100);
  const crypto = listing.category === 'CRYPTO_SPOT' || listing.exchangeCode.toUpperCase() === 'CRYPTO';
  const volatility = crypto ? 0.035 : 0.012;
  const days = tradingDays({
    from: SYNTHETIC_START,
    to: end,
    category: crypto ? 'CRYPTO_SPOT' : listing.category ?? null,
    exchangeCode: listing.exchangeCode,
  });
  const normal = seededNormal(`eod:${key}`);
  let x = level;
  const out: SyntheticClose[] = [];
  const currency = listing.currency.toUpperCase();
  for (const day of days) {
    x += 0.01 * (level - x) + volatility * normal() + 0.0002;
    if (day < start) continue;
    const value = Math.exp(x);
    out.push({ date: day, close: value.toFixed(decimals(value)), currency });
  }
  return out;
}

/** Mid rates (PLN per unit) around which the synthetic central-bank rates move. */
const RATE_LEVELS: Readonly<Record<string, number>> = {
  USD: 3.9,
  EUR: 4.3,
  CHF: 4.2,
  GBP: 5.0,
  CAD: 2.9,
  JPY: 0.03,
  SEK: 0.39,
  NOK: 0.38,
  DKK: 0.58,
  CZK: 0.175,
};

export const SYNTHETIC_FX_CURRENCIES = Object.freeze(Object.keys(RATE_LEVELS));

export interface SyntheticRate {
  /** The day the table was published. */
  date: string;
  currency: string;
  /** PLN per unit of the currency. */
  rate: string;
  /** Table number in the central bank's style: running number of the year's table, "/A/NBP/", year. */
  table: string;
}

/** One rate per Polish business day within [from, to] for a supported currency; none otherwise. */
export function nbpStyleRates(currency: string, from: string, to: string): SyntheticRate[] {
  const code = typeof currency === 'string' ? currency.trim().toUpperCase() : '';
  const level = RATE_LEVELS[code];
  const range = clampRange(from, to);
  if (level === undefined || !range) return [];
  const [start, end] = range;
  const normal = seededNormal(`fx:${code}`);
  const logLevel = Math.log(level);
  let x = logLevel;
  let year = '';
  let tableNumber = 0;
  const out: SyntheticRate[] = [];
  for (let day = SYNTHETIC_START; day <= end; day = addDays(day, 1)) {
    if (!isPolishBusinessDay(day)) continue;
    if (day.slice(0, 4) !== year) {
      year = day.slice(0, 4);
      tableNumber = 0;
    }
    tableNumber += 1;
    x += 0.02 * (logLevel - x) + 0.004 * normal();
    if (day < start) continue;
    out.push({
      date: day,
      currency: code,
      rate: Math.exp(x).toFixed(level < 0.1 ? 6 : 4),
      table: `${String(tableNumber).padStart(3, '0')}/A/NBP/${year}`,
    });
  }
  return out;
}
