// Listings the stand-in knows besides the built-in list of foreign listings: crypto pairs and
// a few Warsaw listings. The server confirms identities the program's own list cannot.

import { bossaInstrumentCatalog, type IdentityRecord } from '../../../../web/src/market/identity.ts';

const CRYPTO_BASES = ['BTC', 'ETH', 'SOL', 'XRP', 'ADA', 'DOGE', 'LTC', 'DOT', 'BNB', 'AVAX', 'LINK', 'XLM'];
const CRYPTO_MAJOR_QUOTES = ['USD', 'EUR', 'PLN'];

export const CRYPTO_RECORDS: readonly IdentityRecord[] = Object.freeze(
  CRYPTO_BASES.flatMap((base, i) =>
    (i < 2 ? CRYPTO_MAJOR_QUOTES : ['USD']).map((currency) => ({
      exchangeCode: 'CRYPTO',
      ticker: base,
      currency,
      category: 'CRYPTO_SPOT',
      isin: null,
      name: base,
    })),
  ),
);

/** Warsaw listings: exchange WSE, currency PLN. */
export const WARSAW_RECORDS: readonly IdentityRecord[] = Object.freeze(
  [
    ['PLBETF400025', 'ETFBM40TR', 'Beta ETF MWIG40TR Portfelowy Fundusz Inwestycyjny Zamkniety'],
    ['PLCIECH00018', 'CIE', 'CIECH'],
    ['PLPKO0000016', 'PKO', 'PKOBP'],
    ['PLPZU0000011', 'PZU', 'PZU'],
    ['PL11BTS00015', '11B', '11BIT'],
    ['PLKGHM000017', 'KGH', 'KGHM'],
    ['PLPKN0000018', 'PKN', 'PKNORLEN'],
    ['PLOPTTC00011', 'CDR', 'CDPROJEKT'],
    ['PLLOTOS00025', 'LTS', 'LOTOS'],
    ['PLBTETF00015', 'ETFBW20TR', 'ETFBW20TR'],
    ['LU0496786574', 'ETFSP500', 'ETFSP500'],
  ].map(([isin, ticker, name]) => ({ exchangeCode: 'WSE', ticker, currency: 'PLN', isin, category: 'STANDARD', name })),
);

/**
 * The built-in list's listings again under the codes the forms offer: its Frankfurt listings
 * also trade on Xetra (ETR), and its Paris and Toronto listings are filed as "PAR" and "TOR"
 * where the forms say EPA and TSX. The list itself keeps its codes (broker files use them).
 */
const OFFERED_TWINS: Readonly<Record<string, string>> = { FRA: 'ETR', PAR: 'EPA', TOR: 'TSX' };
export const TWIN_RECORDS: readonly IdentityRecord[] = Object.freeze(
  bossaInstrumentCatalog
    .filter((listing) => OFFERED_TWINS[listing.exchangeCode] !== undefined)
    .map((listing) => ({
      exchangeCode: OFFERED_TWINS[listing.exchangeCode],
      ticker: listing.ticker,
      currency: listing.instrumentCurrency,
      isin: listing.isin,
      category: 'STANDARD',
      name: listing.name,
    })),
);

/** The list's exchange codes that no form offers: search answers their twins instead. */
export const UNOFFERED_CATALOG_CODES: ReadonlySet<string> = new Set(['PAR', 'TOR']);

/** Vienna listings: exchange VIE, currency EUR. */
export const VIENNA_RECORDS: readonly IdentityRecord[] = Object.freeze(
  [
    ['AT0000652011', 'EBS', 'Erste Group Bank AG'],
    ['AT0000743059', 'OMV', 'OMV AG'],
    ['AT0000746409', 'VER', 'Verbund AG'],
    ['AT0000937503', 'VOE', 'voestalpine AG'],
    ['AT0000606306', 'RBI', 'Raiffeisen Bank International AG'],
    ['AT0000730007', 'ANDR', 'Andritz AG'],
    ['AT0000831706', 'WIE', 'Wienerberger AG'],
  ].map(([isin, ticker, name]) => ({ exchangeCode: 'VIE', ticker, currency: 'EUR', isin, category: 'STANDARD', name })),
);

export const REFERENCE_RECORDS: readonly IdentityRecord[] = Object.freeze([...CRYPTO_RECORDS, ...WARSAW_RECORDS, ...TWIN_RECORDS, ...VIENNA_RECORDS]);
