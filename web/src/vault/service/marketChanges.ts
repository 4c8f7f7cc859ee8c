// The server's market-data change feed, followed per workspace: stored
// prices, rates and listing lifecycles that the server has revised since the
// document's cursor are dropped (they are fetched again when needed). Also
// the repair of retail treasury bonds recorded by bond type only into their
// exact series, and the reconciliation sequence that runs before requests.

import { RETAIL_BOND_EXCHANGE, RETAIL_BOND_TYPES, isRetailBondSeries, retailBondTypeOf } from '../../bonds/retailBonds.ts';
import { applyMarketChanges, type MarketChange } from '../../market/changes.ts';
import { cryptoBaseSymbol } from '../../market/identity.ts';
import { isIsoDate } from '../../money/dates.ts';
import { markHistoryInvalidated, type Rec, type VaultDocument } from '../document.ts';
import type { WriteDomain } from '../host.ts';
import { serverMarketReference } from '../marketReference.ts';
import { documentMembers, tagVaultDocument, vaultDocumentTags, type PrivateVaultStore } from '../store.ts';
import {
  nowOf,
  reconcilePrivateVaultEodDemands,
  reconcilePrivateVaultFxDemands,
  reconcilePrivateVaultMqlDemands,
} from './demands.ts';
import { transactionDate, transactionInstrumentKey } from './shared.ts';
import type { MarketDataContext } from './types.ts';
import { announceDocumentWritten } from './writeEvents.ts';

export const MARKET_CHANGES_INTERVAL_MS = 300_000;
export const MARKET_CHANGES_RETRY_SENTENCE = 'Private Vault market-data cursor reconciliation will be retried.';
export const RETAIL_REPAIR_RETRY_SENTENCE = 'Private Vault retail bond repair will be retried.';
const PAGE_LIMIT = '1000';
const MAX_PAGES = 100;
const BOND_RETRY_MS = 60 * 60_000;

const upper = (value: unknown): string => (typeof value === 'string' ? value.trim().toUpperCase() : '');
const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);
const transactionsOf = (document: Rec): Rec[] => (Array.isArray(document.transactions) ? document.transactions.filter(isRecord) : []);

/** Copies every member of `from` onto `onto` without touching a prototype. */
function copyMembers(onto: Rec, from: Rec): void {
  for (const key of Object.keys(from)) {
    Object.defineProperty(onto, key, { value: from[key], enumerable: true, writable: true, configurable: true });
  }
}

// ---------------------------------------------------------------- server quote caches

// Listeners that hold server quotes of a workspace in memory; an FX revision
// makes crypto quotes (converted through US dollars) stale.
const quoteCacheListeners = new Set<(workspaceId: string, instrumentKeys: readonly string[]) => void>();

/** Registers a cache of server quotes to be told which instruments' quotes a change made stale. */
export function onPrivateVaultQuotesRevised(listener: (workspaceId: string, instrumentKeys: readonly string[]) => void): () => void {
  quoteCacheListeners.add(listener);
  return () => quoteCacheListeners.delete(listener);
}

// ---------------------------------------------------------------- applying changes

/** The crypto asset of a transaction: the ticker's base symbol ("BTC" of "BTC/PLN", "BTC-PLN" or "BTC"). */
function cryptoAsset(transaction: Rec): string {
  return cryptoBaseSymbol(transaction.ticker, upper(transaction.instrumentCurrency) || upper(transaction.currency));
}

/** The stored list when the new one holds the same items in the same order, else the new one. */
function sameList<T>(before: unknown, after: T[]): T[] {
  if (!Array.isArray(before) || before.length !== after.length) return after;
  for (let i = 0; i < after.length; i += 1) if (before[i] !== after[i]) return after;
  return before as T[];
}

/** The stored record when the new one holds the same members (same values, same order), else the new one. */
function sameRecord<T extends object>(before: unknown, after: T): T {
  if (!isRecord(before)) return after;
  const keys = Object.keys(before);
  const next = Object.keys(after);
  if (keys.length !== next.length) return after;
  for (let i = 0; i < keys.length; i += 1) if (keys[i] !== next[i] || before[keys[i]] !== (after as Rec)[keys[i]]) return after;
  return before as T;
}

