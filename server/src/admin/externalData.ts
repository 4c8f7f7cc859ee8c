// The console's external data statistics over the request audit: totals,
// providers, minute buckets and the ledger per area; the instrument inventory
// of the CLOUD workspaces; the EOD coverage of the listings in demand (the
// demand book's Private Vault demands, the listings workspaces hold, the
// delivery records); and the EOD history transfer, whose imported
// observations the public EOD series answers afterwards.

import { CRYPTO_SPOT } from '../../../web/src/market/calendar.ts';
import { instrumentKey } from '../../../web/src/market/identity.ts';
import { addDays, isIsoDate } from '../../../web/src/money/dates.ts';
import { applySchema, type Db } from '../db/database.ts';
import { badRequest, HttpError, notFound } from '../http/errors.ts';
import { asObject } from '../http/input.ts';
import { ok, type Answer, type Router } from '../http/router.ts';
import { confirmedDelisting } from '../market-reference/data/listingLifecycles.ts';
import { REFERENCE_RECORDS } from '../market-reference/data/referenceInstruments.ts';
import { syntheticDailyCloses } from '../market-reference/data/syntheticMarket.ts';
import type { GatedListing, MarketGate, StoredObservation } from '../market-reference/gate.ts';
import { globalInstrumentId } from '../market-reference/history.ts';
import type { MarketDemandBook } from '../market-reference/demands.ts';
import type { Services } from '../services.ts';
import { workspaceDocuments } from '../workspaces/documents.ts';
import { requireAdmin } from './adminAccess.ts';
import type { MarketDelivery } from './marketDelivery.ts';
import type { AttemptRow, RequestAudit, RequestPurpose } from './requestAudit.ts';
import { SOURCE_SWITCHES } from './sources.ts';

// ---------------------------------------------------------------- providers and areas

export interface ProviderInfo {
  purpose: RequestPurpose;
  label: string;
  role: string;
  detail: string;
}

const sourceInfo = (key: (typeof SOURCE_SWITCHES)[number]['key'], purpose: RequestPurpose): ProviderInfo => {
  const source = SOURCE_SWITCHES.find((s) => s.key === key)!;
  return { purpose, label: source.label, role: source.role, detail: source.description };
};

/** Every outside provider the stand-in asks, by the key its attempts carry. */
export const PROVIDERS: Readonly<Record<string, ProviderInfo>> = {
  MARKET_REFERENCE_EOD: sourceInfo('MARKET_REFERENCE_EOD', 'MARKET_QUOTES_EOD'),
  MARKET_REFERENCE_MQL: sourceInfo('MARKET_REFERENCE_MQL', 'MARKET_QUOTES_LIVE'),
  MARKET_REFERENCE_CRYPTO_EOD: sourceInfo('MARKET_REFERENCE_CRYPTO_EOD', 'CRYPTO_MARKET_QUOTES_EOD'),
  MARKET_REFERENCE_CRYPTO_MQL: sourceInfo('MARKET_REFERENCE_CRYPTO_MQL', 'CRYPTO_MARKET_QUOTES_MQL'),
  REFERENCE_FX: { purpose: 'CURRENCY_FX', label: 'Reference exchange rates', role: 'Daily exchange rates', detail: 'Delivers the published daily rates of a currency pair.' },
  REFERENCE_BENCHMARKS: { purpose: 'BENCHMARKS', label: 'Reference benchmark series', role: 'Benchmark index levels', detail: 'Delivers the daily levels of benchmark indexes and funds.' },
  REFERENCE_ETF_COMPOSITIONS: { purpose: 'ETF_COMPOSITIONS', label: 'Reference fund compositions', role: 'Fund composition profiles', detail: 'Delivers the holdings, countries, sectors and TER of a fund.' },
  GOOGLE: { purpose: 'AUTHENTICATION', label: 'Google', role: 'Identity provider', detail: 'Exchanges the sign-in code for the account’s identity.' },
  MICROSOFT: { purpose: 'AUTHENTICATION', label: 'Microsoft', role: 'Identity provider', detail: 'Exchanges the sign-in code for the account’s identity.' },
  APPLE: { purpose: 'AUTHENTICATION', label: 'Apple', role: 'Identity provider', detail: 'Exchanges the sign-in code for the account’s identity.' },
};

