// Memoisation of the local service's read models: the result cache of
// prepared vault documents keyed by content fingerprints, the per-request
// memo, the short FNV-1a content revisions that read models publish, and the
// scheduler of background maintenance.

import type { Rec } from './document.ts';

const MAX_ENTRIES = 256;
const MAX_EPOCHS = 2;
const CLEARED = 'Private Vault result cache was cleared.';

// ---------------------------------------------------------------- content revisions

/** 32-bit FNV-1a over the UTF-16 code units of a text, as 8 lower-case hex digits. */
export function fnv1a(text: string): string {
  // Kept as a signed 32-bit integer inside the loop (same bits, no number boxing).
  let hash = 2166136261 | 0;
  for (let i = 0; i < text.length; i += 1) hash = Math.imul(hash ^ text.charCodeAt(i), 16777619);
  return (hash >>> 0).toString(16).padStart(8, '0');
}

const VOLATILE = new Set(['updatedAt', 'fetchedAt', 'receivedAt', 'checkedAt']);
const withoutVolatile = (key: string, value: unknown) => (VOLATILE.has(key) ? undefined : value);

const FNV_PRIME = 16777619;

function hashText(hash: number, text: string): number {
  for (let i = 0; i < text.length; i += 1) hash = Math.imul(hash ^ text.charCodeAt(i), FNV_PRIME);
  return hash;
}

/** A string as JSON.stringify writes it (quoted; escapes through JSON.stringify itself). */
function hashString(hash: number, text: string): number {
  let h = Math.imul(hash ^ 34, FNV_PRIME);
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    // Quote, backslash, controls and surrogates: JSON.stringify may write them otherwise.
    if (code < 32 || code === 34 || code === 92 || (code >= 0xd800 && code <= 0xdfff)) return hashText(hash, JSON.stringify(text));
    h = Math.imul(h ^ code, FNV_PRIME);
  }
  return Math.imul(h ^ 34, FNV_PRIME);
}

// Whether JSON.stringify leaves the member out (an object member) or writes null (an array item).
const skippedInJson = (item: unknown) => item === undefined || typeof item === 'function' || typeof item === 'symbol';

function hashValue(hash: number, item: unknown, strip: boolean): number {
  switch (typeof item) {
    case 'string':
      return hashString(hash, item);
    case 'number':
      return hashText(hash, Number.isFinite(item) ? String(item) : 'null');
    case 'boolean':
      return hashText(hash, item ? 'true' : 'false');
    case 'object':
      break;
    default:
      return hashText(hash, JSON.stringify(item) ?? 'null');
  }
  if (item === null) return hashText(hash, 'null');
  if (Array.isArray(item)) {
    hash = Math.imul(hash ^ 91, FNV_PRIME);
    for (let i = 0; i < item.length; i += 1) {
      if (i > 0) hash = Math.imul(hash ^ 44, FNV_PRIME);
      const member = item[i];
      hash = skippedInJson(member) ? hashText(hash, 'null') : hashValue(hash, member, strip);
    }
    return Math.imul(hash ^ 93, FNV_PRIME);
  }
  const prototype = Object.getPrototypeOf(item);
  if ((prototype !== Object.prototype && prototype !== null) || typeof (item as { toJSON?: unknown }).toJSON === 'function') {
    return hashText(hash, JSON.stringify(item, strip ? withoutVolatile : undefined) ?? 'null');
  }
  hash = Math.imul(hash ^ 123, FNV_PRIME);
  let first = true;
  const record = item as Record<string, unknown>;
  // for-in over own members only (JSON.stringify's order for plain objects), without a key array per object.
  for (const key in record) {
    if (!Object.prototype.hasOwnProperty.call(record, key) || (strip && VOLATILE.has(key))) continue;
    const member = record[key];
    if (skippedInJson(member)) continue;
    if (!first) hash = Math.imul(hash ^ 44, FNV_PRIME);
    first = false;
    hash = Math.imul(hashString(hash, key) ^ 58, FNV_PRIME);
    hash = hashValue(hash, member, strip);
  }
  return Math.imul(hash ^ 125, FNV_PRIME);
}

/**
 * The FNV-1a revision of `JSON.stringify(value)` (with the volatile members
 * left out at every depth when `strip` is set), computed in one pass over
 * the value without building the text. Gives exactly `fnv1a` of that text
 * for plain data; anything else (a `toJSON`, a class instance) is hashed
 * through its own JSON text.
 */
