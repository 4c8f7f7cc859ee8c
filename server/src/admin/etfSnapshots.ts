// The ETF section of the console: the funds held in the workspaces of this
// server, the health of their shared profiles, the pending count of the
// navigation badge, and the transfer of snapshots prepared elsewhere.

import { instrumentKey } from '../../../web/src/market/identity.ts';
import { etfCandidates } from '../../../web/src/vault/service/etf.ts';
import { HttpError, badRequest } from '../http/errors.ts';
import { asObject } from '../http/input.ts';
import { ok, type Answer, type Router } from '../http/router.ts';
import { globalInstrumentId } from '../market-reference/history.ts';
import type { Services } from '../services.ts';
import { workspaceDocuments } from '../workspaces/documents.ts';
import { requireAdmin } from './adminAccess.ts';
import { parseManualProfile, type EtfCatalogue } from './etfCatalogue.ts';

/** Snapshot batches may be up to 10 MiB. */
export const ETF_SNAPSHOT_BODY_LIMIT = 10 * 1024 * 1024;
const SNAPSHOT_ITEM_LIMIT = 1000;
const REFRESH_AFTER_MS = 30 * 86_400_000;

interface FundInUse {
  instrumentId: string;
  key: string;
  exchangeCode: string;
  ticker: string;
  currency: string;
  name: string;
  workspaceNames: string[];
  owners: Set<string>;
  /** Whether a signed-in device read its composition lately (a Private Vault holding it; nobody is named). */
  readByDevices: boolean;
}

/**
 * The funds in use, one per listing, by ticker: those held in the CLOUD
 * workspaces of this server, and those whose composition a signed-in device
 * read within the in-use window (Private Vaults, known by listing only).
 */
export async function fundsInUse(services: Services, catalogue: EtfCatalogue): Promise<FundInUse[]> {
  const workspaces = services.db
    .prepare(
      `SELECT w.id, w.name, (SELECT u.email FROM workspaces_member m JOIN auth_users u ON u.id = m.user_id
         WHERE m.workspace_id = w.id AND m.role = 'OWNER' LIMIT 1) AS owner_email
       FROM workspaces_workspace w WHERE w.storage_mode = 'CLOUD' ORDER BY w.name, w.id`,
    )
    .all() as Array<{ id: string; name: string; owner_email: string | null }>;
  const { store } = workspaceDocuments(services);
  const funds = new Map<string, FundInUse>();
  for (const workspace of workspaces) {
    if (!(await store.hasPrivateVault(workspace.id))) continue;
    const document = await store.readVault(workspace.id);
    for (const candidate of etfCandidates(document)) {
      const listing = { exchangeCode: candidate.exchangeCode ?? '', ticker: candidate.ticker ?? '', currency: candidate.currency ?? '' };
      const key = instrumentKey(listing);
      if (!key) continue;
      let fund = funds.get(key);
      if (!fund) {
        fund = { instrumentId: globalInstrumentId({ ...listing, category: 'STANDARD' }), key, ...listing, name: candidate.name ?? listing.ticker, workspaceNames: [], owners: new Set(), readByDevices: false };
        funds.set(key, fund);
      }
      if (!fund.workspaceNames.includes(workspace.name)) fund.workspaceNames.push(workspace.name);
      if (workspace.owner_email) fund.owners.add(workspace.owner_email);
    }
  }
  for (const read of catalogue.recentListingReads(services.clock.now())) {
    const held = funds.get(read.key);
    if (held) {
      held.readByDevices = true;
      continue;
    }
    const listing = { exchangeCode: read.exchangeCode, ticker: read.ticker, currency: read.currency };
    funds.set(read.key, { instrumentId: globalInstrumentId({ ...listing, category: 'STANDARD' }), key: read.key, ...listing, name: read.ticker, workspaceNames: [], owners: new Set(), readByDevices: true });
  }
  return [...funds.values()].sort((a, b) => a.ticker.localeCompare(b.ticker) || a.key.localeCompare(b.key));
}

type Group = { name: string; weightPercent: string }[];

function importStatus(catalogue: EtfCatalogue, key: string, now: number): string {
  const row = catalogue.record(key);
  const failure = catalogue.lastFailure(key);
  if (failure && (!row || failure.occurredAt >= row.updatedAt)) return 'FAILED';
  if (!row) return 'MISSING';
  if (!catalogue.current(key, now)) return 'STALE';
  const lt = row.profile.lookThrough as Record<string, Group>;
  // A healthy profile has its composition and its TER.
  if (row.profile.terPercent === null || ((lt.holdings?.length ?? 0) === 0 && (lt.sectors?.length ?? 0) === 0)) return 'INCOMPLETE';
  return 'HEALTHY';
}

