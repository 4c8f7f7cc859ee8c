// The portfolio summary of the dashboard and the performance metrics over
// daily values: net deposits, money-weighted return (XIRR), time-weighted
// index and drawdown; plus the gaps of market data that stored valuations
// report.

import { DAY_MS, isIsoDate } from '../../money/dates.ts';
import { floatText } from '../../transfers/historyInputs.ts';
import { unpairedTransferFlows } from '../../transfers/summary.ts';
import type { Rec } from '../document.ts';
import { workspaceDay } from '../marketReference.ts';
import { accountsResponse } from './accounts.ts';
import { balanceTotals } from './balances.ts';
import { openPositions } from './lots.ts';
import { papersResponse } from './papers.ts';
import { selectQuote, withFx, type QuotesMap } from './quotes.ts';
import { recalculationStatus } from './recalculation.ts';
import {
  compareOccurrence,
  endOfDayDate,
  memoised,
  numberOrZero,
  roundToCents,
  transactionDate,
  transactionInstrumentKey,
  vaultResultCache,
} from './shared.ts';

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
  // amount / (1 + r)^years, written as amount · e^(−years · ln(1 + r)): one logarithm per rate
  // instead of a power per flow, which keeps long daily histories cheap.
  const npv = (rate: number) => {
    const log = Math.log(1 + rate);
    let sum = 0;
    for (let i = 0; i < cash.length; i += 1) sum += cash[i] * Math.exp(-years[i] * log);
    return sum;
  };

  // A simple investment: the last flow is positive, every earlier one negative and not later.
  const last = cash.length - 1;
  let simple = cash[last] > 0;
  for (let i = 0; simple && i < last; i += 1) if (!(cash[i] < 0) || ms[i] > ms[last]) simple = false;
  return bisectXirr(npv, simple);
}

const sameSign = (a: number, b: number) => (a > 0 && b > 0) || (a < 0 && b < 0);

