// Price preparation of the valuation history: for every instrument that was
// bought or sold, the stored end-of-day prices from its first purchase to the
// end-of-day date are completed (fetched from the server, derived from the
// user's own prices for custom instruments, or computed from the interest
// rules for retail treasury bonds) and carried over days without a session.

import { RETAIL_BOND_PRICE_SOURCE, retailBondDailyPrices, type RetailBondSeriesData } from '../../bonds/retailBonds.ts';
import { CRYPTO_SPOT, tradingDays } from '../../market/calendar.ts';
import { findHistoryGap, lastValuationDate, type ListingLifecycle } from '../../market/changes.ts';
import { addDays, isIsoDate } from '../../money/dates.ts';
import type { Rec } from '../document.ts';
import type { PrivateVaultHost } from '../host.ts';
import { serverMarketReference } from '../marketReference.ts';
import { compareOccurrence, isoNow, moveDays, roundToCents, transactionDate, transactionInstrumentKey } from './shared.ts';

export interface MarketHistoryResult {
  earliestChangedDate: string | null;
  failedFrom: string | null;
  /** Instruments whose stored prices were replaced as a whole (not merged). */
  replacedInstrumentIds: string[];
}

export interface HistoryInstrument {
  id: string;
  exchangeCode: string;
  ticker: string;
  currency: string;
  globalInstrumentId: string | null;
  firstPurchase: string;
}

const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');
const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);
const earlier = (a: string | null, b: string | null) => (a === null ? b : b === null ? a : a < b ? a : b);
const byDate = (a: Rec, b: Rec) => (a.effectiveDate < b.effectiveDate ? -1 : a.effectiveDate > b.effectiveDate ? 1 : 0);

function pricesOf(document: Rec): Rec[] {
  if (!Array.isArray(document.marketPrices)) document.marketPrices = [];
  return document.marketPrices;
}

/** The instruments of the "BUY" and "SELL" transactions, with their first purchase (the from date when only sold). */
export function historyInstruments(document: Rec, from: string): HistoryInstrument[] {
  const found = new Map<string, HistoryInstrument>();
  const transactions = (Array.isArray(document.transactions) ? (document.transactions as Rec[]) : []).slice().sort(compareOccurrence);
  const knownGlobal = new Map<string, string>();
  for (const price of pricesOf(document)) {
    if (typeof price?.globalInstrumentId === 'string' && price.globalInstrumentId !== '') knownGlobal.set(price.instrumentId, price.globalInstrumentId);
  }
  for (const transaction of transactions) {
    const type = upper(transaction.type);
    if (type !== 'BUY' && type !== 'SELL') continue;
    const id = transactionInstrumentKey(transaction);
    if (id === null) continue;
    let instrument = found.get(id);
    if (!instrument) {
      instrument = {
        id,
        exchangeCode: upper(transaction.exchangeCode),
        ticker: upper(transaction.ticker),
        currency: upper(transaction.instrumentCurrency) || upper(transaction.currency),
        globalInstrumentId:
          typeof transaction.globalInstrumentId === 'string' && transaction.globalInstrumentId !== ''
            ? transaction.globalInstrumentId
            : (knownGlobal.get(id) ?? null),
        firstPurchase: '',
      };
      found.set(id, instrument);
    }
    const date = transactionDate(transaction);
    if (type === 'BUY' && isIsoDate(date) && (instrument.firstPurchase === '' || date < instrument.firstPurchase)) instrument.firstPurchase = date;
  }
  for (const instrument of found.values()) if (instrument.firstPurchase === '') instrument.firstPurchase = from;
  return [...found.values()];
}

/** Replaces the instrument's stored prices by `series`; answers the earliest date whose price or source differs. */
function replaceSeries(document: Rec, instrumentId: string, series: Rec[], compare: (a: Rec, b: Rec) => boolean): string | null {
  const before = new Map<string, Rec>();
  const others: Rec[] = [];
  for (const price of pricesOf(document)) {
    if (price?.instrumentId === instrumentId) before.set(price.effectiveDate, price);
    else others.push(price);
  }
  let changed: string | null = null;
  const dates = new Set<string>();
  for (const record of series) {
    dates.add(record.effectiveDate);
    const old = before.get(record.effectiveDate);
    if (!old || !compare(old, record)) changed = earlier(changed, record.effectiveDate);
  }
  for (const date of before.keys()) if (!dates.has(date)) changed = earlier(changed, date);
  document.marketPrices = [...others, ...series];
  return changed;
}

