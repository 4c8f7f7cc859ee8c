// Current quotes and central-bank exchange rates of the stand-in's public market-reference
// service, over the synthetic data set, and the record of FX demands.
//
// A quote is the newest observation of a listing at the stand-in's clock: while the listing's
// session runs (all day for crypto) an intraday value that moves from the previous close towards
// the day's synthetic close; otherwise the close of the latest session that has ended. Exchange
// rates follow the central bank's tables: one table per Polish business day, published at noon
// Warsaw time; a day without its own table carries the latest earlier one, graded accordingly.

import { addDays, isIsoDate } from '../../../web/src/money/dates.ts';
import { CRYPTO_SPOT, isEodCurrent, marketSessionState, sessionConfig } from '../../../web/src/market/calendar.ts';
import { instrumentKey } from '../../../web/src/market/identity.ts';
import { fxRateQuality } from '../../../web/src/market/polishCalendar.ts';
import { zonedDate, zonedTimeToInstant } from '../../../web/src/market/zoned.ts';
import { badRequest, HttpError } from '../http/errors.ts';
import { asObject, type Body } from '../http/input.ts';
import { ok, type Answer, type Router } from '../http/router.ts';
import type { Clock } from '../services.ts';
import { nbpStyleRates, syntheticDailyCloses, type SyntheticListing } from './data/syntheticMarket.ts';
import { seededNormal } from './data/seededRandom.ts';
import type { MarketGate } from './gate.ts';

const MAX_PARAM = 64;
const CURRENCY = /^[A-Z]{3}$/;
const EXCHANGE = /^[A-Z0-9_.-]{1,32}$/;
const QUOTE_CATEGORIES = new Set(['STANDARD', CRYPTO_SPOT]);
/** Listings the service does not quote: the program values them from their own prices. */
const UNQUOTED_EXCHANGES = new Set(['CUSTOM', 'PL_RETAIL']);
const FX_ZONE = 'Europe/Warsaw';
const TABLE_HOUR = 12;
const MINUTE_MS = 60_000;
const DAY_MS = 86_400_000;
const QUOTE_SOURCE = 'INTERNAL';
const FX_LICENSE = 'PUBLIC';

function param(query: URLSearchParams, name: string, required = true): string {
  const value = (query.get(name) ?? '').trim();
  if (value.length > MAX_PARAM) throw badRequest(`The parameter ${name} is too long.`, 'VALIDATION_FAILED', { field: name });
  if (required && value === '') throw badRequest(`The parameter ${name} is required.`, 'VALIDATION_FAILED', { field: name });
  return value;
}

function currencyParam(value: string, field: string): string {
  const code = value.toUpperCase();
  if (!CURRENCY.test(code)) throw badRequest('The currency must be a three-letter code.', 'VALIDATION_FAILED', { field });
  return code;
}

function dateParam(value: string, field: string): string {
  if (!isIsoDate(value)) throw badRequest(`Enter ${field} as YYYY-MM-DD.`, 'VALIDATION_FAILED', { field });
  return value;
}

const iso = (ms: number) => new Date(ms).toISOString();

function priceText(value: number): string {
  return value.toFixed(value >= 1 ? 2 : value >= 0.01 ? 4 : 6);
}

// ---------------------------------------------------------------- quotes

export interface QuoteAnswer {
  price: string;
  currency: string;
  observationKind: 'MQL' | 'EOD';
  currentForMarketDay: boolean;
  effectiveDate: string;
  effectiveAt: string;
  sourceTimeKnown: boolean;
  source: string;
  quality: string;
  fallbackReason: string | null;
  fetchedAt: string;
  previousClosePrice: string | null;
  previousCloseDate: string | null;
}

function quoteListing(query: URLSearchParams): SyntheticListing & { category: string } {
  const exchangeCode = param(query, 'exchangeCode').toUpperCase();
  if (!EXCHANGE.test(exchangeCode)) throw badRequest('The exchange code is not valid.', 'VALIDATION_FAILED', { field: 'exchangeCode' });
  const ticker = param(query, 'ticker');
  if (/[\u0000-\u001f\u007f:]/.test(ticker)) throw badRequest('The ticker is not valid.', 'VALIDATION_FAILED', { field: 'ticker' });
  const currency = currencyParam(param(query, 'currency'), 'currency');
  const rawCategory = param(query, 'category', false).toUpperCase() || (exchangeCode === 'CRYPTO' ? CRYPTO_SPOT : 'STANDARD');
  if (!QUOTE_CATEGORIES.has(rawCategory)) throw badRequest('Unknown listing category.', 'VALIDATION_FAILED', { field: 'category' });
  return { exchangeCode, ticker, currency, category: rawCategory };
}

function notQuoted(): HttpError {
  return new HttpError(404, 'QUOTE_NOT_AVAILABLE', 'No quote is available for this listing.', { availability: 'UNAVAILABLE' });
}