const PURPOSE_GROUPS: Readonly<Record<RequestPurpose, { label: string; description: string }>> = {
  MARKET_QUOTES_EOD: { label: 'Market quotes EOD', description: 'Daily closing prices of listed instruments.' },
  MARKET_QUOTES_LIVE: { label: 'Market quotes live', description: 'Current prices of listed instruments.' },
  CRYPTO_MARKET_QUOTES_EOD: { label: 'Crypto EOD', description: 'Daily closes of cryptocurrency pairs.' },
  CRYPTO_MARKET_QUOTES_MQL: { label: 'Crypto MQL', description: 'Current prices of cryptocurrency pairs.' },
  INSTRUMENT_NAMES: { label: 'Instrument names', description: 'Names and identifiers of listings.' },
  CURRENCY_FX: { label: 'Currency FX', description: 'Daily exchange rates.' },
  BENCHMARKS: { label: 'Benchmarks', description: 'Benchmark index series.' },
  ETF_COMPOSITIONS: { label: 'ETF compositions', description: 'Holdings, countries and sectors of funds.' },
  AUTHENTICATION: { label: 'Authentication', description: 'Sign-in code exchanges with identity providers.' },
  AI: { label: 'AI requests', description: 'Requests to an AI provider.' },
};

const EOD_PURPOSES: readonly RequestPurpose[] = ['MARKET_QUOTES_EOD', 'CRYPTO_MARKET_QUOTES_EOD'];

/** The purposes each area shows. */
export const AREA_PURPOSES: Readonly<Record<string, readonly RequestPurpose[]>> = {
  instruments: ['MARKET_QUOTES_EOD', 'MARKET_QUOTES_LIVE', 'CRYPTO_MARKET_QUOTES_EOD', 'CRYPTO_MARKET_QUOTES_MQL'],
  'market-quotes-eod': ['MARKET_QUOTES_EOD'],
  'market-quotes-live': ['MARKET_QUOTES_LIVE'],
  'crypto-market-quotes-eod': ['CRYPTO_MARKET_QUOTES_EOD'],
  'crypto-market-quotes-mql': ['CRYPTO_MARKET_QUOTES_MQL'],
  'instrument-names': ['INSTRUMENT_NAMES'],
  'currency-fx': ['CURRENCY_FX'],
  benchmarks: ['BENCHMARKS'],
  'etf-compositions': ['ETF_COMPOSITIONS'],
  authentication: ['AUTHENTICATION'],
  'ai-requests': ['AI'],
};

const AUDIT_NOTES = {
  external: 'Every source fetch is written before it runs and completed with its status, HTTP status and duration.',
  authentication: 'Every sign-in code exchange with an identity provider is written before it runs. No code, token or key is stored.',
  ai: 'This server calls no AI provider, so no AI request is audited.',
};

/** The ledger lists at most this many of the newest matching attempts. */
export const LEDGER_LIMIT = 500;

// ---------------------------------------------------------------- imported observations

const OBSERVATION_SCHEMA = `
CREATE TABLE IF NOT EXISTS admin_eod_observation (
  listing_key TEXT NOT NULL,
  date TEXT NOT NULL,
  price TEXT NOT NULL,
  source TEXT NOT NULL,
  quality TEXT NOT NULL,
  imported_at INTEGER NOT NULL,
  PRIMARY KEY (listing_key, date)
);`;

export class EodObservations {
  constructor(private readonly db: Db) {
    applySchema(db, OBSERVATION_SCHEMA);
  }

  between(key: string, from: string, to: string): StoredObservation[] {
    return (
      this.db
        .prepare('SELECT date, price, source, quality, imported_at FROM admin_eod_observation WHERE listing_key = ? AND date >= ? AND date <= ? ORDER BY date')
        .all(key, from, to) as Array<{ date: string; price: string; source: string; quality: string; imported_at: number }>
    ).map((r) => ({ date: r.date, price: r.price, source: r.source, quality: r.quality, importedAt: new Date(r.imported_at).toISOString() }));
  }

  latest(key: string): string | null {
    return (this.db.prepare('SELECT MAX(date) AS date FROM admin_eod_observation WHERE listing_key = ?').get(key) as { date: string | null }).date;
  }

  insert(rows: ReadonlyArray<{ key: string; date: string; price: string; source: string; quality: string }>, now: number): void {
    const statement = this.db.prepare('INSERT INTO admin_eod_observation (listing_key, date, price, source, quality, imported_at) VALUES (?, ?, ?, ?, ?, ?)');
    this.db.transaction(() => {
      for (const row of rows) statement.run(row.key, row.date, row.price, row.source, row.quality, now);
    })();
  }
}

/** The market gate with the imported observations added to every EOD series it answers. */
export function gateWithObservations(gate: MarketGate, observations: EodObservations, keyOf: (listing: GatedListing) => string): MarketGate {
  return {
    eodThrough: (listing, newestDay) => gate.eodThrough(listing, newestDay),
    quote: (listing, now, take) => gate.quote(listing, now, take),
    noteFx: (base, quote) => gate.noteFx(base, quote),
    noteBenchmark: (code) => gate.noteBenchmark(code),
    storedObservations: (listing, from, to) => observations.between(keyOf(listing), from, to),
  };
}

// ---------------------------------------------------------------- workspaces and what they hold

interface WorkspaceInfo {
  id: string;
  name: string;
  storageMode: string;
  ownerEmail: string | null;
}

