// The daily valuation of every account over a date range, from its
// transactions, the stored end-of-day prices and the stored exchange rates.
// Pure: the valuation-history sub-worker runs it, and so does the local service
// directly where no worker can be started.

import { addDays } from '../../money/dates.ts';
import { formatDecimal, parseDecimal } from '../../money/decimalMath.ts';
import { lastPolishBusinessDay } from '../../market/polishCalendar.ts';
import { floatText } from '../../transfers/historyInputs.ts';

export const TRANSACTION_COST_ALLOCATION_INVALID = 'TRANSACTION_COST_ALLOCATION_INVALID';

export interface HistoryAccountInput {
  id: string;
  firstValuationDate: string | null;
}

export interface HistoryInstrumentInput {
  id: string;
  assetClass?: string | null;
  currency?: string | null;
  transactionCostFallback?: boolean;
  lastTradingDate?: string | null;
}

export interface HistoryPriceInput {
  instrumentId: string;
  effectiveDate: string;
  price: string | number;
  currency?: string | null;
  quality?: string | null;
}

export interface HistorySaleAllocation {
  purchaseTransactionId: string;
  quantity: string | number;
}

export interface HistoryTransactionInput {
  id: string;
  accountId: string;
  effectiveDate: string;
  order: number;
  type: string;
  cashCurrency?: string | null;
  cashAmount?: string | number | null;
  instrumentId?: string | null;
  quantity?: string | number | null;
  unitPrice?: string | number | null;
  saleAllocations?: readonly HistorySaleAllocation[] | null;
  corporateActionLeg?: string | null;
  acquiredAt?: string | null;
}

export interface HistoryRateInput {
  baseCurrency?: unknown;
  quoteCurrency?: unknown;
  effectiveDate?: unknown;
  rate?: unknown;
  quality?: unknown;
  sourceEffectiveDate?: unknown;
  baseSourceEffectiveDate?: unknown;
  quoteSourceEffectiveDate?: unknown;
}

export interface HistoryRebuildInput {
  from: string;
  to: string;
  baseCurrency: string;
  cashAssetClass: string;
  accounts: readonly HistoryAccountInput[];
  instruments: readonly HistoryInstrumentInput[];
  prices: readonly HistoryPriceInput[];
  transactions: readonly HistoryTransactionInput[];
  exchangeRates: readonly HistoryRateInput[];
}

export type ValuationQuality = 'COMPLETE' | 'ESTIMATED' | 'PROVISIONAL' | 'INCOMPLETE';
export type ValuationMethod = 'MARKET' | 'TRANSACTION_COST' | 'MIXED' | 'INCOMPLETE';

export interface ValuationRecord {
  accountId: string;
  effectiveDate: string;
  cashValueBase: string;
  positionsValueBase: string;
  totalValueBase: string;
  cashCurrencyAmounts: Record<string, string>;
  instrumentValues: Record<string, { value: string; currency: string }>;
  assetClassValues: Record<string, string>;
  openPositionCount: number;
  estimatedInstrumentIds: string[];
  missingInstrumentIds: string[];
  missingFxCurrencies: string[];
  provisionalInstrumentIds: string[];
  provisionalFxCurrencies: string[];
  valuationQuality: ValuationQuality;
  valuationMethod: ValuationMethod;
}

export type FxRateQualityOfDay = 'VERIFIED' | 'MARKET_CLOSED' | 'STALE_FX';

export interface HistoryFxRate {
  rate: number;
  quality: FxRateQualityOfDay;
}

const TRUSTED_PRICE = new Set(['VERIFIED', 'FINAL', 'USER_PROVIDED', 'MARKET_CLOSED']);
const TRUSTED_RATE = new Set(['VERIFIED', 'FINAL', 'INTERNAL', 'MARKET_CLOSED']);

const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');

/** A value with `digits` fixed decimals, written as the shortest decimal text. */
function fixed(value: number, digits: number): string {
  if (!Number.isFinite(value)) return '0';
  return floatText(Number(value.toFixed(digits)));
}

/** An exact quantity or amount; text or numbers that are not decimals count as 0. */
function exact(value: unknown): bigint {
  if (value === null || value === undefined) return 0n;
  const text = typeof value === 'number' ? (Number.isFinite(value) ? String(value) : '') : String(value).trim();
  if (text === '') return 0n;
  try {
    return parseDecimal(text);
  } catch {
    return 0n;
  }
}

const toNumber = (scaled: bigint) => Number(formatDecimal(scaled));

