// Polish retail treasury bonds: types, payout modes, series tickers and the interest engine.

import { addDays, addMonthsClamped, daysBetween, isIsoDate } from '../money/dates.ts';

export const RETAIL_BOND_TYPES = ['OTS', 'ROR', 'DOR', 'TOS', 'COI', 'EDO', 'ROS', 'ROD'] as const;
export type RetailBondType = (typeof RETAIL_BOND_TYPES)[number];
export const DEFAULT_RETAIL_BOND_TYPE: RetailBondType = 'EDO';

export const RETAIL_BOND_PAYOUTS = ['MONTHLY', 'ANNUAL', 'AT_MATURITY'] as const;
export type RetailBondPayout = (typeof RETAIL_BOND_PAYOUTS)[number];

export const RETAIL_BOND_EXCHANGE = 'PL_RETAIL';
export const RETAIL_BOND_CATEGORY = 'RETAIL_TREASURY_BOND';
export const RETAIL_BOND_PRICE_SOURCE = 'TALLOWMERE_RETAIL_BOND_INTEREST';

/** Dictionary key of a bond type's label. */
export function retailBondTypeLabelKey(type: RetailBondType): `transactions.retailBondType${RetailBondType}` {
  return `transactions.retailBondType${type}`;
}

/** Dictionary key of a payout mode's label. */
export function retailBondPayoutLabelKey(payout: RetailBondPayout): `transactions.retailBondPayout${RetailBondPayout}` {
  return `transactions.retailBondPayout${payout}`;
}

const SERIES_PATTERN = /^([A-Z]{2,5})(\d{4})$/;

/** True for a series ticker: a type code of two to five capital letters and four digits. */
export function isRetailBondSeries(ticker: unknown): boolean {
  return typeof ticker === 'string' && SERIES_PATTERN.test(ticker);
}

function isRetailBondType(value: unknown): value is RetailBondType {
  return typeof value === 'string' && (RETAIL_BOND_TYPES as readonly string[]).includes(value);
}

/** The bond type: the explicit one when known, else read from the series prefix; null when neither. */
export function retailBondTypeOf(bond: { retailBondType?: string | null; ticker?: string | null }): RetailBondType | null {
  if (isRetailBondType(bond.retailBondType)) return bond.retailBondType;
  const match = typeof bond.ticker === 'string' ? SERIES_PATTERN.exec(bond.ticker.trim().toUpperCase()) : null;
  return match && isRetailBondType(match[1]) ? match[1] : null;
}

/** Term in months and payout mode of each type as the issuer sells it. */
export const RETAIL_BOND_STANDARD_TERMS: Readonly<Record<RetailBondType, { termMonths: number; payout: RetailBondPayout }>> = {
  OTS: { termMonths: 3, payout: 'AT_MATURITY' },
  ROR: { termMonths: 12, payout: 'MONTHLY' },
  DOR: { termMonths: 24, payout: 'MONTHLY' },
  TOS: { termMonths: 36, payout: 'AT_MATURITY' },
  COI: { termMonths: 48, payout: 'ANNUAL' },
  EDO: { termMonths: 120, payout: 'AT_MATURITY' },
  ROS: { termMonths: 72, payout: 'AT_MATURITY' },
  ROD: { termMonths: 144, payout: 'AT_MATURITY' },
};

/**
 * The series ticker of a bond of the type bought on the date: the type followed by the month
 * and two-digit year of its maturity. Null for an unknown type or an invalid date.
 */
export function retailBondSeriesForPurchase(type: unknown, purchaseDate: unknown): string | null {
  if (!isRetailBondType(type)) return null;
  const purchase = dateOf(purchaseDate);
  if (purchase === null) return null;
  const maturity = maturityOf(purchase, RETAIL_BOND_STANDARD_TERMS[type].termMonths);
  if (maturity === null) return null;
  return `${type}${maturity.slice(5, 7)}${maturity.slice(2, 4)}`;
}

/** Interest period of the engine in months for a type and term. */
export function interestPeriodMonths(type: string, termMonths: number): number {
  if (type === 'OTS') return termMonths;
  if (type === 'ROR' || type === 'DOR') return 1;
  return 12;
}

export interface BondValuationInput {
  type: string;
  payout: string;
  purchaseDate: string;
  asOfDate: string;
  nominalValue: string | number;
  termMonths: number;
  rates: ReadonlyArray<string | number | null | undefined> | null | undefined;
}

