// Market-data demand and the change feed of the stand-in's public market-reference service.
//
// Programs tell the service which instruments to collect intraday quotes and end-of-day prices
// for; the service records each demand (by listing, never by account). A new end-of-day demand,
// or one reaching further back than before, makes the service collect the listing's whole
// history from that date: the answer then carries the instant and start of that full refresh,
// and the change feed announces it. The feed also announces what the data set itself revises:
// a retail bond series' prices change from the start of an interest period once the period's
// rate is published. Each change has a revision per domain and public key and a place (cursor)
// in the feed; a cursor the feed no longer holds, or never held, gets a reset with a snapshot
// of the latest change of every key.
//
// The book lives in the stand-in's database, so a restart keeps every demand,
// its full-refresh instant and the feed's cursors: a program that reads again
// after a restart is told nothing it must act on.

import { isRetailBondSeries, interestPeriodMonths, retailBondTypeOf } from '../../../web/src/bonds/retailBonds.ts';
import { instrumentKey } from '../../../web/src/market/identity.ts';
import { addMonthsClamped, isIsoDate } from '../../../web/src/money/dates.ts';
import { applySchema, type Db } from '../db/database.ts';
import { asObject, type Body } from '../http/input.ts';
import { badRequest } from '../http/errors.ts';
import { ok, type Answer, type Router } from '../http/router.ts';
import type { Clock } from '../services.ts';
import { findRetailBondSeries } from './data/retailBondCatalog.ts';

const MAX_PAGE = 1000;
/** Changes the feed keeps; older cursors get a reset. */
export const FEED_RETENTION = 10_000;

const CATEGORIES = new Set(['STANDARD', 'CRYPTO_SPOT', 'RETAIL_TREASURY_BOND']);
const EXCHANGE = /^[A-Z0-9_.-]{1,32}$/;
const CURRENCY = /^[A-Z]{3}$/;
const CURSOR = /^[0-9]{1,30}$/;

export type DemandCategory = 'STANDARD' | 'CRYPTO_SPOT' | 'RETAIL_TREASURY_BOND';

interface Listing {
  key: string;
  exchangeCode: string;
  ticker: string;
  currency: string;
  category: DemandCategory;
}

export interface MqlDemand extends Listing {
  registeredAt: string;
  lastRequestedAt: string;
  requests: number;
}

export interface EodDemand extends Listing {
  from: string;
  registeredAt: string;
  lastRequestedAt: string;
  requests: number;
  fullRefreshCompletedAt: string;
  fullRefreshCompletedFrom: string;
  /** For a retail bond series: how many period rates the data set had published when last looked at. */
  publishedRates?: number;
}

export interface PublishedChange {
  cursor: number;
  domain: string;
  publicKey: string;
  revision: string;
  effectiveFrom: string | null;
  publishedAt: string;
}

export interface ChangeInput {
  domain: string;
  publicKey: string;
  effectiveFrom?: string | null;
}

const SCHEMA = `
CREATE TABLE IF NOT EXISTS market_reference_demand (
  kind TEXT NOT NULL,
  listing_key TEXT NOT NULL,
  record TEXT NOT NULL,
  PRIMARY KEY (kind, listing_key)
);
CREATE TABLE IF NOT EXISTS market_reference_change (
  cursor INTEGER PRIMARY KEY,
  domain TEXT NOT NULL,
  public_key TEXT NOT NULL,
  revision TEXT NOT NULL,
  effective_from TEXT,
  published_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS market_reference_change_key (
  id TEXT PRIMARY KEY,
  revision INTEGER NOT NULL,
  earliest_from TEXT,
  latest_cursor INTEGER NOT NULL,
  latest TEXT NOT NULL
);
`;

type DemandKind = 'MQL' | 'EOD';

interface ChangeRow {
  cursor: number;
  domain: string;
  public_key: string;
  revision: string;
  effective_from: string | null;
  published_at: string;
}

interface KeyState {
  revision: number;
  /** Earliest date any change of the key has named; a snapshot after a reset starts there. */
  earliestFrom: string | null;
  latest: PublishedChange;
}

function text(body: Body, field: string, max: number): string {
  const raw = body[field];
  if (typeof raw !== 'string' || raw.trim() === '') throw badRequest(`The field "${field}" is required.`, 'VALIDATION_FAILED', { field });
  const value = raw.trim();
  if (value.length > max) throw badRequest(`The field "${field}" is longer than ${max} characters.`, 'VALIDATION_FAILED', { field });
  return value;
}