/** The index of the last date on or before `date` in an ascending list, or -1. */
function lastOnOrBefore(dates: readonly string[], date: string): number {
  let lo = 0;
  let hi = dates.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (dates[mid] <= date) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

interface RateSeries {
  dates: string[];
  rows: HistoryRateInput[];
}

/** Usable rates per pair "BASE/QUOTE", each list ascending by date. */
export function indexHistoryRates(rates: readonly HistoryRateInput[]): Map<string, RateSeries> {
  const pairs = new Map<string, RateSeries>();
  for (const row of rates) {
    if (!row || typeof row.effectiveDate !== 'string') continue;
    const rate = Number(row.rate);
    if (!Number.isFinite(rate) || rate <= 0) continue;
    const key = `${upper(row.baseCurrency)}/${upper(row.quoteCurrency)}`;
    const series = pairs.get(key) ?? { dates: [], rows: [] };
    series.rows.push(row);
    pairs.set(key, series);
  }
  for (const series of pairs.values()) {
    series.rows.sort((a, b) => ((a.effectiveDate as string) < (b.effectiveDate as string) ? -1 : (a.effectiveDate as string) > (b.effectiveDate as string) ? 1 : 0));
    series.dates = series.rows.map((row) => row.effectiveDate as string);
  }
  return pairs;
}

function rateSourceDate(row: HistoryRateInput): string {
  const dates = [row.sourceEffectiveDate, row.baseSourceEffectiveDate, row.quoteSourceEffectiveDate].filter(
    (date): date is string => typeof date === 'string' && date !== '',
  );
  return dates.length > 0 ? dates.sort()[0] : (row.effectiveDate as string);
}

/**
 * The rate converting `quote` into `base` on the day: 1 ("VERIFIED") for the
 * same currency, else the latest usable entry of the pair dated on or before
 * the day, graded by its source date; null when there is none.
 */
export function resolveHistoryFxRate(
  rates: readonly HistoryRateInput[] | Map<string, RateSeries>,
  base: string,
  quote: string,
  day: string,
): HistoryFxRate | null {
  if (upper(base) === upper(quote)) return { rate: 1, quality: 'VERIFIED' };
  const index = rates instanceof Map ? rates : indexHistoryRates(rates);
  const series = index.get(`${upper(base)}/${upper(quote)}`);
  if (!series) return null;
  const at = lastOnOrBefore(series.dates, day);
  if (at < 0) return null;
  const row = series.rows[at];
  const source = rateSourceDate(row);
  let quality: FxRateQualityOfDay;
  if (source !== day && source === lastPolishBusinessDay(day)) quality = 'MARKET_CLOSED';
  else if (row.effectiveDate === day && source === day && row.quality === 'VERIFIED') quality = 'VERIFIED';
  else quality = 'STALE_FX';
  return { rate: Number(row.rate), quality };
}

interface Lot {
  id: string;
  acquired: string;
  quantity: bigint;
  unitPrice: number | null;
}

interface PriceSeries {
  dates: string[];
  rows: HistoryPriceInput[];
}

const isSale = (t: HistoryTransactionInput) => t.type === 'SELL' || t.corporateActionLeg === 'POSITION_CLOSE';

function invalidAllocation(): never {
  throw new Error(TRANSACTION_COST_ALLOCATION_INVALID);
}

/** Consumes a sale from the lots of a position: its allocations first (checked exactly), then the oldest lots. */
function consumeLots(lots: Lot[], sold: bigint, allocations: readonly HistorySaleAllocation[] | null | undefined): void {
  let remaining = sold;
  if (Array.isArray(allocations) && allocations.length > 0) {
    let allocated = 0n;
    for (const allocation of allocations) {
      const lot = lots.find((candidate) => candidate.id === allocation?.purchaseTransactionId);
      const quantity = exact(allocation?.quantity);
      if (!lot || quantity <= 0n || quantity > lot.quantity) invalidAllocation();
      lot.quantity -= quantity;
      allocated += quantity;
    }
    if (allocated !== sold) invalidAllocation();
    remaining = 0n;
    for (let i = lots.length - 1; i >= 0; i -= 1) if (lots[i].quantity <= 0n) lots.splice(i, 1);
  }
  while (remaining > 0n && lots.length > 0) {
    const lot = lots[0];
    const used = lot.quantity < remaining ? lot.quantity : remaining;
    lot.quantity -= used;
    remaining -= used;
    if (lot.quantity <= 0n) lots.shift();
  }
}

/**
 * The valuation of every account for every day from `from` to `to`. Each day's
 * records go to `onDay` as soon as they are built. Fails with
 * "TRANSACTION_COST_ALLOCATION_INVALID" when a sale's lot allocations do not
 * fit the lots.
 */
export function rebuildValuationHistory(
  input: HistoryRebuildInput,
  onDay?: (date: string, records: ValuationRecord[], dayIndex: number) => void,
): ValuationRecord[] {
  const base = upper(input.baseCurrency);
  const cashAssetClass = typeof input.cashAssetClass === 'string' && input.cashAssetClass !== '' ? input.cashAssetClass : 'Cash';
  const accounts = new Map(input.accounts.map((account) => [account.id, account]));
  const instruments = new Map(input.instruments.map((instrument) => [instrument.id, instrument]));

  const prices = new Map<string, PriceSeries>();
  for (const price of input.prices) {
    if (!price || typeof price.effectiveDate !== 'string' || typeof price.instrumentId !== 'string') continue;
    const series = prices.get(price.instrumentId) ?? { dates: [], rows: [] };
    series.rows.push(price);
    prices.set(price.instrumentId, series);
  }
  for (const series of prices.values()) {
    series.rows.sort((a, b) => (a.effectiveDate < b.effectiveDate ? -1 : a.effectiveDate > b.effectiveDate ? 1 : 0));
    series.dates = series.rows.map((row) => row.effectiveDate);
  }
  const rates = indexHistoryRates(input.exchangeRates);

  const transactions = input.transactions
    .filter((t) => t && accounts.has(t.accountId) && typeof t.effectiveDate === 'string')
    .slice()
    .sort((a, b) =>
      a.effectiveDate < b.effectiveDate ? -1 : a.effectiveDate > b.effectiveDate ? 1 : a.order - b.order || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
    );

  // Per account: cash per currency and quantity per instrument (exact), lots per instrument.
  const cash = new Map<string, Map<string, bigint>>();
  const positions = new Map<string, Map<string, bigint>>();
  const lots = new Map<string, Map<string, Lot[]>>();
  const ofAccount = <V>(map: Map<string, Map<string, V>>, accountId: string) => {
    let inner = map.get(accountId);
    if (!inner) map.set(accountId, (inner = new Map()));
    return inner;
  };

  const apply = (t: HistoryTransactionInput) => {
    const amount = exact(t.cashAmount);
    if (amount !== 0n || t.cashCurrency) {
      const currency = upper(t.cashCurrency);
      const balances = ofAccount(cash, t.accountId);
      balances.set(currency, (balances.get(currency) ?? 0n) + amount);
    }
    if (!t.instrumentId || t.quantity === null || t.quantity === undefined) return;
    if (t.type !== 'BUY' && t.type !== 'SELL' && t.type !== 'ADJUSTMENT') return;
    const quantity = exact(t.quantity);
    const sale = isSale(t);
    const held = ofAccount(positions, t.accountId);
    held.set(t.instrumentId, (held.get(t.instrumentId) ?? 0n) + (sale ? -quantity : quantity));
    if (instruments.get(t.instrumentId)?.transactionCostFallback !== true) return;
    const accountLots = ofAccount(lots, t.accountId);
    const list = accountLots.get(t.instrumentId) ?? [];
    accountLots.set(t.instrumentId, list);
    if (sale) {
      consumeLots(list, quantity, t.saleAllocations);
      return;
    }
    const unit = t.unitPrice === null || t.unitPrice === undefined || t.unitPrice === '' ? null : Number(t.unitPrice);
    const acquired = (typeof t.acquiredAt === 'string' && t.acquiredAt !== '' ? t.acquiredAt : t.effectiveDate) as string;
    list.push({ id: t.id, acquired, quantity, unitPrice: unit !== null && Number.isFinite(unit) ? unit : null });
    list.sort((a, b) => (a.acquired < b.acquired ? -1 : a.acquired > b.acquired ? 1 : 0));
  };

  let next = 0;
  while (next < transactions.length && transactions[next].effectiveDate < input.from) apply(transactions[next++]);

  const out: ValuationRecord[] = [];
  let dayIndex = 0;
  for (let day = input.from; day <= input.to; day = addDays(day, 1), dayIndex += 1) {
    while (next < transactions.length && transactions[next].effectiveDate <= day) apply(transactions[next++]);
    const rateCache = new Map<string, HistoryFxRate | null>();
    const rateOf = (currency: string) => {
      if (!rateCache.has(currency)) rateCache.set(currency, resolveHistoryFxRate(rates, base, currency, day));
      return rateCache.get(currency) ?? null;
    };
    const records: ValuationRecord[] = [];
    for (const account of input.accounts) {
      if (typeof account.firstValuationDate !== 'string' || account.firstValuationDate > day) continue;
      records.push(valueAccount(account.id, day));
    }
    out.push(...records);
    onDay?.(day, records, dayIndex);

    function valueAccount(accountId: string, date: string): ValuationRecord {
      const missing = new Set<string>();
      const missingFx = new Set<string>();
      const estimated = new Set<string>();
      const provisional = new Set<string>();
      const provisionalFx = new Set<string>();
      const instrumentValues: Record<string, { value: string; currency: string }> = {};
      const assetClasses = new Map<string, number>();
      let positionsValue = 0;
      let openPositions = 0;
      const useRate = (currency: string): number | null => {
        const found = rateOf(currency);
        if (!found) {
          missingFx.add(currency);
          return null;
        }
        if (!TRUSTED_RATE.has(found.quality)) provisionalFx.add(currency);
        return found.rate;
      };

      for (const [instrumentId, quantityScaled] of positions.get(accountId) ?? []) {
        if (quantityScaled <= 0n) continue;
        openPositions += 1;
        const quantity = toNumber(quantityScaled);
        const instrument = instruments.get(instrumentId);
        const assetClass = instrument?.assetClass || 'Other';
        const expired = typeof instrument?.lastTradingDate === 'string' && instrument.lastTradingDate < date;
        const series = prices.get(instrumentId);
        const at = series && !expired ? lastOnOrBefore(series.dates, date) : -1;
        const price = at >= 0 ? series!.rows[at] : null;

        if (instrument?.transactionCostFallback === true && (price === null || expired)) {
          const currency = upper(instrument.currency);
          const held = lots.get(accountId)?.get(instrumentId) ?? [];
          if (currency === '' || held.length === 0 || held.some((lot) => lot.unitPrice === null)) {
            missing.add(instrumentId);
            continue;
          }
          const rate = useRate(currency);
          if (rate === null) continue;
          const cost = held.reduce((sum, lot) => sum + toNumber(lot.quantity) * (lot.unitPrice as number), 0);
          instrumentValues[instrumentId] = { value: fixed(cost, 10), currency };
          estimated.add(instrumentId);
          positionsValue += cost * rate;
          assetClasses.set(assetClass, (assetClasses.get(assetClass) ?? 0) + cost * rate);
          continue;
        }
        if (price === null) {
          missing.add(instrumentId);
          continue;
        }
        if (typeof price.quality === 'string' && price.quality !== '' && !TRUSTED_PRICE.has(price.quality)) provisional.add(instrumentId);
        const currency = upper(price.currency) || upper(instrument?.currency);
        const rate = useRate(currency);
        if (rate === null) continue;
        const local = quantity * Number(price.price);
        instrumentValues[instrumentId] = { value: fixed(local, 10), currency };
        positionsValue += local * rate;
        assetClasses.set(assetClass, (assetClasses.get(assetClass) ?? 0) + local * rate);
      }

      let cashValue = 0;
      const cashAmounts: Record<string, string> = {};
      for (const [currency, amountScaled] of cash.get(accountId) ?? []) {
        if (amountScaled === 0n) continue;
        const amount = toNumber(amountScaled);
        cashAmounts[currency] = fixed(amount, 10);
        const rate = useRate(currency);
        if (rate !== null) cashValue += amount * rate;
      }
      if (cashValue !== 0) assetClasses.set(cashAssetClass, (assetClasses.get(cashAssetClass) ?? 0) + cashValue);

      const sorted = (set: Set<string>) => [...set].sort();
      const quality: ValuationQuality =
        missing.size > 0 || missingFx.size > 0
          ? 'INCOMPLETE'
          : estimated.size > 0
            ? 'ESTIMATED'
            : provisional.size > 0 || provisionalFx.size > 0
              ? 'PROVISIONAL'
              : 'COMPLETE';
      const method: ValuationMethod =
        quality === 'INCOMPLETE'
          ? 'INCOMPLETE'
          : openPositions > 0 && estimated.size === openPositions
            ? 'TRANSACTION_COST'
            : estimated.size > 0
              ? 'MIXED'
              : 'MARKET';
      const assetClassValues: Record<string, string> = {};
      for (const [name, value] of assetClasses) assetClassValues[name] = fixed(value, 2);
      return {
        accountId,
        effectiveDate: date,
        cashValueBase: fixed(cashValue, 2),
        positionsValueBase: fixed(positionsValue, 2),
        totalValueBase: fixed(cashValue + positionsValue, 2),
        cashCurrencyAmounts: cashAmounts,
        instrumentValues,
        assetClassValues,
        openPositionCount: openPositions,
        estimatedInstrumentIds: sorted(estimated),
        missingInstrumentIds: sorted(missing),
        missingFxCurrencies: sorted(missingFx),
        provisionalInstrumentIds: sorted(provisional),
        provisionalFxCurrencies: sorted(provisionalFx),
        valuationQuality: quality,
        valuationMethod: method,
      };
    }
  }
  return out;
}
