// Public market-reference paths of the stand-in for valuation histories: end-of-day price
// series of a listing (by exchange, ticker and currency, or by the global instrument id the
// series answer carries), benchmark series, and ETF compositions. All are drawn from the
// bundled synthetic data set, so the same request always gets the same answer; nothing is
// published for days that have not ended yet.

import { matchEtfProduct } from '../../../web/src/allocation/etfCatalogue.ts';
import { CRYPTO_SPOT } from '../../../web/src/market/calendar.ts';
import { instrumentKey } from '../../../web/src/market/identity.ts';
import { addDays, isIsoDate } from '../../../web/src/money/dates.ts';
import { badRequest, notFound } from '../http/errors.ts';
import { ok, type Answer, type RequestContext, type Router } from '../http/router.ts';
import type { Clock } from '../services.ts';
import { BENCHMARK_CATALOGUE } from '../../../web/src/vault/service/benchmarks.ts';
import { fnv1a32, seededNormal, seededUniform } from './data/seededRandom.ts';
import { fxPoints } from './quotes.ts';
import { SYNTHETIC_START, syntheticDailyCloses, type SyntheticListing } from './data/syntheticMarket.ts';
import type { MarketGate } from './gate.ts';

const MAX_PARAM = 64;
const CURRENCY = /^[A-Z]{3}$/;
const EXCHANGE = /^[A-Z0-9_.-]{1,32}$/;
const TICKER = /^[A-Z0-9][A-Z0-9._/-]{0,31}$/;
const CATEGORIES = new Set(['STANDARD', CRYPTO_SPOT]);
/** Listings without public end-of-day data: the program prices them itself. */
const UNPRICED_EXCHANGES = new Set(['CUSTOM', 'PL_RETAIL']);
const GLOBAL_ID_PREFIX = 'lst_';
const EOD_SOURCE = 'INTERNAL';
const EOD_LICENSE = 'PUBLIC';
const COMPOSITION_TTL_MS = 7 * 86_400_000;

function param(query: URLSearchParams, name: string, required = true): string {
  const value = (query.get(name) ?? '').trim();
  if (value.length > MAX_PARAM) throw badRequest(`The parameter ${name} is too long.`, 'VALIDATION_FAILED', { field: name });
  if (required && value === '') throw badRequest(`The parameter ${name} is required.`, 'VALIDATION_FAILED', { field: name });
  return value;
}

function dateParam(query: URLSearchParams, name: string): string {
  const value = param(query, name).slice(0, 10);
  if (!isIsoDate(value)) throw badRequest(`Enter ${name} as YYYY-MM-DD.`, 'VALIDATION_FAILED', { field: name });
  return value;
}

function range(query: URLSearchParams, clock: Clock): { from: string; to: string } {
  const from = dateParam(query, 'from');
  const to = dateParam(query, 'to');
  if (from > to) throw badRequest('The start date is after the end date.', 'VALIDATION_FAILED', { field: 'from' });
  // Only days that have ended are published.
  const yesterday = addDays(new Date(clock.now()).toISOString().slice(0, 10), -1);
  return { from, to: to < yesterday ? to : yesterday };
}

function listingOf(exchangeCode: string, ticker: string, currency: string, category: string): SyntheticListing & { category: string } {
  const exchange = exchangeCode.toUpperCase();
  const symbol = ticker.toUpperCase();
  const code = currency.toUpperCase();
  if (!EXCHANGE.test(exchange)) throw badRequest('Unknown exchange code.', 'VALIDATION_FAILED', { field: 'exchangeCode' });
  if (!TICKER.test(symbol)) throw badRequest('Unknown ticker.', 'VALIDATION_FAILED', { field: 'ticker' });
  if (!CURRENCY.test(code)) throw badRequest('Enter the currency as a three-letter code.', 'VALIDATION_FAILED', { field: 'currency' });
  const kind = exchange === 'CRYPTO' ? CRYPTO_SPOT : category.toUpperCase() || 'STANDARD';
  if (!CATEGORIES.has(kind)) throw badRequest('Unknown listing category.', 'VALIDATION_FAILED', { field: 'category' });
  if (UNPRICED_EXCHANGES.has(exchange)) throw notFound('No public end-of-day data for this listing.', 'EOD_NOT_AVAILABLE');
  return { exchangeCode: exchange, ticker: symbol, currency: code, category: kind };
}

