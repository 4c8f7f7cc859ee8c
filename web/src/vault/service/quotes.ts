// Current quotes and exchange rates for the read models: the refresh of the
// open positions' quotes with its short-lived server cache and its guarded
// write-back, the choice of a quote from stored data when the server has
// none, the quotes of custom instruments and retail bonds from their own
// prices, the historical rates of a list of dates, and the comparison of two
// quote tables.

import { addDays, isIsoDate, parseInstant } from '../../money/dates.ts';
import { CRYPTO_SPOT, isEodCurrent } from '../../market/calendar.ts';
import { chooseDisplayQuote, type QuoteCandidate } from '../../market/quotes.ts';
import type { Rec, VaultDocument } from '../document.ts';
import { errorCode } from '../errors.ts';
import type { WriteDomain } from '../host.ts';
import { fxDate, fxRateLookup, fxRateOn, serverMarketReference, storeExchangeRate, workspaceDay, type FxLookup } from '../marketReference.ts';
import { copyPlainData } from '../plainCopy.ts';
import { documentMembers, mapVaultWriteError, vaultDocumentTags, type PrivateVaultStore } from '../store.ts';
import { registerFxDemand } from './demands.ts';
import { openPositions, type OpenPosition } from './lots.ts';
import { onPrivateVaultQuotesRevised } from './marketChanges.ts';
import { compareOccurrence, numberOrZero, orderedInstrumentPrices, roundToCents, transactionDate, transactionInstrumentKey } from './shared.ts';
import type { LocalService } from './types.ts';

export const QUOTES_NOT_PREPARED = 'Private Vault public quotes are not prepared.';
const CONFLICT = 'PRIVATE_VAULT_WRITE_CONFLICT';
const SERVER_QUOTE_TTL_MS = 60_000;
const WRITE_ATTEMPTS = 3;
const REFRESH_ROUNDS = 3;
const DUMMY_BASE = 'https://tallowmere.invalid';
const FX_MEMBERS = ['currentFxRate', 'fxQuality', 'fxSourceEffectiveDate'] as const;

/** A quote with the exchange rate of its currency to the base currency. */
export type QuoteEntry = Rec & {
  currentFxRate: string | null;
  fxQuality: string;
  fxSourceEffectiveDate: string | null;
};

/** Instrument key → quote entry, or null when the instrument has no quote (delisted or nothing known). */
export type QuotesMap = Record<string, QuoteEntry | null>;

export interface RefreshResult {
  quotes: QuotesMap;
  document: VaultDocument;
}

/** What a quote is chosen for: an open position, or anything that names the instrument and its currency. */
export type QuoteSubject = Pick<OpenPosition, 'instrumentId' | 'exchangeCode' | 'currency'> & Partial<OpenPosition>;

// ---------------------------------------------------------------- small helpers

const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');

function isRecord(value: unknown): value is Rec {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function positive(value: unknown): boolean {
  if (value === null || value === undefined || (typeof value === 'string' && value.trim() === '')) return false;
  const number = Number(value);
  return Number.isFinite(number) && number > 0;
}

function deepEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a as Rec).filter((k) => (a as Rec)[k] !== undefined);
  const keysB = Object.keys(b as Rec).filter((k) => (b as Rec)[k] !== undefined);
  if (keysA.length !== keysB.length) return false;
  return keysA.every((k) => Object.prototype.hasOwnProperty.call(b, k) && deepEqual((a as Rec)[k], (b as Rec)[k]));
}

function without(record: unknown, names: readonly string[]): unknown {
  if (!isRecord(record)) return record;
  const copy: Rec = { ...record };
  for (const name of names) delete copy[name];
  return copy;
}

function copyMembers(onto: Rec, from: Rec): void {
  if (onto === from) return;
  for (const key of Object.keys(from)) {
    Object.defineProperty(onto, key, { value: from[key], enumerable: true, writable: true, configurable: true });
  }
}

function instrumentCategory(exchangeCode: unknown): string {
  return upper(exchangeCode) === 'CRYPTO' ? CRYPTO_SPOT : 'STANDARD';
}

function exchangeOf(subject: QuoteSubject): string {
  return upper(subject.exchangeCode) || upper(subject.instrumentId.split(':')[0]);
}

