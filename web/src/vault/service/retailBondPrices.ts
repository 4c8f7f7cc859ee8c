// Prices of retail treasury bonds written with the trades that change them: a
// purchase or sale of a bond series (added, edited, removed or imported)
// stores the series' daily prices from the trade's date to today in the same
// write, so every reader values the bond from the save's answer on instead of
// waiting for the valuation history to catch up. Without the bond catalogue
// the trade is still saved; the history job stores the prices later.

import { bondValuation, RETAIL_BOND_EXCHANGE, roundCents, type RetailBondSeriesData } from '../../bonds/retailBonds.ts';
import { isIsoDate } from '../../money/dates.ts';
import type { Rec } from '../document.ts';
import type { PrivateVaultHost } from '../host.ts';
import { serverMarketReference } from '../marketReference.ts';
import { historyInstruments, keepRetailBondTerms, retailBondPriceSeries } from './historyPrices.ts';
export { retailBondTermsOf } from './historyPrices.ts';
import type { OpenLot } from './lots.ts';
import { transactionDate, transactionInstrumentKey } from './shared.ts';

const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');
const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);

/** A retail bond series a change touches: its instrument, ticker and the earliest date whose price may differ. */
export interface RetailBondChange {
  instrumentId: string;
  ticker: string;
  from: string;
  series: RetailBondSeriesData;
}

/** The retail bond trades among the given records, as instrument → ticker and earliest trade date. */
function bondTrades(records: ReadonlyArray<Rec | null | undefined>): Map<string, { ticker: string; from: string }> {
  const found = new Map<string, { ticker: string; from: string }>();
  for (const record of records) {
    if (!isRecord(record)) continue;
    const type = upper(record.type);
    if ((type !== 'BUY' && type !== 'SELL') || upper(record.exchangeCode) !== RETAIL_BOND_EXCHANGE) continue;
    const id = transactionInstrumentKey(record);
    const date = transactionDate(record);
    if (id === null || !isIsoDate(date) || upper(record.ticker) === '') continue;
    const known = found.get(id);
    if (!known || date < known.from) found.set(id, { ticker: upper(record.ticker), from: date });
  }
  return found;
}

/**
 * Asks the bond catalogue for each retail bond series the records trade (the
 * stored records of an edit or removal and the new ones alike). A series the
 * catalogue cannot give is left out: its trade is saved all the same.
 */
export async function retailBondChanges(host: PrivateVaultHost, records: ReadonlyArray<Rec | null | undefined>): Promise<RetailBondChange[]> {
  const trades = bondTrades(records);
  const changes = await Promise.all(
    [...trades].map(async ([instrumentId, { ticker, from }]) => {
      try {
        const series = await serverMarketReference(host, `/market-reference/retail-bonds/${encodeURIComponent(ticker)}`);
        return isRecord(series) ? { instrumentId, ticker, from, series: series as unknown as RetailBondSeriesData } : null;
      } catch {
        console.warn(`${RETAIL_BOND_EXCHANGE}:${ticker}: bond terms unavailable; the valuation history will price it later.`);
        return null;
      }
    }),
  );
  return changes.filter((change): change is RetailBondChange => change !== null);
}

/**
 * Stores, within the write that changed the trades, each changed series'
 * daily prices from the change's date to `today`, replacing what was stored
 * for those days (days the lots no longer cover lose their price).
 */
export function storeRetailBondPrices(document: Rec, changes: readonly RetailBondChange[], today: string, nowMs: number): void {
  if (changes.length === 0) return;
  const instruments = new Map(historyInstruments(document, today).map((instrument) => [instrument.id, instrument]));
  for (const change of changes) {
    keepRetailBondTerms(document, change.instrumentId, change.series);
    const instrument = instruments.get(change.instrumentId);
    const series = instrument ? retailBondPriceSeries(document, instrument, change.series, today, nowMs).filter((p) => p.effectiveDate >= change.from) : [];
    const prices: Rec[] = Array.isArray(document.marketPrices) ? document.marketPrices : [];
    const kept = prices.filter((p) => !(isRecord(p) && p.instrumentId === change.instrumentId && typeof p.effectiveDate === 'string' && p.effectiveDate >= change.from && p.effectiveDate <= today));
    document.marketPrices = [...kept, ...series];
  }
}

// ---------------------------------------------------------------- bond members of a papers row

/**
 * The retail bond members of a papers row, from the instrument's terms and
 * the engine over the row's open lots on `day`: the earliest open lot gives
 * the purchase and maturity dates and the current rate; accrued and paid
 * interest sum over the lots (per bond × remaining bonds × `fxRate`). Null
 * without known terms.
 */
export function retailBondRowMembers(terms: RetailBondSeriesData | undefined, lots: readonly OpenLot[], day: string, fxRate: number | null): Rec | null {
  if (!terms || lots.length === 0) return null;
  const dated = lots
    .map((lot) => ({ date: transactionDate(lot.transaction), quantity: Number(lot.remainingQuantity) }))
    .filter((lot) => isIsoDate(lot.date) && Number.isFinite(lot.quantity))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  if (dated.length === 0) return null;
  const valued = dated.map((lot) => ({
    quantity: lot.quantity,
    valuation: bondValuation({
      type: terms.type, payout: terms.payout, purchaseDate: lot.date, asOfDate: day,
      nominalValue: terms.issuePrice, termMonths: terms.termMonths, rates: terms.rates,
    }),
  }));
  const earliest = valued[0].valuation;
  const sum = (member: 'accruedInterestPerBond' | 'paidInterestPerBond') =>
    fxRate === null ? null : String(roundCents(valued.reduce((total, lot) => total + Number(lot.valuation[member]) * lot.quantity * fxRate, 0)));
  return {
    retailBondType: terms.type,
    firstPurchaseDate: dated[0].date,
    firstMaturityDate: earliest.maturityDate,
    nominalValue: String(terms.issuePrice),
    retailBondPayout: terms.payout,
    retailBondCurrentRate: earliest.currentRate,
    retailBondMargin: null,
    retailBondAccruedInterestBase: sum('accruedInterestPerBond'),
    retailBondPaidInterestBase: sum('paidInterestPerBond'),
    retailBondMatured: valued.every((lot) => lot.valuation.matured),
    retailBondValuationComplete: valued.every((lot) => lot.valuation.complete),
  };
}