/** The global instrument id of a listing: its identity in a reversible, URL-safe form. */
export function globalInstrumentId(listing: SyntheticListing & { category: string }): string {
  const text = JSON.stringify([listing.exchangeCode, listing.ticker, listing.currency, listing.category]);
  return `${GLOBAL_ID_PREFIX}${Buffer.from(text, 'utf8').toString('base64url')}`;
}

export function listingOfGlobalId(id: string): SyntheticListing & { category: string } {
  if (!id.startsWith(GLOBAL_ID_PREFIX) || id.length > 200) throw notFound('Instrument not found.', 'INSTRUMENT_NOT_FOUND');
  try {
    const parsed: unknown = JSON.parse(Buffer.from(id.slice(GLOBAL_ID_PREFIX.length), 'base64url').toString('utf8'));
    if (!Array.isArray(parsed) || parsed.length !== 4 || !parsed.every((part) => typeof part === 'string')) throw new Error('shape');
    return listingOf(parsed[0], parsed[1], parsed[2], parsed[3]);
  } catch {
    throw notFound('Instrument not found.', 'INSTRUMENT_NOT_FOUND');
  }
}

/** The end-of-day series of a listing over the range, with its availability. */
export function eodSeries(listing: SyntheticListing & { category: string }, from: string, to: string, now: number) {
  const fetchedAt = new Date(now).toISOString();
  const points =
    from > to
      ? []
      : syntheticDailyCloses(listing, from, to).map((close) => ({
          effectiveDate: close.date,
          price: close.close,
          currency: close.currency,
          source: EOD_SOURCE,
          sourceEffectiveDate: close.date,
          quality: 'VERIFIED',
          licenseClass: EOD_LICENSE,
          fetchedAt,
        }));
  return {
    instrumentId: globalInstrumentId(listing),
    exchangeCode: listing.exchangeCode,
    ticker: listing.ticker,
    currency: listing.currency,
    listingLifecycle: { status: 'ACTIVE', lastTradingDate: null, delistedAt: null, suspendedAt: null },
    availability: { status: points.length > 0 ? 'AVAILABLE' : 'NO_DATA', from: points[0]?.effectiveDate ?? null, to: points.at(-1)?.effectiveDate ?? null },
    points,
  };
}

function withAvailability(series: ReturnType<typeof eodSeries>, query: URLSearchParams) {
  if (query.get('includeAvailability') === 'true') return series;
  const { availability: _availability, ...rest } = series;
  return rest;
}

/** The range cut at the last session the gate lets through. */
function gatedRange(listing: SyntheticListing & { category: string }, query: URLSearchParams, clock: Clock, gate?: MarketGate) {
  const { from, to } = range(query, clock);
  if (!gate) return { from, to };
  const yesterday = addDays(new Date(clock.now()).toISOString().slice(0, 10), -1);
  const through = gate.eodThrough(listing, yesterday);
  if (through === null) return { from, to: addDays(from, -1) };
  return { from, to: to < through ? to : through };
}

