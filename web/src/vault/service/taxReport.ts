// The yearly tax report of realised sales: each sale's revenue and the costs
// of the purchases it took units from, in zlotys at the NBP rate of the day
// before each transaction, and the PIT-38 totals of the taxable sales.

import { addDays } from '../../money/dates.ts';
import type { Rec } from '../document.ts';
import type { PrivateVaultHost } from '../host.ts';
import { records } from './fields.ts';
import { isNbpRecord, nbpRecordDate, withFetchedNbpRates } from './retirement.ts';
import { compareOccurrence, numberOrZero, roundToCents, transactionDate, transactionInstrumentKey } from './shared.ts';

const TAX_FREE_TYPES = new Set(['IKE', 'IKZE', 'PPK', 'OIPE']);
/** OKI sales are tax-free from the first instant of 2027 in Warsaw. */
const OKI_TAX_FREE_FROM = Date.parse('2026-12-31T23:00:00Z');
const QUANTITY_TOLERANCE = 1e-7;
const TAX_RATE = 0.19;

const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');

export interface TaxEventRow {
  date: string;
  account: string | null;
  accountType: string;
  ticker: string;
  instrument: string | null;
  taxable: boolean;
  status: 'READY' | 'REVIEW' | 'DEFERRED';
  revenue: string | null;
  costs: string | null;
  result: string | null;
}

export interface TaxReport {
  year: number;
  years: number[];
  supported: boolean;
  baseCurrency: string;
  pit38: { revenue: string; costs: string; income: string; estimatedTax: string; readyEvents: number; reviewEvents: number };
  standardEvents: TaxEventRow[];
  deferred: Record<string, number>;
}

const isInvestment = (account: Rec) => account.kind === undefined || account.kind === null || account.kind === 'INVESTMENT';

function saleYear(sale: Rec): number {
  return Number(String(sale.occurredAt ?? '').slice(0, 4));
}

function instrumentCurrency(transaction: Rec): string {
  return upper(transaction.instrumentCurrency) || upper(transaction.currency);
}

/** Positive finite number of a decimal text, else null. */
function positive(value: unknown): number | null {
  const number = Number(value);
  return value !== null && value !== undefined && value !== '' && Number.isFinite(number) && number > 0 ? number : null;
}

/** NBP records per currency, sorted by the day they stand for. */
function nbpIndex(rates: readonly Rec[]): Map<string, Array<{ day: string; rate: number }>> {
  const index = new Map<string, Array<{ day: string; rate: number }>>();
  for (const record of rates) {
    if (!isNbpRecord(record)) continue;
    const day = nbpRecordDate(record);
    const rate = Number(record.rate);
    if (day === null || !(rate > 0) || !Number.isFinite(rate)) continue;
    const currency = upper(record.quoteCurrency);
    const list = index.get(currency) ?? [];
    list.push({ day, rate });
    index.set(currency, list);
  }
  for (const list of index.values()) list.sort((a, b) => (a.day < b.day ? -1 : a.day > b.day ? 1 : 0));
  return index;
}

/** The NBP rate of a currency for a transaction date: the latest published on or before the day before; 1 for the zloty. */
function nbpRateFor(index: ReturnType<typeof nbpIndex>, currency: string, date: string): number | null {
  if (currency === 'PLN') return 1;
  if (date === '') return null;
  const limit = addDays(date, -1);
  const list = index.get(currency) ?? [];
  let found: number | null = null;
  for (const entry of list) {
    if (entry.day > limit) break;
    found = entry.rate;
  }
  return found;
}

interface Evaluation {
  revenue: number;
  costs: number;
  ready: boolean;
}

function evaluateSale(sale: Rec, byId: Map<unknown, Rec>, index: ReturnType<typeof nbpIndex>): Evaluation {
  const currency = instrumentCurrency(sale);
  const date = transactionDate(sale);
  const rate = nbpRateFor(index, currency, date);
  const allocations = records(sale.saleAllocations);
  let ready = rate !== null && allocations.length > 0;
  const key = transactionInstrumentKey(sale);
  let costs = 0;
  let allocated = 0;
  for (const allocation of allocations) {
    const quantity = Number(allocation.quantity);
    allocated += Number.isFinite(quantity) ? quantity : 0;
    const purchase = byId.get(allocation.purchaseTransactionId);
    const purchaseQuantity = purchase ? positive(purchase.quantity) : null;
    if (
      !purchase || purchase.accountId !== sale.accountId || transactionInstrumentKey(purchase) !== key || purchaseQuantity === null ||
      !(quantity > 0) || quantity > purchaseQuantity
    ) {
      ready = false;
      continue;
    }
    const share = quantity / purchaseQuantity;
    const transfer = purchase.positionTransfer && typeof purchase.positionTransfer === 'object' ? (purchase.positionTransfer as Rec) : null;
    if (transfer) {
      if (positive(transfer.nbpRate) === null) ready = false;
      costs += numberOrZero(transfer.costPln) * share;
      continue;
    }
    const purchaseRate = nbpRateFor(index, upper(purchase.instrumentCurrency) || currency, transactionDate(purchase));
    if (purchaseRate === null) {
      ready = false;
      continue;
    }
    const paid = quantity * (numberOrZero(purchase.unitPrice) + numberOrZero(purchase.accruedInterest)) + numberOrZero(purchase.commission) * share;
    costs += paid * purchaseRate;
  }
  if (Math.abs(allocated - numberOrZero(sale.quantity)) > QUANTITY_TOLERANCE) ready = false;
  const revenue = rate === null ? 0 : (numberOrZero(sale.quantity) * numberOrZero(sale.unitPrice) - numberOrZero(sale.commission)) * rate;
  return { revenue, costs, ready };
}