export interface BondValuation {
  maturityDate: string | null;
  currentRate: string | null;
  currentPeriod: number | null;
  currentPeriodStart: string | null;
  currentPeriodEnd: string | null;
  accruedInterestPerBond: string;
  capitalizedInterestPerBond: string;
  paidInterestPerBond: string;
  redemptionPerBond: string;
  currentValuePerBond: string;
  economicValuePerBond: string;
  matured: boolean;
  complete: boolean;
}

/** Round to cents, halves up, with a machine-epsilon nudge against binary representation. */
export function roundCents(x: number): number {
  return Math.round((x + Number.EPSILON) * 100) / 100;
}

function money(x: number): string {
  return roundCents(x).toFixed(2);
}

function rateAt(rates: BondValuationInput['rates'], index: number): number | null {
  if (!Array.isArray(rates)) return null;
  const raw = rates[index];
  if (raw === null || raw === undefined) return null;
  if (typeof raw === 'string' && raw.trim() === '') return null;
  if (typeof raw !== 'string' && typeof raw !== 'number') return null;
  const n = Number(raw);
  return Number.isFinite(n) && n >= 0 ? n : null;
}

function dateOf(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const day = value.slice(0, 10);
  return isIsoDate(day) ? day : null;
}

const MAX_TERM_MONTHS = 1200;

/** The maturity date, or null when it would fall past the last representable date. */
function maturityOf(purchase: string, termMonths: number): string | null {
  try {
    return addMonthsClamped(purchase, termMonths);
  } catch {
    return null;
  }
}

function emptyValuation(maturityDate: string | null, complete: boolean): BondValuation {
  return {
    maturityDate,
    currentRate: null,
    currentPeriod: null,
    currentPeriodStart: null,
    currentPeriodEnd: null,
    accruedInterestPerBond: '0.00',
    capitalizedInterestPerBond: '0.00',
    paidInterestPerBond: '0.00',
    redemptionPerBond: '0.00',
    currentValuePerBond: '0.00',
    economicValuePerBond: '0.00',
    matured: false,
    complete,
  };
}

/**
 * Per-bond interest and values of one retail bond on the as-of date. Never throws: an invalid
 * date, term or nominal value gives an incomplete valuation with every amount "0.00", and a
 * rate the issuer has not published yet freezes the values at the last fully known period.
 */
export function bondValuation(input: BondValuationInput): BondValuation {
  const purchase = dateOf(input?.purchaseDate);
  const asOf = dateOf(input?.asOfDate);
  const term = input?.termMonths;
  if (purchase === null || !Number.isInteger(term) || term <= 0 || term > MAX_TERM_MONTHS) return emptyValuation(null, false);
  const maturity = maturityOf(purchase, term);
  if (maturity === null) return emptyValuation(null, false);
  if (asOf === null) return emptyValuation(maturity, false);

  const nominalRaw = input.nominalValue;
  const nominal = (typeof nominalRaw === 'string' && nominalRaw.trim() !== '') || typeof nominalRaw === 'number' ? Number(nominalRaw) : Number.NaN;
  let complete = Number.isFinite(nominal) && nominal > 0;
  if (!complete || asOf < purchase) return emptyValuation(maturity, complete);

  const valuationDate = asOf < maturity ? asOf : maturity;
  const type = String(input.type);
  const capitalised = input.payout === 'AT_MATURITY';
  const length = interestPeriodMonths(type, term);
  const periods = Math.ceil(term / length);

  let capital = nominal;
  let paid = 0;
  let accrued = 0;
  let currentPeriod: number | null = null;
  let currentRate: string | null = null;
  let currentStart: string | null = null;
  let currentEnd: string | null = null;

  for (let v = 0; v < periods; v += 1) {
    const start = addMonthsClamped(purchase, v * length);
    const end = v === periods - 1 ? maturity : addMonthsClamped(purchase, (v + 1) * length);
    const rate = rateAt(input.rates, type === 'TOS' ? 0 : v);
    if (valuationDate >= end) {
      if (rate === null) {
        complete = false;
        break;
      }
      const interest = roundCents((capital * rate * daysBetween(start, end)) / 365);
      if (capitalised) capital = roundCents(capital + interest);
      else paid = roundCents(paid + interest);
      continue;
    }
    if (valuationDate >= start) {
      currentPeriod = v + 1;
      currentStart = start;
      currentEnd = end;
      if (rate === null) {
        complete = false;
      } else {
        currentRate = String(rate);
        accrued = roundCents((capital * rate * daysBetween(start, valuationDate)) / 365);
      }
    }
    break;
  }

  const matured = asOf >= maturity && complete;
  const redemption = matured ? capital : 0;
  const currentValue = matured ? 0 : roundCents(capital + accrued);
  return {
    maturityDate: maturity,
    currentRate,
    currentPeriod,
    currentPeriodStart: currentStart,
    currentPeriodEnd: currentEnd,
    accruedInterestPerBond: money(accrued),
    capitalizedInterestPerBond: money(Math.max(0, capital - nominal)),
    paidInterestPerBond: money(paid),
    redemptionPerBond: money(redemption),
    currentValuePerBond: money(currentValue),
    economicValuePerBond: money(roundCents(currentValue + paid + redemption)),
    matured,
    complete,
  };
}

