// The gateway to the server's public market-reference paths, and exchange
// rates: the stored rate record, the fetch of one day's rate with its write
// into the document, and the lookup from stored rates with its grading.

import { addDays } from '../money/dates.ts';
import { fxRateQuality } from '../market/polishCalendar.ts';
import { zonedDate } from '../market/zoned.ts';
import { apiErrorFromBody } from '../api/apiError.ts';
import type { Rec } from './document.ts';
import type { PrivateVaultHost } from './host.ts';

const REQUEST_FALLBACK = 'The request could not be completed.';

export type FxQuality = 'VERIFIED' | 'MARKET_CLOSED' | 'STALE_FX';

export interface FxLookup {
  rate: number;
  quality: FxQuality;
  sourceEffectiveDate: string;
}

/**
 * A public market-reference request through the host, without the workspace
 * header. Resolves to the answer's `data` (nothing for 204 or a body that is
 * not JSON); a failure status raises an "ApiError" with the server's message,
 * code and details.
 */
export async function serverMarketReference(host: PrivateVaultHost, path: string, init: RequestInit = {}): Promise<unknown> {
  const end = host.startPerf('serverMarketReference', { path });
  try {
    const headers = new Headers(init.headers);
    headers.delete('x-workspace-id');
    const response = await host.networkRequest(path, { ...init, headers });
    if (response.status === 204) return undefined;
    let body: unknown = null;
    try {
      body = response.text ? JSON.parse(response.text) : null;
    } catch {
      body = null;
    }
    if (!response.ok) throw apiErrorFromBody(body, REQUEST_FALLBACK);
    return body !== null && typeof body === 'object' ? (body as { data?: unknown }).data : undefined;
  } finally {
    if (typeof end === 'function') end();
  }
}

// ---------------------------------------------------------------- stored rates

const upper = (value: unknown) => (typeof value === 'string' ? value.toUpperCase() : '');

/** The workspace day of an instant (its date in the workspace's zone; the UTC date when the zone cannot be used). */
export function workspaceDay(document: Rec, instant: number): string {
  const zone = typeof document.workspace?.timezone === 'string' ? document.workspace.timezone : 'UTC';
  try {
    return zonedDate(instant, zone);
  } catch {
    return new Date(instant).toISOString().slice(0, 10);
  }
}

/** A rate asked for the workspace's real today is taken for the day before. */
export function fxDate(document: Rec, date: string, nowMs: number = Date.now()): string {
  return date === workspaceDay(document, nowMs) ? addDays(date, -1) : date;
}

interface PairIndex {
  dates: string[];
  rows: Rec[];
}

// Rates indexed per pair and sorted by date, rebuilt whenever the list changes.
const indexes = new WeakMap<unknown[], { length: number; pairs: Map<string, PairIndex> }>();

function pairIndex(document: Rec, base: string, quote: string): PairIndex | undefined {
  const list: unknown[] = Array.isArray(document.exchangeRates) ? document.exchangeRates : [];
  let entry = indexes.get(list);
  if (!entry || entry.length !== list.length) {
    const pairs = new Map<string, PairIndex>();
    for (const row of list) {
      if (typeof row !== 'object' || row === null) continue;
      const r = row as Rec;
      if (typeof r.effectiveDate !== 'string') continue;
      const key = `${upper(r.baseCurrency)}/${upper(r.quoteCurrency)}`;
      const pair = pairs.get(key) ?? { dates: [], rows: [] };
      pair.rows.push(r);
      pairs.set(key, pair);
    }
    for (const pair of pairs.values()) {
      pair.rows.sort((a, b) => (a.effectiveDate < b.effectiveDate ? -1 : a.effectiveDate > b.effectiveDate ? 1 : 0));
      pair.dates = pair.rows.map((r) => r.effectiveDate as string);
    }
    entry = { length: list.length, pairs };
    indexes.set(list, entry);
  }
  return entry.pairs.get(`${base}/${quote}`);
}

function latestOnOrBefore(pair: PairIndex | undefined, date: string, accept: (row: Rec) => boolean = () => true): Rec | null {
  if (!pair) return null;
  let lo = 0;
  let hi = pair.dates.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (pair.dates[mid] <= date) lo = mid + 1;
    else hi = mid;
  }
  for (let i = lo - 1; i >= 0; i -= 1) if (accept(pair.rows[i])) return pair.rows[i];
  return null;
}

function sourceDate(row: Rec): string | null {
  const dates = [row.sourceEffectiveDate, row.baseSourceEffectiveDate, row.quoteSourceEffectiveDate].filter(
    (d): d is string => typeof d === 'string' && d !== '',
  );
  return dates.length ? dates.sort()[0] : null;
}

function grade(row: Rec, date: string): FxQuality {
  const source = sourceDate(row) ?? (row.effectiveDate as string);
  const quality = fxRateQuality(date, source);
  if (quality === 'MARKET_CLOSED') return 'MARKET_CLOSED';
  if (row.effectiveDate === date && source === date && row.quality === 'VERIFIED') return 'VERIFIED';
  return 'STALE_FX';
}

