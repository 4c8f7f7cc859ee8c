// Papers and instruments: the papers list, the details of one position, the
// instrument edit with a custom valuation, the held instruments and the
// correction of an instrument's listing currency.

import { historyChangedInstruments, markHistoryInvalidated, type Rec } from '../document.ts';
import { serverMarketReference, workspaceDay } from '../marketReference.ts';
import { papersRevision } from '../resultCache.ts';
import type { Route, RouteContext } from '../router.ts';
import { applyCurrencyCorrection, planCurrencyCorrection, type InstrumentStatusLookup } from '../service/currencyCorrection.ts';
import { registerTransactionDemands } from '../service/demands.ts';
import { heldInstruments, INSTRUMENT_EDIT_NOT_FOUND, INSTRUMENT_NOT_FOUND, paperDetailsResponse, papersResponse, updateInstrument } from '../service/papers.ts';
import { privateVaultCurrentQuotes } from '../service/quotes.ts';
import { recalculationStatus } from '../service/recalculation.ts';
import { compareOccurrence, transactionInstrumentKey } from '../service/shared.ts';

type ListingIsin = (row: { exchangeCode?: string | null; ticker?: string | null }) => string | null;
let listingIsin: Promise<ListingIsin> | null = null;

/** The ISIN table of known listings, loaded on first use. */
function knownListingIsin(): Promise<ListingIsin> {
  if (!listingIsin) {
    listingIsin = import('../../imports/listing.ts').then((module) => module.knownListingIsin);
    listingIsin.catch(() => (listingIsin = null));
  }
  return listingIsin;
}

/** The instrument key of the path, URL-decoded; a malformed escape names no instrument. */
function instrumentKeyOf(context: RouteContext, missing: string): string {
  try {
    return decodeURIComponent(context.params.instrumentKey);
  } catch {
    throw new Error(missing);
  }
}

function clock(context: RouteContext) {
  const now = context.service.store.vaultNow(context.document).getTime();
  const realNow = context.service.host.now ? context.service.host.now() : Date.now();
  return { now, realNow, day: workspaceDay(context.document, now) };
}

function statusLookup(context: RouteContext): InstrumentStatusLookup {
  return (exchangeCode, ticker, currency) =>
    serverMarketReference(context.service.host, `/market-reference/instrument-status?${new URLSearchParams({ exchangeCode, ticker, currency })}`);
}

async function papers(context: RouteContext) {
  const { document, service, path } = context;
  const quotes = await privateVaultCurrentQuotes(service, document, path);
  const { now, realNow, day } = clock(context);
  const end = service.host.startPerf('papersResponse', { path });
  let answer: { baseCurrency: string; rows: Rec[] };
  try {
    answer = papersResponse(document, path, quotes, day, { now, realNow });
  } finally {
    if (typeof end === 'function') end();
  }
  const isin = await knownListingIsin();
  const recalculation = recalculationStatus(document, now);
  return {
    baseCurrency: answer.baseCurrency,
    historyRecalculation: recalculation.state === 'READY' ? null : recalculation,
    historyRecalculationInstrumentIds: recalculation.state === 'READY' ? [] : historyChangedInstruments(document.history),
    rows: answer.rows.map((row) => (row.kind === 'PAPER' ? { ...row, isin: isin(row) } : row)),
    localRevision: papersRevision(document, day),
  };
}

async function details(context: RouteContext) {
  const { document, service, query } = context;
  const key = instrumentKeyOf(context, INSTRUMENT_NOT_FOUND);
  const quotes = await privateVaultCurrentQuotes(service, document, '/papers');
  const accountIds = new Set(
    (query.get('accountIds') ?? '')
      .split(',')
      .map((id) => id.trim())
      .filter((id) => id !== ''),
  );
  const { now, realNow } = clock(context);
  const answer = paperDetailsResponse(document, key, quotes, accountIds, { now, realNow });
  const isin = await knownListingIsin();
  const recalculation = recalculationStatus(document, now);
  return { ...answer, isin: isin(answer), historyRecalculation: recalculation.state === 'READY' ? null : recalculation };
}

async function updateInstrumentRoute(context: RouteContext) {
  const key = instrumentKeyOf(context, INSTRUMENT_EDIT_NOT_FOUND);
  const { realNow } = clock(context);
  return context.service.mutatePrivateVault(context.document, (fresh) => updateInstrument(fresh, key, context.body, { realNow }));
}

async function previewCorrection(context: RouteContext) {
  const key = instrumentKeyOf(context, 'Invalid instrument identity.');
  const prepared = await planCurrencyCorrection(context.document, key, statusLookup(context));
  return prepared.plan;
}

async function applyCorrection(context: RouteContext) {
  const { service, document, body } = context;
  const key = instrumentKeyOf(context, 'Invalid instrument identity.');
  const prepared = await planCurrencyCorrection(document, key, statusLookup(context));
  const fingerprint = typeof body.fingerprint === 'string' ? body.fingerprint : '';
  const settlementConfirmed = body.settlementConfirmed === true;
  const { realNow } = clock(context);
  const result = await service.mutatePrivateVault(document, (fresh) =>
    applyCurrencyCorrection(
      fresh,
      prepared,
      fingerprint,
      (doc, from) => markHistoryInvalidated(doc, from, realNow, [key, `${prepared.identity.exchangeCode}:${prepared.identity.ticker}:${prepared.plan.targetCurrency}`]),
      settlementConfirmed,
      new Date(realNow).toISOString(),
    ),
  );
  // The corrected listing needs its quotes and prices collected from its first trade on.
  const newKey = `${prepared.identity.exchangeCode}:${prepared.identity.ticker}:${result.currency}`;
  const earliest = (Array.isArray(document.transactions) ? document.transactions : [])
    .filter((tx: Rec) => tx && transactionInstrumentKey(tx) === newKey)
    .sort(compareOccurrence)[0];
  if (earliest) {
    try {
      await registerTransactionDemands(service, earliest);
    } catch {
      // Demand is registered again by the next reconciliation.
    }
  }
  return result;
}

export const paperRoutes: Route[] = [
  { method: 'GET', path: '/papers', handler: papers },
  { method: 'GET', path: '/papers/{instrumentKey}/details', handler: details },
  {
    method: 'GET',
    path: '/instruments/held',
    handler: ({ document, query }) => heldInstruments(document, { accountId: query.get('accountId'), exchange: query.get('exchange') }),
  },
  { method: 'PATCH', path: '/instruments/{instrumentKey}', handler: updateInstrumentRoute },
  { method: 'POST', path: '/instruments/{instrumentKey}/currency-correction/preview', handler: previewCorrection },
  { method: 'POST', path: '/instruments/{instrumentKey}/currency-correction/apply', handler: applyCorrection },
];