/** The delivered series with the imported observations of sessions it does not hold. */
function gatedSeries(listing: SyntheticListing & { category: string }, query: URLSearchParams, clock: Clock, gate?: MarketGate) {
  const { from, to } = gatedRange(listing, query, clock, gate);
  const series = eodSeries(listing, from, to, clock.now());
  const whole = range(query, clock);
  const stored = whole.from > whole.to ? [] : (gate?.storedObservations?.(listing, whole.from, whole.to) ?? []);
  if (stored.length === 0) return series;
  const held = new Set(series.points.map((p) => p.effectiveDate));
  const points = [
    ...series.points,
    ...stored
      .filter((o) => !held.has(o.date))
      .map((o) => ({
        effectiveDate: o.date,
        price: o.price,
        currency: listing.currency,
        source: o.source,
        sourceEffectiveDate: o.date,
        quality: o.quality,
        licenseClass: EOD_LICENSE,
        fetchedAt: o.importedAt,
      })),
  ].sort((a, b) => (a.effectiveDate < b.effectiveDate ? -1 : a.effectiveDate > b.effectiveDate ? 1 : 0));
  return { ...series, availability: { status: 'AVAILABLE', from: points[0]!.effectiveDate, to: points.at(-1)!.effectiveDate }, points };
}

export function listingEod(query: URLSearchParams, clock: Clock, gate?: MarketGate): Answer {
  const listing = listingOf(param(query, 'exchangeCode'), param(query, 'ticker'), param(query, 'currency'), param(query, 'category', false));
  return ok(withAvailability(gatedSeries(listing, query, clock, gate), query));
}

export function instrumentEod(id: string, query: URLSearchParams, clock: Clock, gate?: MarketGate): Answer {
  const listing = listingOfGlobalId(id);
  return ok(withAvailability(gatedSeries(listing, query, clock, gate), query));
}

// ---------------------------------------------------------------- benchmarks

/** The listing behind each benchmark code of the catalogue, in its currency. */
const BENCHMARK_LISTINGS: Readonly<Record<string, { currency: string; source: string }>> = {
  'LON:ACWI': { currency: 'USD', source: 'Stand-in ETF closes' },
  'INDEX:MSCI-WORLD': { currency: 'USD', source: 'Stand-in index levels' },
  'INDEX:MSCI-EM': { currency: 'USD', source: 'Stand-in index levels' },
  'LON:CSPX': { currency: 'USD', source: 'Stand-in ETF closes' },
  'INDEX:NDX': { currency: 'USD', source: 'Stand-in index levels' },
  'INDEX:RUT': { currency: 'USD', source: 'Stand-in index levels' },
  'INDEX:SXXP': { currency: 'EUR', source: 'Stand-in index levels' },
  'INDEX:SX5E': { currency: 'EUR', source: 'Stand-in index levels' },
  'INDEX:DAX': { currency: 'EUR', source: 'Stand-in index levels' },
  'INDEX:UKX': { currency: 'GBP', source: 'Stand-in index levels' },
  'INDEX:N225': { currency: 'JPY', source: 'Stand-in index levels' },
  'AMS:V80A': { currency: 'EUR', source: 'Stand-in ETF closes' },
  'WSE:WIG': { currency: 'PLN', source: 'Stand-in index levels' },
  'WSE:WIG20': { currency: 'PLN', source: 'Stand-in index levels' },
  'WSE:SWIG80TR': { currency: 'PLN', source: 'Stand-in index levels' },
};

/** A monthly consumer price index (2010-01 = 100), one point on the first day of each month. */
function cpiPoints(from: string, to: string): Array<{ date: string; value: string }> {
  const normal = seededNormal('cpi:PL');
  const out: Array<{ date: string; value: string }> = [];
  let level = 100;
  for (let month = 0; ; month += 1) {
    const year = 2010 + Math.floor(month / 12);
    const date = `${year}-${String((month % 12) + 1).padStart(2, '0')}-01`;
    if (date > to) break;
    if (month > 0) level *= 1 + 0.0025 + 0.002 * normal();
    if (date >= from) out.push({ date, value: level.toFixed(2) });
  }
  return out;
}

