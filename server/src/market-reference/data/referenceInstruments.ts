// Listings the stand-in knows besides the built-in list of foreign listings: crypto pairs and
// a few Warsaw listings. The server confirms identities the program's own list cannot.

import type { IdentityRecord } from '../../../../web/src/market/identity.ts';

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

export const REFERENCE_RECORDS: readonly IdentityRecord[] = Object.freeze([...CRYPTO_RECORDS, ...WARSAW_RECORDS]);