function workspaces(db: Db): Map<string, WorkspaceInfo> {
  const rows = db
    .prepare(
      `SELECT w.id, w.name, w.storage_mode AS storageMode, (SELECT u.email FROM workspaces_member m JOIN auth_users u ON u.id = m.user_id
         WHERE m.workspace_id = w.id AND m.role = 'OWNER' LIMIT 1) AS ownerEmail FROM workspaces_workspace w`,
    )
    .all() as WorkspaceInfo[];
  return new Map(rows.map((r) => [r.id, r]));
}

interface HeldListing {
  key: string;
  listing: GatedListing;
  name: string;
  workspace: WorkspaceInfo;
  transactionCount: number;
  firstPurchase: string | null;
}

const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');
/** Listings without public end-of-day data: the program prices them itself. */
const UNPRICED = new Set(['CUSTOM', 'PL_RETAIL']);

/** The listings the CLOUD workspaces' documents hold, one entry per workspace and listing. */
async function heldListings(services: Services, known: Map<string, WorkspaceInfo>): Promise<HeldListing[]> {
  const { store } = workspaceDocuments(services);
  const held: HeldListing[] = [];
  for (const workspace of known.values()) {
    if (workspace.storageMode !== 'CLOUD' || !(await store.hasPrivateVault(workspace.id))) continue;
    const document = (await store.readVault(workspace.id)) as { transactions?: unknown };
    const byKey = new Map<string, HeldListing>();
    for (const transaction of Array.isArray(document.transactions) ? (document.transactions as Array<Record<string, unknown>>) : []) {
      const key = instrumentKey(transaction as never);
      if (key === null) continue;
      let entry = byKey.get(key);
      if (!entry) {
        const exchangeCode = upper(transaction.exchangeCode);
        const listing = {
          exchangeCode,
          ticker: upper(transaction.ticker),
          currency: upper(transaction.instrumentCurrency) || upper(transaction.currency),
          category: exchangeCode === 'CRYPTO' ? CRYPTO_SPOT : 'STANDARD',
        };
        entry = { key, listing, name: typeof transaction.instrumentName === 'string' ? transaction.instrumentName : '', workspace, transactionCount: 0, firstPurchase: null };
        byKey.set(key, entry);
      }
      entry.transactionCount += 1;
      const date = typeof transaction.occurredAt === 'string' ? transaction.occurredAt.slice(0, 10) : '';
      if (upper(transaction.type) === 'BUY' && isIsoDate(date) && (entry.firstPurchase === null || date < entry.firstPurchase)) entry.firstPurchase = date;
    }
    held.push(...byKey.values());
  }
  return held;
}

// ---------------------------------------------------------------- filters

interface Filters {
  from: number;
  to: number;
  workspaceId: string | null;
  userEmail: string;
  provider: string;
  purpose: string;
  origin: string;
  status: string;
  search: string;
}

function filtersOf(query: URLSearchParams): Filters {
  const instant = (name: string, fallback: number) => {
    const value = query.get(name);
    if (query.get('allTime') === 'true' || !value) return fallback;
    const ms = Date.parse(value);
    if (Number.isNaN(ms)) throw badRequest(`Send ${name} as an ISO 8601 instant.`, 'VALIDATION_FAILED', { field: name });
    return ms;
  };
  const text = (name: string) => (query.get(name) ?? '').trim().slice(0, 200);
  const origin = text('origin').toUpperCase();
  if (origin !== '' && origin !== 'API' && origin !== 'WORKER') throw badRequest('Send origin as API or WORKER.', 'VALIDATION_FAILED', { field: 'origin' });
  return {
    from: instant('from', -Infinity),
    to: instant('to', Infinity),
    workspaceId: text('workspaceId') || null,
    userEmail: text('userEmail').toLowerCase(),
    provider: text('provider'),
    purpose: text('purpose'),
    origin,
    status: text('requestStatus'),
    search: text('requestSearch').toLowerCase(),
  };
}

/** Whether a workspace (or none) falls within the customer filters. */
function customerMatch(filters: Filters, workspace: WorkspaceInfo | undefined): boolean {
  if (filters.workspaceId === null && filters.userEmail === '') return true;
  if (!workspace) return false;
  if (filters.workspaceId !== null && workspace.id !== filters.workspaceId) return false;
  return filters.userEmail === '' || (workspace.ownerEmail ?? '').toLowerCase().includes(filters.userEmail);
}

// ---------------------------------------------------------------- the statistics

const iso = (ms: number | null) => (ms === null ? null : new Date(ms).toISOString());