/** The synthetic close of a day and of the trading day before it. */
function closesAround(listing: SyntheticListing, day: string): { close: { date: string; close: string } | null; previous: { date: string; close: string } | null } {
  const closes = syntheticDailyCloses(listing, addDays(day, -20), day);
  const index = closes.findIndex((c) => c.date === day);
  if (index < 0) return { close: null, previous: closes.length ? closes[closes.length - 1] : null };
  return { close: closes[index], previous: index > 0 ? closes[index - 1] : null };
}

/**
 * An intraday value between the previous close and the day's close: the log price moves in a
 * straight line with a deterministic deviation per minute that vanishes at both ends.
 */
function intradayValue(key: string, day: string, previous: number, close: number, fraction: number, minute: number, crypto: boolean): number {
  const f = Math.min(Math.max(fraction, 0), 1);
  const volatility = crypto ? 0.035 : 0.012;
  const deviation = seededNormal(`mql:${key}:${day}:${minute}`)() * volatility * Math.sqrt(f * (1 - f));
  return Math.exp(Math.log(previous) + f * (Math.log(close) - Math.log(previous)) + deviation);
}

function sessionClose(day: string, listing: SyntheticListing & { category: string }): number {
  if (listing.category === CRYPTO_SPOT) return zonedTimeToInstant(addDays(day, 1), 0, 0, 'UTC');
  const cfg = sessionConfig(listing.category, listing.exchangeCode);
  return zonedTimeToInstant(day, cfg.closeHour, cfg.closeMinute, cfg.timeZone);
}

/** The newest observation of a listing at the instant. */
export function currentQuote(listing: SyntheticListing & { category: string }, now: number): QuoteAnswer {
  if (UNQUOTED_EXCHANGES.has(listing.exchangeCode)) throw notQuoted();
  const key = instrumentKey(listing) ?? '';
  const crypto = listing.category === CRYPTO_SPOT;
  const query = { category: listing.category, exchangeCode: listing.exchangeCode, now };
  const state = marketSessionState(query);
  const cfg = sessionConfig(listing.category, listing.exchangeCode);
  const minute = Math.floor(now / MINUTE_MS);
  const base = { currency: listing.currency, sourceTimeKnown: true, source: QUOTE_SOURCE, quality: 'VERIFIED', fallbackReason: null, fetchedAt: iso(now) };

  // Intraday: crypto all day; other listings from the open until the close has been published.
  const today = state.sessionDay;
  const opensAt = crypto ? zonedTimeToInstant(today, 0, 0, 'UTC') : zonedTimeToInstant(today, cfg.openHour, cfg.openMinute, cfg.timeZone);
  const closesAt = Date.parse(state.closesAt);
  const intraday = crypto || ((state.phase === 'MARKET_OPEN' || state.phase === 'AWAITING_PUBLICATION') && now >= opensAt);
  if (intraday) {
    const { close, previous } = closesAround(listing, today);
    if (!close || !previous) throw notQuoted();
    const at = Math.min(minute * MINUTE_MS, closesAt);
    const fraction = crypto ? (at - opensAt) / DAY_MS : (at - opensAt) / (closesAt - opensAt);
    const value = intradayValue(key, today, Number(previous.close), Number(close.close), fraction, minute, crypto);
    return {
      ...base,
      price: priceText(value),
      observationKind: 'MQL',
      currentForMarketDay: true,
      effectiveDate: today,
      effectiveAt: iso(at),
      previousClosePrice: previous.close,
      previousCloseDate: previous.date,
    };
  }

  // End of day: the latest session whose close has been published.
  const day = state.phase === 'PUBLISHED' || state.phase === 'MARKET_CLOSED' ? state.sessionDay : state.latestRequiredSession;
  const { close, previous } = closesAround(listing, day);
  if (!close) throw notQuoted();
  return {
    ...base,
    price: close.close,
    observationKind: 'EOD',
    currentForMarketDay: isEodCurrent({ ...query, eodSessionDay: day }),
    effectiveDate: day,
    effectiveAt: iso(sessionClose(day, listing)),
    previousClosePrice: previous?.close ?? null,
    previousCloseDate: previous?.date ?? null,
  };
}

// ---------------------------------------------------------------- exchange rates

export interface FxPoint {
  date: string;
  rate: string;
  source: 'NBP' | 'INTERNAL';
  sourceEffectiveDate: string;
  baseSourceEffectiveDate: string;
  quoteSourceEffectiveDate: string;
  quality: string;
  licenseClass: string;
  fetchedAt: string;
}

function rateText(value: number): string {
  return value.toFixed(6).replace(/\.?0+$/, '');
}

/** Published tables of a currency (PLN per unit) by date; null for the zloty itself. */
function publishedTables(currency: string, from: string, to: string, now: number): Map<string, string> | null {
  if (currency === 'PLN') return null;
  const today = zonedDate(now, FX_ZONE);
  const publishedToday = now >= zonedTimeToInstant(today, TABLE_HOUR, 0, FX_ZONE);
  const tables = new Map<string, string>();
  // Two weeks back covers the longest run of days without a table.
  for (const table of nbpStyleRates(currency, addDays(from, -14), to)) {
    if (table.date < today || (table.date === today && publishedToday)) tables.set(table.date, table.rate);
  }
  return tables;
}

