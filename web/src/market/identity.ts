// Instrument identity: the instrument key, name normalisation, look-ups in the built-in list of
// foreign listings and the check of an exchange, ticker and currency against it.

import { bossaCatalogMetadata, bossaCatalogRows } from './data/bossaCatalog.generated.ts';
import type { CatalogListing, CatalogMetadata } from './catalogTypes.ts';
import { CRYPTO_SPOT } from './calendar.ts';

export { bossaCatalogMetadata };
export type { CatalogListing, CatalogMetadata };

export interface InstrumentKeySource {
  exchangeCode?: string | null;
  ticker?: string | null;
  instrumentCurrency?: string | null;
  currency?: string | null;
}

function upper(value: unknown): string {
  return typeof value === 'string' ? value.trim().toUpperCase() : '';
}

/** Exchange, ticker and currency (the instrument currency when present) joined by colons; null without exchange or ticker. */
export function instrumentKey(record: InstrumentKeySource | null | undefined): string | null {
  if (!record) return null;
  const exchange = upper(record.exchangeCode);
  const ticker = upper(record.ticker);
  if (exchange === '' || ticker === '') return null;
  const currency = upper(record.instrumentCurrency) || upper(record.currency);
  return `${exchange}:${ticker}:${currency}`;
}

/** Lower-case words without accents, "ucits etf" shortened and a trailing accumulating marker removed. */
export function normalizeInstrumentName(name: unknown): string {
  if (typeof name !== 'string') return '';
  return name
    .toLowerCase()
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/\bucits\s+etf\b/g, 'ucits')
    .replace(/(?:\b(?:usd|eur|gbp)\s*)?(?:\(acc\)|\bacc\b|\baccumulating\b)\s*$/, '')
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();
}

function toListing(row: readonly string[]): CatalogListing {
  const [exchangeCode, isin, ticker, name, quoteCurrency, instrumentType] = row;
  return {
    exchangeCode,
    isin,
    ticker,
    name,
    instrumentCurrency: quoteCurrency === 'GBX' ? 'GBP' : quoteCurrency,
    quoteCurrency,
    instrumentType,
  };
}

/** The built-in list of foreign listings. */
export const bossaInstrumentCatalog: readonly CatalogListing[] = Object.freeze(bossaCatalogRows.map(toListing));

function indexBy(key: (listing: CatalogListing) => string): Map<string, CatalogListing[]> {
  const index = new Map<string, CatalogListing[]>();
  for (const listing of bossaInstrumentCatalog) {
    const k = key(listing);
    if (k === '') continue;
    const list = index.get(k);
    if (list) list.push(listing);
    else index.set(k, [listing]);
  }
  return index;
}

const byIsin = indexBy((l) => l.isin.toUpperCase());
const byTicker = indexBy((l) => l.ticker.toUpperCase());
const byName = indexBy((l) => normalizeInstrumentName(l.name));

export interface CatalogQuery {
  isin?: string | null;
  ticker?: string | null;
  name?: string | null;
}