export function jsonRevision(value: unknown, strip = false): string {
  const hash = skippedInJson(value) ? hashText(2166136261 | 0, 'null') : hashValue(2166136261 | 0, value, strip);
  return (hash >>> 0).toString(16).padStart(8, '0');
}

const listRevisions = new WeakMap<unknown[], { length: number; revision: string }>();
// Lists handed out as fresh copies of another list that is never changed (the
// store's cached document): such a copy has its source's revision.
const listSources = new WeakMap<unknown[], unknown[]>();

/** Notes that `copy` is a fresh deep copy of `source`, a list that is never changed afterwards. */
export function noteListCopy(copy: unknown, source: unknown): void {
  if (Array.isArray(copy) && Array.isArray(source) && copy !== source && copy.length === source.length) listSources.set(copy, source);
}

/** Forgets what is remembered of a list's revision (after a change that may have kept its length). */
export function forgetListRevision(list: unknown): void {
  if (!Array.isArray(list)) return;
  listSources.delete(list);
  listRevisions.delete(list);
}

/**
 * The revision of a list without its volatile members, remembered while the
 * list keeps its length (a frozen list, which cannot change, for good).
 */
function listRevision(list: unknown): string {
  if (!Array.isArray(list)) return jsonRevision(list ?? null, true);
  const known = listRevisions.get(list);
  if (known && known.length === list.length) return known.revision;
  const source = listSources.get(list);
  const revision = source && source.length === list.length ? listRevision(source) : jsonRevision(list, true);
  listRevisions.set(list, { length: list.length, revision });
  return revision;
}

const PAPERS_MEMBERS = ['workspace', 'cashAssetClass', 'portfolios', 'accounts', 'transactions', 'balancePositions', 'balanceSnapshots', 'marketPrices', 'exchangeRates', 'currentQuotes', 'listingLifecycles', 'valuations'] as const;

// The stored revision at which each member of a kept document entered it
// (the store notes it when it keeps a read or written document; a member an
// unchanged write hands on keeps the revision it was first kept at).
const keptRevisions = new WeakMap<object, string>();

/** Notes that a frozen member entered the store's kept document at this stored revision (a member noted before keeps its revision). */
export function noteKeptMember(member: unknown, revision: string): void {
  if (typeof member === 'object' && member !== null && Object.isFrozen(member) && !keptRevisions.has(member)) keptRevisions.set(member, revision);
}

/** The stored revision at which a kept member entered the store, if it is one. */
export function keptMemberRevision(member: unknown): string | undefined {
  return typeof member === 'object' && member !== null ? keptRevisions.get(member) : undefined;
}

/**
 * A large list of the papers' inputs as it enters the revision: a kept list
 * by the stored revision it entered the store at (a new list is a new
 * revision, so a change is never missed, without walking the list), any
 * other list by its content.
 */
function largeList(list: unknown, byContent: (list: unknown) => unknown): unknown {
  const kept = keptMemberRevision(list);
  return kept === undefined ? byContent(list) : { keptAt: kept };
}

const asIs = (list: unknown) => list;

// The papers revision per set of frozen members (a kept document and its
// views share them) and valuation day.
const papersRevisions = new WeakMap<object, { members: unknown[]; day: string; revision: string }>();

const frozenOrPlain = (value: unknown) => typeof value !== 'object' || value === null || Object.isFrozen(value);

/**
 * The papers revision: what the papers read model depends on, without fetch
 * and check instants. It changes whenever those inputs change; the large
 * lists of a kept document enter it by the stored revision they were kept at,
 * so it may also change when such a list was replaced by an equal one.
 */
export function papersRevision(document: Rec, valuationDay: string): string {
  const members = PAPERS_MEMBERS.map((key) => document[key]);
  const anchor = members.find((member) => typeof member === 'object' && member !== null) as object | undefined;
  const remembered = anchor ? papersRevisions.get(anchor) : undefined;
  if (remembered && remembered.day === valuationDay && remembered.members.every((member, i) => member === members[i])) return remembered.revision;
  const input = {
    valuationDay,
    workspace: document.workspace,
    cashAssetClass: document.cashAssetClass,
    portfolios: document.portfolios,
    accounts: document.accounts,
    transactions: largeList(document.transactions, asIs),
    balancePositions: document.balancePositions,
    balanceSnapshots: largeList(document.balanceSnapshots, asIs),
    marketPrices: largeList(document.marketPrices, listRevision),
    exchangeRates: largeList(document.exchangeRates, listRevision),
    currentQuotes: document.currentQuotes,
    listingLifecycles: document.listingLifecycles,
    valuations: largeList(document.valuations, listRevision),
  };
  const revision = jsonRevision(input, true);
  // Only members that cannot change are trusted by identity.
  if (anchor && members.every(frozenOrPlain)) papersRevisions.set(anchor, { members, day: valuationDay, revision });
  return revision;
}

