// The ETF returns: which instruments of a transaction list are ETFs, their
// current values from the papers, and their calendar-year returns read from
// the market reference with a six-hour in-memory cache.

import { apiCached } from '../api/readCache';
import { isEtfInstrument, type EtfAnnualPerformance } from '../allocation';

export const etfPerformanceMaxAgeMs = 360 * 60 * 1000;
const PREFETCH_BATCH = 4;

export interface EtfInstrument {
  ticker: string;
  exchangeCode: string;
  currency: string;
  name: string;
  isin: string | null;
}

type Rec = Record<string, unknown>;
const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

export function etfPositionKey(instrument: Pick<EtfInstrument, 'exchangeCode' | 'ticker' | 'currency'>): string {
  return `${instrument.exchangeCode}:${instrument.ticker}:${instrument.currency}`;
}

export function etfPublicKey(instrument: Pick<EtfInstrument, 'exchangeCode' | 'ticker' | 'currency' | 'isin'>): string {
  return JSON.stringify([instrument.exchangeCode, instrument.ticker, instrument.currency, instrument.isin ?? '']);
}

/** The ETFs of a transaction list: instruments with ticker, exchange and currency passing the ETF rules, one per position key, by ticker. */
export function selectEtfInstruments(transactions: readonly unknown[]): EtfInstrument[] {
  const found = new Map<string, EtfInstrument>();
  for (const raw of transactions) {
    if (!raw || typeof raw !== 'object') continue;
    const tx = raw as Rec;
    const nested = (tx.instrument && typeof tx.instrument === 'object' ? tx.instrument : {}) as Rec;
    const ticker = text(nested.ticker) || text(tx.ticker);
    const exchangeCode = text(nested.exchangeCode) || text(tx.exchangeCode);
    const currency = text(nested.currency) || text(tx.instrumentCurrency);
    if (!ticker || !exchangeCode || !currency) continue;
    const name = text(nested.name) || text(tx.instrumentName) || ticker;
    const assetClass = text(nested.assetClass) || text(tx.assetClass);
    if (!isEtfInstrument({ ticker, name, exchangeCode, assetClass, etfLookThrough: nested.etfLookThrough ?? tx.etfLookThrough })) continue;
    const instrument = { ticker, exchangeCode, currency, name, isin: text(nested.isin) || text(tx.isin) || null };
    const key = etfPositionKey(instrument);
    if (!found.has(key)) found.set(key, instrument);
  }
  return [...found.values()].sort((a, b) => (a.ticker < b.ticker ? -1 : a.ticker > b.ticker ? 1 : 0));
}

/**
 * Per position key, the summed current value of the paper rows with a ticker,
 * an exchange and a positive quantity; null for a key as soon as one of its
 * rows has no finite value.
 */
export function etfCurrentValues(papers: readonly unknown[]): Map<string, number | null> {
  const values = new Map<string, number | null>();
  for (const raw of papers) {
    if (!raw || typeof raw !== 'object') continue;
    const row = raw as Rec;
    const ticker = text(row.ticker);
    const exchangeCode = text(row.exchangeCode);
    const quantity = Number(row.quantity);
    if (row.kind !== 'PAPER' || !ticker || !exchangeCode || !(quantity > 0)) continue;
    const key = etfPositionKey({ exchangeCode, ticker, currency: text(row.currency) });
    const value = row.currentValueBase === null || row.currentValueBase === undefined || row.currentValueBase === '' ? Number.NaN : Number(row.currentValueBase);
    const known = values.has(key) ? values.get(key) : 0;
    values.set(key, known === null || known === undefined || !Number.isFinite(value) ? null : known + value);
  }
  return values;
}

// ---------------------------------------------------------------- annual performance cache

interface CacheEntry {
  value: EtfAnnualPerformance | null;
  expiresAt: number;
  running: Promise<EtfAnnualPerformance> | null;
}

const cache = new Map<string, CacheEntry>();

/** Forgets every stored performance (tests, sign-out). */
export function clearEtfPerformanceCache(): void {
  cache.clear();
}

function performancePath(instrument: EtfInstrument): string {
  const query = new URLSearchParams({ exchangeCode: instrument.exchangeCode, ticker: instrument.ticker, currency: instrument.currency, name: instrument.name });
  if (instrument.isin) query.set('isin', instrument.isin);
  return `/market-reference/etf-performance?${query}`;
}

/** The stored performance of an ETF while it is fresh; null otherwise. */
export function peekEtfAnnualPerformance(instrument: EtfInstrument, now: number = Date.now()): EtfAnnualPerformance | null {
  const entry = cache.get(etfPublicKey(instrument));
  return entry && entry.value && entry.expiresAt > now ? entry.value : null;
}

/**
 * The annual performance of an ETF: the running request when there is one,
 * else a stored value younger than six hours unless forced, else a new read.
 * A failed read leaves the entry failed and rethrows.
 */
export function loadEtfAnnualPerformance(instrument: EtfInstrument, options: { force?: boolean; token?: string | null } = {}): Promise<EtfAnnualPerformance> {
  const key = etfPublicKey(instrument);
  const entry = cache.get(key);
  if (entry?.running) return entry.running;
  if (!options.force && entry?.value && entry.expiresAt > Date.now()) return Promise.resolve(entry.value);
  const running = apiCached<{ performance?: EtfAnnualPerformance } | null>(performancePath(instrument), {}, options.token ?? null, { maxAgeMs: etfPerformanceMaxAgeMs, force: options.force === true }).then(
    (answer) => {
      const value: EtfAnnualPerformance = answer?.performance && Array.isArray(answer.performance.years) ? answer.performance : { years: [] };
      cache.set(key, { value, expiresAt: Date.now() + etfPerformanceMaxAgeMs, running: null });
      return value;
    },
    (error: unknown) => {
      cache.set(key, { value: null, expiresAt: 0, running: null });
      throw error;
    },
  );
  cache.set(key, { value: entry?.value ?? null, expiresAt: entry?.expiresAt ?? 0, running });
  return running;
}

/** Loads a list four at a time, yielding between batches; stops early once `active` says the caller is gone. Errors are dropped. */
export async function prefetchEtfAnnualPerformance(instruments: readonly EtfInstrument[], options: { token?: string | null; active?: () => boolean } = {}): Promise<boolean> {
  const active = options.active ?? (() => true);
  for (let index = 0; index < instruments.length; index += PREFETCH_BATCH) {
    if (!active()) return false;
    await Promise.allSettled(instruments.slice(index, index + PREFETCH_BATCH).map((instrument) => loadEtfAnnualPerformance(instrument, { token: options.token })));
    await new Promise<void>((resolve) => setTimeout(resolve, 0));
  }
  return active();
}