/** Merges records into the stored prices (one per instrument and date, the new winning); answers the earliest date that differed. */
function mergeSeries(document: Rec, instrumentId: string, series: Rec[], compare: (a: Rec, b: Rec) => boolean, from = ''): string | null {
  const byDay = new Map<string, Rec>();
  const others: Rec[] = [];
  for (const price of pricesOf(document)) {
    if (price?.instrumentId === instrumentId) byDay.set(price.effectiveDate, price);
    else others.push(price);
  }
  let changed: string | null = null;
  for (const record of series) {
    const old = byDay.get(record.effectiveDate);
    if ((!old || !compare(old, record)) && record.effectiveDate >= from) changed = earlier(changed, record.effectiveDate);
    byDay.set(record.effectiveDate, record);
  }
  document.marketPrices = [...others, ...[...byDay.values()].sort(byDate)];
  return changed;
}

const samePriceAndSource = (a: Rec, b: Rec) => String(a.price) === String(b.price) && a.source === b.source;
const samePriceSourceQuality = (a: Rec, b: Rec) => samePriceAndSource(a, b) && a.quality === b.quality;
const samePriceCurrencySource = (a: Rec, b: Rec) => samePriceAndSource(a, b) && upper(a.currency) === upper(b.currency);

/**
 * The daily series of a custom instrument: the unit prices of its trades (the
 * last of a day wins), overridden by the user's manual valuations, carried to
 * every day from the first purchase to `to`.
 */
export function customPriceSeries(document: Rec, instrument: HistoryInstrument, to: string): Rec[] {
  const records = new Map<string, Rec>();
  const trades = (Array.isArray(document.transactions) ? (document.transactions as Rec[]) : [])
    .filter((t) => (upper(t.type) === 'BUY' || upper(t.type) === 'SELL') && transactionInstrumentKey(t) === instrument.id && Number(t.unitPrice) > 0)
    .sort(compareOccurrence);
  for (const trade of trades) {
    const date = transactionDate(trade);
    if (!isIsoDate(date)) continue;
    records.set(date, {
      instrumentId: instrument.id,
      effectiveDate: date,
      price: roundToCents(Number(trade.unitPrice)),
      currency: instrument.currency,
      source: 'CUSTOM_TRANSACTION',
      sourceEffectiveDate: date,
      quality: 'USER_PROVIDED',
      licenseClass: 'PRIVATE_VAULT',
      fetchedAt: typeof trade.createdAt === 'string' ? trade.createdAt : null,
    });
  }
  for (const price of pricesOf(document)) {
    if (price?.instrumentId === instrument.id && price.source === 'CUSTOM_MANUAL' && isIsoDate(price.effectiveDate)) records.set(price.effectiveDate, price);
  }
  const ordered = [...records.values()].sort(byDate);
  const series: Rec[] = [];
  let index = -1;
  for (let day = instrument.firstPurchase; day <= to; day = addDays(day, 1)) {
    while (index + 1 < ordered.length && ordered[index + 1].effectiveDate <= day) index += 1;
    if (index < 0) continue;
    const record = ordered[index];
    series.push(record.effectiveDate === day ? record : { ...record, effectiveDate: day, source: 'CUSTOM_CARRY', sourceEffectiveDate: record.effectiveDate });
  }
  return series;
}

/** The daily series of a retail treasury bond instrument, valued lot by lot from the bond's published terms. */
export function retailBondPriceSeries(document: Rec, instrument: HistoryInstrument, bond: RetailBondSeriesData, to: string, nowMs: number): Rec[] {
  const trades = (Array.isArray(document.transactions) ? (document.transactions as Rec[]) : [])
    .filter((t) => (upper(t.type) === 'BUY' || upper(t.type) === 'SELL') && transactionInstrumentKey(t) === instrument.id)
    .sort(compareOccurrence)
    .map((t) => ({ accountId: String(t.accountId), type: upper(t.type), date: transactionDate(t), quantity: String(t.quantity ?? '0') }));
  return retailBondDailyPrices(bond, trades, to)
    .filter((day) => day.date >= instrument.firstPurchase)
    .map((day) => ({
      instrumentId: instrument.id,
      effectiveDate: day.date,
      price: day.price,
      currency: instrument.currency || 'PLN',
      source: RETAIL_BOND_PRICE_SOURCE,
      sourceEffectiveDate: day.date,
      quality: day.complete ? 'VERIFIED' : 'ESTIMATED',
      licenseClass: 'INTERNAL',
      fetchedAt: isoNow(nowMs),
    }));
}

/** The terms of each retail bond instrument as last asked of the catalogue, by instrument. */
export function retailBondTermsOf(document: Rec): Record<string, RetailBondSeriesData> {
  return isRecord(document.retailBondTerms) ? (document.retailBondTerms as Record<string, RetailBondSeriesData>) : {};
}