/** "private-vault:" (or another prefix) and the FNV-1a revision of the inputs' JSON. */
export function readinessRevision(prefix: string, inputs: unknown): string {
  return `${prefix}${fnv1a(JSON.stringify(inputs) ?? 'null')}`;
}

// ---------------------------------------------------------------- deep freeze

/** Deep-freezes plain data (parsed JSON): arrays by index, objects by their enumerable members; frozen parts are skipped. */
export function freezeData<T>(value: T): T {
  if (typeof value !== 'object' || value === null || Object.isFrozen(value)) return value;
  Object.freeze(value);
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i += 1) freezeData(value[i]);
  } else {
    for (const key in value) freezeData((value as Record<string, unknown>)[key]);
  }
  return value;
}

export function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const key of Reflect.ownKeys(value as object)) deepFreeze((value as Record<PropertyKey, unknown>)[key]);
  }
  return value;
}

// ---------------------------------------------------------------- bounded maps

function remember<K, V>(map: Map<K, V>, key: K, value: V): void {
  map.delete(key);
  map.set(key, value);
  while (map.size > MAX_ENTRIES) map.delete(map.keys().next().value as K);
}

// ---------------------------------------------------------------- result cache

interface Fingerprint {
  dataRevision: string;
  quotesRevision: string;
}

interface Base {
  key: string;
  data: Rec;
  dataMemo: Map<string, unknown>;
  results: Map<string, Promise<unknown>>;
  quoteMemos: Map<string, Map<string, unknown>>;
  transactionIndex: Map<object, number>;
}

export interface VaultEpoch {
  key: string;
  workspaceId: string;
  dataRevision: string;
  quotesRevision: string;
  day: string;
  physicalRevision: string;
  vault: Rec;
  base: Base;
  quoteMemo: Map<string, unknown>;
  results: Map<string, Promise<unknown>>;
  eod: boolean;
}

interface Space {
  epochs: Map<string, VaultEpoch>;
  bases: Map<string, Base>;
}

