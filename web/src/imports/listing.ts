// Exchange aliases, ISIN form check, the listing resolver and the small listing override tables.

import { findBossaCatalogInstruments, isinForListing } from '../market/identity.ts';
import type { CatalogListing } from '../market/catalogTypes.ts';

export const STABLECOINS: readonly string[] = ['USDT', 'USDC', 'BUSD', 'FDUSD', 'TUSD', 'DAI'];

const ALIAS_TABLE: readonly (readonly [string, readonly string[]])[] = [
  ['NASDAQ', ['NASDAQ', 'ISLAND', 'NMS', 'XNAS', 'XNGS', 'NASDAQ GS']],
  ['NYSE', ['NYSE', 'XNYS', 'NEW YORK STOCK EXCHANGE']],
  ['NYSEARCA', ['ARCA', 'NYSEARCA', 'ARCX', 'NYSE ARCA', 'PSE']],
  ['NYSEAMERICAN', ['AMEX', 'XASE', 'NYSE AMERICAN', 'NYSEAMERICAN']],
  ['FRA', ['IBIS', 'IBIS2', 'XETRA', 'XETR', 'FWB', 'FWB2', 'XFRA', 'FRA', 'DEU', 'DEU-XETRA', 'DEU-FWB', 'DEUTSCHE BORSE XETRA', 'DEUTSCHE BÖRSE XETRA']],
  ['ETR', ['ETR']],
  ['LON', ['LSE', 'LSEETF', 'XLON', 'LON', 'LONDON STOCK EXCHANGE', 'GBR-LSE', 'GBR']],
  ['AMS', ['AEB', 'XAMS', 'AMS', 'EURONEXT AMSTERDAM', 'NLD-EURONEXT', 'NLD']],
  ['EPA', ['SBF', 'XPAR', 'EPA', 'EURONEXT PARIS', 'FRA-EURONEXT']],
  ['EBR', ['ENEXT.BE', 'XBRU', 'EBR', 'EURONEXT BRUSSELS', 'BEL-EURONEXT', 'BEL']],
  ['ELI', ['XLIS', 'ELI', 'EURONEXT LISBON', 'PRT-EURONEXT', 'PRT']],
  ['BIT', ['BVME', 'BVME.ETF', 'XMIL', 'BIT', 'BORSA ITALIANA', 'ITA']],
  ['SWX', ['EBS', 'XSWX', 'SWX', 'SIX SWISS EXCHANGE', 'CHE', 'CHE-SIX']],
  ['VTX', ['VTX']],
  ['BME', ['BM', 'XMAD', 'BME', 'ESP', 'ESP-BME']],
  ['STO', ['SFB', 'XSTO', 'STO']],
  ['HEL', ['XHEL', 'HEL']],
  ['CPH', ['XCSE', 'CPH']],
  ['VIE', ['VSE', 'XWBO', 'VIE', 'AUT', 'AUT-WBAG']],
  ['WSE', ['WSE', 'XWAR', 'WWA', 'WWA-GPW', 'GPW', 'WARSAW STOCK EXCHANGE']],
  ['HKG', ['SEHK', 'XHKG', 'HKG']],
  ['TSE', ['TSE']],
  ['TSX', ['XTSE', 'TSX']],
  ['TSXV', ['VENTURE']],
  ['ASX', ['ASX', 'XASX']],
  ['TYO', ['TSEJ', 'XTKS', 'TYO']],
  ['SGX', ['SGX', 'XSES']],
];

/** Exchange alias (upper case) to exchange code. */
export const EXCHANGE_ALIASES: ReadonlyMap<string, string> = new Map(
  ALIAS_TABLE.flatMap(([code, aliases]) => aliases.map((alias) => [alias.toUpperCase(), code] as const)),
);

export const US_LISTING_EXCHANGES: ReadonlySet<string> = new Set(['NASDAQ', 'NYSE', 'NYSEARCA', 'NYSEAMERICAN', 'AMEX']);

function withoutAccents(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
}

