// The portfolio summary of the dashboard and the performance metrics over
// daily values: net deposits, money-weighted return (XIRR), time-weighted
// index and drawdown; plus the gaps of market data that stored valuations
// report.

import { DAY_MS, isIsoDate } from '../../money/dates.ts';
import { floatText } from '../../transfers/historyInputs.ts';
import { unpairedTransferFlows } from '../../transfers/summary.ts';
import type { Rec } from '../document.ts';
import { compareOccurrence, numberOrZero, roundToCents, transactionDate, transactionInstrumentKey, vaultResultCache } from './shared.ts';

// ---------------------------------------------------------------- XIRR

export interface XirrFlow {
  /** An instant: milliseconds, or a text that `Date.parse` reads. */
  date: string | number;
  amount: number;
}

const YEAR_DAYS = 365;
const LOW = -0.9999;
const HIGH_LIMIT = 10_000;
const MAX_STEPS = 100;

const percentText = (rate: number) => (rate * 100).toFixed(2);

/** XIRR over parallel lists of instants (ms) and amounts; null when there is no answer. */
function solveXirr(instants: readonly number[], amounts: readonly number[]): number | null {
  const ms: number[] = [];
  const cash: number[] = [];
  let hasNegative = false;
  let hasPositive = false;
  for (let i = 0; i < amounts.length; i += 1) {
    const amount = amounts[i];
    if (!Number.isFinite(amount) || amount === 0 || !Number.isFinite(instants[i])) continue;
    ms.push(instants[i]);
    cash.push(amount);
    if (amount < 0) hasNegative = true;
    else hasPositive = true;
  }
  if (!hasNegative || !hasPositive) return null;

  let earliest = Infinity;
  for (const t of ms) if (t < earliest) earliest = t;
  const years = ms.map((t) => (t - earliest) / DAY_MS / YEAR_DAYS);
  const npv = (rate: number) => {
    const base = 1 + rate;
    let sum = 0;
    for (let i = 0; i < cash.length; i += 1) sum += cash[i] / Math.pow(base, years[i]);
    return sum;
  };

  // A simple investment: the last flow is positive, every earlier one negative and not later.
  const last = cash.length - 1;
  let simple = cash[last] > 0;
  for (let i = 0; simple && i < last; i += 1) if (!(cash[i] < 0) || ms[i] > ms[last]) simple = false;

  const sameSign = (a: number, b: number) => (a > 0 && b > 0) || (a < 0 && b < 0);
  let low = LOW;
  let high = 1;
  let lowValue = npv(low);
  let highValue = npv(high);
  while (sameSign(lowValue, highValue) && high < HIGH_LIMIT) {
    high *= 2;
    highValue = npv(high);
  }
  if (sameSign(lowValue, highValue)) return null;

  for (let step = 0; step < MAX_STEPS; step += 1) {
    const mid = (low + high) / 2;
    if (simple && high - low < 1e-4 && percentText(low) === percentText(high)) return mid;
    const midValue = npv(mid);
    if (Math.abs(midValue) < 1e-6) return mid;
    // Adjacent doubles: every further step would answer this same midpoint.
    if (mid === low || mid === high) return mid;
    if (sameSign(lowValue, midValue)) {
      low = mid;
      lowValue = midValue;
    } else {
      high = mid;
      highValue = midValue;
    }
  }
  return (low + high) / 2;
}

function instantOf(value: string | number): number {
  return typeof value === 'number' ? value : Date.parse(value);
}

/** The annual rate at which the flows' present value is zero, or null. */
export function computeXirr(flows: readonly XirrFlow[]): number | null {
  return solveXirr(
    flows.map((flow) => instantOf(flow.date)),
    flows.map((flow) => flow.amount),
  );
}

// ---------------------------------------------------------------- valuation quality

export const QUALITY_ORDER = ['COMPLETE', 'ESTIMATED', 'PROVISIONAL', 'INCOMPLETE'] as const;
export type ValuationQuality = (typeof QUALITY_ORDER)[number];

const nonEmpty = (value: unknown) => Array.isArray(value) && value.length > 0;

/** The quality of a stored valuation: its own, else "ESTIMATED" with estimated prices, else "COMPLETE". */
export function valuationQualityOf(valuation: Rec): string {
  if (typeof valuation.valuationQuality === 'string' && valuation.valuationQuality !== '') return valuation.valuationQuality;
  return nonEmpty(valuation.estimatedInstrumentIds) ? 'ESTIMATED' : 'COMPLETE';
}