/** The ETF fields of the section's statistics: candidates, one import row per fund and their totals. */
export async function etfSectionFields(services: Services, catalogue: EtfCatalogue) {
  const now = services.clock.now();
  const funds = await fundsInUse(services, catalogue);
  const etfCandidates = funds.map((f) => {
    const row = catalogue.record(f.key);
    return { instrumentId: f.instrumentId, ticker: f.ticker, name: f.name, marketplace: f.exchangeCode, hasSharedProfile: row !== null, snapshotDate: row?.profile.snapshotDate ?? null };
  });
  const etfImports = funds.map((f) => {
    const row = catalogue.record(f.key);
    const lt = (row?.profile.lookThrough ?? {}) as Record<string, unknown[]>;
    const count = (g: string) => (Array.isArray(lt[g]) ? lt[g].length : 0);
    const failure = catalogue.lastFailure(f.key);
    return {
      instrumentId: f.instrumentId,
      ticker: f.ticker,
      name: f.name,
      marketplace: f.exchangeCode,
      // Where the stored profile came from, as a code the console names in its language.
      provider: row?.origin === 'MANUAL' ? 'MANUAL' : row?.origin === 'SNAPSHOT' ? 'SNAPSHOT' : 'REFERENCE_ETF_COMPOSITIONS',
      identityKey: f.key,
      customerCount: f.owners.size,
      workspaceNames: f.workspaceNames,
      privateVaultUse: f.readByDevices,
      status: importStatus(catalogue, f.key, now),
      snapshotDate: row?.profile.snapshotDate ?? null,
      refreshAfter: row?.refreshAfter == null ? null : new Date(row.refreshAfter).toISOString(),
      terPercent: row?.profile.terPercent ?? null,
      terAsOfDate: row?.profile.terAsOf ?? null,
      terSource: row?.profile.terSource ?? null,
      source: row?.profile.source ?? null,
      dimensions: { sectors: count('sectors'), holdings: count('holdings'), countries: count('countries'), regions: count('regions'), economicCurrencies: count('economicCurrencies') },
      lastFailure: failure ? { occurredAt: new Date(failure.occurredAt).toISOString(), message: failure.message, code: failure.code } : null,
      lookThrough: row ? row.profile.lookThrough : null,
    };
  });
  const totals = { healthy: 0, stale: 0, missing: 0, incomplete: 0, failed: 0 };
  for (const row of etfImports) totals[row.status.toLowerCase() as keyof typeof totals] += 1;
  return { etfCandidates, etfImports, etfImportTotals: totals };
}

/** The funds in use without a current shared profile. */
export async function pendingEtfCount(services: Services, catalogue: EtfCatalogue): Promise<number> {
  const now = services.clock.now();
  return (await fundsInUse(services, catalogue)).filter((f) => !catalogue.current(f.key, now)).length;
}

interface SnapshotItem {
  identityKey: string;
  ticker: string;
  action: 'CREATE' | 'UPDATE' | 'SKIP' | 'FAILED' | 'INVALID';
  snapshotDate: string | null;
  holdingCount: number;
  sectorCount: number;
  terPercent: string | null;
  message: string | null;
  /** The code of the message, which the console translates. */
  code?: string | null;
  performanceYears: number | null;
  instrumentId?: string;
  profile?: ReturnType<typeof parseManualProfile>;
}

const IDENTITY = /^([A-Z0-9._-]{1,20}):([A-Z0-9._-]{1,20}):([A-Z]{3})$/;

/** Classifies every item of a snapshot batch; each is checked on its own, so one bad item spoils nothing else. */
export function reviewSnapshotBatch(catalogue: EtfCatalogue, body: unknown, today: string): SnapshotItem[] {
  const items = (body && typeof body === 'object' && !Array.isArray(body) ? (body as { items?: unknown }).items : undefined);
  if (!Array.isArray(items) || items.length > SNAPSHOT_ITEM_LIMIT) {
    throw badRequest(`Send the snapshot batch as JSON with a list of at most ${SNAPSHOT_ITEM_LIMIT} items.`, 'ETF_SNAPSHOT_INVALID', { field: 'items' });
  }
  const seen = new Set<string>();
  return items.map((raw): SnapshotItem => {
    const entry = raw && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
    const identityKey = typeof entry.identityKey === 'string' ? entry.identityKey.trim().toUpperCase() : '';
    const match = IDENTITY.exec(identityKey);
    const ticker = match?.[2] ?? (typeof entry.ticker === 'string' ? entry.ticker.slice(0, 20) : '');
    const base = { identityKey, ticker, snapshotDate: null, holdingCount: 0, sectorCount: 0, terPercent: null, performanceYears: null };
    if (!match) return { ...base, action: 'INVALID', message: 'The identity key must read exchange:ticker:currency.', code: 'ETF_SNAPSHOT_IDENTITY_INVALID' };
    if (seen.has(identityKey)) return { ...base, action: 'INVALID', message: 'The batch holds this fund twice.', code: 'ETF_SNAPSHOT_DUPLICATE' };
    seen.add(identityKey);
    if (entry.status === 'FAILED') {
      const message = typeof entry.message === 'string' && entry.message.trim() ? entry.message.trim().slice(0, 500) : 'The snapshot could not be prepared.';
      return { ...base, action: 'FAILED', message, code: null };
    }
    let profile: ReturnType<typeof parseManualProfile>;
    try {
      profile = parseManualProfile(entry, today);
    } catch (error) {
      return { ...base, action: 'INVALID', message: error instanceof HttpError ? error.message : 'The snapshot is not valid.', code: error instanceof HttpError ? error.code : null };
    }
    const lt = profile.lookThrough as Record<string, unknown[]>;
    const described = { ...base, snapshotDate: profile.snapshotDate, holdingCount: lt.holdings.length, sectorCount: lt.sectors.length, terPercent: profile.terPercent };
    const stored = catalogue.record(identityKey);
    if (stored && stored.profile.snapshotDate >= profile.snapshotDate) {
      return { ...described, action: 'SKIP', message: 'The stored profile is as new or newer.', code: 'ETF_SNAPSHOT_NOT_NEWER' };
    }
    const [, exchangeCode, tick, currency] = match;
    return {
      ...described,
      action: stored ? 'UPDATE' : 'CREATE',
      message: null,
      instrumentId: globalInstrumentId({ exchangeCode: exchangeCode!, ticker: tick!, currency: currency!, category: 'STANDARD' }),
      profile,
    };
  });
}

