// Bookkeeping of stored market data: applying the server's change feed, finding the part of a
// price history that still has to be fetched, and carrying sessions over calendar days.

import { addDays, isIsoDate } from '../money/dates.ts';
import { tradingDays, type CalendarQuery } from './calendar.ts';

export interface MarketChange {
  domain: string;
  publicKey: string;
  revision: unknown;
  effectiveFrom?: string | null;
  changedFrom?: string | null;
}

export interface PriceRecord {
  instrumentId: string;
  effectiveDate: string;
  [key: string]: unknown;
}

export interface RateRecord {
  baseCurrency: string;
  quoteCurrency: string;
  effectiveDate: string;
  [key: string]: unknown;
}

export interface ApplyMarketChangesInput<P extends PriceRecord = PriceRecord, R extends RateRecord = RateRecord, L = unknown> {
  appliedRevisions?: Readonly<Record<string, string>> | null;
  marketPrices?: readonly P[] | null;
  exchangeRates?: readonly R[] | null;
  listingLifecycles?: Readonly<Record<string, L>> | null;
  changes?: readonly MarketChange[] | null;
  instrumentIdsByPublicKey?: ReadonlyMap<string, readonly string[] | string> | Readonly<Record<string, readonly string[] | string>> | null;
  fxPairs?: readonly string[] | null;
  cursor?: unknown;
  nextCursor?: unknown;
}

export interface ApplyMarketChangesResult<P, R, L> {
  cursor: string;
  appliedRevisions: Record<string, string>;
  marketPrices: P[];
  exchangeRates: R[];
  listingLifecycles: Record<string, L>;
  invalidatedFrom: string | null;
}

/** A revision or cursor as a big integer, or null when it is not a decimal integer. */
export function parseRevision(value: unknown): bigint | null {
  if (typeof value === 'bigint') return value >= 0n ? value : null;
  if (typeof value === 'number') return Number.isSafeInteger(value) && value >= 0 ? BigInt(value) : null;
  if (typeof value === 'string' && /^[0-9]{1,200}$/.test(value)) return BigInt(value);
  return null;
}

function startDateOf(change: MarketChange): string | null {
  const raw = change.effectiveFrom || change.changedFrom;
  if (typeof raw !== 'string') return null;
  const day = raw.slice(0, 10);
  return isIsoDate(day) ? day : null;
}

function instrumentIdsFor(
  map: ApplyMarketChangesInput['instrumentIdsByPublicKey'],
  key: string,
): string[] {
  if (!map) return [];
  const value = map instanceof Map ? map.get(key) : (map as Record<string, readonly string[] | string>)[key];
  if (typeof value === 'string') return [value];
  return Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : [];
}

/**
 * Applies a batch of market-data changes in order. A change whose revision is not above the
 * revision already applied for its domain and public key is skipped. A change whose revision
 * is malformed cannot be ordered: its invalidation is still applied (dropping data is always
 * safe, it is fetched again) but its revision is not recorded, and the rest of the batch
 * goes on as usual.
 */
export function applyMarketChanges<P extends PriceRecord, R extends RateRecord, L>(
  input: ApplyMarketChangesInput<P, R, L>,
): ApplyMarketChangesResult<P, R, L> {
  const appliedRevisions: Record<string, string> = { ...(input.appliedRevisions ?? {}) };
  let marketPrices: P[] = [...(input.marketPrices ?? [])];
  let exchangeRates: R[] = [...(input.exchangeRates ?? [])];
  const listingLifecycles: Record<string, L> = { ...(input.listingLifecycles ?? {}) };
  const fxPairs = (input.fxPairs ?? []).filter((pair): pair is string => typeof pair === 'string');
  let invalidatedFrom: string | null = null;

  for (const change of input.changes ?? []) {
    if (!change || typeof change !== 'object') continue;
    const domain = String(change.domain ?? '');
    const publicKey = String(change.publicKey ?? '');
    const revisionKey = `${domain}:${publicKey}`;
    const revision = parseRevision(change.revision);
    if (revision !== null) {
      const applied = parseRevision(appliedRevisions[revisionKey] ?? '0') ?? 0n;
      if (applied >= revision) continue;
      appliedRevisions[revisionKey] = revision.toString();
    }

    const start = startDateOf(change);
    if (start !== null && (invalidatedFrom === null || start < invalidatedFrom)) invalidatedFrom = start;
    const key = publicKey.toUpperCase();

    if (domain === 'EOD') {
      const ids = new Set(instrumentIdsFor(input.instrumentIdsByPublicKey, key));
      if (ids.size === 0 || start === null) continue;
      marketPrices = marketPrices.filter((p) => !(ids.has(p.instrumentId) && String(p.effectiveDate) >= start));
    } else if (domain === 'FX') {
      if (start === null) continue;
      const pairs = new Set(fxPairs.filter((pair) => {
        const upper = pair.toUpperCase();
        if (upper === key) return true;
        const [base, quote] = upper.split(':');
        return `PLN:${base}` === key || `PLN:${quote}` === key;
      }).map((pair) => pair.toUpperCase()));
      if (pairs.size === 0) continue;
      exchangeRates = exchangeRates.filter((r) => {
        const pair = `${String(r.baseCurrency).toUpperCase()}:${String(r.quoteCurrency).toUpperCase()}`;
        return !(pairs.has(pair) && String(r.effectiveDate) >= start);
      });
    } else {
      for (const id of instrumentIdsFor(input.instrumentIdsByPublicKey, key)) delete listingLifecycles[id];
    }
  }

  const cursor = parseRevision(input.cursor);
  const next = parseRevision(input.nextCursor);
  let resultCursor: bigint;
  if (next !== null && (cursor === null || next > cursor)) resultCursor = next;
  else resultCursor = cursor ?? 0n;

  return {
    cursor: resultCursor.toString(),
    appliedRevisions,
    marketPrices,
    exchangeRates,
    listingLifecycles,
    invalidatedFrom,
  };
}