function publicKeyMaps(document: Rec): { instruments: Map<string, string[]>; fxPairs: string[]; cryptoKeys: Set<string> } {
  const instruments = new Map<string, string[]>();
  const add = (publicKey: string, instrumentId: string) => {
    const list = instruments.get(publicKey) ?? [];
    if (!list.includes(instrumentId)) list.push(instrumentId);
    instruments.set(publicKey, list);
  };
  const base = upper(document.workspace?.baseCurrency);
  const pairs = new Set<string>([`${base}:${base}`]);
  const cryptoKeys = new Set<string>();
  for (const transaction of transactionsOf(document)) {
    const cash = upper(transaction.currency);
    const instrument = upper(transaction.instrumentCurrency);
    if (cash) pairs.add(`${base}:${cash}`);
    if (instrument) pairs.add(`${base}:${instrument}`);
    const exchange = upper(transaction.exchangeCode);
    const ticker = upper(transaction.ticker);
    const key = transactionInstrumentKey(transaction);
    if (exchange === '' || ticker === '' || key === null) continue;
    add(`${exchange}:${ticker}:${instrument || cash}`, key);
    if (exchange === 'CRYPTO') {
      cryptoKeys.add(key);
      add(`CRYPTO:${cryptoAsset(transaction)}-USD:USD`, key);
      pairs.add(`${instrument || cash}:USD`);
    }
  }
  const snapshots: unknown[] = Array.isArray(document.balanceSnapshots) ? document.balanceSnapshots : [];
  for (const snapshot of snapshots) {
    if (isRecord(snapshot) && upper(snapshot.currency)) pairs.add(`${base}:${upper(snapshot.currency)}`);
  }
  return { instruments, fxPairs: [...pairs], cryptoKeys };
}

/**
 * Applies changes of the feed to the document: skips those not newer than the
 * revision applied for their domain and key, drops the stored prices, rates
 * and listing lifecycles they revise, advances the cursor, records the check
 * time and invalidates the history. Answers the earliest invalidated date.
 */
export function applyPrivateVaultMarketChanges(
  document: Rec,
  changes: readonly MarketChange[],
  nextCursor: unknown,
  nowMs: number = Date.now(),
): string | null {
  // Read without copying (the feed step only replaces members), and keep a member that came out unchanged.
  const stored = documentMembers(document);
  const { instruments, fxPairs, cryptoKeys } = publicKeyMaps(stored);
  const result = applyMarketChanges({
    appliedRevisions: isRecord(stored.marketDataAppliedRevisions) ? stored.marketDataAppliedRevisions : {},
    marketPrices: Array.isArray(stored.marketPrices) ? stored.marketPrices : [],
    exchangeRates: Array.isArray(stored.exchangeRates) ? stored.exchangeRates : [],
    listingLifecycles: isRecord(stored.listingLifecycles) ? stored.listingLifecycles : {},
    changes,
    instrumentIdsByPublicKey: instruments,
    fxPairs,
    cursor: stored.marketDataCursor ?? '0',
    nextCursor,
  });
  result.marketPrices = sameList(stored.marketPrices, result.marketPrices);
  result.exchangeRates = sameList(stored.exchangeRates, result.exchangeRates);
  result.listingLifecycles = sameRecord(stored.listingLifecycles, result.listingLifecycles);
  result.appliedRevisions = sameRecord(stored.marketDataAppliedRevisions, result.appliedRevisions);
  let marketPrices = result.marketPrices;
  const invalidatedFrom = result.invalidatedFrom;
  if (invalidatedFrom !== null && changes.some((change) => isRecord(change) && change.domain === 'FX')) {
    // Prices converted through US dollar rates follow the rates they were built from.
    marketPrices = marketPrices.filter(
      (price: Rec) => !(typeof price.source === 'string' && price.source.includes('USD_FX') && String(price.effectiveDate) >= invalidatedFrom),
    );
    if (cryptoKeys.size > 0) {
      if (isRecord(stored.currentQuotes)) {
        const quotes = { ...stored.currentQuotes };
        for (const key of cryptoKeys) delete quotes[key];
        document.currentQuotes = quotes;
      }
      const workspaceId = typeof document.workspace?.id === 'string' ? document.workspace.id : '';
      for (const listener of quoteCacheListeners) listener(workspaceId, [...cryptoKeys]);
    }
  }
  document.marketDataCursor = result.cursor;
  document.marketDataAppliedRevisions = result.appliedRevisions;
  document.marketPrices = marketPrices;
  document.exchangeRates = result.exchangeRates;
  document.listingLifecycles = result.listingLifecycles;
  document.marketDataLastCheckedAt = new Date(nowMs).toISOString();
  if (invalidatedFrom !== null) markHistoryInvalidated(document, invalidatedFrom, nowMs);
  return invalidatedFrom;
}

// ---------------------------------------------------------------- following the feed

interface FeedPage {
  snapshot?: unknown;
  changes?: unknown;
  nextCursor?: unknown;
  hasMore?: unknown;
  resetRequired?: unknown;
}