export function benchmarkSeries(query: URLSearchParams, clock: Clock): Answer {
  const code = param(query, 'code');
  const { from, to } = range(query, clock);
  if (code === 'cpi') {
    // A month's index is published once the month has ended. The latest
    // published index on or before the start comes too: a flow is valued at
    // the index standing on its date, which may be dated before the range.
    const published = cpiPoints('2010-01-01', to).filter((point) => addDays(point.date, 31).slice(0, 7) <= to.slice(0, 7));
    const first = published.findIndex((point) => point.date >= from);
    const points = first < 0 ? published.slice(-1) : published[first].date === from ? published.slice(first) : published.slice(Math.max(0, first - 1));
    return ok({ code, source: 'Stand-in consumer prices', currency: 'PLN', dataThrough: points.at(-1)?.date ?? null, points });
  }
  const known = BENCHMARK_LISTINGS[code];
  if (!known) throw notFound('Benchmark not found.', 'BENCHMARK_NOT_FOUND');
  const [exchangeCode, ticker] = code.split(':');
  const points = syntheticDailyCloses({ exchangeCode, ticker, currency: known.currency }, from < SYNTHETIC_START ? SYNTHETIC_START : from, to).map((close) => ({
    date: close.date,
    value: close.close,
  }));
  return ok({ code, source: known.source, currency: known.currency, dataThrough: points.at(-1)?.date ?? null, points });
}

// ---------------------------------------------------------------- analysis series

const CPI_SOURCE_CURRENCY = 'PLN';

/** The rate (base per unit of the currency) of the latest FX day on or before each date; dates are asked in ascending order. */
function conversion(baseCurrency: string, currency: string, from: string, to: string, now: number): (date: string) => number | null {
  if (baseCurrency === currency) return () => 1;
  const points = fxPoints(baseCurrency, currency, addDays(from, -14), to, now).map((point) => ({ date: point.date, rate: Number(point.rate) }));
  let next = 0;
  let found: number | null = null;
  return (date) => {
    while (next < points.length && points[next].date <= date) {
      if (points[next].rate > 0) found = points[next].rate;
      next += 1;
    }
    return found;
  };
}

/** Every benchmark of the catalogue over the range, converted to the base currency (the price index as it stands). */
export function analysisSeries(query: URLSearchParams, clock: Clock): Answer {
  const baseCurrency = param(query, 'baseCurrency').toUpperCase();
  if (!CURRENCY.test(baseCurrency)) throw badRequest('Enter the currency as a three-letter code.', 'VALIDATION_FAILED', { field: 'baseCurrency' });
  const { from, to } = range(query, clock);
  const now = clock.now();
  const series = BENCHMARK_CATALOGUE.map((entry) => {
    if (entry.code === 'cpi') {
      // Each month's index is dated the first of the month and known once the month has ended.
      const points = cpiPoints(addDays(from, -92), to).filter((point) => addDays(point.date, 31).slice(0, 7) <= to.slice(0, 7));
      return {
        code: entry.code,
        name: entry.name,
        source: 'Stand-in consumer prices',
        sourceCurrency: CPI_SOURCE_CURRENCY,
        currency: baseCurrency,
        dataThrough: points.at(-1)?.date ?? null,
        quality: 'PUBLISHED',
        returnKind: 'PRICE_INDEX',
        points: points.map((point) => ({ date: point.date, value: Number(point.value) })),
      };
    }
    const known = BENCHMARK_LISTINGS[entry.code];
    const [exchangeCode, ticker] = entry.code.split(':');
    // The last close on or before the first day comes too, so that a history starting on a weekend or holiday has a value from its first day.
    const lookBack = addDays(from, -7);
    const start = lookBack < SYNTHETIC_START ? SYNTHETIC_START : lookBack;
    const closes = known && start <= to ? syntheticDailyCloses({ exchangeCode, ticker, currency: known.currency }, start, to) : [];
    const rate = known ? conversion(baseCurrency, known.currency, start, to, now) : () => null;
    const points = closes.flatMap((close) => {
      const r = rate(close.date);
      const value = r === null ? Number.NaN : Number(close.close) * r;
      return Number.isFinite(value) && value > 0 ? [{ date: close.date, value: Number(value.toFixed(6)) }] : [];
    });
    return {
      code: entry.code,
      name: entry.name,
      source: known?.source ?? null,
      sourceCurrency: known?.currency ?? null,
      currency: baseCurrency,
      dataThrough: points.at(-1)?.date ?? null,
      quality: points.length > 0 ? 'VERIFIED' : 'UNAVAILABLE',
      returnKind: known?.source === 'Stand-in ETF closes' ? 'FUND_PRICE' : 'INDEX_LEVEL',
      points,
    };
  });
  return ok(series);
}

