// Which quote to show for an instrument and how far it can be trusted.

import { dateOfInstant, isIsoDate, parseInstant } from '../money/dates.ts';

export type QuoteQuality =
  | 'FINAL'
  | 'VERIFIED'
  | 'USER_PROVIDED'
  | 'MARKET_CLOSED'
  | 'INDICATIVE'
  | 'STALE'
  | 'UNAVAILABLE'
  | 'FALLBACK_EOD'
  | 'ESTIMATED';

export type FallbackReason = 'MQL_UNAVAILABLE' | 'MQL_TIME_UNKNOWN' | 'MQL_OLDER_THAN_EOD';

export interface QuoteCandidate {
  kind: 'MQL' | 'EOD';
  value: string | number;
  currency: string;
  effectiveDate?: string | null;
  effectiveAt?: string | number | null;
  receivedAt?: string | number | null;
  quality?: string | null;
  source?: string | null;
}

export type DisplayQuote<T extends QuoteCandidate = QuoteCandidate> = Omit<T, 'quality'> & {
  quality: string;
  stale: boolean;
  currentForMarketDay: boolean;
  sourceTimeKnown: boolean;
  fallbackReason: FallbackReason | null;
};

export interface ChooseDisplayQuoteInput<T extends QuoteCandidate = QuoteCandidate> {
  mql?: T | null;
  eod?: T | null;
  currency: string;
  now?: number | string | Date | null;
  staleAfterMs?: number | null;
  eodIsCurrent?: boolean;
  mqlIsCurrent?: boolean;
}

export const DEFAULT_STALE_AFTER_MS = 2160 * 60_000;

const VERIFIED_QUALITIES = new Set(['FINAL', 'VERIFIED', 'USER_PROVIDED', 'MARKET_CLOSED']);

/** The quality of a price, defaulted when the source gave none. */
export function effectiveQuality(price: { quality?: string | null; source?: string | null }): string {
  if (typeof price.quality === 'string' && price.quality !== '') return price.quality;
  return price.source === 'TRADING_VIEW' ? 'INDICATIVE' : 'VERIFIED';
}

function positiveNumber(value: unknown): number | null {
  if (typeof value === 'string' && value.trim() === '') return null;
  if (typeof value !== 'string' && typeof value !== 'number') return null;
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? n : null;
}

function isUsable(candidate: QuoteCandidate | null | undefined, currency: string): boolean {
  if (!candidate || typeof candidate.currency !== 'string' || typeof currency !== 'string') return false;
  if (candidate.currency.toUpperCase() !== currency.toUpperCase()) return false;
  return positiveNumber(candidate.value) !== null;
}

function validDate(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const day = value.slice(0, 10);
  return isIsoDate(day) ? day : null;
}

function dayOf(candidate: QuoteCandidate): string | null {
  const at = parseInstant(candidate.effectiveAt);
  if (at !== null) return dateOfInstant(at);
  return candidate.kind === 'EOD' ? validDate(candidate.effectiveDate) : null;
}

function isBad(quality: string): boolean {
  return quality === 'STALE' || quality === 'UNAVAILABLE';
}

/**
 * Chooses between the latest intraday quote and the end-of-day close, and grades the choice.
 * Answers null when neither candidate is usable in the requested currency.
 */