function listingOf(body: Body, defaultCategory: (exchange: string) => DemandCategory): Listing {
  const exchangeCode = text(body, 'exchangeCode', 32).toUpperCase();
  if (!EXCHANGE.test(exchangeCode)) throw badRequest('The exchange code is not valid.', 'VALIDATION_FAILED', { field: 'exchangeCode' });
  const ticker = text(body, 'ticker', 64);
  if (/[\u0000-\u001f\u007f:]/.test(ticker)) throw badRequest('The ticker is not valid.', 'VALIDATION_FAILED', { field: 'ticker' });
  const currency = text(body, 'currency', 3).toUpperCase();
  if (!CURRENCY.test(currency)) throw badRequest('The currency must be a three-letter code.', 'VALIDATION_FAILED', { field: 'currency' });
  const rawCategory = typeof body.category === 'string' && body.category.trim() !== '' ? body.category.trim().toUpperCase() : defaultCategory(exchangeCode);
  if (!CATEGORIES.has(rawCategory)) throw badRequest('Unknown listing category.', 'VALIDATION_FAILED', { field: 'category' });
  const category = rawCategory as DemandCategory;
  if (category === 'RETAIL_TREASURY_BOND' && !isRetailBondSeries(ticker.toUpperCase())) {
    throw badRequest('A retail bond demand names a series, such as EDO0136.', 'VALIDATION_FAILED', { field: 'ticker' });
  }
  return { key: instrumentKey({ exchangeCode, ticker, currency })!, exchangeCode, ticker, currency, category };
}

const intradayCategory = (exchange: string): DemandCategory => (exchange === 'CRYPTO' ? 'CRYPTO_SPOT' : 'STANDARD');
const endOfDayCategory = (exchange: string): DemandCategory =>
  exchange === 'PL_RETAIL' ? 'RETAIL_TREASURY_BOND' : intradayCategory(exchange);

/** The recorded demands and the change feed of one stand-in, kept in its database. */
export class MarketDemandBook {
  private readonly mqlDemands = new Map<string, MqlDemand>();
  private readonly eodDemands = new Map<string, EodDemand>();
  private feed: PublishedChange[] = [];
  private head = 0;
  private readonly keys = new Map<string, KeyState>();

  constructor(
    private readonly clock: Clock,
    private readonly db: Db,
    private readonly retention = FEED_RETENTION,
  ) {
    applySchema(db, SCHEMA);
    for (const row of db.prepare('SELECT kind, listing_key, record FROM market_reference_demand').all() as Array<{ kind: DemandKind; listing_key: string; record: string }>) {
      const demand = JSON.parse(row.record);
      if (row.kind === 'MQL') this.mqlDemands.set(row.listing_key, demand as MqlDemand);
      else this.eodDemands.set(row.listing_key, demand as EodDemand);
    }
    const rows = db.prepare('SELECT * FROM market_reference_change ORDER BY cursor').all() as ChangeRow[];
    this.feed = rows.map((row) => ({
      cursor: row.cursor,
      domain: row.domain,
      publicKey: row.public_key,
      revision: row.revision,
      effectiveFrom: row.effective_from,
      publishedAt: row.published_at,
    }));
    for (const row of db.prepare('SELECT id, revision, earliest_from, latest_cursor, latest FROM market_reference_change_key').all() as Array<{
      id: string;
      revision: number;
      earliest_from: string | null;
      latest_cursor: number;
      latest: string;
    }>) {
      this.keys.set(row.id, { revision: row.revision, earliestFrom: row.earliest_from, latest: JSON.parse(row.latest) as PublishedChange });
      this.head = Math.max(this.head, row.latest_cursor);
    }
    if (this.feed.length > 0) this.head = Math.max(this.head, this.feed[this.feed.length - 1].cursor);
  }

  /** The intraday demands by listing key. */
  get mql(): ReadonlyMap<string, MqlDemand> {
    return this.mqlDemands;
  }

  /** The end-of-day demands by listing key. */
  get eod(): ReadonlyMap<string, EodDemand> {
    return this.eodDemands;
  }

  private save(kind: 'MQL', demand: MqlDemand): void;
  private save(kind: 'EOD', demand: EodDemand): void;
  private save(kind: DemandKind, demand: MqlDemand | EodDemand): void {
    if (kind === 'MQL') this.mqlDemands.set(demand.key, demand);
    else this.eodDemands.set(demand.key, demand as EodDemand);
    this.db
      .prepare('INSERT INTO market_reference_demand (kind, listing_key, record) VALUES (?, ?, ?) ON CONFLICT (kind, listing_key) DO UPDATE SET record = excluded.record')
      .run(kind, demand.key, JSON.stringify(demand));
  }