function attemptView(row: AttemptRow, known: Map<string, WorkspaceInfo>, userEmail: (id: string) => string | null) {
  const workspace = row.workspace_id ? known.get(row.workspace_id) : undefined;
  return {
    id: String(row.id),
    startedAt: iso(row.started_at),
    completedAt: iso(row.completed_at),
    provider: row.provider,
    providerLabel: PROVIDERS[row.provider]?.label ?? row.provider,
    purpose: row.purpose,
    origin: row.origin,
    status: row.status,
    errorMessage: row.error_message,
    errorCode: row.error_code ?? null,
    operation: row.operation,
    method: row.method,
    host: row.host,
    path: row.path,
    target: row.target,
    workspaceName: workspace?.name ?? null,
    ownerEmail: workspace?.ownerEmail ?? (row.owner_user_id ? userEmail(row.owner_user_id) : null),
    statusCode: row.status_code,
    durationMs: row.duration_ms,
  };
}

type AttemptView = ReturnType<typeof attemptView>;

const failed = (status: string) => status !== 'SUCCEEDED' && status !== 'STARTED';

function counts(list: readonly AttemptView[]) {
  return {
    requests: list.length,
    apiRequests: list.filter((a) => a.origin === 'API').length,
    workerRequests: list.filter((a) => a.origin === 'WORKER').length,
    successes: list.filter((a) => a.status === 'SUCCEEDED').length,
    failures: list.filter((a) => failed(a.status)).length,
    started: list.filter((a) => a.status === 'STARTED').length,
  };
}

export interface ExternalDataDeps {
  services: Services;
  audit: RequestAudit;
  delivery: MarketDelivery;
  observations: EodObservations;
  demandBook: () => MarketDemandBook | undefined;
  /** Whether the registry lets the listing synchronise. */
  syncEnabled: (listing: GatedListing) => boolean;
}

export async function areaStatistics(deps: ExternalDataDeps, area: string, query: URLSearchParams) {
  const { services, audit } = deps;
  const purposes = AREA_PURPOSES[area]!;
  const filters = filtersOf(query);
  const known = workspaces(services.db);
  const emailOf = (id: string) => (services.db.prepare('SELECT email FROM auth_users WHERE id = ?').get(id) as { email: string } | undefined)?.email ?? null;
  const inRange = audit.attempts(purposes, filters.from, filters.to).map((row) => ({ row, view: attemptView(row, known, emailOf) }));
  const matching = inRange
    .filter(({ row, view }) => {
      if (!customerMatch(filters, row.workspace_id ? known.get(row.workspace_id) : undefined)) {
        // An attempt caused by a signed-in account without a workspace still matches its e-mail.
        if (filters.workspaceId !== null || !view.ownerEmail || !view.ownerEmail.toLowerCase().includes(filters.userEmail)) return false;
      }
      if (filters.provider && row.provider !== filters.provider) return false;
      if (filters.purpose && row.purpose !== filters.purpose) return false;
      if (filters.origin && row.origin !== filters.origin) return false;
      if (filters.status && row.status !== filters.status) return false;
      if (filters.search) {
        const haystack = [row.target, row.operation, row.host, row.path, row.error_message].map((v) => (v ?? '').toLowerCase());
        if (!haystack.some((v) => v.includes(filters.search))) return false;
      }
      return true;
    })
    .map(({ view }) => view);

  const buckets = new Map<number, { bucketStart: string; requestCount: number; successCount: number; failureCount: number; startedCount: number; totalDurationMs: number }>();
  for (const attempt of matching) {
    const minute = Math.floor(Date.parse(attempt.startedAt!) / 60_000) * 60_000;
    const bucket = buckets.get(minute) ?? { bucketStart: new Date(minute).toISOString(), requestCount: 0, successCount: 0, failureCount: 0, startedCount: 0, totalDurationMs: 0 };
    bucket.requestCount += 1;
    if (attempt.status === 'SUCCEEDED') bucket.successCount += 1;
    else if (attempt.status === 'STARTED') bucket.startedCount += 1;
    else bucket.failureCount += 1;
    bucket.totalDurationMs += attempt.durationMs ?? 0;
    buckets.set(minute, bucket);
  }

  const providerKeys = Object.keys(PROVIDERS).filter((key) => purposes.includes(PROVIDERS[key]!.purpose));
  const providerGroups = purposes.map((purpose) => ({
    purpose,
    label: PURPOSE_GROUPS[purpose].label,
    description: PURPOSE_GROUPS[purpose].description,
    providers: providerKeys
      .filter((key) => PROVIDERS[key]!.purpose === purpose)
      .map((key) => {
        const own = matching.filter((a) => a.provider === key);
        const timed = own.filter((a) => a.durationMs !== null);
        return {
          provider: key,
          label: PROVIDERS[key]!.label,
          role: PROVIDERS[key]!.role,
          detail: PROVIDERS[key]!.detail,
          ...counts(own),
          averageDurationMs: timed.length === 0 ? null : Math.round(timed.reduce((n, a) => n + (a.durationMs ?? 0), 0) / timed.length),
        };
      }),
  }));

  const statuses = [...new Set(['SUCCEEDED', 'FAILED', 'STARTED', ...inRange.map(({ row }) => row.status)])].sort();
  const answer: Record<string, unknown> = {
    totals: counts(matching),
    filterOptions: {
      providers: providerKeys.map((key) => ({ value: key, label: PROVIDERS[key]!.label })),
      purposes: [...purposes],
      statuses,
    },
    providerGroups,
    buckets: [...buckets.entries()].sort((a, b) => b[0] - a[0]).map(([, bucket]) => bucket),
    attempts: matching.slice(0, LEDGER_LIMIT),
    audit: {
      note: area === 'authentication' ? AUDIT_NOTES.authentication : area === 'ai-requests' ? AUDIT_NOTES.ai : AUDIT_NOTES.external,
      shown: Math.min(matching.length, LEDGER_LIMIT),
      limit: LEDGER_LIMIT,
    },
    // Every request has been audited one by one from the start: no older counters exist.
    legacyTotals: { requests: 0, failures: 0 },
    failures: [],
  };

  const held = area === 'etf-compositions' ? [] : await heldListings(services, known);
  if (area !== 'etf-compositions') {
    answer.instruments = held
      .filter((h) => customerMatch(filters, h.workspace))
      .map((h) => ({
        id: `${h.workspace.id}:${h.key}`,
        marketplace: h.listing.exchangeCode,
        ticker: h.listing.ticker,
        name: h.name,
        currency: h.listing.currency,
        workspaceName: h.workspace.name,
        ownerEmail: h.workspace.ownerEmail,
        transactionCount: h.transactionCount,
      }))
      .sort((a, b) => a.marketplace.localeCompare(b.marketplace) || a.ticker.localeCompare(b.ticker) || a.workspaceName.localeCompare(b.workspaceName));
  }
  if (area === 'market-quotes-eod' || area === 'crypto-market-quotes-eod') {
    answer.eodInstruments = coverage(deps, held, area === 'crypto-market-quotes-eod', known, emailOf).filter(
      (row) => (filters.workspaceId === null && filters.userEmail === '') || row.holders.some((w) => customerMatch(filters, w)),
    ).map(({ holders: _holders, ...row }) => row);
  }
  return answer;
}