// ---------------------------------------------------------------------------------------------
// Daily price of a bond instrument from its lots

/** Series data of a bond as the public catalogue answers it. */
export interface RetailBondSeriesData {
  type: string;
  payout: string;
  issuePrice: string | number;
  termMonths: number;
  rates: ReadonlyArray<string | number | null | undefined>;
}

export interface BondTransaction {
  accountId: string;
  type: string;
  /** The trade date (only its first ten characters are read). */
  date: string;
  quantity: string | number;
}

export interface BondDailyPrice {
  date: string;
  /** Average economic value per bond over the open lots, two decimals. */
  price: string;
  /** True when every open lot was valued with every rate it needed. */
  complete: boolean;
  quantity: number;
}

const QUANTITY_EPSILON = 1e-7;

interface Lot {
  purchaseDate: string;
  quantity: number;
}

/**
 * Walks the days from the first purchase to `to` and prices the instrument each day with open
 * lots: per account, sales consume the oldest lots first; the price is the quantity-weighted
 * average economic value per bond of all open lots.
 */
export function retailBondDailyPrices(series: RetailBondSeriesData, transactions: readonly BondTransaction[], to: string): BondDailyPrice[] {
  const end = dateOf(to);
  if (end === null) return [];
  const ordered = transactions
    .map((t, order) => ({ t, order, date: dateOf(t.date), quantity: Number(t.quantity) }))
    .filter((x) => x.date !== null && Number.isFinite(x.quantity) && (x.t.type === 'BUY' || x.t.type === 'SELL'))
    .sort((a, b) => (a.date! < b.date! ? -1 : a.date! > b.date! ? 1 : a.order - b.order));
  const firstBuy = ordered.find((x) => x.t.type === 'BUY');
  if (!firstBuy) return [];

  const lots = new Map<string, Lot[]>();
  const out: BondDailyPrice[] = [];
  const valueCache = new Map<string, { value: number; complete: boolean }>();
  let next = 0;
  for (let day = firstBuy.date!; day <= end; day = addDays(day, 1)) {
    while (next < ordered.length && ordered[next].date! <= day) {
      const { t, date, quantity } = ordered[next];
      const accountLots = lots.get(t.accountId) ?? [];
      lots.set(t.accountId, accountLots);
      if (t.type === 'BUY') {
        if (quantity >= QUANTITY_EPSILON) accountLots.push({ purchaseDate: date!, quantity });
      } else {
        let remaining = Math.abs(quantity);
        while (remaining >= QUANTITY_EPSILON && accountLots.length > 0) {
          const lot = accountLots[0];
          const used = Math.min(lot.quantity, remaining);
          lot.quantity -= used;
          remaining -= used;
          if (lot.quantity < QUANTITY_EPSILON) accountLots.shift();
        }
      }
      next += 1;
    }

    let total = 0;
    let weighted = 0;
    let complete = true;
    for (const accountLots of lots.values()) {
      for (const lot of accountLots) {
        const key = `${lot.purchaseDate}|${day}`;
        let valued = valueCache.get(key);
        if (!valued) {
          const v = bondValuation({
            type: series.type, payout: series.payout, purchaseDate: lot.purchaseDate, asOfDate: day,
            nominalValue: series.issuePrice, termMonths: series.termMonths, rates: series.rates,
          });
          valued = { value: Number(v.economicValuePerBond), complete: v.complete };
          valueCache.set(key, valued);
        }
        total += lot.quantity;
        weighted += valued.value * lot.quantity;
        complete &&= valued.complete;
      }
    }
    if (total >= QUANTITY_EPSILON) out.push({ date: day, price: money(weighted / total), complete, quantity: total });
  }
  return out;
}
