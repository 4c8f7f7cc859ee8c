// The stand-in's catalogue of Polish retail treasury bond series.
//
// Series, terms, payout modes and the issue price follow the issuer's scheme: one series per
// type and sale month, named after its maturity month, sold at 100 PLN. The interest rates are
// synthetic: a reference rate and an inflation series drawn from the data set's fixed seed,
// plus a margin per type. They are not the issuer's published rates. A period's rate counts as
// published from the first day of the month in which that period starts for a buyer at the
// start of the sale month; later periods are absent from the answer, as they are while the
// issuer has not published them. Fixed-rate series (OTS, TOS) carry their rate for every period
// from the start.

import { addDays, addMonthsClamped, isIsoDate } from '../../../../web/src/money/dates.ts';
import {
  RETAIL_BOND_STANDARD_TERMS,
  RETAIL_BOND_TYPES,
  interestPeriodMonths,
  retailBondSeriesForPurchase,
  retailBondTypeOf,
  type RetailBondPayout,
  type RetailBondType,
} from '../../../../web/src/bonds/retailBonds.ts';
import { seededNormal } from './seededRandom.ts';

/** First sale month of the catalogue. */
export const FIRST_SALE_MONTH = '2015-01';
export const ISSUE_PRICE = '100.00';
/**
 * Price of a new bond bought by exchanging held bonds whose money is reinvested: ten groszy
 * below the issue price. The family series and the three-month series are sold only for money.
 */
export const EXCHANGE_PRICE = '99.90';
const NO_EXCHANGE = new Set<RetailBondType>(['OTS', 'ROS', 'ROD']);

/** Premium of the first period over the reference rate, and the margin of later periods, in percent. */
const TYPE_TERMS: Readonly<Record<RetailBondType, { premium: number; margin: number }>> = {
  OTS: { premium: 0, margin: 0 },
  ROR: { premium: 0.25, margin: 0 },
  DOR: { premium: 0.4, margin: 0.15 },
  TOS: { premium: 0.6, margin: 0 },
  COI: { premium: 0.9, margin: 1.0 },
  EDO: { premium: 1.15, margin: 1.25 },
  ROS: { premium: 1.3, margin: 1.5 },
  ROD: { premium: 1.5, margin: 1.75 },
};
const INFLATION_LINKED = new Set<RetailBondType>(['COI', 'EDO', 'ROS', 'ROD']);

function monthIndex(month: string): number {
  return Number(month.slice(0, 4)) * 12 + Number(month.slice(5, 7)) - 1;
}

function monthOf(index: number): string {
  return `${String(Math.floor(index / 12)).padStart(4, '0')}-${String((index % 12) + 1).padStart(2, '0')}`;
}

const referenceCache = new Map<number, number>();
/** The synthetic reference rate (percent) of a month: a walk between 0.1 and 7.5. */
function referenceRate(month: string): number {
  const target = monthIndex(month);
  const first = monthIndex('2010-01');
  if (target < first) return 2;
  if (!referenceCache.has(target)) {
    const normal = seededNormal('bond-reference-rate');
    let rate = 2.5;
    for (let i = first; i <= target; i += 1) {
      rate = Math.min(7.5, Math.max(0.1, rate + 0.03 * (3 - rate) + 0.22 * normal()));
      referenceCache.set(i, Math.round(rate * 100) / 100);
    }
  }
  return referenceCache.get(target)!;
}

const inflationCache = new Map<number, number>();
/** The synthetic inflation (percent) used for periods starting in a year: a walk between −1 and 15. */
function inflation(year: number): number {
  if (year < 2010) return 2;
  if (!inflationCache.has(year)) {
    const normal = seededNormal('bond-inflation');
    let value = 2.5;
    for (let y = 2010; y <= year; y += 1) {
      value = Math.min(15, Math.max(-1, value + 0.35 * (3 - value) + 2.2 * normal()));
      inflationCache.set(y, Math.round(value * 10) / 10);
    }
  }
  return inflationCache.get(year)!;
}

function asFraction(percent: number): string {
  return (Math.round(percent * 100) / 10_000).toFixed(4);
}