// ---------------------------------------------------------------- EOD coverage

interface IssueRow {
  id: string;
  status: string;
  code: string;
  summary: string;
  workspace_id: string | null;
  failure_count: number;
  last_occurred_at: number;
}

function openIssues(db: Db, target: string): IssueRow[] {
  try {
    return db
      .prepare("SELECT id, status, code, summary, workspace_id, failure_count, last_occurred_at FROM admin_worker_issue WHERE target = ? AND status IN ('OPEN', 'RETRY_REQUESTED') ORDER BY last_occurred_at DESC")
      .all(target) as IssueRow[];
  } catch {
    return []; // the worker's tables are not there in a stand-in without a worker
  }
}

const maxText = (...values: Array<string | null | undefined>) => values.filter((v): v is string => typeof v === 'string').sort().at(-1) ?? null;
const minText = (...values: Array<string | null | undefined>) => values.filter((v): v is string => typeof v === 'string').sort()[0] ?? null;

/** The coverage rows of the EOD kind: every listing in demand, once. */
export function coverage(deps: ExternalDataDeps, held: readonly HeldListing[], crypto: boolean, known: Map<string, WorkspaceInfo>, emailOf: (id: string) => string | null) {
  const { delivery, services } = deps;
  const now = services.clock.now();
  const book = deps.demandBook();
  const wanted = (listing: GatedListing) => (listing.category === CRYPTO_SPOT) === crypto && !UNPRICED.has(listing.exchangeCode);
  // The listings workspaces hold and the Private Vault demands are followed by the EOD worker.
  for (const h of held) if (wanted(h.listing)) delivery.follow(h.listing, now);
  for (const demand of book?.eod.values() ?? []) {
    const listing = { exchangeCode: demand.exchangeCode, ticker: demand.ticker.toUpperCase(), currency: demand.currency, category: demand.category };
    if (demand.category !== 'RETAIL_TREASURY_BOND' && wanted(listing)) delivery.follow(listing, now);
  }
  return delivery
    .eodListings()
    .map((row) => ({ row, listing: { exchangeCode: row.exchange_code, ticker: row.ticker, currency: row.currency, category: row.category } }))
    .filter(({ listing }) => wanted(listing))
    .map(({ row, listing }) => {
      const key = row.listing_key;
      const holders = held.filter((h) => h.key === key);
      const demand = book?.eod.get(key);
      const owners = [...new Set(holders.map((h) => h.workspace.ownerEmail).filter((e): e is string => !!e))];
      // The demand book records demand by listing only, and the CLOUD workspaces' own service registers there
      // too: a listing some workspace holds cannot be told to be Private Vault demand as well.
      const sourceScope = holders.length === 0 ? 'PRIVATE_VAULT' : 'WORKSPACE';
      const last = deps.audit.latestFor(key, EOD_PURPOSES);
      const lastRequest = last ? attemptView(last, known, emailOf) : null;
      const demandStatus = row.demand_updated_at === null ? null : row.demand_status;
      const issues = openIssues(services.db, key).map((issue) => ({
        id: issue.id,
        status: issue.status,
        code: issue.code,
        summary: issue.summary,
        workspaceName: issue.workspace_id ? (known.get(issue.workspace_id)?.name ?? null) : null,
        ownerEmail: issue.workspace_id ? (known.get(issue.workspace_id)?.ownerEmail ?? null) : null,
        failureCount: issue.failure_count,
        lastOccurredAt: iso(issue.last_occurred_at),
      }));
      const syncEnabled = deps.syncEnabled(listing);
      // A delisted listing has no sessions left to fetch.
      const delisting = confirmedDelisting(listing);
      const provider = crypto ? 'MARKET_REFERENCE_CRYPTO_EOD' : 'MARKET_REFERENCE_EOD';
      const reference = REFERENCE_RECORDS.find((r) => r.ticker.toUpperCase() === listing.ticker && r.exchangeCode === listing.exchangeCode);
      return {
        key,
        globalInstrumentId: globalInstrumentId(listing),
        ticker: listing.ticker,
        name: reference?.name ?? holders.find((h) => h.name)?.name ?? listing.ticker,
        marketplace: listing.exchangeCode,
        currency: listing.currency,
        provider,
        providerLabel: PROVIDERS[provider]!.label,
        sourceScope,
        customerCount: owners.length,
        workspaceNames: [...new Set(holders.map((h) => h.workspace.name))],
        ownerEmails: owners,
        latestPriceDate: maxText(row.through_date, deps.observations.latest(key)),
        requestedFrom: minText(demand?.from, ...holders.map((h) => h.firstPurchase)),
        demandStatus,
        demandLastRequestedAt: maxText(iso(row.demand_updated_at), demand?.lastRequestedAt),
        demandError: row.demand_error,
        demandErrorCode: row.demand_error_code ?? null,
        lastRequest,
        listingStatus: delisting ? 'DELISTED' : 'ACTIVE',
        listingLifecycle: { delistedAt: delisting?.delistedAt ?? null },
        lastTradingDate: delisting?.lastTradingDate ?? null,
        requiresAttention: !delisting && (demandStatus === 'FAILED' || (lastRequest !== null && failed(lastRequest.status)) || issues.length > 0),
        canRefresh: syncEnabled && !delisting,
        syncEnabled,
        issues,
        holders: holders.map((h) => h.workspace),
      };
    });
}