/** Keeps the catalogue's terms of the instrument with the document, for readers that value the bond. */
export function keepRetailBondTerms(document: Rec, instrumentId: string, series: RetailBondSeriesData): void {
  const terms: RetailBondSeriesData = {
    type: series.type,
    payout: series.payout,
    issuePrice: series.issuePrice,
    termMonths: series.termMonths,
    rates: Array.isArray(series.rates) ? [...series.rates] : [],
  };
  const known = retailBondTermsOf(document)[instrumentId];
  if (known && JSON.stringify(known) === JSON.stringify(terms)) return;
  document.retailBondTerms = { ...retailBondTermsOf(document), [instrumentId]: terms };
}

function lifecycleOf(document: Rec, id: string): ListingLifecycle | null {
  const lifecycles = isRecord(document.listingLifecycles) ? document.listingLifecycles : {};
  return isRecord(lifecycles[id]) ? (lifecycles[id] as ListingLifecycle) : null;
}

const isDelisted = (lifecycle: ListingLifecycle | null) => lifecycle?.status === 'DELISTED';

/** Fetches and stores end-of-day prices of a listed instrument, then carries them over every day of the window. */
async function prepareListed(host: PrivateVaultHost, document: Rec, instrument: HistoryInstrument, to: string, nowMs: number): Promise<string | null> {
  const crypto = instrument.exchangeCode === 'CRYPTO';
  const category = crypto ? CRYPTO_SPOT : 'STANDARD';
  const windowStart = moveDays(instrument.firstPurchase, -7);
  const mine = () => pricesOf(document).filter((p) => p?.instrumentId === instrument.id && typeof p.effectiveDate === 'string');
  const inWindow = mine().filter((p) => p.effectiveDate >= windowStart && p.effectiveDate <= to);
  const usable = inWindow.filter((p) => p.quality !== 'MARKET_CLOSED' && (p.sourceEffectiveDate ?? p.effectiveDate) === p.effectiveDate);
  let range: { from: string; to: string } | null = findHistoryGap(
    usable.map((p) => p.effectiveDate),
    inWindow.map((p) => p.effectiveDate),
    instrument.firstPurchase,
    windowStart,
    to,
    { category, exchangeCode: instrument.exchangeCode },
  );
  if (!range) {
    const usableDates = new Set(usable.map((p) => p.effectiveDate));
    const earliestStored = inWindow.map((p) => p.effectiveDate).sort()[0];
    const sessions = earliestStored ? tradingDays({ from: earliestStored, to, category, exchangeCode: instrument.exchangeCode }) : [];
    const unusable = sessions.find((day) => !usableDates.has(day) && inWindow.some((p) => p.effectiveDate === day));
    if (unusable) range = { from: moveDays(unusable, -7), to };
  }
  let changed: string | null = null;
  let delisted = isDelisted(lifecycleOf(document, instrument.id));
  if (range || delisted) {
    const fetchFrom = delisted ? windowStart : range!.from;
    const fetchTo = delisted ? to : range!.to;
    const path =
      instrument.globalInstrumentId && !crypto
        ? `/market-reference/instruments/${encodeURIComponent(instrument.globalInstrumentId)}/eod?${new URLSearchParams({ from: fetchFrom, to: fetchTo, includeAvailability: 'true' })}`
        : `/market-reference/eod?${new URLSearchParams({
            exchangeCode: instrument.exchangeCode,
            ticker: instrument.ticker,
            currency: instrument.currency,
            from: fetchFrom,
            to: fetchTo,
            includeAvailability: 'true',
            category,
          })}`;
    const answer = (await serverMarketReference(host, path)) as Rec | undefined;
    if (isRecord(answer?.listingLifecycle)) {
      const lifecycles = isRecord(document.listingLifecycles) ? document.listingLifecycles : (document.listingLifecycles = {});
      lifecycles[instrument.id] = answer.listingLifecycle;
      delisted = isDelisted(answer.listingLifecycle as ListingLifecycle);
    }
    const globalId = typeof answer?.instrumentId === 'string' ? answer.instrumentId : instrument.globalInstrumentId;
    const points = (Array.isArray(answer?.points) ? (answer.points as Rec[]) : [])
      .filter((p) => isRecord(p))
      .map((p) => (isIsoDate(p.effectiveDate) ? p : { ...p, effectiveDate: p.date }))
      .filter((p) => isIsoDate(p.effectiveDate) && Number(p.price) > 0);
    const records = points.map((p) => ({
      instrumentId: instrument.id,
      globalInstrumentId: globalId ?? null,
      exchangeCode: instrument.exchangeCode,
      ticker: instrument.ticker,
      effectiveDate: p.effectiveDate,
      price: String(p.price),
      currency: upper(p.currency) || instrument.currency,
      source: typeof p.source === 'string' ? p.source : 'EOD',
      sourceEffectiveDate: typeof p.sourceEffectiveDate === 'string' ? p.sourceEffectiveDate : p.effectiveDate,
      quality: typeof p.quality === 'string' ? p.quality : null,
      licenseClass: typeof p.licenseClass === 'string' ? p.licenseClass : null,
      fetchedAt: typeof p.fetchedAt === 'string' ? p.fetchedAt : isoNow(nowMs),
    }));
    if (delisted) {
      const kept = mine().filter((p) => !p.sourceEffectiveDate || p.sourceEffectiveDate === p.effectiveDate);
      const byDay = new Map(kept.map((p) => [p.effectiveDate as string, p]));
      for (const record of records) byDay.set(record.effectiveDate, record);
      changed = earlier(changed, replaceSeries(document, instrument.id, [...byDay.values()].sort(byDate), samePriceCurrencySource));
    } else {
      changed = earlier(changed, mergeSeries(document, instrument.id, records, samePriceCurrencySource, instrument.firstPurchase));
    }
  }
  if (delisted) return earlier(changed, instrument.firstPurchase);

  const label = `${instrument.exchangeCode}:${instrument.ticker}`;
  const stored = mine().filter((p) => p.effectiveDate >= windowStart && p.effectiveDate <= to).sort(byDate);
  if (!stored.some((p) => p.effectiveDate <= instrument.firstPurchase)) {
    console.warn(`${label}: incomplete market history; the local valuation will expose the missing instrument until public data is available.`);
  }
  // Carry the latest stored price over every day of the window without one of its own.
  const sessions = new Set(stored.length ? tradingDays({ from: stored[0].effectiveDate, to, category, exchangeCode: instrument.exchangeCode }) : []);
  const ownDays = new Map(stored.filter((p) => (p.sourceEffectiveDate ?? p.effectiveDate) === p.effectiveDate).map((p) => [p.effectiveDate as string, p]));
  const series: Rec[] = [];
  let latest: Rec | null = null;
  if (stored.length) {
    for (let day = stored[0].effectiveDate as string; day <= to; day = addDays(day, 1)) {
      const own = ownDays.get(day);
      if (own) {
        latest = own;
        series.push(own);
        continue;
      }
      if (!latest) continue;
      series.push({
        ...latest,
        effectiveDate: day,
        sourceEffectiveDate: latest.sourceEffectiveDate ?? latest.effectiveDate,
        quality: sessions.has(day) ? 'CARRY_FORWARD' : 'MARKET_CLOSED',
      });
    }
  }
  changed = earlier(changed, mergeSeries(document, instrument.id, series, samePriceCurrencySource, instrument.firstPurchase));
  if (!series.some((p) => p.effectiveDate === to)) {
    console.warn(`${label}: no price could be materialized for ${to}; keeping an explicit incomplete valuation.`);
  }
  return changed;
}