/** Listings of the built-in list that match the ISIN, else the ticker, else the name. */
export function findBossaCatalogInstruments(query: CatalogQuery): CatalogListing[] {
  const isin = upper(query.isin);
  const ticker = upper(query.ticker);
  const name = typeof query.name === 'string' ? query.name.trim() : '';
  let found: readonly CatalogListing[];
  if (isin !== '') found = byIsin.get(isin) ?? [];
  else if (ticker !== '') found = byTicker.get(ticker) ?? [];
  else if (name !== '') {
    const normalized = normalizeInstrumentName(name);
    found = (normalized !== '' ? byName.get(normalized) : undefined) ?? byTicker.get(name.toUpperCase()) ?? [];
  } else {
    found = [];
  }

  const normalizedName = normalizeInstrumentName(name);
  const kept = found.filter((listing) => {
    if (isin !== '' && listing.isin.toUpperCase() !== isin) return false;
    if (ticker !== '' && listing.ticker.toUpperCase() !== ticker) return false;
    if (isin === '' && ticker === '') {
      return listing.ticker.toUpperCase() === name.toUpperCase() || normalizeInstrumentName(listing.name) === normalizedName;
    }
    return true;
  });

  const seen = new Set<string>();
  return kept.filter((listing) => {
    const key = `${listing.exchangeCode}|${listing.ticker}|${listing.instrumentCurrency}|${listing.isin}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** The ISIN when exactly one is listed for the exchange and ticker, else null. */
export function isinForListing(query: { exchangeCode?: string | null; ticker?: string | null }): string | null {
  const exchange = upper(query.exchangeCode);
  const ticker = upper(query.ticker);
  if (exchange === '' || ticker === '') return null;
  const isins = new Set(
    (byTicker.get(ticker) ?? []).filter((l) => l.exchangeCode.toUpperCase() === exchange && l.isin !== '').map((l) => l.isin),
  );
  return isins.size === 1 ? [...isins][0] : null;
}

// ---------------------------------------------------------------------------------------------
// Crypto pairs

function pairForm(ticker: unknown): string {
  return upper(ticker).replace(/\//g, '-');
}

/** The pair ticker: upper case, "/" as "-", and "-CURRENCY" appended when no hyphen is there. */
export function cryptoPairTicker(ticker: unknown, currency: unknown): string {
  const t = pairForm(ticker);
  return t.includes('-') ? t : `${t}-${upper(currency)}`;
}

/** The base asset of a pair ticker. */
export function cryptoBaseSymbol(ticker: unknown, currency: unknown): string {
  const t = pairForm(ticker);
  const suffix = `-${upper(currency)}`;
  if (suffix.length > 1 && t.endsWith(suffix) && t.length > suffix.length) return t.slice(0, -suffix.length);
  const hyphen = t.indexOf('-');
  return hyphen >= 0 ? t.slice(0, hyphen) : t;
}

/** A crypto listing quoted in US dollars; other listings as they are. */
export function normalizeCryptoListing<T extends { exchangeCode?: string | null; ticker?: string | null; currency?: string | null }>(
  listing: T,
): T {
  if (upper(listing.exchangeCode) !== 'CRYPTO') return listing;
  return {
    ...listing,
    exchangeCode: 'CRYPTO',
    ticker: `${cryptoBaseSymbol(listing.ticker, listing.currency)}-USD`,
    currency: 'USD',
  };
}

// ---------------------------------------------------------------------------------------------
// Validation

export type IdentityStatus = 'CONFIRMED' | 'MISMATCH' | 'UNCONFIRMED';
export type IdentityReason =
  | 'MATCH'
  | 'CATEGORY_EXCHANGE_MISMATCH'
  | 'AMBIGUOUS_IDENTITY'
  | 'NO_METADATA'
  | 'CURRENCY_MISMATCH'
  | 'IDENTITY_MISMATCH';

export interface IdentityVerdict {
  status: IdentityStatus;
  reason: IdentityReason;
}

export interface IdentityQuery {
  exchangeCode?: string | null;
  ticker?: string | null;
  currency?: string | null;
  category?: string | null;
  isin?: string | null;
  name?: string | null;
}

/** A listing known to the caller besides the built-in list. */
export interface IdentityRecord {
  exchangeCode: string;
  ticker: string;
  currency: string;
  isin?: string | null;
  category?: string | null;
  name?: string | null;
}

function verdict(status: IdentityStatus, reason: IdentityReason): IdentityVerdict {
  return { status, reason };
}

/**
 * Checks an exchange, ticker and currency (with the optional category, ISIN and name) against
 * the built-in list and the caller's extra records. "UNCONFIRMED" means the list cannot tell;
 * callers then ask the server's validation path.
 */
export function validateInstrumentIdentity(query: IdentityQuery, extraRecords: readonly IdentityRecord[] = []): IdentityVerdict {
  const exchange = upper(query.exchangeCode);
  let ticker = upper(query.ticker);
  const currency = upper(query.currency);
  const isin = upper(query.isin);
  const name = typeof query.name === 'string' ? query.name.trim() : '';
  const category = typeof query.category === 'string' && query.category.trim() !== '' ? query.category.trim() : null;

  if (exchange === 'CUSTOM' || exchange === 'PL_RETAIL') return verdict('CONFIRMED', 'MATCH');

  const crypto = exchange === 'CRYPTO';
  if ((category === CRYPTO_SPOT && !crypto) || (crypto && category !== null && category !== CRYPTO_SPOT) || (crypto && isin !== '')) {
    return verdict('MISMATCH', 'CATEGORY_EXCHANGE_MISMATCH');
  }

  if (crypto && currency !== '' && ticker.endsWith(`-${currency}`)) ticker = cryptoBaseSymbol(ticker, currency);

  const found: CatalogListing[] = [];
  if (ticker !== '') found.push(...findBossaCatalogInstruments({ ticker }));
  if (isin !== '') found.push(...findBossaCatalogInstruments({ isin }));
  if (name !== '') found.push(...findBossaCatalogInstruments({ name }));

  if (crypto && found.length > 0) {
    const lowerName = name.toLowerCase();
    if (isin !== '' || (lowerName !== '' && found.some((l) => l.name.trim().toLowerCase() === lowerName))) {
      return verdict('MISMATCH', 'CATEGORY_EXCHANGE_MISMATCH');
    }
  }

  const candidates: IdentityRecord[] = [
    ...found.map((l) => ({
      exchangeCode: l.exchangeCode,
      ticker: l.ticker,
      currency: l.instrumentCurrency,
      isin: l.isin,
      category: 'STANDARD',
      name: l.name,
    })),
    ...(extraRecords ?? []).filter((r) => r && typeof r === 'object'),
  ];

  if (exchange === '') {
    const distinct = new Set(candidates.map((c) => `${upper(c.exchangeCode)}:${upper(c.ticker)}:${upper(c.currency)}`));
    if (distinct.size > 1) return verdict('MISMATCH', 'AMBIGUOUS_IDENTITY');
  }

  const sameListing = candidates.filter((c) => upper(c.exchangeCode) === exchange && upper(c.ticker) === ticker);
  if (sameListing.length === 0) return verdict('UNCONFIRMED', 'NO_METADATA');
  const sameCurrency = sameListing.filter((c) => upper(c.currency) === currency);
  if (sameCurrency.length === 0) return verdict('MISMATCH', 'CURRENCY_MISMATCH');

  if (isin !== '' && sameCurrency.every((c) => upper(c.isin) !== '' && upper(c.isin) !== isin)) {
    return verdict('MISMATCH', 'IDENTITY_MISMATCH');
  }
  if (category !== null && sameCurrency.every((c) => (c.category ?? 'STANDARD') !== category)) {
    return verdict('MISMATCH', 'CATEGORY_EXCHANGE_MISMATCH');
  }
  return verdict('CONFIRMED', 'MATCH');
}