/** One point per calendar day of the range up to today, each from the latest table published on or before it. */
export function fxPoints(baseCurrency: string, quoteCurrency: string, from: string, to: string, now: number): FxPoint[] {
  const today = zonedDate(now, FX_ZONE);
  const end = to < today ? to : today;
  const fetchedAt = iso(now);
  const points: FxPoint[] = [];
  if (baseCurrency === quoteCurrency) {
    for (let day = from; day <= end; day = addDays(day, 1)) {
      points.push({ date: day, rate: '1', source: 'INTERNAL', sourceEffectiveDate: day, baseSourceEffectiveDate: day, quoteSourceEffectiveDate: day, quality: 'VERIFIED', licenseClass: FX_LICENSE, fetchedAt });
    }
    return points;
  }
  const base = publishedTables(baseCurrency, from, end, now);
  const quote = publishedTables(quoteCurrency, from, end, now);
  if ((base && base.size === 0) || (quote && quote.size === 0)) return points;
  const dates = [...(base ?? quote ?? new Map()).keys()].sort();
  let index = -1;
  for (let day = from; day <= end; day = addDays(day, 1)) {
    while (index + 1 < dates.length && dates[index + 1] <= day) index += 1;
    if (index < 0) continue;
    const table = dates[index];
    const baseRate = base ? Number(base.get(table)) : 1;
    const quoteRate = quote ? Number(quote.get(table)) : 1;
    if (!(baseRate > 0) || !(quoteRate > 0)) continue;
    points.push({
      date: day,
      rate: base ? rateText(quoteRate / baseRate) : (quote!.get(table) as string),
      source: 'NBP',
      sourceEffectiveDate: table,
      baseSourceEffectiveDate: table,
      quoteSourceEffectiveDate: table,
      quality: fxRateQuality(day, table),
      licenseClass: FX_LICENSE,
      fetchedAt,
    });
  }
  return points;
}

// ---------------------------------------------------------------- FX demand

export interface FxDemand {
  baseCurrency: string;
  quoteCurrency: string;
  /** The earliest date any demand of the pair asked for. */
  from: string;
  registeredAt: string;
  lastRequestedAt: string;
  requests: number;
}

/** The FX demands the stand-in has been told of, per currency pair. */
export class FxDemandBook {
  readonly pairs = new Map<string, FxDemand>();

  constructor(private readonly clock: Clock) {}

  register(body: Body): FxDemand {
    const read = (field: string) => (typeof body[field] === 'string' ? (body[field] as string).trim() : '');
    const baseCurrency = currencyParam(read('baseCurrency'), 'baseCurrency');
    const quoteCurrency = currencyParam(read('quoteCurrency'), 'quoteCurrency');
    if (baseCurrency === quoteCurrency) throw badRequest('The two currencies must differ.', 'VALIDATION_FAILED', { field: 'quoteCurrency' });
    const from = dateParam(read('from'), 'from');
    const now = iso(this.clock.now());
    const key = `${baseCurrency}:${quoteCurrency}`;
    const known = this.pairs.get(key);
    const demand: FxDemand = known
      ? { ...known, from: from < known.from ? from : known.from, lastRequestedAt: now, requests: known.requests + 1 }
      : { baseCurrency, quoteCurrency, from, registeredAt: now, lastRequestedAt: now, requests: 1 };
    this.pairs.set(key, demand);
    return demand;
  }
}

// ---------------------------------------------------------------- routes

function fxAnswer(query: URLSearchParams, clock: Clock, gate?: MarketGate): Answer {
  const baseCurrency = currencyParam(param(query, 'baseCurrency'), 'baseCurrency');
  const quoteCurrency = currencyParam(param(query, 'quoteCurrency'), 'quoteCurrency');
  const from = dateParam(param(query, 'from'), 'from');
  const to = dateParam(param(query, 'to'), 'to');
  if (from > to) throw badRequest('The start date is after the end date.', 'VALIDATION_FAILED', { field: 'from' });
  gate?.noteFx(baseCurrency, quoteCurrency);
  return ok({ baseCurrency, quoteCurrency, points: fxPoints(baseCurrency, quoteCurrency, from, to, clock.now()) });
}

export function registerQuoteRoutes(router: Router, clock: Clock, book = new FxDemandBook(clock), gate?: MarketGate): FxDemandBook {
  router.get('/market-reference/quote', (ctx) => {
    const listing = quoteListing(ctx.query);
    const now = clock.now();
    if (!gate) return ok(currentQuote(listing, now));
    if (UNQUOTED_EXCHANGES.has(listing.exchangeCode)) throw notQuoted();
    return ok(gate.quote(listing, now, () => currentQuote(listing, now)));
  });
  router.get('/market-reference/fx', (ctx) => fxAnswer(ctx.query, clock, gate));
  router.post('/market-reference/demand/fx', async (ctx) => ok({ ...book.register(asObject(await ctx.json())), status: 'ACTIVE' }));
  return book;
}