// ---------------------------------------------------------------- EOD history transfer

export const HISTORY_FILE_LIMIT = 11 * 1024 * 1024;
const DEMAND_FILE = 'tallowmere-eod-history-demand.json';
/** How far back gaps are looked for when nothing says since when a listing is needed. */
const DEFAULT_GAP_DAYS = 365;
const QUALITIES = new Set(['VERIFIED', 'ESTIMATED']);
const PRICE = /^(?:0|[1-9]\d{0,11})(?:\.\d{1,10})?$/;
const SOURCE = /^[A-Za-z0-9_. -]{1,64}$/;
const MAX_ROWS = 200_000;

const normalPrice = (price: string) => (price.includes('.') ? price.replace(/0+$/, '').replace(/\.$/, '') : price);

interface DemandItem {
  identityKey: string;
  exchangeCode: string;
  ticker: string;
  currency: string;
  category: string;
  missingDates: string[];
}

/**
 * The requested EOD history range of every listing in demand (from the earliest purchase or Private Vault demand,
 * through the last session of a delisted listing, open-ended otherwise) and the name its holders gave it.
 */
export async function requestedEodRanges(deps: ExternalDataDeps): Promise<Map<string, { from: string | null; through: string | null; name: string | null }>> {
  const known = workspaces(deps.services.db);
  const held = await heldListings(deps.services, known);
  const ranges = new Map<string, { from: string | null; through: string | null; name: string | null }>();
  for (const crypto of [false, true]) {
    for (const row of coverage(deps, held, crypto, known, () => null)) ranges.set(row.key, { from: row.requestedFrom, through: row.lastTradingDate, name: row.name === row.ticker ? null : row.name });
  }
  return ranges;
}

