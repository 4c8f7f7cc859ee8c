// The public status of the listings a workspace holds: which ones the
// reference data flags for review or an administrator has disabled.

import type { HoldingRow } from './rows';

export interface ListingStatus {
  publicKey: string;
  state: string;
  requestedCurrency?: string | null;
  observedCurrencies?: string[];
}

const OWN_PRICED = new Set(['CUSTOM', 'PL_RETAIL']);
const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');

/** The public key of a position row (exchange, ticker, currency), or null for cash and own-priced listings. */
export function publicKeyOf(row: HoldingRow): string | null {
  if (row.kind !== 'PAPER') return null;
  const exchange = upper(row.exchangeCode);
  const ticker = upper(row.ticker);
  const currency = upper(row.currency);
  if (!exchange || !ticker || !currency || OWN_PRICED.has(exchange)) return null;
  return `${exchange}:${ticker}:${currency}`;
}

/** The distinct public keys of the rows, sorted. */
export function publicKeys(rows: readonly HoldingRow[]): string[] {
  return [...new Set(rows.map(publicKeyOf).filter((key): key is string => key !== null))].sort();
}

export const hasListingIssue = (status: ListingStatus | undefined): boolean => status?.state === 'REVIEW_REQUIRED' || status?.state === 'DISABLED';

/**
 * Reads the keys with at most `limit` requests at a time; failed reads are
 * skipped. The answers come back keyed by their public key.
 */
export async function readInBatches(keys: readonly string[], read: (key: string) => Promise<ListingStatus>, limit = 4): Promise<Map<string, ListingStatus>> {
  const out = new Map<string, ListingStatus>();
  let next = 0;
  const worker = async () => {
    while (next < keys.length) {
      const key = keys[next];
      next += 1;
      try {
        const status = await read(key);
        if (status && typeof status.publicKey === 'string') out.set(status.publicKey, status);
      } catch {
        // A listing whose status cannot be read shows no notice.
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, keys.length) }, worker));
  return out;
}