const changeList = (value: unknown): MarketChange[] => (Array.isArray(value) ? value.filter(isRecord) as unknown as MarketChange[] : []);

function cursorText(value: unknown): string | null {
  if (typeof value === 'string' && /^[0-9]{1,200}$/.test(value)) return value;
  if (typeof value === 'number' && Number.isSafeInteger(value) && value >= 0) return String(value);
  return null;
}

/**
 * Follows the change feed from the document's cursor at most every five
 * minutes, and applies what it collected to a fresh document under the
 * workspace lock; the written document is copied onto the caller's. A failed
 * fetch fails the step and leaves cursor and check time as they were.
 */
export async function reconcilePrivateVaultMarketChanges(context: MarketDataContext, document: VaultDocument): Promise<void> {
  const workspaceId = typeof document.workspace?.id === 'string' ? document.workspace.id : '';
  const end = context.host.startPerf('reconcilePrivateVaultMarketChanges', { workspaceId });
  try {
    const checked = typeof document.marketDataLastCheckedAt === 'string' ? Date.parse(document.marketDataLastCheckedAt) : NaN;
    if (Number.isFinite(checked) && nowOf(context) - checked < MARKET_CHANGES_INTERVAL_MS) return;

    let cursor = cursorText(document.marketDataCursor) ?? '0';
    const changes: MarketChange[] = [];
    for (let page = 0; page < MAX_PAGES; page += 1) {
      const query = new URLSearchParams({ cursor, limit: PAGE_LIMIT });
      const answer = (await serverMarketReference(context.host, `/market-reference/changes?${query}`)) as FeedPage | undefined;
      if (!isRecord(answer)) throw new Error('The market-data change feed answered nothing.');
      changes.push(...changeList(answer.snapshot), ...changeList(answer.changes));
      const next = cursorText(answer.nextCursor);
      const advanced = next !== null && next !== cursor;
      if (next !== null) cursor = next;
      if (answer.hasMore !== true || answer.resetRequired === true || !advanced) break;
    }

    const originRequestKey = vaultDocumentTags(document).originRequestKey;
    await context.store.withVaultLock(workspaceId, async () => {
      const fresh = await context.store.readVault(workspaceId);
      if (originRequestKey) tagVaultDocument(fresh, { originRequestKey });
      const lifecyclesBefore = JSON.stringify(documentMembers(fresh).listingLifecycles ?? {});
      const invalidated = applyPrivateVaultMarketChanges(fresh, changes, cursor, nowOf(context));
      const changed = invalidated !== null || JSON.stringify(documentMembers(fresh).listingLifecycles) !== lifecyclesBefore;
      const domains: WriteDomain[] = changed ? ['eod', 'fx'] : ['bookkeeping'];
      await context.store.writeVault(fresh, false, { domains, source: 'market-changes' });
      copyMembers(document, documentMembers(fresh));
      if (invalidated !== null) announceDocumentWritten(context, fresh);
    });
  } finally {
    if (typeof end === 'function') end();
  }
}

// ---------------------------------------------------------------- retail bond series

interface Resolution {
  inFlight?: Promise<string | null>;
  retryAfter?: number;
}

const resolutions = new WeakMap<PrivateVaultStore, Map<string, Resolution>>();

function resolutionOf(context: MarketDataContext, key: string): Resolution {
  let byKey = resolutions.get(context.store);
  if (!byKey) {
    byKey = new Map();
    resolutions.set(context.store, byKey);
  }
  let entry = byKey.get(key);
  if (!entry) {
    entry = {};
    byKey.set(key, entry);
  }
  return entry;
}

/** The series a bond of the type bought on the date belongs to, asked of the server once at a time, and not again for an hour after a failure. */
function resolveSeries(context: MarketDataContext, workspaceId: string, type: string, purchaseDate: string): Promise<string | null> {
  const entry = resolutionOf(context, `${workspaceId}\u0000${type}\u0000${purchaseDate}`);
  if (entry.inFlight) return entry.inFlight;
  if (entry.retryAfter !== undefined && nowOf(context) < entry.retryAfter) return Promise.resolve(null);
  const query = new URLSearchParams({ type, purchaseDate });
  const flight = serverMarketReference(context.host, `/market-reference/retail-bonds/resolve/by-purchase?${query}`).then(
    (answer) => {
      entry.retryAfter = undefined;
      const series = isRecord(answer) ? upper(answer.series) : '';
      // Only a series of the asked type is taken.
      return isRetailBondSeries(series) && retailBondTypeOf({ ticker: series }) === type ? series : null;
    },
    () => {
      entry.retryAfter = nowOf(context) + BOND_RETRY_MS;
      return null;
    },
  );
  entry.inFlight = flight;
  void flight.finally(() => {
    if (entry.inFlight === flight) entry.inFlight = undefined;
  });
  return flight;
}

