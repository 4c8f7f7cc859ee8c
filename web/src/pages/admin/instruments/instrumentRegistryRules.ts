// Rules of the instrument registry: suspicious mappings, filters, decision
// reasons, the EOD end date and the one-by-one synchronisation batch.

export type IdentityDiagnostic =
  | 'MATCH' | 'CATEGORY_EXCHANGE_MISMATCH' | 'CURRENCY_MISMATCH' | 'IDENTITY_MISMATCH' | 'AMBIGUOUS_IDENTITY' | 'NO_METADATA';

export interface SyncDecision { id: string; createdAt: string; actorEmail: string; enabled: boolean; reason: string }

export interface RegistryListing {
  id: string;
  exchangeCode: string;
  ticker: string;
  name: string;
  isin: string | null;
  currency: string;
  category: string;
  quoteUnit: string | null;
  syncEnabled: boolean;
  diagnostics: IdentityDiagnostic[];
  demands: { dataKind: 'INTRADAY' | 'EOD'; status: string }[];
  requestedFrom: string | null;
  requestedThrough: string | null;
  eodThrough: string | null;
  syncDecisions: SyncDecision[];
}

/** Diagnostics that only describe the identity check and are not a wrong mapping. */
const BENIGN: readonly IdentityDiagnostic[] = ['MATCH', 'NO_METADATA'];

/** A synchronised listing with an identity diagnostic pointing at a wrong mapping. */
export function isSuspicious(listing: RegistryListing): boolean {
  return listing.syncEnabled && listing.diagnostics.some((d) => !BENIGN.includes(d));
}

/** Whether a diagnostic is shown in the warning style. */
export function isWarningDiagnostic(code: IdentityDiagnostic): boolean {
  return code !== 'NO_METADATA' && code !== 'MATCH';
}

export type SyncFilter = 'all' | 'enabled' | 'disabled' | 'suspicious';

export interface RegistryFilters { text: string; exchange: string; currency: string; category: string; sync: SyncFilter }

export const DEFAULT_REGISTRY_FILTERS: RegistryFilters = { text: '', exchange: '', currency: '', category: '', sync: 'enabled' };

export function filterListings(listings: readonly RegistryListing[], f: RegistryFilters): RegistryListing[] {
  const needle = f.text.trim().toLowerCase();
  return listings.filter((l) => {
    if (needle && ![l.exchangeCode, l.ticker, l.name, l.isin ?? ''].join(' ').toLowerCase().includes(needle)) return false;
    if (f.exchange && l.exchangeCode !== f.exchange) return false;
    if (f.currency && l.currency !== f.currency) return false;
    if (f.category && l.category !== f.category) return false;
    if (f.sync === 'enabled') return l.syncEnabled;
    if (f.sync === 'disabled') return !l.syncEnabled;
    if (f.sync === 'suspicious') return isSuspicious(l);
    return true;
  });
}

export const REASON_MIN = 5;
export const REASON_MAX = 2000;

/** A decision reason holds 5 to 2,000 characters after trimming. */
export function isValidReason(reason: string): boolean {
  const n = reason.trim().length;
  return n >= REASON_MIN && n <= REASON_MAX;
}

/** A manual EOD end date: empty (no limit) or a valid date no later than today (YYYY-MM-DD). */
export function isValidEodEnd(through: string, today: string): boolean {
  if (through === '') return true;
  if (!/^\d{4}-\d{2}-\d{2}$/.test(through)) return false;
  const d = new Date(`${through}T00:00:00Z`);
  return !Number.isNaN(d.getTime()) && d.toISOString().slice(0, 10) === through && through <= today;
}

/** The selected listings a bulk switch would change. */
export function listingsToChange(listings: readonly RegistryListing[], selected: ReadonlySet<string>, enable: boolean): RegistryListing[] {
  return listings.filter((l) => selected.has(l.id) && l.syncEnabled !== enable);
}

export interface SyncBatchResult { updated: RegistryListing[]; failedIds: string[] }

/**
 * Sends one change per listing, one after another. Successful changes are kept and
 * reported through `onSaved` as they land; the listings that failed are returned for a retry.
 */
export async function runSyncBatch(
  ids: readonly string[],
  save: (id: string) => Promise<RegistryListing>,
  onSaved?: (listing: RegistryListing) => void,
): Promise<SyncBatchResult> {
  const updated: RegistryListing[] = [];
  const failedIds: string[] = [];
  for (const id of ids) {
    try {
      const listing = await save(id);
      updated.push(listing);
      onSaved?.(listing);
    } catch {
      failedIds.push(id);
    }
  }
  return { updated, failedIds };
}