  /** Forgets a listing's end-of-day demand (the console deletes a failed one). */
  deleteEod(key: string): void {
    this.eodDemands.delete(key);
    this.db.prepare("DELETE FROM market_reference_demand WHERE kind = 'EOD' AND listing_key = ?").run(key);
  }

  private instant(): string {
    return new Date(this.clock.now()).toISOString();
  }

  private today(): string {
    return this.instant().slice(0, 10);
  }

  /** Appends a change with the next revision of its domain and key. */
  publish(input: ChangeInput): PublishedChange {
    const domain = input.domain.toUpperCase();
    const publicKey = input.publicKey.toUpperCase();
    const effectiveFrom = typeof input.effectiveFrom === 'string' && isIsoDate(input.effectiveFrom) ? input.effectiveFrom : null;
    const id = `${domain}:${publicKey}`;
    const state = this.keys.get(id);
    this.head += 1;
    const change: PublishedChange = {
      cursor: this.head,
      domain,
      publicKey,
      revision: String((state?.revision ?? 0) + 1),
      effectiveFrom,
      publishedAt: this.instant(),
    };
    const earliest = [state?.earliestFrom ?? null, effectiveFrom].filter((d): d is string => d !== null).sort()[0] ?? null;
    const revision = (state?.revision ?? 0) + 1;
    this.db.transaction(() => {
      this.db
        .prepare('INSERT INTO market_reference_change (cursor, domain, public_key, revision, effective_from, published_at) VALUES (?, ?, ?, ?, ?, ?)')
        .run(change.cursor, domain, publicKey, change.revision, effectiveFrom, change.publishedAt);
      this.db
        .prepare(
          `INSERT INTO market_reference_change_key (id, revision, earliest_from, latest_cursor, latest) VALUES (?, ?, ?, ?, ?)
           ON CONFLICT (id) DO UPDATE SET revision = excluded.revision, earliest_from = excluded.earliest_from, latest_cursor = excluded.latest_cursor, latest = excluded.latest`,
        )
        .run(id, revision, earliest, change.cursor, JSON.stringify(change));
      this.db.prepare('DELETE FROM market_reference_change WHERE cursor <= ?').run(this.head - this.retention);
    })();
    this.keys.set(id, { revision, earliestFrom: earliest, latest: change });
    this.feed.push(change);
    if (this.feed.length > this.retention) this.feed = this.feed.slice(this.feed.length - this.retention);
    return change;
  }

  registerMql(body: Body): MqlDemand {
    const listing = listingOf(body, intradayCategory);
    const now = this.instant();
    const known = this.mqlDemands.get(listing.key);
    const demand: MqlDemand = known
      ? { ...known, category: listing.category, lastRequestedAt: now, requests: known.requests + 1 }
      : { ...listing, registeredAt: now, lastRequestedAt: now, requests: 1 };
    this.save('MQL', demand);
    return demand;
  }

  /**
   * Records an end-of-day demand. A new listing, or a start before the recorded one, is
   * collected again from the start (a full refresh), which the feed announces.
   */
  registerEod(body: Body): EodDemand {
    const listing = listingOf(body, endOfDayCategory);
    const from = text(body, 'from', 10);
    if (!isIsoDate(from)) throw badRequest('Enter the start date as YYYY-MM-DD.', 'VALIDATION_FAILED', { field: 'from' });
    this.followDataSet();
    const now = this.instant();
    const known = this.eodDemands.get(listing.key);
    if (known && known.from <= from) {
      const demand = { ...known, lastRequestedAt: now, requests: known.requests + 1 };
      this.save('EOD', demand);
      return demand;
    }
    // Each full refresh gets its own instant, so the program can tell two apart.
    const previous = known ? Date.parse(known.fullRefreshCompletedAt) : -Infinity;
    const completedAt = new Date(Math.max(this.clock.now(), previous + 1)).toISOString();
    const demand: EodDemand = {
      ...listing,
      from,
      registeredAt: known?.registeredAt ?? now,
      lastRequestedAt: now,
      requests: (known?.requests ?? 0) + 1,
      fullRefreshCompletedAt: completedAt,
      fullRefreshCompletedFrom: from,
      ...(listing.category === 'RETAIL_TREASURY_BOND' ? { publishedRates: this.publishedRates(listing.ticker) ?? 0 } : {}),
    };
    this.save('EOD', demand);
    this.publish({ domain: 'EOD', publicKey: listing.key, effectiveFrom: from });
    return demand;
  }