function baseCurrencyOf(document: Rec): string {
  return upper(document.workspace?.baseCurrency);
}

function realNow(service: LocalService): number {
  return service.host.now ? service.host.now() : Date.now();
}

function isoOf(value: unknown): string | null {
  const ms = parseInstant(value);
  return ms === null ? null : new Date(ms).toISOString();
}

// ---------------------------------------------------------------- stored prices, indexed per instrument

interface InstrumentPrices {
  /** The instrument's prices in stored order. */
  stored: readonly Rec[];
  /** The same prices ordered by `effectiveDate` (stable). */
  byDate: Rec[];
  /** The same prices ordered by source date, else `effectiveDate` (stable). */
  bySourceDate: Rec[];
}

const effectiveDateOf = (price: Rec): string => (typeof price.effectiveDate === 'string' ? price.effectiveDate.slice(0, 10) : '');
const sourceDateOf = (price: Rec): string =>
  typeof price.sourceEffectiveDate === 'string' && price.sourceEffectiveDate !== '' ? price.sourceEffectiveDate.slice(0, 10) : effectiveDateOf(price);

function sortedBy(list: readonly Rec[], key: (price: Rec) => string): Rec[] {
  return list
    .map((price, index) => ({ price, index, date: key(price) }))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.index - b.index))
    .map((entry) => entry.price);
}

function pricesOf(document: Rec, instrumentId: string): InstrumentPrices | undefined {
  const list: unknown[] = Array.isArray(document.marketPrices) ? document.marketPrices : [];
  return orderedInstrumentPrices(list, instrumentId, 'quotes', (stored) =>
    stored.length === 0 ? undefined : { stored, byDate: sortedBy(stored, effectiveDateOf), bySourceDate: sortedBy(stored, sourceDateOf) },
  );
}

/** Index of the last entry whose date is not after `date` (binary search), or -1. */
function lastNotAfter(sorted: Rec[], key: (price: Rec) => string, date: string, strictlyBefore = false): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const d = key(sorted[mid]);
    if (strictlyBefore ? d < date : d <= date) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

const sameCurrency = (price: Rec, currency: string) => upper(price.currency) === upper(currency);

/** The latest usable price by source date not after the day, in the currency (case-insensitive). */
function latestStoredPrice(document: Rec, instrumentId: string, currency: string, day: string): Rec | null {
  const prices = pricesOf(document, instrumentId);
  if (!prices) return null;
  for (let i = lastNotAfter(prices.bySourceDate, sourceDateOf, day); i >= 0; i -= 1) {
    const price = prices.bySourceDate[i];
    if (sourceDateOf(price) !== '' && sameCurrency(price, currency) && positive(price.price)) return price;
  }
  return null;
}

// ---------------------------------------------------------------- custom quotes

/**
 * The quote of a custom instrument or retail bond on a day, from its own
 * stored prices (for a custom instrument without any, from its latest trade).
 */
export function customQuote(document: Rec, position: QuoteSubject, day: string): Rec | null {
  const currency = position.currency;
  const prices = pricesOf(document, position.instrumentId);
  const usable = (price: Rec) => sameCurrency(price, currency) && positive(price.price) && effectiveDateOf(price) !== '';
  let record: Rec | null = null;
  if (prices) {
    for (let i = lastNotAfter(prices.byDate, effectiveDateOf, day); i >= 0; i -= 1) {
      if (!usable(prices.byDate[i])) continue;
      // Among several prices of that date, the first one stored.
      const date = effectiveDateOf(prices.byDate[i]);
      let first = i;
      for (let j = i - 1; j >= 0 && effectiveDateOf(prices.byDate[j]) === date; j -= 1) if (usable(prices.byDate[j])) first = j;
      record = prices.byDate[first];
      break;
    }
  }
  if (!record && position.instrumentId.startsWith('CUSTOM:')) record = customTradePrice(document, position, day);
  if (!record) return null;

  const date = effectiveDateOf(record);
  let previous: Rec | null = null;
  if (prices) {
    for (let i = lastNotAfter(prices.byDate, effectiveDateOf, date, true); i >= 0; i -= 1) {
      if (usable(prices.byDate[i])) {
        previous = prices.byDate[i];
        break;
      }
    }
  }
  const price = numberOrZero(record.price);
  const before = previous ? numberOrZero(previous.price) : null;
  const sourceDate = sourceDateOf(record);
  return {
    observationKind: 'EOD',
    currentForMarketDay: true,
    effectiveDate: record.effectiveDate,
    effectiveAt: `${sourceDate}T23:59:59Z`,
    sourceTimeKnown: true,
    price: String(record.price),
    dailyChange: before === null ? null : roundToCents(price - before),
    dailyChangePercent: before === null || before === 0 ? null : roundToCents(((price - before) / before) * 100),
    source: record.source ?? null,
    quality: typeof record.quality === 'string' && record.quality !== '' ? record.quality : 'USER_PROVIDED',
    fetchedAt: record.fetchedAt ?? null,
    currency,
    fallbackReason: null,
    valuationDate: sourceDate,
  };
}

