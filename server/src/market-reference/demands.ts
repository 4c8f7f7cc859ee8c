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

import { isRetailBondSeries, interestPeriodMonths, retailBondTypeOf } from '../../../web/src/bonds/retailBonds.ts';
import { instrumentKey } from '../../../web/src/market/identity.ts';
import { addMonthsClamped, isIsoDate } from '../../../web/src/money/dates.ts';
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

/** The recorded demands and the change feed of one stand-in. */
export class MarketDemandBook {
  readonly mql = new Map<string, MqlDemand>();
  readonly eod = new Map<string, EodDemand>();
  private feed: PublishedChange[] = [];
  private head = 0;
  private readonly keys = new Map<string, KeyState>();

  constructor(
    private readonly clock: Clock,
    private readonly retention = FEED_RETENTION,
  ) {}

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
    this.keys.set(id, { revision: (state?.revision ?? 0) + 1, earliestFrom: earliest, latest: change });
    this.feed.push(change);
    if (this.feed.length > this.retention) this.feed = this.feed.slice(this.feed.length - this.retention);
    return change;
  }

  registerMql(body: Body): MqlDemand {
    const listing = listingOf(body, intradayCategory);
    const now = this.instant();
    const known = this.mql.get(listing.key);
    const demand: MqlDemand = known
      ? { ...known, category: listing.category, lastRequestedAt: now, requests: known.requests + 1 }
      : { ...listing, registeredAt: now, lastRequestedAt: now, requests: 1 };
    this.mql.set(listing.key, demand);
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
    const known = this.eod.get(listing.key);
    if (known && known.from <= from) {
      const demand = { ...known, lastRequestedAt: now, requests: known.requests + 1 };
      this.eod.set(listing.key, demand);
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
    this.eod.set(listing.key, demand);
    this.publish({ domain: 'EOD', publicKey: listing.key, effectiveFrom: from });
    return demand;
  }

  /**
   * A listing's whole history collected again on request: announced like a
   * demand reaching back to its start. Null when nobody asked for the listing.
   */
  announceFullRefresh(key: string): PublishedChange | null {
    const known = this.eod.get(key.toUpperCase());
    if (!known) return null;
    const completedAt = new Date(Math.max(this.clock.now(), Date.parse(known.fullRefreshCompletedAt) + 1)).toISOString();
    this.eod.set(known.key, { ...known, fullRefreshCompletedAt: completedAt, fullRefreshCompletedFrom: known.from });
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
    for (const demand of this.eod.values()) {
      if (demand.category !== 'RETAIL_TREASURY_BOND') continue;
      const series = findRetailBondSeries(demand.ticker, today);
      const known = demand.publishedRates ?? 0;
      if (!series || series.rates.length <= known) continue;
      const type = retailBondTypeOf({ ticker: series.ticker });
      const length = type ? interestPeriodMonths(type, series.termMonths) : series.termMonths;
      demand.publishedRates = series.rates.length;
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

export function registerMarketDemandRoutes(router: Router, clock: Clock, book = new MarketDemandBook(clock)): MarketDemandBook {
  books.set(router, book);
  router.post('/market-reference/demand/mql', async (ctx) => ok(demandAnswer(book.registerMql(asObject(await ctx.json())))));
  router.post('/market-reference/demand/eod', async (ctx) => ok(demandAnswer(book.registerEod(asObject(await ctx.json())))));
  router.get('/market-reference/changes', (ctx): Answer => {
    const { cursor, limit } = pageQuery(ctx.query);
    return ok(book.changes(cursor, limit));
  });
  return book;
}