  /**
   * A listing's whole history collected again on request: announced like a
   * demand reaching back to its start. Null when nobody asked for the listing.
   */
  announceFullRefresh(key: string): PublishedChange | null {
    const known = this.eodDemands.get(key.toUpperCase());
    if (!known) return null;
    const completedAt = new Date(Math.max(this.clock.now(), Date.parse(known.fullRefreshCompletedAt) + 1)).toISOString();
    this.save('EOD', { ...known, fullRefreshCompletedAt: completedAt, fullRefreshCompletedFrom: known.from });
    return this.publish({ domain: 'EOD', publicKey: known.key, effectiveFrom: known.from });
  }

  private publishedRates(ticker: string): number | null {
    return findRetailBondSeries(ticker, this.today())?.rates.length ?? null;
  }

  /**
   * Announces what the data set revised since it was last looked at: a demanded retail bond
   * series whose next period's rate has been published is valued anew from that period's start.
   */
  followDataSet(): void {
    const today = this.today();
    for (const demand of [...this.eodDemands.values()]) {
      if (demand.category !== 'RETAIL_TREASURY_BOND') continue;
      const series = findRetailBondSeries(demand.ticker, today);
      const known = demand.publishedRates ?? 0;
      if (!series || series.rates.length <= known) continue;
      const type = retailBondTypeOf({ ticker: series.ticker });
      const length = type ? interestPeriodMonths(type, series.termMonths) : series.termMonths;
      this.save('EOD', { ...demand, publishedRates: series.rates.length });
      this.publish({ domain: 'EOD', publicKey: demand.key, effectiveFrom: addMonthsClamped(series.saleFrom, known * length) });
    }
  }

  /** One page of the feed after the cursor, or a reset with a snapshot when the cursor is unknown. */
  changes(cursor: number, limit: number) {
    this.followDataSet();
    const oldest = this.feed.length > 0 ? this.feed[0].cursor : this.head + 1;
    const view = (change: PublishedChange) => ({
      domain: change.domain,
      publicKey: change.publicKey,
      revision: change.revision,
      effectiveFrom: change.effectiveFrom,
      publishedAt: change.publishedAt,
    });
    if (cursor > this.head || cursor < oldest - 1) {
      const snapshot = [...this.keys.values()].map((state) => ({ ...view(state.latest), effectiveFrom: state.earliestFrom }));
      return { snapshot, changes: [], nextCursor: String(this.head), hasMore: false, resetRequired: true };
    }
    const start = this.feed.findIndex((change) => change.cursor > cursor);
    const page = start < 0 ? [] : this.feed.slice(start, start + limit);
    const nextCursor = page.length > 0 ? page[page.length - 1].cursor : cursor;
    return { changes: page.map(view), nextCursor: String(nextCursor), hasMore: nextCursor < this.head, resetRequired: false };
  }
}

function demandAnswer(demand: MqlDemand | EodDemand) {
  const { key: _key, publishedRates: _rates, ...rest } = demand as EodDemand;
  return { ...rest, status: 'ACTIVE' };
}

function pageQuery(query: URLSearchParams): { cursor: number; limit: number } {
  const rawCursor = (query.get('cursor') ?? '0').trim() || '0';
  if (!CURSOR.test(rawCursor)) throw badRequest('The cursor is not valid.', 'VALIDATION_FAILED', { field: 'cursor' });
  const rawLimit = (query.get('limit') ?? String(MAX_PAGE)).trim();
  const limit = /^[0-9]{1,4}$/.test(rawLimit) ? Number(rawLimit) : NaN;
  if (!(limit >= 1 && limit <= MAX_PAGE)) throw badRequest(`The limit must be from 1 to ${MAX_PAGE}.`, 'VALIDATION_FAILED', { field: 'limit' });
  // Cursors beyond what this feed can hold are unknown to it and get a reset.
  const cursor = Number(rawCursor);
  return { cursor: Number.isSafeInteger(cursor) ? cursor : Number.MAX_SAFE_INTEGER, limit };
}

const books = new WeakMap<Router, MarketDemandBook>();

/** The demand book of a stand-in's router (other market-reference paths publish their own changes through it). */
export function marketDemandBookOf(router: Router): MarketDemandBook | undefined {
  return books.get(router);
}

export function registerMarketDemandRoutes(router: Router, clock: Clock, db: Db, book = new MarketDemandBook(clock, db)): MarketDemandBook {
  books.set(router, book);
  router.post('/market-reference/demand/mql', async (ctx) => ok(demandAnswer(book.registerMql(asObject(await ctx.json())))));
  router.post('/market-reference/demand/eod', async (ctx) => ok(demandAnswer(book.registerEod(asObject(await ctx.json())))));
  router.get('/market-reference/changes', (ctx): Answer => {
    const { cursor, limit } = pageQuery(ctx.query);
    return ok(book.changes(cursor, limit));
  });
  return book;
}