// ---------------------------------------------------------------- ETF compositions

const COUNTRIES = ['United States', 'Japan', 'United Kingdom', 'France', 'Germany', 'Poland', 'China', 'India', 'Canada', 'Switzerland'];
const REGIONS = ['North America', 'Europe', 'Asia Pacific', 'Emerging Markets'];
const SECTORS = ['Information Technology', 'Financials', 'Health Care', 'Industrials', 'Consumer Discretionary', 'Energy', 'Materials'];
const CURRENCIES = ['USD', 'EUR', 'JPY', 'GBP', 'PLN', 'CHF'];
const HOLDINGS: ReadonlyArray<[string, string]> = [
  ['Apple', 'AAPL'], ['Microsoft', 'MSFT'], ['Nvidia', 'NVDA'], ['Amazon', 'AMZN'], ['Alphabet', 'GOOGL'], ['Meta Platforms', 'META'],
  ['Toyota Motor', '7203'], ['Nestle', 'NESN'], ['ASML', 'ASML'], ['PKO BP', 'PKO'], ['Orlen', 'PKN'], ['Samsung Electronics', '005930'],
  ['Cash USD', 'USD'],
];

/** Weights of a few names drawn from the list, summing to at most `total`, largest first. */
function weights(random: () => number, names: readonly string[], count: number, total: number): Array<{ name: string; weightPercent: number }> {
  const picked = [...names];
  for (let i = picked.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [picked[i], picked[j]] = [picked[j], picked[i]];
  }
  picked.length = Math.min(count, picked.length);
  const raw = picked.map(() => 0.2 + random());
  const sum = raw.reduce((a, b) => a + b, 0);
  return picked
    .map((name, i) => ({ name, weightPercent: Math.round((raw[i] / sum) * total * 100) / 100 }))
    .sort((a, b) => b.weightPercent - a.weightPercent);
}

/** The administrators' stored profiles, which take the place of the synthetic composition. */
export interface EtfProfileStore {
  profile(listingKey: string): { lookThrough: unknown; snapshotDate: string; terPercent: string | null; terAsOf: string | null } | null;
}

/** Told of each composition answered, with the request, so funds read by devices count as in use. */
export type EtfCompositionReadNote = (ctx: RequestContext, listing: { key: string; exchangeCode: string; ticker: string; currency: string }) => void;

export function etfComposition(query: URLSearchParams, clock: Clock, store?: EtfProfileStore): Answer {
  const exchangeCode = param(query, 'exchangeCode').toUpperCase();
  const ticker = param(query, 'ticker').toUpperCase();
  const currency = param(query, 'currency').toUpperCase();
  if (!CURRENCY.test(currency)) throw badRequest('Enter the currency as a three-letter code.', 'VALIDATION_FAILED', { field: 'currency' });
  const stored = store?.profile(instrumentKey({ exchangeCode, ticker, currency }) ?? '');
  if (stored) {
    const { lookThrough, snapshotDate, terPercent, terAsOf } = stored;
    return ok({ lookThrough, snapshotDate, terPercent, terAsOf, refreshAfter: new Date(Date.parse(`${snapshotDate}T00:00:00Z`) + COMPOSITION_TTL_MS).toISOString() });
  }
  const product = matchEtfProduct(ticker, null);
  if (!product) throw notFound('No composition is known for this fund.', 'ETF_COMPOSITION_NOT_FOUND');
  const key = instrumentKey({ exchangeCode, ticker, currency }) ?? ticker;
  const random = seededUniform(`etf:${product.provider}:${product.productId}`);
  const now = clock.now();
  const snapshotDate = addDays(new Date(now).toISOString().slice(0, 10), -1 - (fnv1a32(key) % 5));
  return ok({
    lookThrough: {
      countries: weights(random, COUNTRIES, 5, 95),
      regions: weights(random, REGIONS, 3, 100),
      sectors: weights(random, SECTORS, 5, 90),
      economicCurrencies: weights(random, CURRENCIES, 3, 92),
      holdings: HOLDINGS.filter(() => random() < 0.6).map(([name, holdingTicker]) => ({ name, ticker: holdingTicker, weightPercent: Math.round((0.5 + random() * 4) * 100) / 100 })),
    },
    snapshotDate,
    terPercent: (0.05 + (fnv1a32(product.productId) % 50) / 100).toFixed(2),
    terAsOf: `${snapshotDate.slice(0, 4)}-01-01`,
    refreshAfter: new Date(now + COMPOSITION_TTL_MS).toISOString(),
  });
}

