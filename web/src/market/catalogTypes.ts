// Shapes of the built-in list of foreign listings.

/** Where the built-in list was taken from. */
export interface CatalogMetadata {
  sourceUrl: string;
  sourceDate: string;
  /** SHA-256 of the source document, 64 lower-case hex digits. */
  sourceSha256: string;
  rowCount: number;
}

/** One row as the broker publishes it: exchange, ISIN, ticker, name, quote currency, type word. */
export type CatalogRow = readonly [
  exchangeCode: string,
  isin: string,
  ticker: string,
  name: string,
  quoteCurrency: string,
  instrumentType: string,
];

/** A listing of the built-in list. */
export interface CatalogListing {
  exchangeCode: string;
  isin: string;
  ticker: string;
  name: string;
  /** The quote currency, except "GBP" for listings quoted in pence ("GBX"). */
  instrumentCurrency: string;
  quoteCurrency: string;
  instrumentType: string;
}