/** The price record of the latest buy or sale of a custom instrument with a positive unit price, dated not after the day. */
function customTradePrice(document: Rec, position: QuoteSubject, day: string): Rec | null {
  const transactions: Rec[] = Array.isArray(document.transactions) ? document.transactions : [];
  let latest: Rec | null = null;
  for (const tx of transactions) {
    if (!isRecord(tx) || (tx.type !== 'BUY' && tx.type !== 'SELL')) continue;
    if (transactionInstrumentKey(tx) !== position.instrumentId || !positive(tx.unitPrice)) continue;
    const date = transactionDate(tx);
    if (!isIsoDate(date) || date > day) continue;
    if (!latest || compareOccurrence(latest, tx) <= 0) latest = tx;
  }
  if (!latest) return null;
  return {
    instrumentId: position.instrumentId,
    effectiveDate: transactionDate(latest),
    price: roundToCents(numberOrZero(latest.unitPrice)),
    currency: position.currency,
    source: 'CUSTOM_TRANSACTION',
    quality: 'USER_PROVIDED',
    licenseClass: 'PRIVATE_VAULT',
    fetchedAt: latest.createdAt ?? null,
  };
}

// ---------------------------------------------------------------- selection from stored data

/**
 * The quote of a position from what the document already holds: its stored
 * current quote and its latest stored price, graded at the instant. Without
 * either, a pending quote when the server said the data is being gathered.
 */
export function selectQuote(document: Rec, position: QuoteSubject, fetchError: unknown = null, instant: number = Date.now()): Rec | null {
  const day = workspaceDay(document, instant);
  const exchange = exchangeOf(position);
  if (exchange === 'CUSTOM') return customQuote(document, position, day);
  const currency = position.currency;
  const quotes = isRecord(document.currentQuotes) ? document.currentQuotes : {};
  const stored = isRecord(quotes[position.instrumentId]) ? (quotes[position.instrumentId] as Rec) : null;
  const storedIsEod = stored !== null && stored.observationKind === 'EOD' && typeof stored.effectiveDate === 'string' && stored.effectiveDate !== '';

  let price = latestStoredPrice(document, position.instrumentId, currency, day);
  if (storedIsEod) {
    const quoteDate = (stored.effectiveDate as string).slice(0, 10);
    const asPrice: Rec = {
      effectiveDate: quoteDate,
      sourceEffectiveDate: quoteDate,
      price: stored.price,
      currency: stored.currency ?? currency,
      source: stored.source,
      quality: stored.quality,
      fetchedAt: stored.fetchedAt,
    };
    if (quoteDate <= day && sameCurrency(asPrice, currency) && positive(asPrice.price) && (!price || quoteDate > sourceDateOf(price))) price = asPrice;
  }

  const mql: QuoteCandidate | null =
    stored && !storedIsEod
      ? {
          kind: 'MQL',
          value: stored.price,
          currency: typeof stored.currency === 'string' ? stored.currency : currency,
          effectiveDate: stored.effectiveDate ?? null,
          effectiveAt: stored.effectiveAt ?? null,
          receivedAt: stored.fetchedAt ?? stored.effectiveDate ?? day,
          quality: 'STALE',
          source: stored.source ?? null,
        }
      : null;
  const priceDate = price ? sourceDateOf(price) : null;
  const eod: QuoteCandidate | null = price
    ? {
        kind: 'EOD',
        value: price.price,
        currency: price.currency,
        effectiveDate: priceDate,
        effectiveAt: null,
        receivedAt: price.fetchedAt ?? priceDate,
        quality: typeof price.quality === 'string' && price.quality !== '' ? price.quality : 'VERIFIED',
        source: price.source ?? null,
      }
    : null;
  const category = instrumentCategory(exchange);
  const eodIsCurrent = priceDate !== null && isEodCurrent({ category, exchangeCode: exchange, now: instant, eodSessionDay: priceDate });
  const choice = chooseDisplayQuote({ mql, eod, currency, now: instant, eodIsCurrent });
  if (choice) {
    return {
      observationKind: choice.kind,
      currentForMarketDay: choice.currentForMarketDay,
      effectiveDate: choice.effectiveDate ?? null,
      effectiveAt: choice.effectiveAt ?? null,
      sourceTimeKnown: choice.sourceTimeKnown,
      price: String(choice.value),
      dailyChange: null,
      dailyChangePercent: null,
      source: choice.source ?? null,
      quality: choice.quality,
      fallbackReason: choice.fallbackReason,
      fetchedAt: isoOf(choice.receivedAt),
      currency,
    };
  }
  const details = isRecord(fetchError) && isRecord(fetchError.details) ? fetchError.details : null;
  if (details?.availability === 'PENDING') {
    return {
      observationKind: null,
      currentForMarketDay: false,
      effectiveDate: null,
      effectiveAt: null,
      sourceTimeKnown: null,
      price: null,
      dailyChange: null,
      dailyChangePercent: null,
      source: 'PENDING',
      quality: 'PENDING',
      fallbackReason: 'MARKET_DATA_PENDING',
      fetchedAt: null,
      currency,
    };
  }
  return null;
}