// ---------------------------------------------------------------- ETF annual returns

/**
 * Calendar-year returns of a listing from its closes through yesterday: each
 * year's last close against the previous year's (FULL_YEAR), the first year
 * from its first close (INCEPTION) and the current year to date (YTD).
 */
export function etfPerformance(query: URLSearchParams, clock: Clock): Answer {
  const listing = listingOf(param(query, 'exchangeCode'), param(query, 'ticker'), param(query, 'currency'), '');
  const yesterday = addDays(new Date(clock.now()).toISOString().slice(0, 10), -1);
  const closes = syntheticDailyCloses(listing, SYNTHETIC_START, yesterday);
  const currentYear = Number(yesterday.slice(0, 4));
  const lastOfYear = new Map<number, { date: string; close: number }>();
  for (const close of closes) lastOfYear.set(Number(close.date.slice(0, 4)), { date: close.date, close: Number(close.close) });
  const first = closes[0];
  const years = [...lastOfYear.entries()].map(([year, last]) => {
    const previous = lastOfYear.get(year - 1);
    const start = previous ?? { date: first.date, close: Number(first.close) };
    const period = year === currentYear ? 'YTD' : previous ? 'FULL_YEAR' : 'INCEPTION';
    return { year, period, returnPercent: Number(((last.close / start.close - 1) * 100).toFixed(4)), fromDate: start.date, toDate: last.date };
  });
  return ok({ performance: { currency: listing.currency, asOfDate: closes.at(-1)?.date ?? null, years: years.sort((a, b) => b.year - a.year) } });
}

export function registerHistoryMarketRoutes(router: Router, clock: Clock, gate?: MarketGate, etfProfiles?: EtfProfileStore, noteEtfRead?: EtfCompositionReadNote): void {
  router.get('/market-reference/etf-performance', (ctx) => etfPerformance(ctx.query, clock));
  router.get('/market-reference/eod', (ctx) => listingEod(ctx.query, clock, gate));
  router.get('/market-reference/instruments/:id/eod', (ctx) => instrumentEod(ctx.params.id, ctx.query, clock, gate));
  router.get('/market-reference/benchmark', (ctx) => {
    const answer = benchmarkSeries(ctx.query, clock);
    gate?.noteBenchmark(param(ctx.query, 'code'));
    return answer;
  });
  router.get('/market-reference/analysis-series', (ctx) => analysisSeries(ctx.query, clock));
  router.get('/market-reference/etf-composition', (ctx) => {
    const answer = etfComposition(ctx.query, clock, etfProfiles);
    const listing = { exchangeCode: param(ctx.query, 'exchangeCode').toUpperCase(), ticker: param(ctx.query, 'ticker').toUpperCase(), currency: param(ctx.query, 'currency').toUpperCase() };
    const key = instrumentKey(listing);
    if (noteEtfRead && key) noteEtfRead(ctx, { key, ...listing });
    return answer;
  });
}