/**
 * Completes the stored prices of every traded instrument from its first
 * purchase to `to`. One instrument's failure does not stop the others: it
 * brings the answer's failure date back to its first purchase at the latest.
 */
export async function prepareMarketHistory(host: PrivateVaultHost, document: Rec, from: string, to: string, nowMs: number = Date.now()): Promise<MarketHistoryResult> {
  let earliestChangedDate: string | null = null;
  let failedFrom: string | null = null;
  const replacedInstrumentIds: string[] = [];
  for (const instrument of historyInstruments(document, from)) {
    try {
      if (instrument.exchangeCode === 'CUSTOM') {
        const changed = replaceSeries(document, instrument.id, customPriceSeries(document, instrument, to), samePriceAndSource);
        replacedInstrumentIds.push(instrument.id);
        earliestChangedDate = earlier(earliestChangedDate, changed);
      } else if (instrument.exchangeCode === 'PL_RETAIL') {
        const bond = (await serverMarketReference(host, `/market-reference/retail-bonds/${encodeURIComponent(instrument.ticker)}`)) as Rec | undefined;
        if (!isRecord(bond)) throw new Error('Retail bond series not found.');
        keepRetailBondTerms(document, instrument.id, bond as unknown as RetailBondSeriesData);
        const series = retailBondPriceSeries(document, instrument, bond as unknown as RetailBondSeriesData, to, nowMs);
        earliestChangedDate = earlier(earliestChangedDate, mergeSeries(document, instrument.id, series, samePriceSourceQuality));
      } else {
        earliestChangedDate = earlier(earliestChangedDate, await prepareListed(host, document, instrument, to, nowMs));
      }
    } catch {
      failedFrom = earlier(failedFrom, instrument.firstPurchase);
      console.warn(`${instrument.exchangeCode}:${instrument.ticker}: market history could not be prepared and will be retried.`);
    }
  }
  return { earliestChangedDate, failedFrom, replacedInstrumentIds };
}

/** The last date an instrument can be valued, from its listing lifecycle (null without one). */
export function instrumentLastTradingDate(document: Rec, instrumentId: string): string | null {
  return lastValuationDate(lifecycleOf(document, instrumentId));
}
