// The public registry of listings in demand: administrators switch their
// synchronisation with a recorded reason and may end their EOD history at a
// date. The registry stands in front of the delivery record, so a disabled
// listing gets nothing new and EOD delivery stops at the manual end date.

import { validateInstrumentIdentity } from '../../../web/src/market/identity.ts';
import { applySchema, type Db } from '../db/database.ts';
import { badRequest, HttpError, notFound } from '../http/errors.ts';
import { asObject } from '../http/input.ts';
import { ok, type Router } from '../http/router.ts';
import type { GatedListing, MarketGate } from '../market-reference/gate.ts';
import { REFERENCE_RECORDS } from '../market-reference/data/referenceInstruments.ts';
import { globalInstrumentId, listingOfGlobalId } from '../market-reference/history.ts';
import type { Services } from '../services.ts';
import { requireAdmin } from './adminAccess.ts';
import type { MarketDelivery } from './marketDelivery.ts';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS admin_instrument_registry (
  listing_key TEXT PRIMARY KEY,
  sync_enabled INTEGER NOT NULL DEFAULT 1,
  eod_through TEXT
);
CREATE TABLE IF NOT EXISTS admin_instrument_decision (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  listing_key TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  actor_email TEXT NOT NULL,
  enabled INTEGER NOT NULL,
  reason TEXT NOT NULL
);`;

const REASON_MIN = 5;
const REASON_MAX = 2000;
const DATE = /^\d{4}-\d{2}-\d{2}$/;

/** A decision reason: 5 to 2,000 characters after trimming. */
export function decisionReason(value: unknown): string {
  const reason = typeof value === 'string' ? value.trim() : '';
  if (reason.length < REASON_MIN || reason.length > REASON_MAX) {
    throw badRequest('Give a reason of 5 to 2000 characters.', 'VALIDATION_FAILED', { field: 'reason' });
  }
  return reason;
}

/** A manual EOD end date: null, or a real date no later than today. */
export function eodEndDate(value: unknown, today: string): string | null {
  if (value === null || value === undefined || value === '') return null;
  const valid = typeof value === 'string' && DATE.test(value) && new Date(`${value}T00:00:00Z`).toISOString().slice(0, 10) === value;
  if (!valid) throw badRequest('Enter the end date as a date.', 'VALIDATION_FAILED', { field: 'through' });
  if (value > today) throw badRequest('The end date cannot be after today.', 'VALIDATION_FAILED', { field: 'through' });
  return value;
}

interface RegistryRow { sync_enabled: number; eod_through: string | null }
interface DecisionRow { id: number; created_at: number; actor_email: string; enabled: number; reason: string }

export class InstrumentRegistry implements MarketGate {
  constructor(private readonly db: Db, private readonly delivery: MarketDelivery, private readonly now: () => number) {
    applySchema(db, SCHEMA);
  }

  private row(key: string): RegistryRow {
    return (this.db.prepare('SELECT sync_enabled, eod_through FROM admin_instrument_registry WHERE listing_key = ?').get(key) as RegistryRow | undefined)
      ?? { sync_enabled: 1, eod_through: null };
  }

  syncEnabled(listing: GatedListing): boolean {
    return this.row(this.delivery.keyOf(listing)).sync_enabled === 1;
  }

  eodThrough(listing: GatedListing, newestDay: string): string | null {
    const key = this.delivery.keyOf(listing);
    const { sync_enabled, eod_through } = this.row(key);
    if (sync_enabled !== 1) {
      return this.delivery.eodListings().find((r) => r.listing_key === key)?.through_date ?? null;
    }
    const delivered = this.delivery.eodThrough(listing, eod_through !== null && eod_through < newestDay ? eod_through : newestDay);
    // Sessions delivered before the end date was set are stored, but not answered past it.
    return delivered !== null && eod_through !== null && delivered > eod_through ? eod_through : delivered;
  }

  quote<T extends { fetchedAt: string }>(listing: GatedListing, now: number, take: () => T): T {
    if (this.syncEnabled(listing)) return this.delivery.quote(listing, now, take);
    const newest = this.delivery.newestReading(this.delivery.keyOf(listing));
    if (newest) return JSON.parse(newest.answer) as T;
    throw new HttpError(404, 'QUOTE_NOT_AVAILABLE', 'No quote is available for this listing.', { availability: 'UNAVAILABLE' });
  }

  noteFx(baseCurrency: string, quoteCurrency: string): void {
    this.delivery.noteFx(baseCurrency, quoteCurrency);
  }

  noteBenchmark(code: string): void {
    this.delivery.noteBenchmark(code);
  }

  /** Every listing in demand: those followed for EOD and those whose quote was read. */
  private listingsInDemand(): GatedListing[] {
    const seen = new Map<string, GatedListing>();
    for (const r of [...this.delivery.eodListings(), ...this.delivery.quotedListings()]) {
      if (!seen.has(r.listing_key)) seen.set(r.listing_key, { exchangeCode: r.exchange_code, ticker: r.ticker, currency: r.currency, category: r.category });
    }
    return [...seen.values()];
  }

  /** The requested EOD ranges by listing key; none until the external data console provides them. */
  private ranges: () => Promise<Map<string, RequestedRange>> = async () => new Map();

  useRequestedRanges(ranges: () => Promise<Map<string, RequestedRange>>): void {
    this.ranges = ranges;
  }

  async requestedRanges() {
    return this.ranges();
  }

  view(listing: GatedListing, ranges: Map<string, RequestedRange> = new Map()) {
    const key = this.delivery.keyOf(listing);
    const { sync_enabled, eod_through } = this.row(key);
    const eod = this.delivery.eodListings().find((r) => r.listing_key === key);
    const quoted = this.delivery.newestReading(key);
    const records = REFERENCE_RECORDS.filter((r) => r.ticker.toUpperCase() === listing.ticker);
    const reference = records.find((r) => r.exchangeCode === listing.exchangeCode && r.currency === listing.currency);
    const verdict = validateInstrumentIdentity(
      { exchangeCode: listing.exchangeCode, ticker: listing.ticker, currency: listing.currency, category: listing.category },
      records,
    );
    const decisions = this.db
      .prepare('SELECT id, created_at, actor_email, enabled, reason FROM admin_instrument_decision WHERE listing_key = ? ORDER BY created_at DESC, id DESC')
      .all(key) as DecisionRow[];
    return {
      id: globalInstrumentId(listing),
      exchangeCode: listing.exchangeCode,
      ticker: listing.ticker,
      name: reference?.name ?? ranges.get(key)?.name ?? '',
      isin: reference?.isin ?? null,
      currency: listing.currency,
      category: listing.category,
      quoteUnit: null,
      syncEnabled: sync_enabled === 1,
      diagnostics: [verdict.reason],
      demands: [
        ...(quoted ? [{ dataKind: 'INTRADAY', status: 'READY' }] : []),
        ...(eod ? [{ dataKind: 'EOD', status: eod.demand_status }] : []),
      ],
      // What is asked of the source, not what is already stored.
      requestedFrom: ranges.get(key)?.from ?? null,
      requestedThrough: ranges.get(key)?.through ?? null,
      eodThrough: eod_through,
      syncDecisions: decisions.map((d) => ({
        id: String(d.id), createdAt: new Date(d.created_at).toISOString(), actorEmail: d.actor_email, enabled: d.enabled === 1, reason: d.reason,
      })),
    };
  }

  async list() {
    const ranges = await this.ranges();
    return this.listingsInDemand().map((l) => this.view(l, ranges));
  }

  /** The listing behind a registry id; only listings in demand are in the registry. */
  find(id: string): GatedListing {
    const listing = listingOfGlobalId(id);
    const key = this.delivery.keyOf(listing);
    if (!this.listingsInDemand().some((l) => this.delivery.keyOf(l) === key)) throw notFound('The instrument is not in the registry.', 'INSTRUMENT_NOT_FOUND');
    return listing;
  }

  setSync(listing: GatedListing, enabled: boolean, reason: string, actor: string): void {
    const key = this.delivery.keyOf(listing);
    const now = this.now();
    this.db.transaction(() => {
      this.db
        .prepare('INSERT INTO admin_instrument_registry (listing_key, sync_enabled) VALUES (?, ?) ON CONFLICT(listing_key) DO UPDATE SET sync_enabled = excluded.sync_enabled')
        .run(key, enabled ? 1 : 0);
      this.db
        .prepare('INSERT INTO admin_instrument_decision (listing_key, created_at, actor_email, enabled, reason) VALUES (?, ?, ?, ?, ?)')
        .run(key, now, actor, enabled ? 1 : 0, reason);
    })();
  }

  setEodEnd(listing: GatedListing, through: string | null, reason: string, actor: string): void {
    const key = this.delivery.keyOf(listing);
    const enabled = this.row(key).sync_enabled;
    this.db.transaction(() => {
      this.db
        .prepare('INSERT INTO admin_instrument_registry (listing_key, eod_through) VALUES (?, ?) ON CONFLICT(listing_key) DO UPDATE SET eod_through = excluded.eod_through')
        .run(key, through);
      this.db
        .prepare('INSERT INTO admin_instrument_decision (listing_key, created_at, actor_email, enabled, reason) VALUES (?, ?, ?, ?, ?)')
        .run(key, this.now(), actor, enabled, reason);
    })();
  }
}

/** What the listing's demand asks of the source, and the name its holders gave it. */
export interface RequestedRange {
  from: string | null;
  through: string | null;
  name: string | null;
}

export function registerInstrumentRegistryRoutes(router: Router, services: Services, registry: InstrumentRegistry): void {
  router.get('/admin/instruments', async (ctx) => {
    requireAdmin(ctx, services);
    return ok(await registry.list());
  });

  router.get('/admin/instruments/:id', async (ctx) => {
    requireAdmin(ctx, services);
    return ok(registry.view(registry.find(ctx.params.id), await registry.requestedRanges()));
  });

  router.patch('/admin/instruments/:id/sync', async (ctx) => {
    const caller = requireAdmin(ctx, services);
    const listing = registry.find(ctx.params.id);
    const body = asObject(await ctx.json());
    if (typeof body.enabled !== 'boolean') throw badRequest('Send enabled as true or false.', 'VALIDATION_FAILED', { field: 'enabled' });
    registry.setSync(listing, body.enabled, decisionReason(body.reason), caller.user.email);
    return ok(registry.view(listing, await registry.requestedRanges()));
  });

  router.patch('/admin/instruments/:id/eod-end', async (ctx) => {
    const caller = requireAdmin(ctx, services);
    const listing = registry.find(ctx.params.id);
    const body = asObject(await ctx.json());
    const through = eodEndDate(body.through, new Date(services.clock.now()).toISOString().slice(0, 10));
    registry.setEodEnd(listing, through, decisionReason(body.reason), caller.user.email);
    return ok(registry.view(listing, await registry.requestedRanges()));
  });
}