/** The worst of the qualities ("COMPLETE" for none); an unknown quality counts as the worst. */
export function worstQuality(qualities: Iterable<string>): ValuationQuality {
  let worst = 0;
  for (const quality of qualities) {
    const rank = (QUALITY_ORDER as readonly string[]).indexOf(quality);
    worst = Math.max(worst, rank < 0 ? QUALITY_ORDER.length - 1 : rank);
  }
  return QUALITY_ORDER[worst];
}

// ---------------------------------------------------------------- performance metrics

export interface MetricsRow {
  netDepositsBase: string;
  actualContributionsBase: string;
  actualContributionsMonthBase: string;
  profitLossBase: string;
  xirr: string | null;
  drawdownPercent: string;
  performanceIndex: string;
  twr: string;
  mwrStartDate: string | null;
  twrStartDate: string | null;
}

interface ExternalFlow {
  date: string;
  instant: number;
  amount: number;
}

/** The rate to base of a transaction: its `fxRateToBase`, 1 when absent or zero. */
export function rateToBase(transaction: Rec): number {
  return numberOrZero(transaction.fxRateToBase) || 1;
}

/** Deposits, withdrawals and the legs of one-sided transfers, in base currency, by occurrence. */
function externalFlows(transactions: readonly Rec[]): ExternalFlow[] {
  const oneSided = unpairedTransferFlows(transactions);
  const flows: Array<ExternalFlow & { transaction: Rec }> = [];
  for (const transaction of transactions) {
    const transfer = typeof transaction.id === 'string' ? oneSided.get(transaction.id) : undefined;
    let amount: number;
    if (transfer !== undefined) amount = numberOrZero(transfer);
    else if (transaction.type === 'DEPOSIT' || transaction.type === 'WITHDRAWAL') amount = numberOrZero(transaction.cashAmount) * rateToBase(transaction);
    else continue;
    const date = transactionDate(transaction);
    const instant = Date.parse(transaction.occurredAt);
    if (!isIsoDate(date) || !Number.isFinite(instant)) continue;
    flows.push({ date, instant, amount, transaction });
  }
  flows.sort((a, b) => compareOccurrence(a.transaction, b.transaction));
  return flows;
}

function computeMetrics(dates: readonly string[], values: ReadonlyMap<string, number>, transactions: readonly Rec[]): Map<string, MetricsRow> {
  const flows = externalFlows(transactions);
  const rows = new Map<string, MetricsRow>();
  const monthContributions = new Map<string, number>();
  const xirrInstants: number[] = [];
  const xirrAmounts: number[] = [];
  let next = 0;
  let netDeposits = 0;
  let inflows = 0;
  let outflows = 0;
  let index = 1;
  let peak = 1;
  let previousValue = 0;
  let firstFlowDate: string | null = null;
  let twrStartDate: string | null = null;

  dates.forEach((date, position) => {
    while (next < flows.length && flows[next].date <= date) {
      const flow = flows[next++];
      netDeposits += flow.amount;
      const month = flow.date.slice(0, 7);
      monthContributions.set(month, (monthContributions.get(month) ?? 0) + flow.amount);
      if (flow.amount > 0) inflows += flow.amount;
      else if (flow.amount < 0) outflows += -flow.amount;
      xirrInstants.push(flow.instant);
      xirrAmounts.push(-flow.amount);
      if (firstFlowDate === null) firstFlowDate = flow.date;
    }
    const value = values.get(date) ?? 0;
    if (position > 0) {
      const denominator = previousValue + inflows;
      const numerator = value + outflows;
      if (denominator > 0 && numerator >= 0) index *= numerator / denominator;
      if (index > peak) peak = index;
    }
    xirrInstants.push(Date.parse(`${date}T23:59:59.999Z`));
    xirrAmounts.push(value);
    const rate = solveXirr(xirrInstants, xirrAmounts);
    xirrInstants.pop();
    xirrAmounts.pop();
    if (twrStartDate === null && value > 0) twrStartDate = date;
    const xirr = rate === null ? null : percentText(rate);
    rows.set(date, {
      netDepositsBase: roundToCents(netDeposits),
      actualContributionsBase: roundToCents(netDeposits),
      actualContributionsMonthBase: roundToCents(monthContributions.get(date.slice(0, 7)) ?? 0),
      profitLossBase: roundToCents(value - netDeposits),
      xirr: xirr === '-0.00' ? '0.00' : xirr,
      drawdownPercent: floatText((index / peak - 1) * 100),
      performanceIndex: floatText(index),
      twr: floatText((index - 1) * 100),
      mwrStartDate: firstFlowDate,
      twrStartDate,
    });
    inflows = 0;
    outflows = 0;
    previousValue = value;
  });
  return rows;
}