export type HistoryGapKind = 'FULL_HISTORY' | 'MISSING_TAIL';

export interface HistoryGap {
  from: string;
  to: string;
  kind: HistoryGapKind;
}

function maxOf(dates: Iterable<string>): string | null {
  let best: string | null = null;
  for (const d of dates) if (best === null || d > best) best = d;
  return best;
}

/**
 * The range of a price history still to fetch, or null when nothing is missing.
 * `verifiedDates` are dates of exact-day verified prices, `storedDates` every stored date.
 */
export function findHistoryGap(
  verifiedDates: readonly string[],
  storedDates: readonly string[],
  requiredFrom: string,
  floorDate: string,
  to: string,
  listing?: CalendarQuery | null,
): HistoryGap | null {
  const verified = (verifiedDates ?? []).filter((d) => isIsoDate(d));
  const stored = (storedDates ?? []).filter((d) => isIsoDate(d));
  if (!isIsoDate(requiredFrom) || !isIsoDate(to)) return null;
  if (!verified.some((d) => d <= requiredFrom)) return { from: floorDate, to, kind: 'FULL_HISTORY' };

  const storedSet = new Set(stored);
  const latest = maxOf(stored);
  let hole: string | null = null;
  for (let day = requiredFrom; day <= to; day = addDays(day, 1)) {
    if (!storedSet.has(day)) {
      hole = day;
      break;
    }
  }
  const notBeforeFloor = (date: string): string => (isIsoDate(floorDate) && date < floorDate ? floorDate : date);
  if (hole !== null) {
    const from = latest !== null && latest < hole ? latest : addDays(hole, -1);
    return { from: notBeforeFloor(from), to, kind: 'MISSING_TAIL' };
  }

  if (listing) {
    const verifiedSet = new Set(verified);
    const session = tradingDays({ ...listing, from: requiredFrom, to }).find((day) => !verifiedSet.has(day));
    if (session !== undefined) return { from: addDays(session, -1), to, kind: 'MISSING_TAIL' };
  }

  const latestAll = maxOf([...verified, ...stored]);
  if (latestAll !== null && latestAll >= to) return null;
  return { from: latestAll ?? floorDate, to, kind: 'MISSING_TAIL' };
}

export interface CarriedSession<S> {
  effectiveDate: string;
  session: S;
  carriedForward: boolean;
}

/** One entry per calendar day from `from` to `to`: the newest session dated on or before it. */
export function carryForwardDaily<S extends { effectiveDate: string }>(
  sessions: readonly S[],
  from: string,
  to: string,
): CarriedSession<S>[] {
  if (!isIsoDate(from) || !isIsoDate(to) || from > to) return [];
  const sorted = [...(sessions ?? [])]
    .filter((s) => s && typeof s.effectiveDate === 'string')
    .sort((a, b) => (a.effectiveDate < b.effectiveDate ? -1 : a.effectiveDate > b.effectiveDate ? 1 : 0));
  const out: CarriedSession<S>[] = [];
  let index = -1;
  for (let day = from; day <= to; day = addDays(day, 1)) {
    while (index + 1 < sorted.length && sorted[index + 1].effectiveDate.slice(0, 10) <= day) index += 1;
    if (index < 0) continue;
    const session = sorted[index];
    out.push({ effectiveDate: day, session, carriedForward: session.effectiveDate.slice(0, 10) !== day });
  }
  return out;
}

export interface ListingLifecycle {
  status?: string | null;
  lastTradingDate?: string | null;
  delistedAt?: string | null;
  suspendedAt?: string | null;
}

/** The last date on which the listing can be valued, or null when it is not limited. */
export function lastValuationDate(lifecycle: ListingLifecycle | null | undefined): string | null {
  if (!lifecycle) return null;
  const candidates: string[] = [];
  const dateOf = (value: unknown): string | null => {
    if (typeof value !== 'string') return null;
    const day = value.slice(0, 10);
    return isIsoDate(day) ? day : null;
  };
  const last = dateOf(lifecycle.lastTradingDate);
  if (last) candidates.push(last);
  const delisted = dateOf(lifecycle.delistedAt);
  if (lifecycle.status === 'DELISTED' && delisted) candidates.push(addDays(delisted, -1));
  const suspended = dateOf(lifecycle.suspendedAt);
  if (lifecycle.status !== 'ACTIVE' && suspended) candidates.push(addDays(suspended, -1));
  return candidates.length > 0 ? candidates.sort()[0] : null;
}