async function sha256Hex(text: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

function dataOf(document: Rec): Rec {
  const data: Rec = {};
  for (const [key, value] of Object.entries(document)) {
    if (key !== 'currentQuotes' && key !== 'updatedAt') Object.defineProperty(data, key, { value, enumerable: true, writable: true, configurable: true });
  }
  return data;
}

function sortedQuotes(quotes: Record<string, unknown> | null | undefined): Array<[string, unknown]> {
  return Object.entries(quotes ?? {}).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

/** Paths whose answers depend on the prepared quotes. */
export function dependsOnQuotes(pathKey: string): boolean {
  const url = new URL(pathKey, 'https://tallowmere.invalid');
  const name = url.pathname;
  if (['/dashboard/summary', '/net-worth', '/fire-plan'].includes(name)) return url.searchParams.get('eod') !== 'true';
  return name === '/allocation-plan' || name === '/papers' || name.startsWith('/papers/');
}

export class VaultResultCache {
  private generation = 0;
  private readonly spaces = new Map<string, Space>();
  private fingerprints = new WeakMap<object, Promise<Fingerprint>>();
  private readonly scopes = new WeakMap<object, VaultEpoch>();

  private fingerprint(document: Rec, quotes: Record<string, unknown> | null, rules: unknown, count: () => void): Promise<Fingerprint> {
    let promise = this.fingerprints.get(document);
    if (!promise) {
      count();
      promise = (async () => ({
        dataRevision: await sha256Hex(JSON.stringify({ data: dataOf(document), publicRulesState: rules ?? null })),
        quotesRevision: await sha256Hex(JSON.stringify(sortedQuotes(quotes))),
      }))();
      const started = promise;
      this.fingerprints.set(document, started);
      started.catch(() => {
        if (this.fingerprints.get(document) === started) this.fingerprints.delete(document);
      });
    }
    return promise;
  }

  /** Binds a prepared document to its epoch (same content, quotes, day and revision share one). */
  async bind(
    workspaceId: string,
    document: Rec,
    day: string,
    quotes: Record<string, unknown> | null,
    rules: unknown,
    onDigest: () => void = () => {},
  ): Promise<VaultEpoch> {
    const generation = this.generation;
    const fingerprint = this.fingerprint(document, quotes, rules, onDigest);
    const { dataRevision, quotesRevision } = await fingerprint;
    if (generation !== this.generation) throw new Error(CLEARED);
    let space = this.spaces.get(workspaceId);
    if (!space) {
      space = { epochs: new Map(), bases: new Map() };
      this.spaces.set(workspaceId, space);
    }
    const physical = String(document.updatedAt ?? '');
    const epochKey = [dataRevision, day, quotesRevision, physical].join(':');
    const existing = space.epochs.get(epochKey);
    if (existing) return existing;
    const baseKey = `${dataRevision}:${day}`;
    let base = space.bases.get(baseKey);
    if (!base) {
      const data = dataOf(document);
      const transactionIndex = new Map<object, number>();
      (Array.isArray(data.transactions) ? data.transactions : []).forEach((t: object, i: number) => transactionIndex.set(t, i));
      base = { key: baseKey, data, dataMemo: new Map(), results: new Map(), quoteMemos: new Map(), transactionIndex };
      space.bases.set(baseKey, base);
    }
    let quoteMemo = base.quoteMemos.get(quotesRevision);
    if (!quoteMemo) {
      quoteMemo = new Map();
      base.quoteMemos.set(quotesRevision, quoteMemo);
    }
    const vault = dataOf(base.data);
    vault.currentQuotes = document.currentQuotes;
    vault.updatedAt = document.updatedAt;
    deepFreeze(vault);
    const epoch: VaultEpoch = {
      key: epochKey,
      workspaceId,
      dataRevision,
      quotesRevision,
      day,
      physicalRevision: physical,
      vault,
      base,
      quoteMemo,
      results: new Map(),
      eod: false,
    };
    this.fingerprints.set(vault, fingerprint);
    this.scopes.set(vault, epoch);
    space.epochs.set(epochKey, epoch);
    while (space.epochs.size > MAX_EPOCHS) space.epochs.delete(space.epochs.keys().next().value as string);
    const usedBases = new Set([...space.epochs.values()].map((e) => e.base));
    for (const [key, candidate] of space.bases) {
      if (!usedBases.has(candidate)) {
        space.bases.delete(key);
        continue;
      }
      const usedQuotes = new Set([...space.epochs.values()].filter((e) => e.base === candidate).map((e) => e.quotesRevision));
      for (const revision of candidate.quoteMemos.keys()) if (!usedQuotes.has(revision)) candidate.quoteMemos.delete(revision);
    }
    return epoch;
  }

  /** The computation scope of a document (the epoch it was bound to), if any. */
  scopeOf(document: object): VaultEpoch | undefined {
    return this.scopes.get(document);
  }

  /** A derived end-of-day document gets a scope of its own over the epoch's base. */
  endOfDayScope(epoch: VaultEpoch, document: object): VaultEpoch {
    const scope: VaultEpoch = { ...epoch, quotesRevision: 'EOD', quoteMemo: epoch.base.dataMemo, results: epoch.base.results, eod: true };
    this.scopes.set(document, scope);
    return scope;
  }

  /** The deep-frozen answer of a read, shared by equal reads; a failure is never kept. */
  result(epoch: VaultEpoch, pathKey: string, compute: () => unknown): Promise<unknown> {
    const results = dependsOnQuotes(pathKey) ? epoch.results : epoch.base.results;
    const stored = results.get(pathKey);
    if (stored) return stored;
    const promise = Promise.resolve().then(async () => deepFreeze(await compute()));
    remember(results, pathKey, promise);
    promise.catch(() => {
      if (results.get(pathKey) === promise) results.delete(pathKey);
    });
    return promise;
  }

  /** A synchronous memoised computation in the scope of a document (computed directly without one). */
  computation<T>(document: object, key: string, compute: () => T, dataOnly = false): T {
    const scope = this.scopes.get(document);
    if (!scope) return compute();
    const useData = dataOnly || scope.eod;
    const memo = useData ? scope.base.dataMemo : scope.quoteMemo;
    const fullKey = `${scope.eod ? 'eod:' : dataOnly ? 'data:' : 'current:'}${key}`;
    if (memo.has(fullKey)) return memo.get(fullKey) as T;
    const value = compute();
    remember(memo, fullKey, value);
    return value;
  }

  clear(): void {
    this.generation += 1;
    this.spaces.clear();
    this.fingerprints = new WeakMap();
  }

  stats() {
    let epochs = 0;
    let bases = 0;
    let quoteVariants = 0;
    let results = 0;
    for (const space of this.spaces.values()) {
      epochs += space.epochs.size;
      bases += space.bases.size;
      for (const base of space.bases.values()) {
        quoteVariants += base.quoteMemos.size;
        results += base.results.size;
      }
      for (const epoch of space.epochs.values()) results += epoch.results.size;
    }
    return { workspaces: this.spaces.size, epochs, bases, quoteVariants, results };
  }
}

// ---------------------------------------------------------------- per-request memo

const requestScopes = new WeakMap<object, Map<string, { dependencies: unknown[]; value: unknown }>>();

/** Opens the memo scope of one request's document; the returned function closes it. */
export function openRequestMemo(document: object): () => void {
  requestScopes.set(document, new Map());
  return () => {
    requestScopes.delete(document);
  };
}

export function clearRequestMemo(document: object): void {
  requestScopes.get(document)?.clear();
}

/** A value remembered for one request while its dependencies are the same objects. */
export function requestMemo<T>(document: object, key: string, dependencies: unknown[], compute: () => T): T {
  const scope = requestScopes.get(document);
  if (!scope) return compute();
  const hit = scope.get(key);
  if (hit && hit.dependencies.length === dependencies.length && hit.dependencies.every((d, i) => d === dependencies[i])) {
    return hit.value as T;
  }
  const value = compute();
  scope.set(key, { dependencies, value });
  return value;
}

// ---------------------------------------------------------------- maintenance scheduler

const MAINTENANCE_INTERVAL_MS = 300_000;

export interface SchedulerClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const realClock: SchedulerClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (run, ms) => setInterval(run, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

interface WorkspaceRun {
  lastRun: number;
  timer: unknown;
  inFlight: Promise<void> | null;
  again: boolean;
}

export class VaultMaintenanceScheduler {
  private readonly entries = new Map<string, WorkspaceRun>();
  private stopped = false;
  private readonly interval: unknown;
  private readonly unsubscribe: () => void;

  constructor(
    private readonly run: (workspaceId: string) => Promise<void>,
    private readonly visible: () => boolean,
    subscribe: (listener: () => void) => () => void,
    private readonly clock: SchedulerClock = realClock,
  ) {
    this.interval = clock.setInterval(() => this.sweep(), MAINTENANCE_INTERVAL_MS);
    this.unsubscribe = subscribe(() => this.sweep());
  }

  private entry(workspaceId: string): WorkspaceRun {
    let entry = this.entries.get(workspaceId);
    if (!entry) {
      entry = { lastRun: -Infinity, timer: null, inFlight: null, again: false };
      this.entries.set(workspaceId, entry);
    }
    return entry;
  }

  private sweep(): void {
    if (this.stopped || !this.visible()) return;
    const now = this.clock.now();
    for (const [id, entry] of this.entries) if (now - entry.lastRun >= MAINTENANCE_INTERVAL_MS) this.request(id);
  }

  request(workspaceId: string): void {
    if (this.stopped) return;
    const entry = this.entry(workspaceId);
    if (entry.inFlight) {
      entry.again = true;
      return;
    }
    if (entry.timer === null) entry.timer = this.clock.setTimeout(() => void this.flush(workspaceId), 0);
  }

  prepared(workspaceId: string): void {
    this.entry(workspaceId).lastRun = this.clock.now();
  }

  flush(workspaceId: string): Promise<void> {
    const entry = this.entry(workspaceId);
    if (entry.inFlight) return entry.inFlight;
    if (entry.timer !== null) this.clock.clearTimeout(entry.timer);
    entry.timer = null;
    entry.lastRun = this.clock.now();
    const flight = Promise.resolve()
      .then(() => this.run(workspaceId))
      .finally(() => {
        entry.inFlight = null;
        if (entry.again && !this.stopped) {
          entry.again = false;
          this.request(workspaceId);
        }
      });
    entry.inFlight = flight;
    return flight.catch(() => undefined);
  }

  async idle(): Promise<void> {
    for (;;) {
      const busy = [...this.entries.values()].filter((e) => e.inFlight || e.timer !== null);
      if (busy.length === 0) return;
      await Promise.all(busy.map((e) => (e.inFlight ? e.inFlight.catch(() => undefined) : new Promise((r) => setTimeout(r, 0)))));
    }
  }

  stop(): void {
    this.stopped = true;
    this.clock.clearInterval(this.interval);
    this.unsubscribe();
    for (const entry of this.entries.values()) if (entry.timer !== null) this.clock.clearTimeout(entry.timer);
    this.entries.clear();
  }
}