function renamed(name: unknown, type: string, series: string): unknown {
  const current = typeof name === 'string' ? name : '';
  if (current.trim() === '' || current.trim().toUpperCase() === type) return series;
  const leading = new RegExp(`^${type}(?=\\s)`, 'i');
  return leading.test(current) ? current.replace(leading, series) : name;
}

/**
 * Retail bonds bought by type only ("EDO") get the exact series of their
 * purchase date ("EDO0436") as ticker and in their name; the stored prices of
 * the old instrument are dropped, the history is invalidated from the
 * earliest purchase changed, and the document is written.
 */
export async function repairLegacyRetailBondSeries(context: MarketDataContext, document: VaultDocument): Promise<void> {
  const workspaceId = typeof document.workspace?.id === 'string' ? document.workspace.id : '';
  const end = context.host.startPerf('repairLegacyRetailBondSeries', { workspaceId });
  try {
    let candidates = transactionsOf(document).filter(
      (t) =>
        upper(t.type) === 'BUY' &&
        upper(t.exchangeCode) === RETAIL_BOND_EXCHANGE &&
        (RETAIL_BOND_TYPES as readonly string[]).includes(upper(t.ticker)) &&
        isIsoDate(transactionDate(t)),
    );
    if (candidates.length === 0) return;
    const wanted = new Map<string, { type: string; date: string }>();
    for (const t of candidates) wanted.set(`${upper(t.ticker)}:${transactionDate(t)}`, { type: upper(t.ticker), date: transactionDate(t) });
    const resolved = new Map<string, string | null>();
    await Promise.all(
      [...wanted].map(async ([key, { type, date }]) => resolved.set(key, await resolveSeries(context, workspaceId, type, date))),
    );

    if (candidates.some((t) => resolved.get(`${upper(t.ticker)}:${transactionDate(t)}`))) {
      // The renamed purchases are the request's own copies (the kept document is never changed).
      const copies = new Map(candidates.map((t) => [t, { ...t }]));
      document.transactions = (document.transactions as unknown[]).map((t) => copies.get(t as Rec) ?? t);
      candidates = candidates.map((t) => copies.get(t) as Rec);
    }
    const oldKeys = new Set<string>();
    let earliest: string | null = null;
    for (const t of candidates) {
      const type = upper(t.ticker);
      const date = transactionDate(t);
      const series = resolved.get(`${type}:${date}`);
      if (!series) continue;
      const oldKey = transactionInstrumentKey(t);
      if (oldKey !== null) oldKeys.add(oldKey);
      t.ticker = series;
      t.instrumentName = renamed(t.instrumentName, type, series);
      if (earliest === null || date < earliest) earliest = date;
    }
    if (earliest === null) return;
    if (Array.isArray(document.marketPrices)) {
      document.marketPrices = document.marketPrices.filter((price: Rec) => !oldKeys.has(price?.instrumentId));
    }
    markHistoryInvalidated(document, earliest, nowOf(context));
    try {
      await context.store.writeVault(document, false, { domains: ['eod', 'ledger'], source: 'retail-repair' });
    } catch {
      // Another writer came first: the next request finds the bonds again and repeats the repair.
      console.warn(RETAIL_REPAIR_RETRY_SENTENCE);
    }
  } finally {
    if (typeof end === 'function') end();
  }
}

// ---------------------------------------------------------------- before a request

/**
 * The intraday, end-of-day and FX demands, then the change feed (a failure of
 * the feed is only logged), one after another.
 */
export async function reconcileMarketDemandsAndChanges(context: MarketDataContext, document: VaultDocument): Promise<void> {
  await reconcilePrivateVaultMqlDemands(context, document);
  await reconcilePrivateVaultEodDemands(context, document);
  await reconcilePrivateVaultFxDemands(context, document);
  try {
    await reconcilePrivateVaultMarketChanges(context, document);
  } catch {
    console.warn(MARKET_CHANGES_RETRY_SENTENCE);
  }
}

/** The market-data steps that run before a request on the page thread: the demands and the change feed, then the retail bond repair. */
export async function reconcilePrivateVaultMarketData(context: MarketDataContext, document: VaultDocument): Promise<void> {
  await reconcileMarketDemandsAndChanges(context, document);
  await repairLegacyRetailBondSeries(context, document);
}