/** The public identities of the listings of the kind with the completed sessions not delivered nor imported. */
async function demandItems(deps: ExternalDataDeps, crypto: boolean): Promise<DemandItem[]> {
  const known = workspaces(deps.services.db);
  const held = await heldListings(deps.services, known);
  const yesterday = addDays(new Date(deps.services.clock.now()).toISOString().slice(0, 10), -1);
  const items: DemandItem[] = [];
  for (const row of coverage(deps, held, crypto, known, () => null)) {
    if (!row.syncEnabled) continue;
    const delivered = deps.delivery.eodListings().find((l) => l.listing_key === row.key)?.through_date ?? null;
    const start = row.requestedFrom ?? addDays(yesterday, -DEFAULT_GAP_DAYS);
    const first = delivered !== null && delivered >= start ? addDays(delivered, 1) : start;
    const last = row.lastTradingDate !== null && row.lastTradingDate < yesterday ? row.lastTradingDate : yesterday;
    if (first > last) continue;
    const listing = { exchangeCode: row.marketplace, ticker: row.ticker, currency: row.currency };
    const imported = new Set(deps.observations.between(row.key, first, last).map((o) => o.date));
    const missingDates = syntheticDailyCloses(listing, first, last).map((c) => c.date).filter((d) => !imported.has(d));
    if (missingDates.length > 0) {
      items.push({ identityKey: row.key, exchangeCode: row.marketplace, ticker: row.ticker, currency: row.currency, category: crypto ? CRYPTO_SPOT : 'STANDARD', missingDates });
    }
  }
  return items;
}

interface PreviewRow {
  identityKey: string;
  date: string;
  action: 'IMPORT' | 'SKIP_EQUAL' | 'CONFLICT' | 'INVALID';
  price: string | null;
  source: string | null;
  quality: string | null;
  message: string | null;
  /** The code of the message, which the console translates. */
  code: string | null;
  /** The value already stored, for a conflict. */
  storedPrice?: string;
}

/** Classifies every observation of a prepared file against what is stored. */
export function previewObservations(deps: ExternalDataDeps, body: unknown): { rows: PreviewRow[]; accepted: Array<{ key: string; date: string; price: string; source: string; quality: string }> } {
  const file = typeof body === 'object' && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : null;
  const observations = file?.observations;
  if (!Array.isArray(observations)) throw new HttpError(400, 'EOD_HISTORY_FORMAT', 'The file has no list of observations.');
  if (observations.length > MAX_ROWS) throw new HttpError(400, 'EOD_HISTORY_TOO_MANY_ROWS', `The file holds more than ${MAX_ROWS} observations.`);
  const yesterday = addDays(new Date(deps.services.clock.now()).toISOString().slice(0, 10), -1);
  const listings = new Map(deps.delivery.eodListings().map((l) => [l.listing_key, l]));
  const seen = new Set<string>();
  const rows: PreviewRow[] = [];
  const accepted: Array<{ key: string; date: string; price: string; source: string; quality: string }> = [];
  for (const raw of observations) {
    const item = typeof raw === 'object' && raw !== null ? (raw as Record<string, unknown>) : {};
    const text = (value: unknown) => (typeof value === 'string' ? value.trim() : null);
    const identityKey = (text(item.identityKey) ?? '').toUpperCase().slice(0, 120);
    const date = (text(item.date) ?? '').slice(0, 10);
    const price = typeof item.price === 'number' ? String(item.price) : text(item.price);
    const source = text(item.source);
    const quality = (text(item.quality) ?? 'VERIFIED').toUpperCase();
    const row: PreviewRow = { identityKey, date, action: 'IMPORT', price, source, quality, message: null, code: null };
    const invalid = (message: string, code: string) => Object.assign(row, { action: 'INVALID', message, code: `EOD_HISTORY_ROW_${code}` });
    const listing = listings.get(identityKey);
    if (!listing) invalid('The listing is not in demand.', 'NOT_IN_DEMAND');
    else if (!isIsoDate(date)) invalid('The date is not a calendar date.', 'DATE_INVALID');
    else if (date > yesterday) invalid('The session has not ended yet.', 'SESSION_OPEN');
    else if ((confirmedDelisting({ exchangeCode: listing.exchange_code, ticker: listing.ticker, currency: listing.currency })?.lastTradingDate ?? '9999-12-31') < date) {
      invalid('The listing was delisted before this session.', 'DELISTED');
    }
    else if (price === null || !PRICE.test(price) || Number(price) <= 0) invalid('The price is not a positive decimal number.', 'PRICE_INVALID');
    else if (source === null || !SOURCE.test(source)) invalid('Name the source of the observation.', 'SOURCE_MISSING');
    else if (!QUALITIES.has(quality)) invalid('The quality is VERIFIED or ESTIMATED.', 'QUALITY_INVALID');
    else if (seen.has(`${identityKey}|${date}`)) invalid('The file names this session twice.', 'DUPLICATE');
    else if (!syntheticDailyCloses({ exchangeCode: listing.exchange_code, ticker: listing.ticker, currency: listing.currency }, date, date).some((c) => c.date === date)) {
      invalid('The listing has no session on this date.', 'NO_SESSION');
    } else {
      seen.add(`${identityKey}|${date}`);
      const imported = deps.observations.between(identityKey, date, date)[0];
      const delivered =
        listing.through_date !== null && date <= listing.through_date
          ? syntheticDailyCloses({ exchangeCode: listing.exchange_code, ticker: listing.ticker, currency: listing.currency }, date, date)[0]?.close
          : undefined;
      const stored = imported?.price ?? delivered;
      if (stored !== undefined) {
        if (normalPrice(stored) === normalPrice(price)) Object.assign(row, { action: 'SKIP_EQUAL', message: 'The same value is stored.', code: 'EOD_HISTORY_ROW_EQUAL' });
        else Object.assign(row, { action: 'CONFLICT', message: `A different value is stored: ${stored}.`, code: 'EOD_HISTORY_ROW_CONFLICT', storedPrice: String(stored) });
      } else {
        accepted.push({ key: identityKey, date, price: normalPrice(price), source, quality });
      }
    }
    rows.push(row);
  }
  return { rows, accepted };
}