/**
 * Metrics per date over ascending dates, the total value of each date and the
 * transactions. With a document bound to a prepared epoch whose base holds
 * every transaction, the result is shared by equal reads of that content.
 */
export function privateHistoryMetrics(
  dates: readonly string[],
  values: ReadonlyMap<string, number>,
  transactions: readonly Rec[],
  document?: Rec,
): Map<string, MetricsRow> {
  const compute = () => computeMetrics(dates, values, transactions);
  const scope = document ? vaultResultCache.scopeOf(document) : undefined;
  if (!document || !scope) return compute();
  const indices: number[] = [];
  for (const transaction of transactions) {
    const index = scope.base.transactionIndex.get(transaction);
    if (index === undefined) return compute();
    indices.push(index);
  }
  const key = `history:${JSON.stringify([dates, dates.map((date) => values.get(date) ?? 0), indices])}`;
  return vaultResultCache.computation(document, key, compute, true);
}

// ---------------------------------------------------------------- history gaps

export interface HistoryGap {
  kind: 'FX' | 'PRICE';
  exchangeCode: string | null;
  ticker: string;
  name: string | null;
  currency: string;
  from: string;
  to: string;
  days: number;
}

function keyParts(key: string): { exchangeCode: string; ticker: string; currency: string } {
  const first = key.indexOf(':');
  const last = key.lastIndexOf(':');
  if (first < 0) return { exchangeCode: '', ticker: key, currency: '' };
  if (first === last) return { exchangeCode: key.slice(0, first), ticker: key.slice(first + 1), currency: '' };
  return { exchangeCode: key.slice(0, first), ticker: key.slice(first + 1, last), currency: key.slice(last + 1) };
}

/**
 * The market data that valuations lack, per instrument and per currency:
 * `instrumentsMember` and `fxMember` name the valuation lists to read
 * (missing or provisional ones).
 */
export function historyGaps(
  valuations: readonly Rec[],
  transactions: readonly Rec[],
  baseCurrency: string,
  instrumentsMember: 'missingInstrumentIds' | 'provisionalInstrumentIds',
  fxMember: 'missingFxCurrencies' | 'provisionalFxCurrencies',
): HistoryGap[] {
  const names = new Map<string, string>();
  for (const transaction of transactions) {
    const key = transactionInstrumentKey(transaction);
    const name = typeof transaction.instrumentName === 'string' ? transaction.instrumentName.trim() : '';
    if (key && name !== '') names.set(key, name);
  }
  const prices = new Map<string, Set<string>>();
  const fx = new Map<string, Set<string>>();
  const add = (map: Map<string, Set<string>>, key: unknown, date: string) => {
    if (typeof key !== 'string' || key === '') return;
    let dates = map.get(key);
    if (!dates) map.set(key, (dates = new Set()));
    dates.add(date);
  };
  for (const valuation of valuations) {
    const date = typeof valuation.date === 'string' ? valuation.date : '';
    if (date === '') continue;
    if (Array.isArray(valuation[instrumentsMember])) for (const key of valuation[instrumentsMember]) add(prices, key, date);
    if (Array.isArray(valuation[fxMember])) for (const currency of valuation[fxMember]) add(fx, currency, date);
  }
  const span = (dates: Set<string>) => {
    const sorted = [...dates].sort();
    return { from: sorted[0], to: sorted[sorted.length - 1], days: sorted.length };
  };
  const gaps: HistoryGap[] = [];
  for (const [currency, dates] of fx) {
    gaps.push({ kind: 'FX', exchangeCode: null, ticker: `${baseCurrency.toUpperCase()}/${currency}`, name: null, currency, ...span(dates) });
  }
  for (const [key, dates] of prices) {
    const parts = keyParts(key);
    gaps.push({ kind: 'PRICE', exchangeCode: parts.exchangeCode, ticker: parts.ticker, name: names.get(key) ?? null, currency: parts.currency, ...span(dates) });
  }
  return gaps.sort((a, b) => (a.from < b.from ? -1 : a.from > b.from ? 1 : a.ticker < b.ticker ? -1 : a.ticker > b.ticker ? 1 : 0));
}
