// Public market-reference paths of the stand-in: instrument identity validation, the retail
// bond catalogue and the public FIRE rules (published contribution limits). None of them needs
// a session: they answer the same to everyone.

import { isIsoDate } from '../../../web/src/money/dates.ts';
import { normalizeInstrumentName, validateInstrumentIdentity, type IdentityRecord } from '../../../web/src/market/identity.ts';
import { cryptoBaseSymbol } from '../../../web/src/market/identity.ts';
import { RETAIL_BOND_TYPES, type RetailBondType } from '../../../web/src/bonds/retailBonds.ts';
import { badRequest, notFound } from '../http/errors.ts';
import { ok, type Answer, type Router } from '../http/router.ts';
import type { Clock } from '../services.ts';
import type { Db } from '../db/database.ts';
import { registerHistoryMarketRoutes, type EtfCompositionReadNote, type EtfProfileStore } from './history.ts';
import { LIMIT_RULES } from './data/limitRules.ts';
import { REFERENCE_RECORDS } from './data/referenceInstruments.ts';
import { findRetailBondSeries, listRetailBondSeries, resolveSeriesByPurchase, type RetailBondSeries } from './data/retailBondCatalog.ts';
import { fnv1a32 } from './data/seededRandom.ts';
import { registerQuoteRoutes } from './quotes.ts';
import { registerMarketDemandRoutes } from './demands.ts';
import { registerInstrumentStatusRoute } from './instrumentStatus.ts';
import { searchInstruments } from './search.ts';
import type { MarketGate } from './gate.ts';

const MAX_PARAM = 200;

function param(query: URLSearchParams, name: string): string {
  const value = query.get(name) ?? '';
  if (value.length > MAX_PARAM) throw badRequest(`The parameter ${name} is too long.`, 'VALIDATION_FAILED', { field: name });
  return value.trim();
}

function todayOf(clock: Clock): string {
  return new Date(clock.now()).toISOString().slice(0, 10);
}

/** The stand-in's own records that could describe the queried listing. */
function relevantRecords(query: { exchangeCode: string; ticker: string; currency: string; isin: string; name: string }): IdentityRecord[] {
  const exchange = query.exchangeCode.toUpperCase();
  let ticker = query.ticker.toUpperCase();
  if (exchange === 'CRYPTO' && query.currency !== '') ticker = cryptoBaseSymbol(ticker, query.currency);
  const isin = query.isin.toUpperCase();
  const name = normalizeInstrumentName(query.name);
  return REFERENCE_RECORDS.filter((r) =>
    (ticker !== '' && r.ticker.toUpperCase() === ticker)
    || (isin !== '' && typeof r.isin === 'string' && r.isin.toUpperCase() === isin)
    || (name !== '' && normalizeInstrumentName(r.name) === name));
}

export function validateInstrument(query: URLSearchParams): Answer {
  const identity = {
    exchangeCode: param(query, 'exchangeCode'),
    ticker: param(query, 'ticker'),
    currency: param(query, 'currency'),
    isin: param(query, 'isin'),
    name: param(query, 'name'),
    category: param(query, 'category'),
  };
  if (identity.ticker === '') throw badRequest('Enter the ticker to validate.', 'VALIDATION_FAILED', { field: 'ticker' });
  return ok(validateInstrumentIdentity(
    { ...identity, category: identity.category === '' ? null : identity.category },
    relevantRecords(identity),
  ));
}

function bondAnswer(series: RetailBondSeries) {
  return {
    ticker: series.ticker,
    type: series.type,
    payout: series.payout,
    issuePrice: series.issuePrice,
    exchangePrice: series.exchangePrice,
    termMonths: series.termMonths,
    rates: series.rates,
    periods: series.periods,
    saleFrom: series.saleFrom,
    saleTo: series.saleTo,
  };
}

function bondType(value: string, required: boolean): RetailBondType | null {
  const type = value.toUpperCase();
  if (type === '' && !required) return null;
  if (!(RETAIL_BOND_TYPES as readonly string[]).includes(type)) {
    throw badRequest('Unknown retail bond type.', 'VALIDATION_FAILED', { field: 'type' });
  }
  return type as RetailBondType;
}

export function listRetailBonds(query: URLSearchParams, clock: Clock): Answer {
  const type = bondType(param(query, 'type'), false);
  return ok({ series: listRetailBondSeries(todayOf(clock), type).map(bondAnswer) });
}

export function resolveRetailBond(query: URLSearchParams, clock: Clock): Answer {
  const type = bondType(param(query, 'type'), true)!;
  const purchaseDate = param(query, 'purchaseDate').slice(0, 10);
  if (!isIsoDate(purchaseDate)) throw badRequest('Enter the purchase date as YYYY-MM-DD.', 'VALIDATION_FAILED', { field: 'purchaseDate' });
  return ok({ series: resolveSeriesByPurchase(type, purchaseDate, todayOf(clock)) });
}

export function getRetailBond(ticker: string, clock: Clock): Answer {
  const series = findRetailBondSeries(ticker, todayOf(clock));
  if (!series) throw notFound('Retail bond series not found.', 'RETAIL_BOND_SERIES_NOT_FOUND');
  return ok(bondAnswer(series));
}

/** The published limit rules; the revision changes only when the rules do. */
export function firePublicRules(clock: Clock): Answer {
  const text = JSON.stringify(LIMIT_RULES);
  const revision = `${fnv1a32(text).toString(16).padStart(8, '0')}${fnv1a32(`${text}\u0000`).toString(16).padStart(8, '0')}`;
  return ok({ revision, checkedAt: new Date(clock.now()).toISOString(), limitRules: LIMIT_RULES });
}

export function registerMarketReferenceRoutes(router: Router, clock: Clock, db: Db, gate?: MarketGate, etfProfiles?: EtfProfileStore, noteEtfRead?: EtfCompositionReadNote): void {
  router.get('/market-reference/instruments/validate', (ctx) => validateInstrument(ctx.query));
  router.get('/market-reference/instruments/search', (ctx) => ok(searchInstruments(ctx.query)));
  router.get('/market-reference/retail-bonds', (ctx) => listRetailBonds(ctx.query, clock));
  router.get('/market-reference/retail-bonds/resolve/by-purchase', (ctx) => resolveRetailBond(ctx.query, clock));
  router.get('/market-reference/retail-bonds/:ticker', (ctx) => getRetailBond(ctx.params.ticker, clock));
  router.get('/fire-plan/rules', () => firePublicRules(clock));
  registerQuoteRoutes(router, clock, undefined, gate);
  registerMarketDemandRoutes(router, clock, db);
  registerInstrumentStatusRoute(router);
  registerHistoryMarketRoutes(router, clock, gate, etfProfiles, noteEtfRead);
}