// ---------------------------------------------------------------- quote entries

/** A quote with the FX lookup of its currency on the day; null stays null. */
export function withFx(document: Rec, quote: Rec | null, currency: string, day: string, nowMs: number): QuoteEntry | null {
  if (!quote) return null;
  const lookup: FxLookup | null = fxRateLookup(document, baseCurrencyOf(document), currency, day, nowMs);
  return {
    ...quote,
    currentFxRate: lookup ? String(lookup.rate) : null,
    fxQuality: lookup ? lookup.quality : 'UNAVAILABLE',
    fxSourceEffectiveDate: lookup ? lookup.sourceEffectiveDate : null,
  };
}

/**
 * The write domains that separate two quote tables: "quotes" when an
 * instrument gained or lost its entry or its quote changed, "fx" when the
 * exchange rate attached to an entry changed.
 */
export function changedQuoteDomains(before: QuotesMap | null | undefined, after: QuotesMap | null | undefined): WriteDomain[] {
  const left = before ?? {};
  const right = after ?? {};
  let quotes = false;
  let fx = false;
  for (const key of new Set([...Object.keys(left), ...Object.keys(right)])) {
    const inLeft = Object.prototype.hasOwnProperty.call(left, key);
    const inRight = Object.prototype.hasOwnProperty.call(right, key);
    if (inLeft !== inRight) quotes = true;
    const a: Rec = left[key] ?? {};
    const b: Rec = right[key] ?? {};
    if (!deepEqual(without(a, ['fetchedAt', 'updatedAt', ...FX_MEMBERS]), without(b, ['fetchedAt', 'updatedAt', ...FX_MEMBERS]))) quotes = true;
    if (FX_MEMBERS.some((member) => !deepEqual(a[member], b[member]))) fx = true;
  }
  const domains: WriteDomain[] = [];
  if (quotes) domains.push('quotes');
  if (fx) domains.push('fx');
  return domains;
}

// ---------------------------------------------------------------- per-store state: server quote cache, refreshes, prepared tables

interface CachedServerQuote {
  at: number;
  generation: number;
  quote?: Rec;
  error?: unknown;
}

interface StoreQuoteState {
  /** Workspace id → instrument key → the server's last answer or error. */
  serverQuotes: Map<string, Map<string, CachedServerQuote>>;
  /** Workspace id → the refresh in flight. */
  refreshes: Map<string, Promise<RefreshResult>>;
}

const storeStates = new WeakMap<PrivateVaultStore, StoreQuoteState>();
// Bumped per workspace and instrument when a cached server quote must no longer be used.
const forgetGenerations = new Map<string, number>();
const preparedTables = new WeakMap<object, QuotesMap>();

