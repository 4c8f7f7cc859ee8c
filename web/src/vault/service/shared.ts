// Small helpers every read model and route of the local service shares:
// tolerant numbers, money text, the workspace's days, instrument keys of
// transactions, identifiers and instants, and memoised computations.

import { addDays } from '../../money/dates.ts';
import { instrumentKey } from '../../market/identity.ts';
import type { Rec } from '../document.ts';
import { workspaceDay } from '../marketReference.ts';
import { requestMemo, VaultResultCache } from '../resultCache.ts';

export { newId } from '../../platform/newId.ts';

/** A number for arithmetic: absent, null, unreadable or non-finite values give 0. */
export function numberOrZero(value: unknown): number {
  if (value === null || value === undefined) return 0;
  const number = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(number) ? number : 0;
}

/** The money text of a number, rounded to cents with halves towards positive infinity. */
export function roundToCents(value: number): string {
  const cents = Math.round((value + Number.EPSILON) * 100);
  const result = cents / 100;
  if (!Number.isFinite(result) || result === 0) return '0';
  return String(result);
}

/** The date of a transaction: the first ten characters of its `occurredAt`. */
export function transactionDate(transaction: Rec): string {
  return typeof transaction.occurredAt === 'string' ? transaction.occurredAt.slice(0, 10) : '';
}

/** Moves a `YYYY-MM-DD` date by whole UTC days. */
export function moveDays(date: string, days: number): string {
  return addDays(date, days);
}

/** The vault's today: the workspace day of the vault's now. */
export function vaultToday(document: Rec, nowMs: number): string {
  return workspaceDay(document, nowMs);
}

/** The end-of-day date: the day before the vault's today. */
export function endOfDayDate(document: Rec, nowMs: number): string {
  return addDays(vaultToday(document, nowMs), -1);
}

/** The instrument key of a transaction (its instrument currency, else its cash currency); null without exchange or ticker. */
export function transactionInstrumentKey(transaction: Rec): string | null {
  return instrumentKey({
    exchangeCode: transaction.exchangeCode,
    ticker: transaction.ticker,
    instrumentCurrency: transaction.instrumentCurrency,
    currency: transaction.currency,
  });
}

/** An instant as ISO 8601 with milliseconds and "Z". */
export function isoNow(nowMs: number = Date.now()): string {
  return new Date(nowMs).toISOString();
}

/** Orders by `occurredAt`, then `createdAt` (texts compared as instants when both parse, else as text). */
export function compareOccurrence(a: Rec, b: Rec): number {
  return compareInstantText(a.occurredAt, b.occurredAt) || compareInstantText(a.createdAt, b.createdAt);
}

function compareInstantText(a: unknown, b: unknown): number {
  return compareInstants(instantOf(a), String(a ?? ''), instantOf(b), String(b ?? ''));
}

const instantOf = (value: unknown) => (typeof value === 'string' ? Date.parse(value) : NaN);

function compareInstants(left: number, x: string, right: number, y: string): number {
  if (Number.isFinite(left) && Number.isFinite(right) && left !== right) return left - right;
  return x < y ? -1 : x > y ? 1 : 0;
}

// The stored prices of each instrument, in stored order, per prices list (a kept document's frozen
// list is grouped once for every read model that looks prices up), and each read model's own
// orders of one instrument's prices, made when it first asks for that instrument.
const pricesByInstrument = new WeakMap<readonly unknown[], { length: number; instruments: Map<string, Rec[]>; orders: Map<string, Map<string, unknown>> }>();

/**
 * `order(prices)` of the stored prices (records with a text `instrumentId`,
 * in stored order) of one instrument of `list`, made once per list, order
 * name and instrument while the list keeps its length.
 */
export function orderedInstrumentPrices<T>(list: readonly unknown[], instrumentId: string, name: string, order: (prices: readonly Rec[]) => T): T {
  let entry = pricesByInstrument.get(list);
  if (!entry || entry.length !== list.length) {
    const instruments = new Map<string, Rec[]>();
    for (const row of list) {
      if (typeof row !== 'object' || row === null || Array.isArray(row)) continue;
      const id = (row as Rec).instrumentId;
      if (typeof id !== 'string') continue;
      const group = instruments.get(id);
      if (group) group.push(row as Rec);
      else instruments.set(id, [row as Rec]);
    }
    entry = { length: list.length, instruments, orders: new Map() };
    pricesByInstrument.set(list, entry);
  }
  let orders = entry.orders.get(name);
  if (!orders) entry.orders.set(name, (orders = new Map()));
  if (orders.has(instrumentId)) return orders.get(instrumentId) as T;
  const made = order(entry.instruments.get(instrumentId) ?? []);
  orders.set(instrumentId, made);
  return made;
}

/** One side of an occurrence comparison, read once: the instant's milliseconds (NaN when it does not parse) and its text. */
export interface OccurrenceInstant {
  ms: number;
  text: string;
}

export function occurrenceInstant(value: unknown): OccurrenceInstant {
  return { ms: instantOf(value), text: String(value ?? '') };
}

/** `compareOccurrence` of two records that hold only these `occurredAt` instants. */
export function compareOccurrenceInstants(a: OccurrenceInstant, b: OccurrenceInstant): number {
  return compareInstants(a.ms, a.text, b.ms, b.text);
}

/** A new list in `compareOccurrence` order (the same order; each instant is parsed once instead of at every comparison). */
export function sortedByOccurrence<T extends Rec>(list: readonly T[]): T[] {
  const keyed = list.map((item) => ({
    item,
    occurredMs: instantOf(item.occurredAt),
    occurred: String(item.occurredAt ?? ''),
    createdMs: instantOf(item.createdAt),
    created: String(item.createdAt ?? ''),
  }));
  keyed.sort((a, b) => compareInstants(a.occurredMs, a.occurred, b.occurredMs, b.occurred) || compareInstants(a.createdMs, a.created, b.createdMs, b.created));
  return keyed.map((entry) => entry.item);
}

/** The result cache of this execution context (the vault worker binds prepared documents to it). */
export const vaultResultCache = new VaultResultCache();

/**
 * A read model remembered for the document: in the result cache's scope when
 * the document is bound to an epoch (data memo when `dataOnly`), and for the
 * length of one request while its dependencies stay the same objects.
 */
export function memoised<T>(document: Rec, key: string, dependencies: unknown[], compute: () => T, dataOnly = true): T {
  return vaultResultCache.computation(document, key, () => requestMemo(document, key, dependencies, compute), dataOnly);
}