/** Replaces the stored rate of the same pair and date, or adds it, keeping the list sorted by base, quote, date. */
export function storeExchangeRate(document: Rec, rate: Rec): void {
  const base = upper(rate.baseCurrency);
  const quote = upper(rate.quoteCurrency);
  const list: Rec[] = Array.isArray(document.exchangeRates) ? document.exchangeRates.filter(
    (r: Rec) => !(r.effectiveDate === rate.effectiveDate && upper(r.baseCurrency) === base && upper(r.quoteCurrency) === quote),
  ) : [];
  const key = (r: Rec) => `${upper(r.baseCurrency)}\u0000${upper(r.quoteCurrency)}\u0000${String(r.effectiveDate)}`;
  // The stored list is normally sorted already: then the new rate goes after the last one not above
  // it, where the stable sort of the list with the rate appended would put it; otherwise that sort.
  const keys = list.map(key);
  let sorted = true;
  for (let i = 1; i < keys.length && sorted; i += 1) sorted = !(keys[i] < keys[i - 1]);
  if (sorted) {
    const own = key(rate);
    let lo = 0;
    let hi = keys.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (keys[mid] > own) hi = mid;
      else lo = mid + 1;
    }
    list.splice(lo, 0, rate);
  } else {
    list.push(rate);
    list.sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
  }
  document.exchangeRates = list;
}

/** The stored rate of the pair for the date (FX date rule applied), graded; null when none. */
export function fxRateLookup(document: Rec, base: string, quote: string, date: string, nowMs: number = Date.now()): FxLookup | null {
  const day = fxDate(document, date, nowMs);
  if (upper(base) === upper(quote)) return { rate: 1, quality: 'VERIFIED', sourceEffectiveDate: day };
  const row = latestOnOrBefore(pairIndex(document, upper(base), upper(quote)), day, (r) => Number(r.rate) > 0);
  if (!row) return null;
  return { rate: Number(row.rate), quality: grade(row, day), sourceEffectiveDate: sourceDate(row) ?? (row.effectiveDate as string) };
}

/**
 * The rate of the pair for the date. A usable stored rate is answered as it
 * is; otherwise the day's point is fetched from the server and stored. When
 * the fetch fails the stored rate is answered as a stale value; the stored
 * record itself is left as it is, so a write of the document never saves a
 * downgraded copy of a rate the server once verified.
 */
export async function fxRateOn(
  host: PrivateVaultHost,
  document: Rec,
  base: string,
  quote: string,
  date: string,
  nowMs: number = Date.now(),
): Promise<number | null> {
  const day = fxDate(document, date, nowMs);
  const b = upper(base);
  const q = upper(quote);
  if (b === q) {
    // An identical record of the day is kept as it is, so that asking again
    // does not turn into a document change of its fetch instant alone.
    const same = latestOnOrBefore(pairIndex(document, b, q), day);
    if (same && same.effectiveDate === day && same.rate === '1' && same.source === 'INTERNAL' && same.quality === 'VERIFIED' && same.sourceEffectiveDate === day) return 1;
    storeExchangeRate(document, {
      baseCurrency: b,
      quoteCurrency: q,
      effectiveDate: day,
      rate: '1',
      source: 'INTERNAL',
      sourceEffectiveDate: day,
      baseSourceEffectiveDate: day,
      quoteSourceEffectiveDate: day,
      quality: 'VERIFIED',
      licenseClass: 'INTERNAL',
      fetchedAt: new Date(nowMs).toISOString(),
    });
    return 1;
  }
  const stored = latestOnOrBefore(pairIndex(document, b, q), day);
  if (stored) {
    const quality = grade(stored, day);
    const source = sourceDate(stored) ?? stored.effectiveDate;
    if (quality === 'MARKET_CLOSED' || (stored.effectiveDate === day && stored.quality === 'VERIFIED' && source === day)) {
      return Number(stored.rate);
    }
  }
  try {
    const query = new URLSearchParams({ baseCurrency: b, quoteCurrency: q, from: day, to: day });
    const answer = (await serverMarketReference(host, `/market-reference/fx?${query}`)) as Rec | Rec[] | undefined;
    const points: Rec[] = Array.isArray(answer) ? answer : Array.isArray(answer?.points) ? answer.points : [];
    const point = points.find((p) => p && pointDate(p) === day && Number(p.rate) > 0);
    if (!point) return stored ? Number(stored.rate) : null;
    storeExchangeRate(document, storedFxPoint(b, q, day, point, point.fetchedAt ?? new Date(nowMs).toISOString()));
    return Number(point.rate);
  } catch {
    return stored ? Number(stored.rate) : null;
  }
}

/** The stored form of a point of the server's FX answer for the pair and day; `fetchedAt` as the caller settles it. */
export function storedFxPoint(base: string, quote: string, effectiveDate: unknown, point: Rec, fetchedAt: unknown): Rec {
  return {
    baseCurrency: base,
    quoteCurrency: quote,
    effectiveDate,
    rate: String(point.rate),
    source: point.source === 'INTERNAL' ? 'INTERNAL' : 'NBP',
    sourceEffectiveDate: point.sourceEffectiveDate ?? null,
    baseSourceEffectiveDate: point.baseSourceEffectiveDate ?? null,
    quoteSourceEffectiveDate: point.quoteSourceEffectiveDate ?? null,
    quality: point.quality ?? null,
    licenseClass: point.licenseClass ?? null,
    fetchedAt,
  };
}

/** The date of a point of the server's FX answer. */
export function pointDate(point: Rec): string | null {
  const date = typeof point.date === 'string' ? point.date : point.effectiveDate;
  return typeof date === 'string' ? date : null;
}