function stateOf(store: PrivateVaultStore): StoreQuoteState {
  let state = storeStates.get(store);
  if (!state) {
    state = { serverQuotes: new Map(), refreshes: new Map() };
    storeStates.set(store, state);
  }
  return state;
}

const generationOf = (workspaceId: string, key: string) => forgetGenerations.get(`${workspaceId}\u0000${key}`) ?? 0;

/** Drops the cached server quotes of these instruments of the workspace (an FX change revalues crypto quotes). */
export function forgetCachedServerQuotes(workspaceId: string, instrumentKeys: Iterable<string>): void {
  for (const key of instrumentKeys) {
    const id = `${workspaceId}\u0000${key}`;
    forgetGenerations.set(id, (forgetGenerations.get(id) ?? 0) + 1);
  }
}

onPrivateVaultQuotesRevised(forgetCachedServerQuotes);

/** Attaches the quote table prepared with a (frozen) vault document in the vault worker. */
export function attachPreparedQuotes(document: object, quotes: QuotesMap): void {
  preparedTables.set(document, quotes);
}

export function preparedQuotesOf(document: object): QuotesMap | undefined {
  return preparedTables.get(document);
}

// ---------------------------------------------------------------- refresh

interface Coverage {
  instruments: Set<string>;
  currencies: Set<string>;
}

/** Open positions of accounts that exist. */
function livePositions(document: Rec): OpenPosition[] {
  const accounts = new Set((Array.isArray(document.accounts) ? document.accounts : []).map((a: Rec) => a?.id));
  return openPositions(document).filter((p) => accounts.has(p.accountId));
}

/**
 * Currencies that need today's rate: the base currency, the open positions'
 * currencies, and the cash and balance currencies of existing accounts.
 */
function neededCurrencies(document: Rec, positions: readonly OpenPosition[]): string[] {
  const accounts = new Set((Array.isArray(document.accounts) ? document.accounts : []).map((a: Rec) => a?.id));
  const currencies = new Set<string>();
  const add = (value: unknown) => {
    const code = upper(value);
    if (code !== '') currencies.add(code);
  };
  add(document.workspace?.baseCurrency);
  for (const position of positions) add(position.currency);
  for (const tx of Array.isArray(document.transactions) ? document.transactions : []) if (isRecord(tx) && accounts.has(tx.accountId)) add(tx.currency);
  for (const snapshot of Array.isArray(document.balanceSnapshots) ? document.balanceSnapshots : []) {
    if (isRecord(snapshot) && accounts.has(snapshot.accountId)) add(snapshot.currency);
  }
  return [...currencies];
}

const rateKey = (rate: Rec) => `${upper(rate.baseCurrency)}\u0000${upper(rate.quoteCurrency)}\u0000${String(rate.effectiveDate)}`;

function rateMap(document: Rec): Map<string, Rec> {
  const map = new Map<string, Rec>();
  for (const rate of Array.isArray(document.exchangeRates) ? document.exchangeRates : []) if (isRecord(rate)) map.set(rateKey(rate), rate);
  return map;
}

interface RateSnapshot {
  /** The list the snapshot was taken of: while the document still holds it, frozen, nothing changed. */
  list: unknown;
  rates: Map<string, Rec>;
}

/** The stored rates as they are now: a frozen list is taken as it is, any other is copied. */
function rateSnapshot(document: Rec): RateSnapshot {
  const list = documentMembers(document).exchangeRates;
  const frozen = Array.isArray(list) && Object.isFrozen(list);
  return { list: frozen ? list : null, rates: rateMap({ exchangeRates: frozen ? list : copyPlainData(list ?? []) }) };
}

/** The rates of the document that are new or differ from the snapshot. */
function changedRates(document: Rec, snapshot: RateSnapshot): Rec[] {
  if (snapshot.list !== null && documentMembers(document).exchangeRates === snapshot.list) return [];
  const changed: Rec[] = [];
  for (const [key, rate] of rateMap(document)) if (!deepEqual(rate, snapshot.rates.get(key))) changed.push(rate);
  return changed;
}

