// The shared ETF catalogue: one stored composition profile per fund. A stored
// profile is what "/market-reference/etf-composition" answers; a fund without
// one keeps the synthetic answer.

import { instrumentKey } from '../../../web/src/market/identity.ts';
import { applySchema, ensureColumn, type Db } from '../db/database.ts';
import { badRequest, HttpError } from '../http/errors.ts';
import { asObject } from '../http/input.ts';
import { ok, type Router } from '../http/router.ts';
import { etfComposition, listingOfGlobalId } from '../market-reference/history.ts';
import type { Services } from '../services.ts';
import { requireAdmin } from './adminAccess.ts';
import { SOURCE_HOST } from './marketDelivery.ts';
import type { RequestAudit } from './requestAudit.ts';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS admin_etf_profile (
  listing_key TEXT PRIMARY KEY,
  instrument_id TEXT NOT NULL,
  ter_percent TEXT,
  ter_as_of_date TEXT,
  ter_source TEXT,
  snapshot_date TEXT NOT NULL,
  source TEXT,
  look_through TEXT NOT NULL,
  origin TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  updated_by TEXT NOT NULL,
  refresh_after INTEGER
);
CREATE TABLE IF NOT EXISTS admin_etf_failure (
  listing_key TEXT PRIMARY KEY,
  occurred_at INTEGER NOT NULL,
  message TEXT NOT NULL,
  code TEXT
);
-- Listings whose composition a signed-in device asked for (a Private Vault's
-- funds), by listing only: no user, workspace or account is kept.
CREATE TABLE IF NOT EXISTS admin_etf_listing_read (
  listing_key TEXT PRIMARY KEY,
  exchange_code TEXT NOT NULL,
  ticker TEXT NOT NULL,
  currency TEXT NOT NULL,
  last_read_at INTEGER NOT NULL
);`;

/** How long a composition read keeps a fund among those in use (longer than the 30-day refresh). */
export const ETF_READ_IN_USE_MS = 90 * 86_400_000;

export interface EtfListingRead {
  key: string;
  exchangeCode: string;
  ticker: string;
  currency: string;
}

const GROUPS = ['countries', 'regions', 'sectors', 'economicCurrencies'] as const;
const DECIMAL = /^\d+(\.\d+)?$/;
const DATE = /^\d{4}-\d{2}-\d{2}$/;

export interface StoredEtfProfile {
  lookThrough: Record<string, unknown>;
  snapshotDate: string;
  terPercent: string | null;
  terAsOf: string | null;
  terSource: string | null;
  source: string | null;
}

const invalid = (message: string, field: string) => badRequest(message, 'VALIDATION_FAILED', { field });

function optionalText(value: unknown, field: string, max: number): string | null {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'string') throw invalid(`Send ${field} as text.`, field);
  const text = value.trim();
  if (text.length > max) throw invalid(`${field} is too long.`, field);
  return text === '' ? null : text;
}

function validDate(value: unknown, field: string, today: string): string {
  if (typeof value !== 'string' || !DATE.test(value) || Number.isNaN(Date.parse(`${value}T00:00:00Z`))) throw invalid(`Enter ${field} as a date.`, field);
  if (value > today) throw invalid(`${field} cannot be in the future.`, field);
  return value;
}

function weight(value: unknown, field: string): string {
  const text = typeof value === 'number' && Number.isFinite(value) && value >= 0 ? String(value) : typeof value === 'string' ? value.trim() : '';
  if (!DECIMAL.test(text)) throw invalid(`Every weight in ${field} must be a decimal number.`, field);
  return text;
}

/** Checks a manual profile; weights are kept as decimal texts, anything else is refused. */
export function parseManualProfile(body: unknown, today: string): StoredEtfProfile {
  const input = asObject(body);
  const terPercent = optionalText(input.terPercent, 'terPercent', 20);
  if (terPercent !== null && !DECIMAL.test(terPercent)) throw invalid('TER must be a decimal number.', 'terPercent');
  const snapshotDate = validDate(input.snapshotDate, 'snapshotDate', today);
  const lt = asObject(input.lookThrough);
  const lookThrough: Record<string, unknown> = {};
  for (const group of GROUPS) {
    const list = lt[group] ?? [];
    if (!Array.isArray(list)) throw invalid(`Send ${group} as a list.`, group);
    lookThrough[group] = list.map((entry) => {
      const e = asObject(entry);
      const name = optionalText(e.name, group, 200);
      if (!name) throw invalid(`Every entry in ${group} needs a name.`, group);
      return { name, weightPercent: weight(e.weightPercent, group) };
    });
  }
  const holdings = lt.holdings ?? [];
  if (!Array.isArray(holdings)) throw invalid('Send holdings as a list.', 'holdings');
  lookThrough.holdings = holdings.map((entry) => {
    const e = asObject(entry);
    const name = optionalText(e.name, 'holdings', 200);
    if (!name) throw invalid('Every holding needs a name.', 'holdings');
    return { ticker: optionalText(e.ticker, 'holdings', 40), name, weightPercent: weight(e.weightPercent, 'holdings') };
  });
  return {
    lookThrough,
    snapshotDate,
    terPercent,
    terAsOf: terPercent === null || input.terAsOfDate == null ? null : validDate(input.terAsOfDate, 'terAsOfDate', today),
    terSource: terPercent === null ? null : optionalText(input.terSource, 'terSource', 240),
    source: optionalText(input.source, 'source', 240),
  };
}

export class EtfCatalogue {
  constructor(private readonly db: Db) {
    applySchema(db, SCHEMA);
    ensureColumn(db, 'admin_etf_failure', 'code', 'TEXT');
  }

  save(listingKey: string, instrumentId: string, profile: StoredEtfProfile, origin: string, actor: string, now: number, refreshAfter: number | null = null): void {
    this.db
      .prepare(
        `INSERT INTO admin_etf_profile (listing_key, instrument_id, ter_percent, ter_as_of_date, ter_source, snapshot_date, source, look_through, origin, updated_at, updated_by, refresh_after)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
         ON CONFLICT(listing_key) DO UPDATE SET ter_percent = excluded.ter_percent, ter_as_of_date = excluded.ter_as_of_date,
           ter_source = excluded.ter_source, snapshot_date = excluded.snapshot_date, source = excluded.source,
           look_through = excluded.look_through, origin = excluded.origin, updated_at = excluded.updated_at, updated_by = excluded.updated_by,
           refresh_after = excluded.refresh_after`,
      )
      .run(listingKey, instrumentId, profile.terPercent, profile.terAsOf, profile.terSource, profile.snapshotDate, profile.source, JSON.stringify(profile.lookThrough), origin, now, actor, refreshAfter);
    this.db.prepare('DELETE FROM admin_etf_failure WHERE listing_key = ?').run(listingKey);
  }

  /** Notes a failed import of the listing's profile; a stored profile stays. */
  fail(listingKey: string, message: string, now: number, code: string | null = null): void {
    this.db
      .prepare(
        'INSERT INTO admin_etf_failure (listing_key, occurred_at, message, code) VALUES (?, ?, ?, ?) ON CONFLICT(listing_key) DO UPDATE SET occurred_at = excluded.occurred_at, message = excluded.message, code = excluded.code',
      )
      .run(listingKey, now, message, code);
  }

  lastFailure(listingKey: string): { occurredAt: number; message: string; code: string | null } | null {
    const row = this.db.prepare('SELECT occurred_at, message, code FROM admin_etf_failure WHERE listing_key = ?').get(listingKey) as
      | { occurred_at: number; message: string; code: string | null }
      | undefined;
    return row ? { occurredAt: row.occurred_at, message: row.message, code: row.code } : null;
  }

  /** The stored profile with how it came and until when it is current. */
  record(listingKey: string): { profile: StoredEtfProfile; origin: string; updatedAt: number; refreshAfter: number | null } | null {
    const profile = this.profile(listingKey);
    if (!profile) return null;
    const row = this.db.prepare('SELECT origin, updated_at, refresh_after FROM admin_etf_profile WHERE listing_key = ?').get(listingKey) as
      { origin: string; updated_at: number; refresh_after: number | null };
    return { profile, origin: row.origin, updatedAt: row.updated_at, refreshAfter: row.refresh_after };
  }

  /** Whether the listing's stored profile is still current: a manual one until replaced, a fetched one until its refresh time. */
  current(listingKey: string, now: number): boolean {
    const row = this.db.prepare('SELECT refresh_after FROM admin_etf_profile WHERE listing_key = ?').get(listingKey) as { refresh_after: number | null } | undefined;
    return row !== undefined && (row.refresh_after === null || row.refresh_after > now);
  }

  /**
   * Notes that a signed-in device read the composition of a listing the catalogue
   * knows. Only the day is kept, so a read's time cannot be matched to a session.
   */
  noteListingRead(read: EtfListingRead, now: number): void {
    this.db
      .prepare(
        `INSERT INTO admin_etf_listing_read (listing_key, exchange_code, ticker, currency, last_read_at) VALUES (?, ?, ?, ?, ?)
         ON CONFLICT(listing_key) DO UPDATE SET last_read_at = MAX(last_read_at, excluded.last_read_at)`,
      )
      .run(read.key, read.exchangeCode, read.ticker, read.currency, now - (now % 86_400_000));
  }

  /** The listings read within the in-use window, oldest reads past it forgotten. */
  recentListingReads(now: number): EtfListingRead[] {
    const since = now - ETF_READ_IN_USE_MS;
    this.db.prepare('DELETE FROM admin_etf_listing_read WHERE last_read_at < ?').run(since);
    const rows = this.db.prepare('SELECT listing_key, exchange_code, ticker, currency FROM admin_etf_listing_read ORDER BY listing_key').all() as Array<{
      listing_key: string;
      exchange_code: string;
      ticker: string;
      currency: string;
    }>;
    return rows.map((row) => ({ key: row.listing_key, exchangeCode: row.exchange_code, ticker: row.ticker, currency: row.currency }));
  }

  /** The stored profile of a listing, or null when it has none. */
  profile(listingKey: string): StoredEtfProfile | null {
    const row = this.db.prepare('SELECT * FROM admin_etf_profile WHERE listing_key = ?').get(listingKey) as
      | { ter_percent: string | null; ter_as_of_date: string | null; ter_source: string | null; snapshot_date: string; source: string | null; look_through: string }
      | undefined;
    if (!row) return null;
    return {
      lookThrough: JSON.parse(row.look_through) as Record<string, unknown>,
      snapshotDate: row.snapshot_date,
      terPercent: row.ter_percent,
      terAsOf: row.ter_as_of_date,
      terSource: row.ter_source,
      source: row.source,
    };
  }
}

export function registerEtfCatalogueRoutes(router: Router, services: Services, catalogue: EtfCatalogue, audit: RequestAudit | null = null): void {
  router.post('/admin/etfs/fetch', async (ctx) => {
    const caller = requireAdmin(ctx, services);
    const ids = asObject(await ctx.json()).instrumentIds;
    if (!Array.isArray(ids) || ids.length === 0 || ids.length > FETCH_LIMIT || !ids.every((id) => typeof id === 'string')) {
      throw invalid(`Send 1 to ${FETCH_LIMIT} instrument ids.`, 'instrumentIds');
    }
    return ok(fetchEtfProfiles(catalogue, [...new Set(ids as string[])], caller.user.email, services, audit));
  });

  router.patch('/admin/etfs/:id', async (ctx) => {
    const caller = requireAdmin(ctx, services);
    const listing = listingOfGlobalId(ctx.params.id);
    const key = instrumentKey(listing);
    if (!key) throw invalid('Unknown fund.', 'instrumentId');
    const now = services.clock.now();
    const profile = parseManualProfile(await ctx.json(), new Date(now).toISOString().slice(0, 10));
    catalogue.save(key, ctx.params.id, profile, 'MANUAL', caller.user.email, now);
    return ok({ instrumentId: ctx.params.id, ...profile });
  });
}

const FETCH_LIMIT = 100;

/** Fetches the provider's profile of each fund, one after another; a current stored profile is reused without a request. */
export function fetchEtfProfiles(catalogue: EtfCatalogue, ids: readonly string[], actor: string, services: Services, audit: RequestAudit | null = null) {
  const results: Array<{ instrumentId: string; status: string; cached: boolean; message: string | null; code: string | null }> = [];
  for (const instrumentId of ids) {
    let key = '';
    try {
      const listing = listingOfGlobalId(instrumentId);
      key = instrumentKey(listing) ?? '';
      const now = services.clock.now();
      if (catalogue.current(key, now)) {
        results.push({ instrumentId, status: 'HEALTHY', cached: true, message: null, code: null });
        continue;
      }
      // Only the provider's own composition is fetched here, never a stored profile.
      const request = () => etfComposition(new URLSearchParams({ exchangeCode: listing.exchangeCode, ticker: listing.ticker, currency: listing.currency }), services.clock);
      const answer = audit
        ? audit.run(
          { origin: 'API', purpose: 'ETF_COMPOSITIONS', provider: 'REFERENCE_ETF_COMPOSITIONS', operation: 'etf-composition', method: 'GET', host: SOURCE_HOST, path: `/etf-compositions/${key}`, target: key },
          request,
        )
        : request();
      const data = (answer as { data: { lookThrough: Record<string, unknown>; snapshotDate: string; terPercent: string | null; terAsOf: string | null; refreshAfter: string } }).data;
      catalogue.save(
        key, instrumentId,
        { lookThrough: data.lookThrough, snapshotDate: data.snapshotDate, terPercent: data.terPercent, terAsOf: data.terAsOf, terSource: null, source: 'Provider composition' },
        'FETCH', actor, now, Date.parse(data.refreshAfter),
      );
      results.push({ instrumentId, status: 'HEALTHY', cached: false, message: null, code: null });
    } catch (error) {
      const message = error instanceof HttpError ? error.message : 'Import failed.';
      const code = error instanceof HttpError ? error.code : null;
      if (key) catalogue.fail(key, message, services.clock.now(), code);
      results.push({ instrumentId, status: 'FAILED', cached: false, message, code });
    }
  }
  const failed = results.filter((r) => r.status === 'FAILED').length;
  const cached = results.filter((r) => r.cached).length;
  return { requested: ids.length, succeeded: ids.length - failed, cached, failed, results };
}
