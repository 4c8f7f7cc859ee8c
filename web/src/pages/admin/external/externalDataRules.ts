// Rules of the external data console: minute activity, the minute error log,
// the EOD coverage order and the EOD recovery checks.

export const EOD_RECOVERY_MAX_BYTES = 11 * 1024 * 1024;

export interface RequestBucket {
  bucketStart: string;
  requestCount: number;
  successCount: number;
  failureCount: number;
  startedCount: number;
  totalDurationMs: number;
}

/** Failures of a minute: failed requests plus those never finalised. */
export function bucketFailures(bucket: RequestBucket): number {
  return bucket.failureCount + bucket.startedCount;
}

export interface AuditedAttempt {
  id: string;
  startedAt: string;
  status: string;
}

/** Attempts of the minute starting at `bucketStart` that did not succeed. */
export function minuteErrorLog<T extends AuditedAttempt>(attempts: readonly T[], bucketStart: string): T[] {
  const minute = Math.floor(Date.parse(bucketStart) / 60_000);
  return attempts.filter((a) => a.status !== 'SUCCEEDED' && Math.floor(Date.parse(a.startedAt) / 60_000) === minute);
}

/** Whether a chosen recovery file may be sent for preview. */
export function recoveryFileFits(size: number): boolean {
  return size <= EOD_RECOVERY_MAX_BYTES;
}

export interface RecoveryPreview { importable: number; conflicts: number; invalid: number }

/** "Import observations" needs importable rows and no conflicting or invalid row. */
export function canImportObservations(preview: RecoveryPreview | null): boolean {
  return !!preview && preview.importable > 0 && preview.conflicts === 0 && preview.invalid === 0;
}

export type CoverageSortKey = 'instrument' | 'provider' | 'usedBy' | 'latestEod' | 'requiredFrom' | 'lastRequest' | 'status' | 'problem' | 'http';

export interface CoverageRow {
  ticker: string;
  marketplace: string;
  providerLabel: string;
  customerCount: number;
  latestPriceDate: string | null;
  requestedFrom: string | null;
  demandStatus: string | null;
  demandLastRequestedAt: string | null;
  lastRequest: { startedAt: string; status: string; durationMs: number | null } | null;
  listingStatus: string | null;
  requiresAttention: boolean;
}

/** Columns that start descending when chosen; all others start ascending. */
export const DESCENDING_FIRST: readonly CoverageSortKey[] = ['lastRequest', 'latestEod', 'problem'];
export const DEFAULT_COVERAGE_SORT = { key: 'lastRequest' as CoverageSortKey, descending: true };

function sortValue(row: CoverageRow, key: CoverageSortKey): string | number | null {
  switch (key) {
    case 'instrument': return `${row.ticker} ${row.marketplace}`;
    case 'provider': return row.providerLabel || null;
    case 'usedBy': return row.customerCount;
    case 'latestEod': return row.latestPriceDate;
    case 'requiredFrom': return row.requestedFrom;
    case 'lastRequest': return row.lastRequest?.startedAt ?? row.demandLastRequestedAt ?? null;
    case 'status': return row.listingStatus === 'DELISTED' ? 'DELISTED' : row.demandStatus ?? row.lastRequest?.status ?? null;
    case 'problem': return row.requiresAttention ? 1 : 0;
    case 'http': return row.lastRequest?.durationMs ?? null;
  }
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** Sorted copy: missing values last in either direction, ties by ticker. */
export function sortCoverage<T extends CoverageRow>(rows: readonly T[], key: CoverageSortKey, descending: boolean): T[] {
  return [...rows].sort((a, b) => {
    const va = sortValue(a, key);
    const vb = sortValue(b, key);
    if (va == null && vb == null) return collator.compare(a.ticker, b.ticker);
    if (va == null) return 1;
    if (vb == null) return -1;
    let c = typeof va === 'number' && typeof vb === 'number' ? va - vb : collator.compare(String(va), String(vb));
    if (descending) c = -c;
    return c !== 0 ? c : collator.compare(a.ticker, b.ticker);
  });
}

/** The order after clicking a column header. */
export function nextCoverageSort(current: { key: CoverageSortKey; descending: boolean }, key: CoverageSortKey) {
  if (current.key === key) return { key, descending: !current.descending };
  return { key, descending: DESCENDING_FIRST.includes(key) };
}
