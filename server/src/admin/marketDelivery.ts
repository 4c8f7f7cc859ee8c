// The stand-in's record of market data it delivered: per listing the last EOD
// session handed out, and the current-quote readings taken. A source that is
// switched off, or a listing a test made fail, gets nothing new: EOD answers
// end at the last delivered session, quote reads answer the newest stored
// reading. Within the cache duration a read answers the newest reading; a
// failing source is attempted again only when its retry is due.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { CRYPTO_SPOT } from '../../../web/src/market/calendar.ts';
import { instrumentKey } from '../../../web/src/market/identity.ts';
import { applySchema, ensureColumn, type Db } from '../db/database.ts';
import { HttpError } from '../http/errors.ts';
import type { GatedListing, MarketGate } from '../market-reference/gate.ts';
import { ProviderFailure, type RequestAudit, type RequestOrigin } from './requestAudit.ts';
import { SOURCE_SWITCHES, type SourceSettings } from './sources.ts';

/** The file a test writes to make listings fail; read only when the stand-in was started for tests. */
export const MARKET_FAULTS_FILE = 'test-market-faults.json';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS admin_eod_delivery (
  listing_key TEXT PRIMARY KEY,
  exchange_code TEXT NOT NULL,
  ticker TEXT NOT NULL,
  currency TEXT NOT NULL,
  category TEXT NOT NULL,
  through_date TEXT,
  updated_at INTEGER NOT NULL,
  demand_status TEXT NOT NULL DEFAULT 'READY',
  demand_error TEXT,
  demand_updated_at INTEGER,
  demand_error_code TEXT
);
CREATE TABLE IF NOT EXISTS admin_quote_reading (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  listing_key TEXT NOT NULL,
  exchange_code TEXT NOT NULL,
  ticker TEXT NOT NULL,
  currency TEXT NOT NULL,
  category TEXT NOT NULL,
  fetched_at INTEGER NOT NULL,
  answer TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS admin_fx_pair (
  base_currency TEXT NOT NULL,
  quote_currency TEXT NOT NULL,
  first_asked_at INTEGER NOT NULL,
  PRIMARY KEY (base_currency, quote_currency)
);
CREATE TABLE IF NOT EXISTS admin_benchmark (
  code TEXT PRIMARY KEY,
  status TEXT NOT NULL,
  synced_at INTEGER NOT NULL,
  last_error TEXT,
  failures INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS admin_quote_reading_listing ON admin_quote_reading(listing_key, fetched_at);
CREATE TABLE IF NOT EXISTS admin_quote_demand (
  listing_key TEXT PRIMARY KEY,
  exchange_code TEXT NOT NULL,
  ticker TEXT NOT NULL,
  currency TEXT NOT NULL,
  category TEXT NOT NULL,
  status TEXT NOT NULL,
  retry_attempt INTEGER NOT NULL DEFAULT 0,
  retry_reason TEXT,
  last_error TEXT,
  next_attempt_at INTEGER,
  updated_at INTEGER NOT NULL
);`;

/** The longest wait between two attempts at a failing listing's current quote. */
const MAX_RETRY_DELAY_MS = 60 * 60_000;

export interface QuoteReadingRow {
  id: number;
  listing_key: string;
  exchange_code: string;
  ticker: string;
  currency: string;
  category: string;
  fetched_at: number;
  answer: string;
}

export interface EodListingRow {
  listing_key: string;
  exchange_code: string;
  ticker: string;
  currency: string;
  category: string;
  through_date: string | null;
  updated_at: number;
  demand_status: string;
  demand_error: string | null;
  demand_error_code: string | null;
  demand_updated_at: number | null;
}

/**
 * A listing's current-quote demand: "READY" after a reading was taken, "RETRYING" while its
 * source fails (no attempt before `next_attempt_at`), "DISABLED" while its source is off.
 */
export interface QuoteDemandRow {
  listing_key: string;
  exchange_code: string;
  ticker: string;
  currency: string;
  category: string;
  status: 'READY' | 'RETRYING' | 'DISABLED';
  retry_attempt: number;
  retry_reason: string | null;
  last_error: string | null;
  /** The error code of the last failure, for the console to write it in its language; null on older rows. */
  last_error_code: string | null;
  next_attempt_at: number | null;
  updated_at: number;
}

/** The wait before the next attempt after the given failed one: the cache duration doubled per failure, at most an hour. */
export function retryDelayMs(ttlMinutes: number, attempt: number): number {
  return Math.min(ttlMinutes * 60_000 * 2 ** Math.max(attempt - 1, 0), MAX_RETRY_DELAY_MS);
}

export interface BenchmarkRow {
  code: string;
  status: string;
  synced_at: number;
  last_error: string | null;
  failures: number;
}

/** Listings a test made fail, read from the data folder on every check (so a test can flip it while running). */
export class MarketFaults {
  constructor(private readonly dataDir: string, private readonly enabled: boolean) {}

  failing(key: string): boolean {
    if (!this.enabled) return false;
    try {
      const parsed = JSON.parse(readFileSync(join(this.dataDir, MARKET_FAULTS_FILE), 'utf8')) as { failingListings?: unknown };
      return Array.isArray(parsed.failingListings) && parsed.failingListings.includes(key);
    } catch {
      return false;
    }
  }
}

/** Who caused a source fetch, for its audit entry. */
export interface FetchContext {
  origin: RequestOrigin;
  operation: string;
  workspaceId?: string | null;
  /** Fetch even when the newest session was delivered already (an administrator's refresh). */
  force?: boolean;
}

/** The stand-in's market-data host the audit names for a source. */
export const SOURCE_HOST = 'market-data.stand-in';

export class MarketDelivery implements MarketGate {
  constructor(
    private readonly db: Db,
    private readonly sources: SourceSettings,
    readonly faults: MarketFaults,
    private readonly now: () => number,
    /** Records every source fetch; absent in tests that look at deliveries alone. */
    readonly audit: RequestAudit | null = null,
  ) {
    applySchema(db, SCHEMA);
    ensureColumn(db, 'admin_eod_delivery', 'demand_error_code', 'TEXT');
    ensureColumn(db, 'admin_quote_demand', 'last_error_code', 'TEXT');
  }

  private sourceKey(listing: GatedListing, kind: 'EOD' | 'MQL'): (typeof SOURCE_SWITCHES)[number]['key'] {
    const crypto = this.crypto(listing);
    return kind === 'EOD' ? (crypto ? 'MARKET_REFERENCE_CRYPTO_EOD' : 'MARKET_REFERENCE_EOD') : crypto ? 'MARKET_REFERENCE_CRYPTO_MQL' : 'MARKET_REFERENCE_MQL';
  }

  /**
   * One request to the listing's source, audited when an audit is kept: it
   * fails with a \`ProviderFailure\` while a test makes the listing fail.
   */
  private fetchFromSource<T>(listing: GatedListing, kind: 'EOD' | 'MQL', context: FetchContext, path: string, take: () => T): T {
    const key = this.keyOf(listing);
    const request = () => {
      if (this.faults.failing(key)) {
        throw new ProviderFailure(`The source did not deliver ${kind === 'EOD' ? 'EOD prices' : 'a current quote'} for ${key}.`, 'FAILED', 503, 'MARKET_SOURCE_NOT_DELIVERED');
      }
      return take();
    };
    if (!this.audit) return request();
    const crypto = this.crypto(listing);
    const purpose = kind === 'EOD' ? (crypto ? 'CRYPTO_MARKET_QUOTES_EOD' : 'MARKET_QUOTES_EOD') : crypto ? 'CRYPTO_MARKET_QUOTES_MQL' : 'MARKET_QUOTES_LIVE';
    return this.audit.run(
      { origin: context.origin, purpose, provider: this.sourceKey(listing, kind), operation: context.operation, method: 'GET', host: SOURCE_HOST, path, target: key, workspaceId: context.workspaceId ?? null },
      request,
    );
  }

  private crypto(listing: GatedListing): boolean {
    return listing.category === CRYPTO_SPOT;
  }

  keyOf(listing: GatedListing): string {
    return instrumentKey(listing) ?? `${listing.exchangeCode}:${listing.ticker}:${listing.currency}`;
  }

  /** Whether the administrator lets the listing's source of the kind deliver. */
  sourceOn(listing: GatedListing, kind: 'EOD' | 'MQL'): boolean {
    return this.sources.enabled(this.sourceKey(listing, kind));
  }

  /** Whether new data of the kind may be taken for the listing now. */
  delivering(listing: GatedListing, kind: 'EOD' | 'MQL'): boolean {
    return this.sourceOn(listing, kind) && !this.faults.failing(this.keyOf(listing));
  }

  /** Records that the listing is in demand, without delivering anything. */
  follow(listing: GatedListing, now: number): void {
    this.db
      .prepare(
        `INSERT INTO admin_eod_delivery (listing_key, exchange_code, ticker, currency, category, through_date, updated_at) VALUES (?, ?, ?, ?, ?, NULL, ?)
         ON CONFLICT(listing_key) DO NOTHING`,
      )
      .run(this.keyOf(listing), listing.exchangeCode, listing.ticker, listing.currency, listing.category, now);
  }

  private delivered(key: string): string | null {
    return (this.db.prepare('SELECT through_date FROM admin_eod_delivery WHERE listing_key = ?').get(key) as { through_date: string | null } | undefined)?.through_date ?? null;
  }

  /**
   * Fetches the listing's sessions through the newest ended day from its
   * source (only when some are not delivered yet, or when forced); answers the
   * last one delivered. A source that is switched off is not asked; one that
   * fails throws its \`ProviderFailure\` after the listing was recorded in demand.
   */
  fetchEod(listing: GatedListing, newestDay: string, now: number, context: FetchContext): string | null {
    const key = this.keyOf(listing);
    this.follow(listing, now);
    const through = this.delivered(key);
    if (!this.sourceOn(listing, 'EOD')) return through;
    if (!context.force && through !== null && through >= newestDay) return through;
    const path = `/eod/${encodeURIComponent(listing.exchangeCode)}/${encodeURIComponent(listing.ticker)}?currency=${listing.currency}&through=${newestDay}`;
    this.fetchFromSource(listing, 'EOD', context, path, () => {
      this.db
        .prepare('UPDATE admin_eod_delivery SET through_date = MAX(COALESCE(through_date, \'\'), ?), updated_at = ? WHERE listing_key = ?')
        .run(newestDay, now, key);
    });
    return this.delivered(key);
  }

  /** Advances the listing's delivered sessions to the newest ended day when it can; answers the last one delivered. */
  deliverEod(listing: GatedListing, newestDay: string, now: number, context: FetchContext = { origin: 'API', operation: 'eod-series' }): string | null {
    try {
      return this.fetchEod(listing, newestDay, now, context);
    } catch (error) {
      if (!(error instanceof ProviderFailure)) throw error;
      return this.delivered(this.keyOf(listing));
    }
  }

  /** A refresh asked for: the demand waits until the worker settles it. */
  markDemand(key: string, status: 'PENDING' | 'READY' | 'FAILED', error: string | null, now: number, errorCode: string | null = null): void {
    this.db
      .prepare('UPDATE admin_eod_delivery SET demand_status = ?, demand_error = ?, demand_error_code = ?, demand_updated_at = ? WHERE listing_key = ?')
      .run(status, error, error === null ? null : errorCode, now, key);
  }

  eodListings(): EodListingRow[] {
    return this.db.prepare('SELECT * FROM admin_eod_delivery ORDER BY ticker, exchange_code, currency').all() as EodListingRow[];
  }

  eodThrough(listing: GatedListing, newestDay: string): string | null {
    return this.deliverEod(listing, newestDay, this.now());
  }

  newestReading(key: string): QuoteReadingRow | undefined {
    return this.db.prepare('SELECT * FROM admin_quote_reading WHERE listing_key = ? ORDER BY fetched_at DESC, id DESC LIMIT 1').get(key) as QuoteReadingRow | undefined;
  }

  /** A pair's rates are fetched from their source the first time the pair is asked for. */
  noteFx(baseCurrency: string, quoteCurrency: string): void {
    if (baseCurrency === quoteCurrency) return;
    const known = this.db.prepare('SELECT 1 FROM admin_fx_pair WHERE base_currency = ? AND quote_currency = ?').get(baseCurrency, quoteCurrency);
    if (known) return;
    const store = () => {
      this.db.prepare('INSERT OR IGNORE INTO admin_fx_pair (base_currency, quote_currency, first_asked_at) VALUES (?, ?, ?)').run(baseCurrency, quoteCurrency, this.now());
    };
    if (!this.audit) return store();
    this.audit.run(
      { origin: 'API', purpose: 'CURRENCY_FX', provider: 'REFERENCE_FX', operation: 'fx-rates', method: 'GET', host: SOURCE_HOST, path: `/fx/${baseCurrency}/${quoteCurrency}`, target: `${baseCurrency}/${quoteCurrency}` },
      store,
    );
  }

  /** A benchmark's series is fetched from its source once a day, when first asked for that day. */
  noteBenchmark(code: string): void {
    const row = this.db.prepare('SELECT synced_at FROM admin_benchmark WHERE code = ?').get(code) as { synced_at: number } | undefined;
    const today = new Date(this.now()).toISOString().slice(0, 10);
    const fresh = row !== undefined && new Date(row.synced_at).toISOString().slice(0, 10) === today;
    const store = () => {
      this.db
        .prepare("INSERT INTO admin_benchmark (code, status, synced_at) VALUES (?, 'READY', ?) ON CONFLICT(code) DO UPDATE SET synced_at = excluded.synced_at WHERE admin_benchmark.status = 'READY'")
        .run(code, this.now());
    };
    if (fresh || !this.audit) return store();
    this.audit.run(
      { origin: 'API', purpose: 'BENCHMARKS', provider: 'REFERENCE_BENCHMARKS', operation: 'benchmark-series', method: 'GET', host: SOURCE_HOST, path: `/benchmarks/${encodeURIComponent(code)}`, target: code },
      store,
    );
  }

  benchmarks(): BenchmarkRow[] {
    return this.db.prepare('SELECT * FROM admin_benchmark ORDER BY code').all() as BenchmarkRow[];
  }

  setBenchmark(code: string, status: string, error: string | null): void {
    this.db
      .prepare(
        "UPDATE admin_benchmark SET status = ?, last_error = ?, failures = CASE WHEN ? IS NULL THEN 0 ELSE failures + 1 END, synced_at = CASE WHEN ? = 'READY' THEN ? ELSE synced_at END WHERE code = ?",
      )
      .run(status, error, error, status, this.now(), code);
  }

  fxPairs(): Array<{ base_currency: string; quote_currency: string }> {
    return this.db.prepare('SELECT base_currency, quote_currency FROM admin_fx_pair ORDER BY quote_currency, base_currency').all() as Array<{ base_currency: string; quote_currency: string }>;
  }

  /** The newest reading of every listing read so far. */
  quotedListings(): QuoteReadingRow[] {
    return this.db
      .prepare(
        `SELECT r.* FROM admin_quote_reading r WHERE r.id = (SELECT r2.id FROM admin_quote_reading r2 WHERE r2.listing_key = r.listing_key ORDER BY r2.fetched_at DESC, r2.id DESC LIMIT 1)
         ORDER BY r.ticker, r.exchange_code`,
      )
      .all() as QuoteReadingRow[];
  }

  readings(key: string): QuoteReadingRow[] {
    return this.db.prepare('SELECT * FROM admin_quote_reading WHERE listing_key = ? ORDER BY fetched_at, id').all(key) as QuoteReadingRow[];
  }

  quoteDemands(): QuoteDemandRow[] {
    return this.db.prepare('SELECT * FROM admin_quote_demand ORDER BY ticker, exchange_code').all() as QuoteDemandRow[];
  }

  private setQuoteDemand(
    listing: GatedListing,
    demand: Pick<QuoteDemandRow, 'status' | 'retry_attempt' | 'retry_reason' | 'last_error' | 'next_attempt_at'> & { last_error_code?: string | null },
    now: number,
  ): void {
    this.db
      .prepare(
        `INSERT INTO admin_quote_demand (listing_key, exchange_code, ticker, currency, category, status, retry_attempt, retry_reason, last_error, last_error_code, next_attempt_at, updated_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
         ON CONFLICT(listing_key) DO UPDATE SET status = excluded.status, retry_attempt = excluded.retry_attempt, retry_reason = excluded.retry_reason,
           last_error = excluded.last_error, last_error_code = excluded.last_error_code, next_attempt_at = excluded.next_attempt_at, updated_at = excluded.updated_at`,
      )
      .run(
        this.keyOf(listing),
        listing.exchangeCode,
        listing.ticker,
        listing.currency,
        listing.category,
        demand.status,
        demand.retry_attempt,
        demand.retry_reason,
        demand.last_error,
        demand.last_error === null ? null : (demand.last_error_code ?? null),
        demand.next_attempt_at,
        now,
      );
  }

  /**
   * A current-quote read: within the cache duration the newest reading answers; later a new
   * reading is taken when the source may deliver. A failing source is attempted again only once
   * its retry is due, each failure doubling the wait; meanwhile the newest reading answers.
   */
  quote<T extends { fetchedAt: string }>(listing: GatedListing, now: number, take: () => T): T {
    const key = this.keyOf(listing);
    const newest = this.newestReading(key);
    const ttlMinutes = this.sources.ttlMinutes(this.crypto(listing) ? 'crypto-mql' : 'mql');
    const stored = () => {
      if (newest) return JSON.parse(newest.answer) as T;
      throw new HttpError(404, 'QUOTE_NOT_AVAILABLE', 'No quote is available for this listing.', { availability: 'UNAVAILABLE' });
    };
    const demand = this.db.prepare('SELECT * FROM admin_quote_demand WHERE listing_key = ?').get(key) as QuoteDemandRow | undefined;
    if (newest && now - newest.fetched_at < ttlMinutes * 60_000) {
      if (!demand) this.setQuoteDemand(listing, { status: 'READY', retry_attempt: 0, retry_reason: null, last_error: null, next_attempt_at: null }, now);
      return stored();
    }
    if (!this.sourceOn(listing, 'MQL')) {
      this.setQuoteDemand(listing, { status: 'DISABLED', retry_attempt: 0, retry_reason: null, last_error: demand?.last_error ?? null, last_error_code: demand?.last_error_code ?? null, next_attempt_at: null }, now);
      return stored();
    }
    if (demand?.status === 'RETRYING' && demand.next_attempt_at !== null && now < demand.next_attempt_at) return stored();
    let answer: T;
    try {
      const path = `/quote/${encodeURIComponent(listing.exchangeCode)}/${encodeURIComponent(listing.ticker)}?currency=${listing.currency}`;
      answer = this.fetchFromSource(listing, 'MQL', { origin: 'API', operation: 'current-quote' }, path, take);
    } catch (error) {
      if (!(error instanceof ProviderFailure)) throw error;
      const attempt = demand?.status === 'RETRYING' ? demand.retry_attempt + 1 : 1;
      this.setQuoteDemand(
        listing,
        {
          status: 'RETRYING',
          retry_attempt: attempt,
          retry_reason: 'PROVIDER_ERROR',
          last_error: error.message,
          last_error_code: error.code,
          next_attempt_at: now + retryDelayMs(ttlMinutes, attempt),
        },
        now,
      );
      return stored();
    }
    this.db
      .prepare('INSERT INTO admin_quote_reading (listing_key, exchange_code, ticker, currency, category, fetched_at, answer) VALUES (?, ?, ?, ?, ?, ?, ?)')
      .run(key, listing.exchangeCode, listing.ticker, listing.currency, listing.category, now, JSON.stringify(answer));
    this.setQuoteDemand(listing, { status: 'READY', retry_attempt: 0, retry_reason: null, last_error: null, next_attempt_at: null }, now);
    return answer;
  }
}