function taxableSale(accountType: string, sale: Rec): boolean {
  if (TAX_FREE_TYPES.has(accountType)) return false;
  if (accountType === 'OKI') {
    const at = Date.parse(String(sale.occurredAt ?? ''));
    return !(Number.isFinite(at) && at >= OKI_TAX_FREE_FROM);
  }
  return true;
}

export interface TaxReportOptions {
  /** The vault's now: its UTC year is the report's year when there are no sales. */
  now: number;
}

/** The sales of investment accounts, newest first, with the years they fall in. */
function salesOf(document: Rec): { sales: Rec[]; years: number[] } {
  const investment = new Set(records(document.accounts).filter(isInvestment).map((account) => account.id));
  const sales = records(document.transactions)
    .filter((tx) => tx.type === 'SELL' && investment.has(tx.accountId))
    .sort((a, b) => compareOccurrence(b, a));
  const years = [...new Set(sales.map(saleYear).filter((year) => Number.isInteger(year)))].sort((a, b) => b - a);
  return { sales, years };
}

/** The year of the report: the query's when it is a non-zero whole number, else the newest sale year, else the current UTC year. */
function reportYear(query: string | null, years: readonly number[], nowMs: number): number {
  const asked = query === null ? 0 : Number(query);
  if (Number.isInteger(asked) && asked !== 0) return asked;
  return years[0] ?? new Date(nowMs).getUTCFullYear();
}

/**
 * The tax report of a year. The NBP rates of the stored exchange rates are
 * completed with the server's for the range of the year's transactions; those
 * fetched rates serve this answer only and are not stored.
 */
export async function taxReportResponse(host: PrivateVaultHost, document: Rec, yearQuery: string | null, options: TaxReportOptions): Promise<TaxReport> {
  const { sales, years } = salesOf(document);
  const year = reportYear(yearQuery, years, options.now);
  const yearSales = sales.filter((sale) => saleYear(sale) === year);
  const byId = new Map(records(document.transactions).map((tx) => [tx.id, tx]));
  const purchases = yearSales.flatMap((sale) => records(sale.saleAllocations).map((a) => byId.get(a.purchaseTransactionId)).filter((p): p is Rec => p !== undefined));

  const involved = [...yearSales, ...purchases];
  const dates = involved.map(transactionDate).filter((date) => /^\d{4}-\d{2}-\d{2}$/.test(date)).sort();
  let rates: Rec[] = records(document.exchangeRates);
  if (dates.length > 0) {
    const currencies = involved.map(instrumentCurrency);
    rates = await withFetchedNbpRates(host, document.exchangeRates, currencies, addDays(dates[0], -31), addDays(dates[dates.length - 1], -1));
  }
  const index = nbpIndex(rates);
  const accounts = new Map(records(document.accounts).map((account) => [account.id, account]));

  const standardEvents: TaxEventRow[] = [];
  const deferred: Record<string, number> = {};
  let revenue = 0;
  let costs = 0;
  let readyEvents = 0;
  let reviewEvents = 0;
  for (const sale of yearSales) {
    const account = accounts.get(sale.accountId);
    const accountType = typeof account?.investmentAccountType === 'string' && account.investmentAccountType !== '' ? account.investmentAccountType : 'UNKNOWN';
    const taxable = taxableSale(accountType, sale);
    const evaluation = evaluateSale(sale, byId, index);
    const figures = evaluation.ready
      ? { revenue: roundToCents(evaluation.revenue), costs: roundToCents(evaluation.costs), result: roundToCents(evaluation.revenue - evaluation.costs) }
      : { revenue: null, costs: null, result: null };
    const row: TaxEventRow = {
      date: transactionDate(sale),
      account: typeof account?.name === 'string' ? account.name : null,
      accountType,
      ticker: typeof sale.ticker === 'string' && sale.ticker.trim() !== '' ? sale.ticker : '—',
      instrument: typeof sale.instrumentName === 'string' && sale.instrumentName !== '' ? sale.instrumentName : null,
      taxable,
      status: !taxable ? 'DEFERRED' : evaluation.ready ? 'READY' : 'REVIEW',
      ...figures,
    };
    if (!taxable) {
      deferred[accountType] = (deferred[accountType] ?? 0) + 1;
      continue;
    }
    standardEvents.push(row);
    if (evaluation.ready) {
      readyEvents += 1;
      revenue += Number(figures.revenue);
      costs += Number(figures.costs);
    } else {
      reviewEvents += 1;
    }
  }
  const income = revenue - costs;
  const baseCurrency = upper(document.workspace?.baseCurrency);
  return {
    year,
    years,
    supported: baseCurrency === 'PLN',
    baseCurrency,
    pit38: {
      revenue: roundToCents(revenue),
      costs: roundToCents(costs),
      income: roundToCents(income),
      estimatedTax: income > 0 ? roundToCents(income * TAX_RATE) : '0',
      readyEvents,
      reviewEvents,
    },
    standardEvents,
    deferred,
  };
}