function appliedFxRevision(document: Rec, rate: Rec): unknown {
  const revisions = isRecord(document.marketDataAppliedRevisions) ? document.marketDataAppliedRevisions : {};
  return revisions[`FX:${upper(rate.baseCurrency)}:${upper(rate.quoteCurrency)}`];
}

async function fetchTodayRates(service: LocalService, document: Rec, currencies: readonly string[], today: string): Promise<void> {
  const base = baseCurrencyOf(document);
  const now = realNow(service);
  await Promise.all(currencies.map((currency) => fxRateOn(service.host, document, base, currency, today, now)));
}

/** The server's quote of an instrument, from the 60-second cache or a new request; failures are cached too. */
async function serverQuote(service: LocalService, workspaceId: string, position: OpenPosition): Promise<{ quote?: Rec; error?: unknown }> {
  const cache = stateOf(service.store).serverQuotes;
  let perWorkspace = cache.get(workspaceId);
  if (!perWorkspace) cache.set(workspaceId, (perWorkspace = new Map()));
  const key = position.instrumentId;
  const now = realNow(service);
  const generation = generationOf(workspaceId, key);
  const cached = perWorkspace.get(key);
  if (cached && cached.generation === generation && now - cached.at < SERVER_QUOTE_TTL_MS) return cached;
  const exchange = exchangeOf(position);
  const query = new URLSearchParams({
    exchangeCode: exchange,
    ticker: String(position.ticker ?? key.split(':')[1] ?? ''),
    currency: position.currency,
    category: instrumentCategory(exchange),
  });
  let entry: CachedServerQuote;
  try {
    const answer = await serverMarketReference(service.host, `/market-reference/quote?${query}`);
    entry = { at: now, generation, quote: isRecord(answer) ? answer : undefined };
  } catch (error) {
    entry = { at: now, generation, error };
  }
  perWorkspace.set(key, entry);
  return entry;
}

interface RoundResult {
  quotes: Map<string, Rec | null>;
  positions: OpenPosition[];
  today: string;
  covered: Coverage;
}

async function refreshRound(service: LocalService, document: VaultDocument): Promise<RoundResult> {
  const workspaceId = document.workspace.id;
  const startRevision = document.updatedAt;
  const before = rateSnapshot(document);
  const now = service.store.vaultNow(document).getTime();
  const today = workspaceDay(document, now);
  const positions = livePositions(document);
  const currencies = neededCurrencies(document, positions);

  await fetchTodayRates(service, document, currencies, today);

  const lifecycles = isRecord(document.listingLifecycles) ? document.listingLifecycles : {};
  const distinct = new Map<string, OpenPosition>();
  for (const position of positions) if (!distinct.has(position.instrumentId)) distinct.set(position.instrumentId, position);
  const quotes = new Map<string, Rec | null>();
  const fetched = new Map<string, Rec>();
  await Promise.all(
    [...distinct.values()].map(async (position) => {
      const key = position.instrumentId;
      const exchange = exchangeOf(position);
      if (isRecord(lifecycles[key]) && upper(lifecycles[key].status) === 'DELISTED') {
        quotes.set(key, null);
        return;
      }
      if (exchange === 'CUSTOM' || exchange === 'PL_RETAIL') {
        quotes.set(key, customQuote(document, position, today));
        return;
      }
      const answer = await serverQuote(service, workspaceId, position);
      if (answer.quote && positive(answer.quote.price)) {
        const quote = { ...answer.quote };
        quotes.set(key, quote);
        fetched.set(key, quote);
        return;
      }
      quotes.set(key, selectQuote(document, position, answer.error ?? null, now));
    }),
  );

  const added = changedRates(document, before);
  await writeBack(service, document, startRevision, added, fetched, currencies, today);
  return { quotes, positions, today, covered: { instruments: new Set(distinct.keys()), currencies: new Set(currencies) } };
}

/**
 * Stores fetched rates and quotes in a fresh copy under the workspace lock.
 * A rate is only added while the change feed has not revised its pair since
 * the refresh began; nothing is written when nothing differs.
 */