function batchAnswer(items: SnapshotItem[]) {
  const count = (...actions: SnapshotItem['action'][]) => items.filter((i) => actions.includes(i.action)).length;
  return {
    importable: count('CREATE', 'UPDATE'),
    total: items.length,
    skipped: count('SKIP'),
    failed: count('FAILED'),
    invalid: count('INVALID'),
    items: items.map(({ profile: _p, instrumentId: _i, ...shown }) => shown),
  };
}

const isoDay = (ms: number) => new Date(ms).toISOString().slice(0, 10);

export function registerEtfSectionRoutes(router: Router, services: Services, catalogue: EtfCatalogue): void {
  router.get('/admin/external-data/etf-compositions/pending-count', async (ctx) => {
    requireAdmin(ctx, services);
    return ok({ count: await pendingEtfCount(services, catalogue) });
  });

  // The section's statistics are those of every external data section (when that view is
  // registered) with the ETF fields added.
  router.get('/admin/external-data/etf-compositions', async (ctx) => {
    requireAdmin(ctx, services);
    const generic = router.match('GET', '/admin/external-data/:section');
    let base: Record<string, unknown> = {};
    if (generic && generic !== 'method-not-allowed' && generic.handler !== undefined) {
      ctx.params = { section: 'etf-compositions' };
      const answer: Answer = await generic.handler(ctx);
      if (answer.kind === 'json' && answer.data && typeof answer.data === 'object') base = answer.data as Record<string, unknown>;
    }
    return ok({ ...base, ...(await etfSectionFields(services, catalogue)) });
  });

  router.post('/admin/etfs/transfer/demand', async (ctx) => {
    requireAdmin(ctx, services);
    const ids = asObject(await ctx.json()).instrumentIds;
    if (!Array.isArray(ids) || ids.length === 0 || ids.length > 100 || !ids.every((id) => typeof id === 'string')) {
      throw badRequest('Send 1 to 100 instrument ids.', 'VALIDATION_FAILED', { field: 'instrumentIds' });
    }
    const wanted = new Set(ids as string[]);
    const funds = (await fundsInUse(services, catalogue)).filter((f) => wanted.has(f.instrumentId));
    const now = services.clock.now();
    const file = {
      format: 'tallowmere-etf-demand',
      version: 1,
      createdAt: new Date(now).toISOString(),
      items: funds.map((f) => ({ identityKey: f.key, instrumentId: f.instrumentId, exchangeCode: f.exchangeCode, ticker: f.ticker, currency: f.currency, name: f.name })),
    };
    return {
      kind: 'raw',
      status: 200,
      contentType: 'application/json; charset=utf-8',
      body: JSON.stringify(file, null, 2),
      cacheControl: 'no-store',
      headers: { 'Content-Disposition': `attachment; filename="tallowmere-etf-demand-${isoDay(now)}.json"` },
    };
  });

  router.post('/admin/etfs/transfer/preview', async (ctx) => {
    requireAdmin(ctx, services);
    return ok(batchAnswer(reviewSnapshotBatch(catalogue, await ctx.json(), isoDay(services.clock.now()))));
  });

  router.post('/admin/etfs/transfer/import', async (ctx) => {
    const caller = requireAdmin(ctx, services);
    const now = services.clock.now();
    const items = reviewSnapshotBatch(catalogue, await ctx.json(), isoDay(now));
    let imported = 0;
    for (const item of items) {
      if ((item.action !== 'CREATE' && item.action !== 'UPDATE') || !item.profile || !item.instrumentId) continue;
      const refreshAfter = Date.parse(`${item.profile.snapshotDate}T00:00:00Z`) + REFRESH_AFTER_MS;
      catalogue.save(item.identityKey, item.instrumentId, item.profile, 'SNAPSHOT', caller.user.email, now, refreshAfter);
      imported += 1;
    }
    return ok({ ...batchAnswer(items), imported });
  });
}
