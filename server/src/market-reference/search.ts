// Instrument search of the stand-in: listings of one exchange (or crypto
// pairs) whose ticker begins with, or whose name contains, the typed text,
// over the built-in list of foreign listings and the stand-in's own records.

import { bossaInstrumentCatalog, normalizeInstrumentName } from '../../../web/src/market/identity.ts';
import { normalizeExchangeCode } from '../../../web/src/market/exchanges.ts';
import { badRequest } from '../http/errors.ts';
import { REFERENCE_RECORDS, UNOFFERED_CATALOG_CODES } from './data/referenceInstruments.ts';

export interface FoundInstrument {
  ticker: string;
  name: string;
  currency: string;
  exchangeCode: string;
  category: string | null;
  isin: string | null;
}

const MAX_TEXT = 100;
export const MAX_RESULTS = 25;

function allListings(): FoundInstrument[] {
  const seen = new Set<string>();
  const list: FoundInstrument[] = [];
  const add = (item: FoundInstrument) => {
    const key = `${item.exchangeCode}|${item.ticker}|${item.currency}`;
    if (seen.has(key)) return;
    seen.add(key);
    list.push(item);
  };
  for (const r of REFERENCE_RECORDS) add({ ticker: r.ticker, name: r.name ?? r.ticker, currency: r.currency, exchangeCode: r.exchangeCode, category: r.category ?? null, isin: r.isin ?? null });
  for (const l of bossaInstrumentCatalog) if (!UNOFFERED_CATALOG_CODES.has(l.exchangeCode)) add({ ticker: l.ticker, name: l.name, currency: l.instrumentCurrency, exchangeCode: normalizeExchangeCode(l.exchangeCode), category: null, isin: l.isin || null });
  return list;
}

let listings: FoundInstrument[] | null = null;

/** The listings of the exchange matching the text: exact tickers first, then ticker prefixes, then names; at most 25. */
export function searchInstruments(query: URLSearchParams): FoundInstrument[] {
  const exchange = normalizeExchangeCode(query.get('exchange') ?? '');
  const text = (query.get('query') ?? query.get('q') ?? '').trim();
  if (text.length > MAX_TEXT || exchange.length > MAX_TEXT) throw badRequest('The search text is too long.', 'VALIDATION_FAILED', { field: 'query' });
  if (exchange === '' || text.length < 2) return [];
  const upper = text.toUpperCase();
  const name = normalizeInstrumentName(text);
  listings ??= allListings();
  const ranked: Array<{ item: FoundInstrument; rank: number }> = [];
  for (const item of listings) {
    if (item.exchangeCode !== exchange) continue;
    const ticker = item.ticker.toUpperCase();
    let rank = -1;
    if (ticker === upper) rank = 0;
    else if (ticker.startsWith(upper)) rank = 1;
    else if (name !== '' && normalizeInstrumentName(item.name).includes(name)) rank = 2;
    if (rank >= 0) ranked.push({ item, rank });
  }
  ranked.sort((a, b) => a.rank - b.rank || a.item.ticker.localeCompare(b.item.ticker) || a.item.currency.localeCompare(b.item.currency));
  return ranked.slice(0, MAX_RESULTS).map((r) => r.item);
}