export interface RetailBondSeries {
  ticker: string;
  type: RetailBondType;
  payout: RetailBondPayout;
  issuePrice: string;
  /** Price when bought through bond exchange; null when the series cannot be bought so. */
  exchangePrice: string | null;
  termMonths: number;
  /** First and last day of the sale month. */
  saleFrom: string;
  saleTo: string;
  /** Published annual rates of the periods, as decimal fractions, in order. */
  rates: string[];
  /** Number of interest periods of the series. */
  periods: number;
}

function lastDayOfMonth(month: string): string {
  return addDays(`${monthOf(monthIndex(month) + 1)}-01`, -1);
}

/** The series of a type sold in a month, with the rates published by `today`. */
export function seriesForSaleMonth(type: RetailBondType, saleMonth: string, today: string): RetailBondSeries {
  const { termMonths, payout } = RETAIL_BOND_STANDARD_TERMS[type];
  const saleFrom = `${saleMonth}-01`;
  const ticker = retailBondSeriesForPurchase(type, saleFrom)!;
  const length = interestPeriodMonths(type, termMonths);
  const periods = Math.ceil(termMonths / length);
  const { premium, margin } = TYPE_TERMS[type];
  const first = referenceRate(saleMonth) + premium;
  const rates: string[] = [];
  for (let v = 0; v < periods; v += 1) {
    const periodStart = addMonthsClamped(saleFrom, v * length);
    // A fixed rate is known for the whole term when the series goes on sale.
    if (periodStart > today && type !== 'TOS') break;
    let percent: number;
    if (v === 0 || type === 'TOS' || type === 'OTS') percent = first;
    else if (INFLATION_LINKED.has(type)) percent = margin + Math.max(0, inflation(Number(periodStart.slice(0, 4))));
    else percent = referenceRate(periodStart.slice(0, 7)) + margin;
    rates.push(asFraction(percent));
  }
  return {
    ticker,
    type,
    payout,
    issuePrice: ISSUE_PRICE,
    exchangePrice: NO_EXCHANGE.has(type) ? null : EXCHANGE_PRICE,
    termMonths,
    saleFrom,
    saleTo: lastDayOfMonth(saleMonth),
    rates,
    periods,
  };
}

/** Every series on sale from the first sale month to the month of `today`, newest first. */
export function listRetailBondSeries(today: string, type?: RetailBondType | null): RetailBondSeries[] {
  if (!isIsoDate(today)) return [];
  const out: RetailBondSeries[] = [];
  const types = type ? [type] : RETAIL_BOND_TYPES;
  for (let m = monthIndex(today.slice(0, 7)); m >= monthIndex(FIRST_SALE_MONTH); m -= 1) {
    for (const t of types) out.push(seriesForSaleMonth(t, monthOf(m), today));
  }
  return out;
}

/** The series of a ticker when it was on sale by `today`, else null. */
export function findRetailBondSeries(ticker: string, today: string): RetailBondSeries | null {
  const upper = typeof ticker === 'string' ? ticker.trim().toUpperCase() : '';
  const type = retailBondTypeOf({ ticker: upper });
  const match = /^[A-Z]{2,5}(\d{2})(\d{2})$/.exec(upper);
  if (!type || !match || !isIsoDate(today)) return null;
  const month = Number(match[1]);
  if (month < 1 || month > 12) return null;
  const maturityMonth = 2000 * 12 + Number(match[2]) * 12 + month - 1;
  const saleMonth = monthOf(maturityMonth - RETAIL_BOND_STANDARD_TERMS[type].termMonths);
  if (saleMonth < FIRST_SALE_MONTH || saleMonth > today.slice(0, 7)) return null;
  return seriesForSaleMonth(type, saleMonth, today);
}

/** The series a bond of the type bought on the date belongs to, when the catalogue has it. */
export function resolveSeriesByPurchase(type: string, purchaseDate: string, today: string): string | null {
  const ticker = retailBondSeriesForPurchase(type, purchaseDate);
  if (ticker === null) return null;
  const series = findRetailBondSeries(ticker, today);
  return series && purchaseDate.slice(0, 10) >= series.saleFrom && purchaseDate.slice(0, 10) <= series.saleTo ? series.ticker : null;
}
