// The public status of a listing (exchange, ticker, currency) in the stand-in's reference
// data: the built-in list of foreign listings and the stand-in's own records. A listing that
// the data knows only in other currencies needs review ("CURRENCY_MISMATCH", with the
// currencies seen); one the data does not know at all is "UNKNOWN".

import { bossaInstrumentCatalog, cryptoBaseSymbol } from '../../../web/src/market/identity.ts';
import { badRequest } from '../http/errors.ts';
import { ok, type Answer, type Router } from '../http/router.ts';
import { REFERENCE_RECORDS } from './data/referenceInstruments.ts';

const MAX_PARAM = 64;
const EXCHANGE = /^[A-Z0-9_.-]{1,32}$/;
const CURRENCY = /^[A-Z]{3}$/;
/** Listings valued from the user's own prices: never checked against reference data. */
const OWN_PRICED = new Set(['CUSTOM', 'PL_RETAIL']);

function param(query: URLSearchParams, name: string, pattern?: RegExp): string {
  const value = (query.get(name) ?? '').trim().toUpperCase();
  if (value === '') throw badRequest(`The parameter ${name} is required.`, 'VALIDATION_FAILED', { field: name });
  if (value.length > MAX_PARAM || (pattern && !pattern.test(value))) throw badRequest(`The parameter ${name} is invalid.`, 'VALIDATION_FAILED', { field: name });
  return value;
}

/** The currencies in which the reference data lists the exchange and ticker, sorted. */
export function listedCurrencies(exchangeCode: string, ticker: string, requestedCurrency: string): string[] {
  const exchange = exchangeCode.toUpperCase();
  const symbol = exchange === 'CRYPTO' ? cryptoBaseSymbol(ticker, requestedCurrency) : ticker.toUpperCase();
  const currencies = new Set<string>();
  for (const listing of bossaInstrumentCatalog) {
    if (listing.exchangeCode.toUpperCase() === exchange && listing.ticker.toUpperCase() === symbol) currencies.add(listing.instrumentCurrency.toUpperCase());
  }
  for (const record of REFERENCE_RECORDS) {
    if (String(record.exchangeCode ?? '').toUpperCase() === exchange && String(record.ticker ?? '').toUpperCase() === symbol && record.currency) {
      currencies.add(String(record.currency).toUpperCase());
    }
  }
  return [...currencies].sort();
}

export function instrumentStatus(query: URLSearchParams): Answer {
  const exchangeCode = param(query, 'exchangeCode', EXCHANGE);
  const ticker = param(query, 'ticker');
  const currency = param(query, 'currency', CURRENCY);
  const publicKey = `${exchangeCode}:${ticker}:${currency}`;
  const base = { publicKey, exchangeCode, ticker, requestedCurrency: currency };
  if (OWN_PRICED.has(exchangeCode)) return ok({ ...base, state: 'ACTIVE', code: null, observedCurrencies: [currency] });
  const observed = listedCurrencies(exchangeCode, ticker, currency);
  if (observed.length === 0) return ok({ ...base, state: 'UNKNOWN', code: 'NO_METADATA', observedCurrencies: [] });
  if (observed.includes(currency)) return ok({ ...base, state: 'ACTIVE', code: null, observedCurrencies: [currency] });
  return ok({ ...base, state: 'REVIEW_REQUIRED', code: 'CURRENCY_MISMATCH', observedCurrencies: observed });
}

export function registerInstrumentStatusRoute(router: Router): void {
  router.get('/market-reference/instrument-status', (ctx) => instrumentStatus(ctx.query));
}