/** The exchange code an exchange text stands for, or ''. */
export function normaliseExchange(text: unknown): string {
  if (typeof text !== 'string') return '';
  let s = text.trim().toUpperCase();
  const colon = s.lastIndexOf(':');
  if (colon >= 0) s = s.slice(colon + 1);
  s = s.replace(/\s*\([^()]*\)\s*$/, '').trim();
  return EXCHANGE_ALIASES.get(s) ?? EXCHANGE_ALIASES.get(withoutAccents(s)) ?? '';
}

/** The upper-cased ISIN when the text has an ISIN's form (the check digit is not verified), else ''. */
export function validIsin(text: unknown): string {
  if (typeof text !== 'string') return '';
  const s = text.trim().toUpperCase();
  return /^[A-Z]{2}[A-Z0-9]{9}\d$/.test(s) ? s : '';
}

export interface DomesticInstrument {
  match: string;
  isin: string;
  exchangeCode: string;
  ticker: string;
  instrumentCurrency: string;
  name: string;
}

function domestic(match: string, isin: string, ticker: string, name: string): DomesticInstrument {
  return { match, isin, exchangeCode: 'WSE', ticker, instrumentCurrency: 'PLN', name };
}

/** Warsaw listings that the broker catalogue lacks, matched by name. */
export const bossaDomesticInstruments: readonly DomesticInstrument[] = Object.freeze([
  domestic('etfbm40tr', 'PLBETF400025', 'ETFBM40TR', 'Beta ETF MWIG40TR Portfelowy Fundusz Inwestycyjny Zamkniety'),
  domestic('ciech', 'PLCIECH00018', 'CIE', 'CIECH'),
  domestic('pkobp', 'PLPKO0000016', 'PKO', 'PKOBP'),
  domestic('pzu', 'PLPZU0000011', 'PZU', 'PZU'),
  domestic('11bit', 'PL11BTS00015', '11B', '11BIT'),
  domestic('kghm', 'PLKGHM000017', 'KGH', 'KGHM'),
  domestic('pknorlen', 'PLPKN0000018', 'PKN', 'PKNORLEN'),
  domestic('cdprojekt', 'PLOPTTC00011', 'CDR', 'CDPROJEKT'),
  domestic('lotos', 'PLLOTOS00025', 'LTS', 'LOTOS'),
  domestic('etfbw20tr', 'PLBTETF00015', 'ETFBW20TR', 'ETFBW20TR'),
  domestic('etfsp500', 'LU0496786574', 'ETFSP500', 'ETFSP500'),
]);

/** ISIN to listing overrides for Trading 212. */
export const trading212ListingsByIsin: ReadonlyMap<string, { exchangeCode: string; ticker: string }> = new Map([
  ['IE00B6R52259', { exchangeCode: 'FRA', ticker: 'IUSQ' }],
]);

/** The one ISIN known for an exchange and ticker, or null. */
export function knownListingIsin(listing: { exchangeCode?: string | null; ticker?: string | null }): string | null {
  const fromCatalog = isinForListing(listing);
  if (fromCatalog) return fromCatalog;
  const exchange = (listing.exchangeCode ?? '').trim().toUpperCase();
  const ticker = (listing.ticker ?? '').trim().toUpperCase();
  if (exchange === '' || ticker === '') return null;
  const isins = new Set<string>();
  for (const entry of bossaDomesticInstruments) {
    if (entry.exchangeCode === exchange && entry.ticker === ticker) isins.add(entry.isin);
  }
  for (const [isin, entry] of trading212ListingsByIsin) {
    if (entry.exchangeCode === exchange && entry.ticker === ticker) isins.add(isin);
  }
  return isins.size === 1 ? [...isins][0] : null;
}

export const UNRECOGNISED_INSTRUMENT_WARNING = 'Instrument was not recognised. Select its stock exchange, ticker and currency.';

export interface ListingQuery {
  isin?: string | null;
  ticker?: string | null;
  name?: string | null;
  currency?: string | null;
  exchangeCode?: string | null;
}

export interface ResolvedListing {
  isin: string;
  ticker: string;
  exchangeCode: string;
  instrumentCurrency: string;
  name: string;
  warning?: string;
}