async function writeBack(
  service: LocalService,
  document: VaultDocument,
  startRevision: unknown,
  added: readonly Rec[],
  fetched: ReadonlyMap<string, Rec>,
  currencies: readonly string[],
  today: string,
): Promise<void> {
  const store = service.store;
  const workspaceId = document.workspace.id;
  const originRequestKey = vaultDocumentTags(document).originRequestKey;
  await store.withVaultLock(workspaceId, async () => {
    for (let attempt = 0; ; attempt += 1) {
      const fresh = await store.readVault(workspaceId);
      const own = rateSnapshot(fresh);
      for (const rate of added) {
        if (deepEqual(appliedFxRevision(document, rate), appliedFxRevision(documentMembers(fresh), rate))) storeExchangeRate(fresh, structuredClone(rate));
      }
      if (fresh.updatedAt !== startRevision) await fetchTodayRates(service, fresh, currencies, today);
      const rates = changedRates(fresh, own);
      // Read without copying: the stored quotes are only compared, and replaced as a whole.
      const current = documentMembers(fresh).currentQuotes;
      const storedQuotes: Rec = isRecord(current) ? current : {};
      const quoteChanged = [...fetched].some(
        ([key, quote]) => !deepEqual(without(quote, ['fetchedAt', 'updatedAt']), without(storedQuotes[key], ['fetchedAt', 'updatedAt'])),
      );
      if (rates.length === 0 && !quoteChanged) {
        copyMembers(document, documentMembers(fresh));
        return;
      }
      fresh.currentQuotes = { ...storedQuotes, ...Object.fromEntries(fetched) };
      const rateChanged = rates.some((rate) => !deepEqual(without(rate, ['fetchedAt', 'updatedAt']), without(own.rates.get(rateKey(rate)), ['fetchedAt', 'updatedAt'])));
      const domains: WriteDomain[] = [];
      if (quoteChanged) domains.push('quotes');
      if (rateChanged) domains.push('fx');
      try {
        await store.writeVault(fresh, false, {
          domains: domains.length ? domains : ['bookkeeping'],
          source: 'quote-refresh',
          ...(originRequestKey ? { originRequestKey } : {}),
        });
      } catch (error) {
        if (errorCode(error) === CONFLICT && attempt < WRITE_ATTEMPTS - 1) continue;
        throw error;
      }
      copyMembers(document, documentMembers(fresh));
      return;
    }
  });
}

function covers(document: Rec, covered: Coverage): boolean {
  const positions = livePositions(document);
  if (positions.some((p) => !covered.instruments.has(p.instrumentId))) return false;
  return neededCurrencies(document, positions).every((c) => covered.currencies.has(c));
}

async function runRefresh(service: LocalService, document: VaultDocument): Promise<RefreshResult> {
  for (let round = 0; round < REFRESH_ROUNDS; round += 1) {
    const result = await refreshRound(service, document);
    if (!covers(document, result.covered)) continue;
    const now = realNow(service);
    const quotes: QuotesMap = {};
    for (const position of result.positions) {
      if (position.instrumentId in quotes) continue;
      quotes[position.instrumentId] = withFx(document, result.quotes.get(position.instrumentId) ?? null, position.currency, result.today, now);
    }
    return { quotes, document };
  }
  throw mapVaultWriteError(new Error(CONFLICT), service.host);
}

/**
 * Refreshes the quotes of all open positions and the day's exchange rates,
 * writes what changed into the vault, and answers the quote table with the
 * refreshed document. One refresh runs per workspace at a time; a second
 * caller joins it.
 */
export function refreshCurrentQuotes(service: LocalService, document: VaultDocument): Promise<RefreshResult> {
  const refreshes = stateOf(service.store).refreshes;
  const workspaceId = document.workspace.id;
  const running = refreshes.get(workspaceId);
  if (running) return running;
  const started = runRefresh(service, document);
  refreshes.set(workspaceId, started);
  const forget = () => {
    if (refreshes.get(workspaceId) === started) refreshes.delete(workspaceId);
  };
  started.then(forget, forget);
  return started;
}

// ---------------------------------------------------------------- current quotes of a request

function positionsInScope(document: Rec, requestUrl: string): OpenPosition[] {
  const query = new URL(requestUrl, DUMMY_BASE).searchParams;
  const portfolioId = query.get('portfolioId');
  const accountId = query.get('accountId');
  const accounts = new Map<string, Rec>((Array.isArray(document.accounts) ? document.accounts : []).map((a: Rec) => [a?.id, a]));
  return openPositions(document).filter((position) => {
    if (accountId !== null && position.accountId !== accountId) return false;
    if (portfolioId !== null && accounts.get(position.accountId)?.portfolioId !== portfolioId) return false;
    return true;
  });
}

