// Exchange codes: the reserved ones and the aliases that name the same market.

export const RESERVED_EXCHANGES = ['CUSTOM', 'PL_RETAIL', 'CRYPTO'] as const;
export type ReservedExchange = (typeof RESERVED_EXCHANGES)[number];

/** True for the exchange codes of user-defined instruments, retail treasury bonds and crypto pairs. */
export function isReservedExchange(code: unknown): boolean {
  if (typeof code !== 'string') return false;
  return (RESERVED_EXCHANGES as readonly string[]).includes(code.trim().toUpperCase());
}

const EXCHANGE_ALIASES: Readonly<Record<string, string>> = {
  NYSEARCA: 'ARCA',
  NYSEAMERICAN: 'AMEX',
  NYSEMKT: 'AMEX',
  NASDAQGS: 'NASDAQ',
  NASDAQGM: 'NASDAQ',
  NASDAQCM: 'NASDAQ',
  XETRA: 'ETR',
  XLON: 'LON',
  XWAR: 'WSE',
  EBR: 'BRU',
  ELI: 'LIS',
  BIT: 'MIL',
};

/** Trimmed, upper-cased code without points, underscores, blanks and hyphens, with aliases mapped. */
export function normalizeExchangeCode(code: unknown): string {
  if (typeof code !== 'string') return '';
  const compact = code.trim().toUpperCase().replace(/[._\s-]/g, '');
  return EXCHANGE_ALIASES[compact] ?? compact;
}

export type ExchangeRegion = 'AMERICAS' | 'EUROPE' | 'AFRICA_MIDDLE_EAST' | 'ASIA' | 'OCEANIA';

export interface Exchange {
  code: string;
  name: string;
  region: ExchangeRegion;
}

const region = (name: ExchangeRegion, rows: readonly (readonly [string, string])[]): Exchange[] =>
  rows.map(([code, exchangeName]) => ({ code, name: exchangeName, region: name }));

/** The exchanges an instrument can be chosen from (shown as code, " — " and name). */
export const EXCHANGES: readonly Exchange[] = [
  ...region('AMERICAS', [
    ['BCBA', 'Buenos Aires Stock Exchange'],
    ['BMV', 'Mexican Stock Exchange'],
    ['BVMF', 'B3 - Brazil Stock Exchange and Over-the-Counter Market'],
    ['CNSX', 'Canadian Securities Exchange'],
    ['NASDAQ', 'Nasdaq Stock Market'],
    ['NYSE', 'NYSE'],
    ['NYSEARCA', 'NYSE ARCA'],
    ['NYSEAMERICAN', 'NYSE American'],
    ['OPRA', 'Options Price Reporting Authority'],
    ['OTCMKTS', 'FINRA Other OTC Issues'],
    ['TSE', 'Toronto Stock Exchange'],
    ['TSX', 'Toronto Stock Exchange'],
    ['TSXV', 'Toronto TSX Ventures Exchange'],
  ]),
  ...region('EUROPE', [
    ['AMS', 'Euronext Amsterdam'],
    ['BIT', 'Borsa Italiana Milan Stock Exchange'],
    ['BME', 'Bolsas y Mercados Españoles'],
    ['CPH', 'NASDAQ OMX Copenhagen'],
    ['EBR', 'Euronext Brussels'],
    ['ELI', 'Euronext Lisbon'],
    ['EPA', 'Euronext Paris'],
    ['ETR', 'Deutsche Börse XETRA'],
    ['FRA', 'Deutsche Börse Frankfurt Stock Exchange'],
    ['HEL', 'NASDAQ OMX Helsinki'],
    ['ICE', 'NASDAQ OMX Iceland'],
    ['IST', 'Borsa Istanbul'],
    ['LON', 'London Stock Exchange'],
    ['RSE', 'NASDAQ OMX Riga'],
    ['STO', 'NASDAQ OMX Stockholm'],
    ['SWX', 'SIX Swiss Exchange'],
    ['VTX', 'SIX Swiss Exchange'],
    ['TAL', 'NASDAQ OMX Tallinn'],
    ['VIE', 'Vienna Stock Exchange'],
    ['VSE', 'NASDAQ OMX Vilnius'],
    ['WSE', 'Warsaw Stock Exchange'],
  ]),
  ...region('AFRICA_MIDDLE_EAST', [
    ['JSE', 'Johannesburg Stock Exchange'],
    ['TADAWUL', 'Saudi Stock Exchange'],
    ['TLV', 'Tel Aviv Stock Exchange'],
  ]),
  ...region('ASIA', [
    ['BKK', 'Thailand Stock Exchange'],
    ['BOM', 'Bombay Stock Exchange Limited'],
    ['KLSE', 'Bursa Malaysia'],
    ['HKG', 'Hong Kong Stock Exchange'],
    ['IDX', 'Indonesia Stock Exchange'],
    ['KOSDAQ', 'KOSDAQ'],
    ['KRX', 'Korea Stock Exchange'],
    ['NSE', 'National Stock Exchange of India'],
    ['SGX', 'Singapore Exchange'],
    ['SHA', 'Shanghai Stock Exchange'],
    ['SHE', 'Shenzhen Stock Exchange'],
    ['TPE', 'Taiwan Stock Exchange'],
    ['TYO', 'Tokyo Stock Exchange'],
  ]),
  ...region('OCEANIA', [
    ['ASX', 'Australian Securities Exchange'],
    ['NZE', 'New Zealand Stock Exchange'],
  ]),
];