export function chooseDisplayQuote<T extends QuoteCandidate>(input: ChooseDisplayQuoteInput<T>): DisplayQuote<T> | null {
  const m = isUsable(input.mql, input.currency) ? (input.mql as T) : null;
  const e = isUsable(input.eod, input.currency) ? (input.eod as T) : null;
  if (!m && !e) return null;

  const mQuality = m ? effectiveQuality(m) : '';
  const eQuality = e ? effectiveQuality(e) : '';
  const mDay = m ? dayOf(m) : null;
  const eDay = e ? dayOf(e) : null;

  let chosen: T;
  let reason: FallbackReason | null = null;
  if (!m) {
    chosen = e as T;
    reason = 'MQL_UNAVAILABLE';
  } else if (!e) {
    chosen = m;
  } else if (isBad(mQuality) && !isBad(eQuality)) {
    chosen = e;
    reason = 'MQL_UNAVAILABLE';
  } else if (mDay === null) {
    chosen = e;
    reason = 'MQL_TIME_UNKNOWN';
  } else if (eDay !== null && mDay > eDay) {
    chosen = m;
  } else if (eDay !== null) {
    chosen = e;
    reason = mDay < eDay ? 'MQL_OLDER_THAN_EOD' : null;
  } else {
    const mAt = parseInstant(m.effectiveAt);
    const eAt = parseInstant(e.effectiveAt);
    if (mAt === null) {
      chosen = e;
      reason = 'MQL_TIME_UNKNOWN';
    } else if (eAt !== null) {
      if (mAt > eAt) {
        chosen = m;
      } else {
        chosen = e;
        reason = 'MQL_OLDER_THAN_EOD';
      }
    } else {
      const mDate = typeof m.effectiveDate === 'string' ? m.effectiveDate : '';
      const eDate = typeof e.effectiveDate === 'string' ? e.effectiveDate : '';
      if (mDate < eDate) {
        chosen = e;
        reason = 'MQL_OLDER_THAN_EOD';
      } else {
        chosen = m;
      }
    }
  }

  const now = parseInstant(input.now) ?? Date.now();
  const limit = typeof input.staleAfterMs === 'number' && Number.isFinite(input.staleAfterMs)
    ? input.staleAfterMs
    : DEFAULT_STALE_AFTER_MS;
  let chosenTime = parseInstant(chosen.effectiveAt);
  if (chosenTime === null && chosen === e) {
    const date = validDate(e.effectiveDate);
    if (date !== null) chosenTime = Date.parse(`${date}T23:59:59Z`);
  }
  const tooOld = chosenTime === null || now - chosenTime > limit;

  let current: boolean;
  if (chosen === e) {
    const received = m ? parseInstant(m.receivedAt) : null;
    current = input.eodIsCurrent === true
      || (mDay !== null && eDay !== null && eDay >= mDay && !isBad(mQuality) && received !== null && now - received <= limit);
  } else {
    current = (input.mqlIsCurrent === true || !tooOld) && !isBad(mQuality);
  }

  const stale = tooOld && !current;
  const ownQuality = chosen === e ? eQuality : mQuality;
  let quality: string;
  if (chosen === e && reason !== null && !current) quality = stale ? 'STALE' : 'FALLBACK_EOD';
  else quality = stale ? 'STALE' : ownQuality;

  return {
    ...chosen,
    quality,
    stale,
    currentForMarketDay: current,
    sourceTimeKnown: parseInstant(chosen.effectiveAt) !== null,
    fallbackReason: reason,
  };
}

export interface StoredPrice {
  effectiveDate?: string | null;
  sourceEffectiveDate?: string | null;
  price?: string | number | null;
  quality?: string | null;
  source?: string | null;
}

function datePart(value: unknown): string {
  return typeof value === 'string' ? value.slice(0, 10) : '';
}

/** A trustworthy price for its own day (or a carried close on a closed market). */
export function isVerifiedForDay(price: StoredPrice): boolean {
  const quality = effectiveQuality(price);
  if (!VERIFIED_QUALITIES.has(quality)) return false;
  return quality === 'MARKET_CLOSED' || !price.sourceEffectiveDate || datePart(price.sourceEffectiveDate) === datePart(price.effectiveDate);
}

/** A trustworthy price that was actually observed on its own day. */
export function isExactDayVerified(price: StoredPrice): boolean {
  if (!isVerifiedForDay(price) || effectiveQuality(price) === 'MARKET_CLOSED') return false;
  return !price.sourceEffectiveDate || datePart(price.sourceEffectiveDate) === datePart(price.effectiveDate);
}

/** Among positive prices whose source date is strictly before `date`, the one with the latest source date. */
export function lastPriceBefore<T extends StoredPrice>(date: string, prices: readonly T[]): T | null {
  let best: T | null = null;
  let bestDate = '';
  for (const price of prices ?? []) {
    const sourceDate = datePart(price.sourceEffectiveDate || price.effectiveDate);
    if (!isIsoDate(sourceDate) || sourceDate >= date) continue;
    if (positiveNumber(price.price) === null) continue;
    if (best === null || sourceDate > bestDate) {
      best = price;
      bestDate = sourceDate;
    }
  }
  return best;
}
