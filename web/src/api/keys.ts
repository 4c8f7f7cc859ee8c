// Keys that name reads: resource keys, origin keys, cache keys and the data
// domains a path depends on.

import { tokenIdentity } from './token';

export type DataDomain = 'ledger' | 'quotes' | 'fx' | 'eod' | 'history' | 'settings';
export const ALL_DATA_DOMAINS: readonly DataDomain[] = ['ledger', 'quotes', 'fx', 'eod', 'history', 'settings'];
const WITHOUT_QUOTES: readonly DataDomain[] = ['ledger', 'fx', 'eod', 'history', 'settings'];

const DUMMY_ORIGIN = 'https://tallowmere.invalid';

/** A random base-36 text and the load time in base 36, made once per page load. */
export const pageInstanceId: string = `${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`;

/** The path's pathname and its query with the parameters sorted by name. */
export function privateVaultResourceKey(path: string): string {
  const url = new URL(path, DUMMY_ORIGIN);
  const params = [...url.searchParams.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  const query = new URLSearchParams(params).toString();
  return query ? `${url.pathname}?${query}` : url.pathname;
}

/** Tags a read so that the vault-written event its own read caused can be recognised. */
export function privateVaultOriginKey(path: string): string {
  return `${pageInstanceId}|${privateVaultResourceKey(path)}`;
}

const under = (pathname: string, base: string) => pathname === base || pathname.startsWith(`${base}/`);

/** The data domains a read depends on (end-of-day and history reads do not follow live quotes). */
export function privateVaultResourceDomains(path: string): DataDomain[] {
  const url = new URL(path, DUMMY_ORIGIN);
  if (url.searchParams.get('eod') === 'true' || under(url.pathname, '/net-worth/history') || under(url.pathname, '/account-history')) {
    return [...WITHOUT_QUOTES];
  }
  return [...ALL_DATA_DOMAINS];
}

export function pathnameOf(path: string): string {
  return new URL(path, DUMMY_ORIGIN).pathname;
}

/** Header pairs "name:value" (names in lower case), sorted by name. */
export function sortedHeaderPairs(headers: Headers): string[] {
  const pairs: Array<[string, string]> = [];
  headers.forEach((value, name) => pairs.push([name.toLowerCase(), value]));
  pairs.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  return pairs.map(([name, value]) => `${name}:${value}`);
}

export function cacheKey(token: string | null, path: string, headers: Headers): string {
  return `${tokenIdentity(token)}:${token ?? ''}|${path}|${sortedHeaderPairs(headers).join('|')}`;
}