export const exchangeLabel = (exchange: Pick<Exchange, 'code' | 'name'>): string => `${exchange.code} — ${exchange.name}`;

export type SupportLevel = 'FULL' | 'LIMITED' | 'UNAVAILABLE';

export interface ExchangeSupport {
  instrumentSearch: SupportLevel;
  stocks: SupportLevel;
  etfs: SupportLevel;
  etfComposition: SupportLevel;
  dailyPriceHistory: SupportLevel;
  corporateActions: SupportLevel;
  listedBonds: SupportLevel;
}

/** Exchanges whose instrument search is verified. */
export const SEARCH_EXCHANGES: ReadonlySet<string> = new Set(['AMS', 'EPA', 'ETR', 'FRA', 'LON', 'SWX', 'VIE', 'WSE']);
/** Exchanges with automatic end-of-day price history. */
export const PRICE_HISTORY_EXCHANGES: ReadonlySet<string> = new Set(['AMS', 'BIT', 'CPH', 'EBR', 'EPA', 'ETR', 'FRA', 'HEL', 'ICE', 'LON', 'STO', 'SWX', 'VIE', 'WSE']);

/** What the integration currently supports on an exchange. */
export function exchangeSupport(code: string): ExchangeSupport {
  const search = SEARCH_EXCHANGES.has(code);
  const history = PRICE_HISTORY_EXCHANGES.has(code);
  const listing: SupportLevel = search && history ? 'FULL' : history ? 'LIMITED' : 'UNAVAILABLE';
  const historyOnly: SupportLevel = history ? 'LIMITED' : 'UNAVAILABLE';
  return {
    instrumentSearch: search ? 'FULL' : 'LIMITED',
    stocks: listing,
    etfs: listing,
    etfComposition: historyOnly,
    dailyPriceHistory: historyOnly,
    corporateActions: historyOnly,
    listedBonds: code === 'WSE' ? 'LIMITED' : 'UNAVAILABLE',
  };
}

/** How many exchanges have each level of stock support. */
export function stockSupportCounts(exchanges: readonly Exchange[] = EXCHANGES): Record<SupportLevel, number> {
  const counts: Record<SupportLevel, number> = { FULL: 0, LIMITED: 0, UNAVAILABLE: 0 };
  for (const exchange of exchanges) counts[exchangeSupport(exchange.code).stocks] += 1;
  return counts;
}