function tableFor(positions: readonly OpenPosition[], entry: (position: OpenPosition) => QuoteEntry | null): QuotesMap {
  const table: QuotesMap = {};
  for (const position of positions) if (!(position.instrumentId in table)) table[position.instrumentId] = entry(position);
  return table;
}

/**
 * The quote table of the open positions in the request's account scope
 * (query `portfolioId` and `accountId`): stored data only for a read-only
 * vault, the prepared table for a prepared vault in the worker, otherwise a
 * refresh.
 */
export async function privateVaultCurrentQuotes(service: LocalService, document: VaultDocument, requestUrl: string): Promise<QuotesMap> {
  const end = service.host.startPerf('privateVaultCurrentQuotes', { path: requestUrl });
  try {
    const workspaceId = document.workspace.id;
    if (service.store.isReadOnly(workspaceId)) {
      const now = service.store.vaultNow(document).getTime();
      const today = workspaceDay(document, now);
      const real = realNow(service);
      const stored = isRecord(document.currentQuotes) ? document.currentQuotes : {};
      return tableFor(positionsInScope(document, requestUrl), (position) => {
        const quote = isRecord(stored[position.instrumentId]) ? (stored[position.instrumentId] as Rec) : selectQuote(document, position, null, now);
        return withFx(document, quote, position.currency, today, real);
      });
    }
    if (service.host.workerOwned && Object.isFrozen(document)) {
      const prepared = preparedQuotesOf(document);
      if (!prepared) throw new Error(QUOTES_NOT_PREPARED);
      return tableFor(positionsInScope(document, requestUrl), (position) => prepared[position.instrumentId] ?? null);
    }
    const refreshed = await refreshCurrentQuotes(service, document);
    copyMembers(document, documentMembers(refreshed.document));
    return tableFor(positionsInScope(document, requestUrl), (position) => refreshed.quotes[position.instrumentId] ?? null);
  } finally {
    if (typeof end === 'function') end();
  }
}

// ---------------------------------------------------------------- historical rates

export interface HistoricalRatesOptions {
  /** Pause between attempts (milliseconds). */
  waitMs?: number;
  /** Registers the server's demand for the pair's history from a date; its failure leaves a single attempt. */
  registerDemand?: (base: string, quote: string, from: string) => Promise<unknown>;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The rate of the currency for each date, taken from the day before it (as a
 * broker statement's rate is), fetched until every date has a verified or
 * closed-market rate or the attempts run out.
 */
export async function historicalRatesForDates(
  service: LocalService,
  document: VaultDocument,
  currency: string,
  dates: readonly string[],
  options: HistoricalRatesOptions = {},
): Promise<Record<string, string>> {
  const base = baseCurrencyOf(document);
  const code = upper(currency);
  const distinct = [...new Set(dates)];
  const previous = new Map(distinct.map((date) => [date, addDays(date, -1)]));
  const start = [...previous.values()].sort()[0];
  const register = options.registerDemand ?? ((b: string, q: string, from: string) => registerFxDemand(service.host, b, q, from));
  let attempts = 20;
  if (start !== undefined) {
    try {
      await register(base, code, start);
    } catch {
      attempts = 1;
    }
  }
  const waitMs = options.waitMs ?? 1000;
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    const now = realNow(service);
    const rates: Record<string, string> = {};
    let complete = true;
    for (const date of distinct) {
      const day = previous.get(date) as string;
      await fxRateOn(service.host, document, base, code, day, now);
      const lookup = fxRateLookup(document, base, code, day, now);
      if (lookup && (lookup.quality === 'VERIFIED' || lookup.quality === 'MARKET_CLOSED')) rates[date] = String(lookup.rate);
      else complete = false;
    }
    if (complete) return rates;
    if (attempt < attempts - 1) await sleep(waitMs);
  }
  const now = realNow(service);
  const stored = rateMap(document);
  const missing = distinct.find((date) => !stored.has(`${base}\u0000${code}\u0000${fxDate(document, previous.get(date) as string, now)}`)) ?? distinct[0];
  throw new Error(`Unable to download the historical ${code} rate required for ${missing}.`);
}