function previewAnswer(rows: PreviewRow[]) {
  const count = (action: PreviewRow['action']) => rows.filter((r) => r.action === action).length;
  return { importable: count('IMPORT'), total: rows.length, skipped: count('SKIP_EQUAL'), conflicts: count('CONFLICT'), invalid: count('INVALID'), rows };
}

// ---------------------------------------------------------------- routes

export function registerExternalDataRoutes(router: Router, deps: ExternalDataDeps): void {
  const { services } = deps;

  router.get('/admin/external-data/:section', async (ctx) => {
    requireAdmin(ctx, services);
    const section = ctx.params.section;
    if (!(section in AREA_PURPOSES) || section === 'authentication' || section === 'ai-requests') throw notFound('Unknown external data section.', 'SECTION_NOT_FOUND');
    return ok(await areaStatistics(deps, section, ctx.query));
  });
  router.get('/admin/authentication', async (ctx) => {
    requireAdmin(ctx, services);
    return ok(await areaStatistics(deps, 'authentication', ctx.query));
  });
  router.get('/admin/ai-requests', async (ctx) => {
    requireAdmin(ctx, services);
    return ok(await areaStatistics(deps, 'ai-requests', ctx.query));
  });

  router.delete('/admin/quotes/eod/:id/demand', async (ctx) => {
    requireAdmin(ctx, services);
    const known = workspaces(services.db);
    const held = await heldListings(services, known);
    const rows = [...coverage(deps, held, false, known, () => null), ...coverage(deps, held, true, known, () => null)];
    const row = rows.find((r) => r.globalInstrumentId === ctx.params.id);
    if (!row) throw notFound('The instrument is not in demand.', 'INSTRUMENT_NOT_FOUND');
    if (row.sourceScope !== 'PRIVATE_VAULT' || !row.requiresAttention) {
      throw new HttpError(409, 'EOD_DEMAND_NOT_DELETABLE', 'Only a failed Private Vault demand can be deleted.');
    }
    deps.demandBook()?.deleteEod(row.key);
    services.db.prepare('DELETE FROM admin_eod_delivery WHERE listing_key = ?').run(row.key);
    try {
      services.db.prepare("UPDATE admin_worker_issue SET status = 'RESOLVED' WHERE target = ? AND status IN ('OPEN', 'RETRY_REQUESTED')").run(row.key);
    } catch {
      // no worker tables
    }
    return ok({ deleted: row.key });
  });

  router.post('/admin/quotes/eod/history-transfer/demand', async (ctx): Promise<Answer> => {
    requireAdmin(ctx, services);
    const body = asObject(await ctx.json());
    const crypto = body.crypto === true;
    const items = await demandItems(deps, crypto);
    return {
      kind: 'raw',
      status: 200,
      contentType: 'application/json; charset=utf-8',
      body: JSON.stringify({ format: 'tallowmere-eod-history-demand', version: 1, crypto, generatedAt: new Date(services.clock.now()).toISOString(), items }),
      headers: { 'Content-Disposition': `attachment; filename="${DEMAND_FILE}"` },
    };
  });

  router.post('/admin/quotes/eod/history-transfer/preview', async (ctx) => {
    requireAdmin(ctx, services);
    return ok(previewAnswer(previewObservations(deps, await ctx.json()).rows));
  });

  router.post('/admin/quotes/eod/history-transfer/import', async (ctx) => {
    requireAdmin(ctx, services);
    const { rows, accepted } = previewObservations(deps, await ctx.json());
    const summary = previewAnswer(rows);
    // Nothing is imported from a file with a conflicting or invalid row.
    if (summary.conflicts > 0) throw new HttpError(409, 'EOD_HISTORY_CONFLICTS', `${summary.conflicts} observations differ from stored values; nothing was imported.`);
    if (summary.invalid > 0) throw new HttpError(400, 'EOD_HISTORY_INVALID_ROWS', `${summary.invalid} observations are invalid; nothing was imported.`);
    deps.observations.insert(accepted, services.clock.now());
    return ok({ imported: accepted.length, skipped: summary.skipped, total: summary.total });
  });
}