interface Candidate {
  isin: string;
  ticker: string;
  exchangeCode: string;
  instrumentCurrency: string;
  name: string;
}

function fromCatalog(listing: CatalogListing): Candidate {
  return {
    isin: listing.isin,
    ticker: listing.ticker,
    exchangeCode: listing.exchangeCode,
    instrumentCurrency: listing.instrumentCurrency,
    name: listing.name,
  };
}

/** Turns what a statement says about an instrument into an exchange, ticker and listing currency. */
export function resolveListing(query: ListingQuery): ResolvedListing {
  const isin = validIsin(query.isin ?? '');
  const ticker = (query.ticker ?? '').trim().toUpperCase().replace(/\s+/g, '.');
  const name = (query.name ?? '').trim();
  let currency = (query.currency ?? '').trim().toUpperCase();
  if (currency === 'GBX') currency = 'GBP';
  const exchange = (query.exchangeCode ?? '').trim().toUpperCase();
  const matchName = name.toLowerCase().replace(/\s+/g, ' ');

  let candidates: Candidate[] = bossaDomesticInstruments.filter((entry) => {
    if (isin !== '') return entry.isin === isin;
    if (ticker !== '') return entry.ticker === ticker;
    return name !== '' && entry.match === matchName;
  });
  const catalog = isin !== '' ? { isin } : ticker !== '' ? { ticker } : name !== '' ? { name } : null;
  if (catalog) candidates.push(...findBossaCatalogInstruments(catalog).map(fromCatalog));
  if (candidates.length === 0 && isin === '' && ticker !== '' && name !== '' && name.toUpperCase() !== ticker) {
    candidates = findBossaCatalogInstruments({ name }).map(fromCatalog);
  }

  // A Warsaw name written where the ticker goes ("PKOBP"): the domestic table knows it by name.
  if (isin === '' && ticker !== '' && !candidates.some((c) => c.ticker.toUpperCase() === ticker)) {
    const named = bossaDomesticInstruments.filter((entry) => entry.match === matchName || entry.match === ticker.toLowerCase());
    if (named.length > 0) candidates = [...named];
  }

  if (exchange !== '') candidates = candidates.filter((c) => c.exchangeCode.toUpperCase() === exchange);
  if (currency !== '') candidates = candidates.filter((c) => c.instrumentCurrency.toUpperCase() === currency);
  if (ticker !== '' && candidates.some((c) => c.ticker.toUpperCase() === ticker)) {
    candidates = candidates.filter((c) => c.ticker.toUpperCase() === ticker);
  }
  const seen = new Set<string>();
  candidates = candidates.filter((c) => {
    const key = `${c.exchangeCode}|${c.ticker}|${c.instrumentCurrency}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });

  if (candidates.length === 1) {
    const [only] = candidates;
    return {
      isin: isin || only.isin,
      ticker: only.ticker.toUpperCase(),
      exchangeCode: only.exchangeCode,
      instrumentCurrency: only.instrumentCurrency,
      name: name || only.name,
    };
  }

  let found = exchange;
  if (found === '' && ticker !== '' && (currency === '' || currency === 'USD')) {
    const exchanges = new Set(
      findBossaCatalogInstruments({ ticker })
        .filter((l) => l.instrumentCurrency === 'USD' && US_LISTING_EXCHANGES.has(l.exchangeCode.toUpperCase()))
        .map((l) => l.exchangeCode.toUpperCase()),
    );
    if (exchanges.size === 1) found = [...exchanges][0];
  }
  const resultTicker = ticker || isin || name.toUpperCase();
  const result: ResolvedListing = {
    isin,
    ticker: resultTicker,
    exchangeCode: found,
    instrumentCurrency: currency || (US_LISTING_EXCHANGES.has(found) ? 'USD' : ''),
    name: name || resultTicker,
  };
  // A Warsaw ticker that no table knows, without an ISIN to name the listing, may as well be a
  // name: it is confirmed by hand.
  if (found === '' || ticker === '' || (found === 'WSE' && isin === '')) result.warning = UNRECOGNISED_INSTRUMENT_WARNING;
  return result;
}