/** The bracket and the bisection of the XIRR solver over a present-value function. */
function bisectXirr(npv: (rate: number) => number, simple: boolean): number | null {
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

// Rates whose running sums are kept at most; beyond, the sums start again (the same digits, only slower).
const MAX_KEPT_RATES = 50_000;

/**
 * The XIRR of a growing list of flows plus one value at its end, day after
 * day, with the same digits as `solveXirr` over the same list: the flows only
 * grow, in one order, so the present-value sum over them is kept per rate the
 * bisection asks for, and a day adds only its new flows (in their order) and
 * then its value term, exactly as the full sum would.
 */
class RunningXirr {
  private readonly instants: number[] = [];
  private readonly cash: number[] = [];
  private readonly years: number[] = [];
  private earliest = Infinity;
  private yearsFrom = NaN;
  private negatives = 0;
  private positives = 0;
  private latest = -Infinity;
  private readonly sums = new Map<number, { sum: number; count: number }>();

  /** Adds a flow (skipped, as the solver skips it, when not finite or zero). */
  add(instant: number, amount: number): void {
    if (!Number.isFinite(amount) || amount === 0 || !Number.isFinite(instant)) return;
    this.instants.push(instant);
    this.cash.push(amount);
    if (amount < 0) this.negatives += 1;
    else this.positives += 1;
    if (instant < this.earliest) this.earliest = instant;
    if (instant > this.latest) this.latest = instant;
  }

  /** The XIRR of the flows so far followed by the value at the instant. */
  solve(valueInstant: number, value: number): number | null {
    if (!Number.isFinite(value) || value === 0 || !Number.isFinite(valueInstant)) return solveXirr([...this.instants], [...this.cash]);
    if (!(this.negatives > 0 || value < 0) || !(this.positives > 0 || value > 0)) return null;
    const earliest = valueInstant < this.earliest ? valueInstant : this.earliest;
    if (earliest !== this.yearsFrom) {
      this.yearsFrom = earliest;
      this.years.length = 0;
      this.sums.clear();
    }
    for (let i = this.years.length; i < this.instants.length; i += 1) this.years.push((this.instants[i] - earliest) / DAY_MS / YEAR_DAYS);
    if (this.sums.size > MAX_KEPT_RATES) this.sums.clear();
    const valueYears = (valueInstant - earliest) / DAY_MS / YEAR_DAYS;
    const { cash, years, sums } = this;
    const count = cash.length;
    const npv = (rate: number) => {
      const log = Math.log(1 + rate);
      let kept = sums.get(rate);
      if (!kept) sums.set(rate, (kept = { sum: 0, count: 0 }));
      let sum = kept.sum;
      for (let i = kept.count; i < count; i += 1) sum += cash[i] * Math.exp(-years[i] * log);
      kept.sum = sum;
      kept.count = count;
      return sum + value * Math.exp(-valueYears * log);
    };
    const simple = value > 0 && this.positives === 0 && this.latest <= valueInstant;
    return bisectXirr(npv, simple);
  }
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
  const xirr = new RunningXirr();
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
      xirr.add(flow.instant, -flow.amount);
      if (firstFlowDate === null) firstFlowDate = flow.date;
    }
    const value = values.get(date) ?? 0;
    if (position > 0) {
      const denominator = previousValue + inflows;
      const numerator = value + outflows;
      if (denominator > 0 && numerator >= 0) index *= numerator / denominator;
      if (index > peak) peak = index;
    }
    const rate = xirr.solve(Date.parse(`${date}T23:59:59.999Z`), value);
    if (twrStartDate === null && value > 0) twrStartDate = date;
    const percent = rate === null ? null : percentText(rate);
    rows.set(date, {
      netDepositsBase: roundToCents(netDeposits),
      actualContributionsBase: roundToCents(netDeposits),
      actualContributionsMonthBase: roundToCents(monthContributions.get(date.slice(0, 7)) ?? 0),
      profitLossBase: roundToCents(value - netDeposits),
      xirr: percent === '-0.00' ? '0.00' : percent,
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

type GapMembers = ['missingInstrumentIds' | 'provisionalInstrumentIds', 'missingFxCurrencies' | 'provisionalFxCurrencies'];

/**
 * The market data that valuations lack, per instrument and per currency:
 * `instrumentsMember` and `fxMember` name the valuation lists to read
 * (missing or provisional ones).
 */
export function historyGaps(
  valuations: readonly Rec[],
  transactions: readonly Rec[],
  baseCurrency: string,
  instrumentsMember: GapMembers[0],
  fxMember: GapMembers[1],
): HistoryGap[] {
  return historyGapLists(valuations, transactions, baseCurrency, [[instrumentsMember, fxMember]])[0];
}

/** `historyGaps` for each pair of valuation lists, from one walk of the transactions and the valuations. */
function historyGapLists(valuations: readonly Rec[], transactions: readonly Rec[], baseCurrency: string, lists: readonly GapMembers[]): HistoryGap[][] {
  const names = new Map<string, string>();
  for (const transaction of transactions) {
    const key = transactionInstrumentKey(transaction);
    const name = typeof transaction.instrumentName === 'string' ? transaction.instrumentName.trim() : '';
    if (key && name !== '') names.set(key, name);
  }
  const found = lists.map(() => ({ prices: new Map<string, Set<string>>(), fx: new Map<string, Set<string>>() }));
  const add = (map: Map<string, Set<string>>, key: unknown, date: string) => {
    if (typeof key !== 'string' || key === '') return;
    let dates = map.get(key);
    if (!dates) map.set(key, (dates = new Set()));
    dates.add(date);
  };
  for (const valuation of valuations) {
    const date = typeof valuation.date === 'string' ? valuation.date : '';
    if (date === '') continue;
    lists.forEach(([instrumentsMember, fxMember], i) => {
      const { prices, fx } = found[i];
      if (Array.isArray(valuation[instrumentsMember])) for (const key of valuation[instrumentsMember]) add(prices, key, date);
      if (Array.isArray(valuation[fxMember])) for (const currency of valuation[fxMember]) add(fx, currency, date);
    });
  }
  const span = (dates: Set<string>) => {
    const sorted = [...dates].sort();
    return { from: sorted[0], to: sorted[sorted.length - 1], days: sorted.length };
  };
  return found.map(({ prices, fx }) => {
    const gaps: HistoryGap[] = [];
    for (const [currency, dates] of fx) {
      gaps.push({ kind: 'FX', exchangeCode: null, ticker: `${baseCurrency.toUpperCase()}/${currency}`, name: null, currency, ...span(dates) });
    }
    for (const [key, dates] of prices) {
      const parts = keyParts(key);
      gaps.push({ kind: 'PRICE', exchangeCode: parts.exchangeCode, ticker: parts.ticker, name: names.get(key) ?? null, currency: parts.currency, ...span(dates) });
    }
    return gaps.sort((a, b) => (a.from < b.from ? -1 : a.from > b.from ? 1 : a.ticker < b.ticker ? -1 : a.ticker > b.ticker ? 1 : 0));
  });
}

// ---------------------------------------------------------------- summary

/** The instants a read model is computed at: the vault's now, and the real now that the FX date rule looks at. */
export interface SummaryClock {
  now?: number;
  realNow?: number;
}

const SUMMARY_PATH = '/papers';
const DAY_QUOTES_LAG_MS = 86_400_000;

const sumOf = (values: Iterable<number>) => {
  let sum = 0;
  for (const value of values) sum += value;
  return sum;
};
const finite = (value: unknown): number | null => {
  if (value === null || value === undefined || value === '') return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
};
const isUnvalued = (row: Rec) => row.valuationMethod === 'UNAVAILABLE' || finite(row.currentValueBase) === null;

interface DailyChange {
  dailyChangeBase: string | null;
  dailyChangePercent: string | null;
}

/** The daily change of a set of papers rows against a value. */
function rowsDailyChange(rows: readonly Rec[], value: number): DailyChange {
  const changes = rows.filter((row) => row.kind === 'PAPER').map((row) => finite(row.dailyChangeBase)).filter((change): change is number => change !== null);
  if (changes.length === 0) return { dailyChangeBase: null, dailyChangePercent: null };
  const sum = sumOf(changes);
  const before = value - sum;
  return { dailyChangeBase: roundToCents(sum), dailyChangePercent: before === 0 ? null : roundToCents((sum / before) * 100) };
}

interface AccountFigures {
  netDeposits: number;
  dividends: number;
  commissions: number;
}

/** Net deposits, income and commissions of each account's transactions. */
function accountFigures(transactions: readonly Rec[]): Map<string, AccountFigures> {
  const figures = new Map<string, AccountFigures>();
  for (const transaction of transactions) {
    let entry = figures.get(transaction.accountId);
    if (!entry) figures.set(transaction.accountId, (entry = { netDeposits: 0, dividends: 0, commissions: 0 }));
    const rate = rateToBase(transaction);
    const transfer = transaction.positionTransfer;
    const type = transaction.type;
    if (typeof transfer === 'object' && transfer !== null) {
      if (transfer.direction !== 'FEE') {
        const flow = finite(transfer.flowBase);
        entry.netDeposits += flow !== null ? flow : numberOrZero(transaction.cashAmount) * rate;
      }
    } else if (type === 'DEPOSIT' || type === 'WITHDRAWAL') entry.netDeposits += numberOrZero(transaction.cashAmount) * rate;
    if (type === 'DIVIDEND' || type === 'INTEREST') entry.dividends += numberOrZero(transaction.cashAmount) * rate;
    else if (type === 'COST') entry.commissions += Math.abs(numberOrZero(transaction.cashAmount)) * rate;
    else if (type === 'BUY' || type === 'SELL') entry.commissions += Math.abs(numberOrZero(transaction.commission)) * (numberOrZero(transaction.tradeFxRate) || 1) * rate;
  }
  return figures;
}

const VALUE_FIELDS = [
  'netDepositsBase',
  'accountValueBase',
  'openPositionsBase',
  'cashBase',
  'unrealizedProfitBase',
  'realizedProfitBase',
  'dividendsBase',
  'commissionsBase',
] as const;

const EMPTY_CHART_METRICS: MetricsRow = {
  netDepositsBase: '0',
  actualContributionsBase: '0',
  actualContributionsMonthBase: '0',
  profitLossBase: '0',
  xirr: null,
  drawdownPercent: '0',
  performanceIndex: '1',
  twr: '0',
  mwrStartDate: null,
  twrStartDate: null,
};

function computeSummary(document: Rec, quotes: QuotesMap, day: string, now: number, realNow: number): Rec {
  const base = String(document.workspace?.baseCurrency ?? '').toUpperCase();
  const papers = papersResponse(document, SUMMARY_PATH, quotes, day, { now, realNow });
  const rowsByAccount = new Map<string, Rec[]>();
  for (const row of papers.rows) {
    const list = rowsByAccount.get(row.accountId) ?? [];
    list.push(row);
    rowsByAccount.set(row.accountId, list);
  }
  const transactions: Rec[] = Array.isArray(document.transactions) ? document.transactions : [];
  const figures = accountFigures(transactions);

  const investmentRows: Rec[] = [];
  const balanceRows: Rec[] = [];
  const investmentIds = new Set<string>();
  for (const account of accountsResponse(document)) {
    const rows = rowsByAccount.get(account.id) ?? [];
    const balance = account.kind === 'BALANCE';
    let value: number;
    let cash: number;
    let positions = 0;
    let unrealised = 0;
    const own = figures.get(account.id) ?? { netDeposits: 0, dividends: 0, commissions: 0 };
    if (balance) {
      value = cash = balanceTotals(document, account.id, day, realNow).netBase;
    } else {
      investmentIds.add(account.id);
      cash = sumOf(rows.filter((row) => row.kind === 'CASH').map((row) => finite(row.currentValueBase) ?? 0));
      positions = sumOf(rows.filter((row) => row.kind === 'PAPER').map((row) => finite(row.currentValueBase) ?? 0));
      unrealised = sumOf(rows.map((row) => finite(row.profitLossBase) ?? 0));
      value = cash + positions;
    }
    const entry: Rec = {
      accountId: account.id,
      account: account.name,
      portfolio: account.portfolio ?? '',
      kind: account.kind ?? 'INVESTMENT',
      balanceType: account.balanceType ?? null,
      balanceEffect: account.balanceEffect ?? null,
      linkedAccountId: account.linkedAccountId ?? null,
      netDepositsBase: floatText(balance ? 0 : own.netDeposits),
      accountValueBase: floatText(value),
      ...rowsDailyChange(rows, value),
      openPositionsBase: floatText(positions),
      cashBase: floatText(cash),
      unrealizedProfitBase: floatText(unrealised),
      realizedProfitBase: '0',
      xirr: null,
      dividendsBase: floatText(balance ? 0 : own.dividends),
      commissionsBase: floatText(balance ? 0 : own.commissions),
    };
    (balance ? balanceRows : investmentRows).push(entry);
  }

  const totalValue = sumOf(investmentRows.map((row) => Number(row.accountValueBase)));
  const investmentPaperRows = papers.rows.filter((row) => investmentIds.has(row.accountId));
  const total: Rec = { accountId: 'total', account: 'Total', portfolio: '', kind: 'INVESTMENT', balanceType: null, balanceEffect: null, linkedAccountId: null };
  for (const field of VALUE_FIELDS) total[field] = floatText(sumOf(investmentRows.map((row) => Number(row[field]))));
  Object.assign(total, rowsDailyChange(investmentPaperRows, totalValue), { xirr: null });
  // Field order as in an account row.
  const totalRow: Rec = {};
  for (const key of Object.keys(investmentRows[0] ?? total)) totalRow[key] = total[key];
  for (const key of Object.keys(total)) if (!(key in totalRow)) totalRow[key] = total[key];

  // Chart and metrics over the stored valuations.
  const valuations: Rec[] = Array.isArray(document.valuations) ? document.valuations : [];
  const byDate = new Map<string, Rec[]>();
  for (const valuation of valuations) {
    if (typeof valuation.date !== 'string' || valuation.date === '') continue;
    const list = byDate.get(valuation.date) ?? [];
    list.push(valuation);
    byDate.set(valuation.date, list);
  }
  const chartDates = [...byDate.keys()].sort();
  const values = new Map<string, number>();
  for (const date of chartDates) if (date < day) values.set(date, sumOf((byDate.get(date) as Rec[]).map((v) => numberOrZero(v.accountValueBase))));
  values.set(day, totalValue);
  const metricDates = [...values.keys()].sort();
  const metrics = privateHistoryMetrics(
    metricDates,
    values,
    transactions.filter((transaction) => investmentIds.has(transaction.accountId)),
    document,
  );
  let reliable = true;
  const chart = chartDates.map((date) => {
    const entries = byDate.get(date) as Rec[];
    const quality = worstQuality(entries.map(valuationQualityOf));
    if (quality !== 'COMPLETE') reliable = false;
    return {
      date,
      valuationQuality: quality,
      riskMetricsReliable: reliable,
      accountValueBase: roundToCents(sumOf(entries.map((v) => numberOrZero(v.accountValueBase)))),
      ...(metrics.get(date) ?? EMPTY_CHART_METRICS),
    };
  });

  // Asset allocation against the targets.
  const assetAllocation = (Array.isArray(document.assetClasses) ? (document.assetClasses as Rec[]) : []).map((assetClass) => {
    const value = sumOf(papers.rows.filter((row) => row.assetClass === assetClass.name).map((row) => finite(row.currentValueBase) ?? 0));
    const target = numberOrZero(assetClass.targetPercent);
    const targetValue = (target / 100) * totalValue;
    return {
      assetClassId: assetClass.id ?? null,
      name: assetClass.name,
      valueBase: roundToCents(value),
      portfolioPercent: totalValue === 0 ? '0' : roundToCents((value / totalValue) * 100),
      targetPercent: assetClass.targetPercent ?? null,
      targetValueBase: roundToCents(targetValue),
      differenceFromTargetBase: roundToCents(value - targetValue),
    };
  });

  const totals = balanceTotals(document, null, day, realNow);
  const unvalued = papers.rows.filter(isUnvalued);
  const missingMarketData: Rec[] = unvalued.map((row) => ({
    instrumentId: row.instrumentId ?? null,
    instrumentName: row.name ?? null,
    instrumentTicker: row.ticker ?? null,
    exchangeCode: row.exchangeCode ?? null,
    currency: row.currency ?? null,
    accountId: row.accountId ?? null,
    accountName: row.account ?? null,
    observedAt: row.priceDate ?? (typeof row.marketEffectiveAt === 'string' && row.marketEffectiveAt !== '' ? row.marketEffectiveAt.slice(0, 10) : null),
    reason: row.fallbackReason ?? row.valuationMethod ?? null,
    quality: row.valuationQuality ?? 'INCOMPLETE',
  }));
  const balanceGap = (currency: string, quality: string, reason: string) => ({
    instrumentId: null,
    instrumentName: `${base}/${currency}`,
    instrumentTicker: null,
    exchangeCode: null,
    currency,
    accountId: null,
    accountName: null,
    observedAt: day,
    reason,
    quality,
  });
  for (const currency of totals.missingCurrencies) missingMarketData.push(balanceGap(currency, 'INCOMPLETE', 'FX_UNAVAILABLE'));
  for (const currency of totals.provisionalCurrencies) missingMarketData.push(balanceGap(currency, 'PROVISIONAL', 'FX_PROVISIONAL'));

  const valuationQuality =
    unvalued.length > 0 || totals.missingCurrencies.length > 0 ? 'INCOMPLETE' : totals.provisionalCurrencies.length > 0 ? 'PROVISIONAL' : 'COMPLETE';
  const allChange = rowsDailyChange(papers.rows, totalValue);
  const [missingGaps, provisionalGaps] = historyGapLists(valuations, transactions, base, [
    ['missingInstrumentIds', 'missingFxCurrencies'],
    ['provisionalInstrumentIds', 'provisionalFxCurrencies'],
  ]);
  return {
    asOfDate: day,
    currentPerformanceIndex: metrics.get(day)?.performanceIndex ?? null,
    baseCurrency: base,
    accounts: investmentRows.filter((row) => Number(row.accountValueBase) !== 0),
    marketInstrumentIdentities: papers.rows
      .filter((row) => row.kind === 'PAPER')
      .map((row) => ({ kind: 'PAPER', ticker: row.ticker, exchangeCode: row.exchangeCode, currency: row.currency })),
    inactiveAccounts: [],
    balanceAccounts: balanceRows,
    balanceAssetsBase: roundToCents(totals.assetsBase),
    balanceLiabilitiesBase: roundToCents(totals.liabilitiesBase),
    netFinancialWorthBase: roundToCents(totalValue + sumOf(balanceRows.map((row) => Number(row.accountValueBase)))),
    total: totalRow,
    dailyChangeBase: allChange.dailyChangeBase,
    dailyChangePercent: allChange.dailyChangePercent,
    chart,
    assetAllocation,
    recalculation: recalculationStatus(document, now),
    valuationQuality,
    historyMissingMarketData: missingGaps,
    historyProvisionalMarketData: provisionalGaps,
    missingMarketData,
  };
}

/**
 * The portfolio summary of the document for the day (the vault's today by
 * default) with the given quotes; remembered per day and quoted instruments.
 */
export function summaryResponse(document: Rec, quotes: QuotesMap, day?: string, clock: SummaryClock = {}): Rec {
  const now = clock.now ?? Date.now();
  const realNow = clock.realNow ?? now;
  const valuationDay = day ?? workspaceDay(document, now);
  const key = `summary:${valuationDay}:${JSON.stringify(Object.keys(quotes ?? {}).sort())}`;
  const dependencies = [
    document.transactions,
    document.accounts,
    document.portfolios,
    document.people,
    document.balancePositions,
    document.balanceSnapshots,
    document.exchangeRates,
    document.marketPrices,
    document.listingLifecycles,
    document.valuations,
    document.assetClasses,
    document.cashAssetClass,
    document.history,
    document.updatedAt,
    quotes,
  ];
  return memoised(document, key, dependencies, () => computeSummary(document, quotes ?? {}, valuationDay, now, realNow), false);
}

// ---------------------------------------------------------------- end-of-day input

export interface EndOfDayInput {
  input: Rec;
  quotes: QuotesMap;
  asOfDate: string;
}

const datedOnOrBefore = (list: unknown, member: string, date: string): Rec[] =>
  Array.isArray(list) ? (list as Rec[]).filter((item) => typeof item?.[member] === 'string' && item[member].slice(0, 10) <= date) : [];

/**
 * The document as it stood at the end of the previous day, with the quotes
 * selected as at 24 hours ago (nothing is fetched). Remembered per content.
 */
export function endOfDayInput(document: Rec, clock: SummaryClock = {}): EndOfDayInput {
  const now = clock.now ?? Date.now();
  const realNow = clock.realNow ?? now;
  const date = endOfDayDate(document, now);
  return memoised(
    document,
    'eod-input',
    [document.transactions, document.valuations, document.balanceSnapshots, document.marketPrices, document.exchangeRates, document.properties, document.wealthAssets, date],
    () => {
      const input: Rec = { ...document };
      input.transactions = (Array.isArray(document.transactions) ? (document.transactions as Rec[]) : []).filter((t) => transactionDate(t) <= date);
      input.valuations = datedOnOrBefore(document.valuations, 'date', date);
      input.balanceSnapshots = datedOnOrBefore(document.balanceSnapshots, 'effectiveDate', date);
      input.marketPrices = datedOnOrBefore(document.marketPrices, 'effectiveDate', date);
      input.exchangeRates = datedOnOrBefore(document.exchangeRates, 'effectiveDate', date);
      input.currentQuotes = {};
      input.properties = (Array.isArray(document.properties) ? (document.properties as Rec[]) : []).map((property) =>
        typeof property.valuationDate === 'string' && property.valuationDate > date ? { ...property, currentValue: null } : property,
      );
      input.wealthAssets = (Array.isArray(document.wealthAssets) ? (document.wealthAssets as Rec[]) : []).map((asset) => {
        const copy: Rec = { ...asset, valuations: datedOnOrBefore(asset.valuations, 'effectiveDate', date) };
        if (typeof asset.soldAt === 'string' && asset.soldAt.slice(0, 10) > date) delete copy.soldAt;
        return copy;
      });
      const scope = vaultResultCache.scopeOf(document);
      if (scope) vaultResultCache.endOfDayScope(scope, input);

      const quotes: QuotesMap = {};
      const at = now - DAY_QUOTES_LAG_MS;
      for (const position of openPositions(input)) {
        if (position.instrumentId in quotes) continue;
        quotes[position.instrumentId] = withFx(input, selectQuote(input, position, null, at), position.currency, date, realNow);
      }
      return { input, quotes, asOfDate: date };
    },
  );
}
