// The account history: daily rows of the stored valuations of the investment
// accounts in scope with net deposits, returns and drawdown, per-account rows
// on request, the dated balances of one balance account, and diagnostics of
// why a history is empty or partly hidden.

import { isIsoDate } from '../../money/dates.ts';
import { addHistoryFlows, addNetDeposits, type HistoryFlow } from '../../transfers/historyInputs.ts';
import type { Rec } from '../document.ts';
import { recalculationStatus, type RecalculationStatus } from './recalculation.ts';
import { endOfDayDate, numberOrZero, roundToCents, transactionDate, transactionInstrumentKey } from './shared.ts';
import { privateHistoryMetrics, rateToBase, valuationQualityOf, worstQuality, type MetricsRow } from './summary.ts';

export const INVALID_ACCOUNT_SCOPE = 'Invalid account scope.';
const MAX_SCOPE_IDS = 100;
const LIABILITIES = 'Liabilities';

const list = (value: unknown): Rec[] => (Array.isArray(value) ? value.filter((item) => typeof item === 'object' && item !== null) : []);
const isInvestment = (account: Rec) => account.kind !== 'BALANCE';
const nonEmpty = (value: unknown) => Array.isArray(value) && value.length > 0;
const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Half away from zero to cents, as a number text. */
function roundAwayFromZero(value: number): string {
  const rounded = roundToCents(Math.abs(value));
  return value < 0 && rounded !== '0' ? `-${rounded}` : rounded;
}

function addTo(sums: Map<string, number>, key: string, amount: number): void {
  sums.set(key, (sums.get(key) ?? 0) + amount);
}

function roundedRecord(sums: Map<string, number>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of sums) out[key] = roundToCents(value);
  return out;
}

/** The flow of a transaction as the history module reads it. */
function historyFlow(transaction: Rec): HistoryFlow {
  return {
    date: transactionDate(transaction),
    id: typeof transaction.id === 'string' ? transaction.id : null,
    positionTransfer: transaction.positionTransfer ?? null,
    type: String(transaction.type ?? ''),
    amountBase: roundAwayFromZero(numberOrZero(transaction.cashAmount) * rateToBase(transaction)),
    commissionBase: numberOrZero(transaction.commission) * (numberOrZero(transaction.tradeFxRate) || 1) * rateToBase(transaction),
  };
}

// ---------------------------------------------------------------- balance account

function balanceAccountHistory(document: Rec, account: Rec, nowMs: number): Rec {
  const today = new Date(nowMs).toISOString().slice(0, 10);
  const cashClass = typeof document.cashAssetClass === 'string' ? document.cashAssetClass : 'Cash';
  const effects = new Map(list(document.balancePositions).map((position) => [position.id, position.effect]));
  const snapshots = list(document.balanceSnapshots)
    .filter((snapshot) => snapshot.accountId === account.id && typeof snapshot.effectiveDate === 'string' && isIsoDate(snapshot.effectiveDate))
    .sort((a, b) => byText(a.effectiveDate, b.effectiveDate));
  const dates = [...new Set(snapshots.map((snapshot) => snapshot.effectiveDate as string))];
  if (dates.length > 0 && dates[dates.length - 1] < today) dates.push(today);
  const currencies = [...new Set(snapshots.map((snapshot) => String(snapshot.currency ?? '').toUpperCase()))];

  const latest = new Map<string, Rec>();
  let next = 0;
  const rows = dates.map((date) => {
    // Snapshots are in date order; a later one of the same position and currency replaces the earlier.
    while (next < snapshots.length && snapshots[next].effectiveDate <= date) {
      const snapshot = snapshots[next++];
      latest.set(`${snapshot.positionId}\u0000${String(snapshot.currency ?? '').toUpperCase()}`, snapshot);
    }
    let assets = 0;
    let liabilities = 0;
    const amounts = new Map<string, number>();
    for (const snapshot of latest.values()) {
      const liability = effects.get(snapshot.positionId) === 'LIABILITY';
      const base = numberOrZero(snapshot.amountBase);
      if (liability) liabilities += base;
      else assets += base;
      addTo(amounts, String(snapshot.currency ?? '').toUpperCase(), liability ? -numberOrZero(snapshot.amount) : numberOrZero(snapshot.amount));
    }
    const assetClassValues: Record<string, string> = {};
    if (assets !== 0) assetClassValues[cashClass] = roundToCents(assets);
    if (liabilities !== 0) assetClassValues[LIABILITIES] = roundToCents(-liabilities);
    return {
      date,
      assetClassValues,
      cashCurrencyAmounts: roundedRecord(amounts),
      accountValueBase: roundToCents(assets - liabilities),
      netDepositsBase: '0',
      xirr: null,
      profitLossBase: '0',
      drawdownPercent: '0',
    };
  });
  return {
    baseCurrency: document.workspace?.baseCurrency,
    accounts: list(document.accounts).map((a) => ({
      id: a.id,
      name: a.name,
      kind: a.kind ?? 'INVESTMENT',
      balanceType: a.balanceType ?? null,
      balanceEffect: a.balanceEffect ?? null,
    })),
    assetClasses: [cashClass, LIABILITIES],
    cashCurrencies: currencies,
    rows,
    recalculation: { state: 'READY', affectedFrom: null, scheduledFor: null, startedAt: null, targetDate: today },
  };
}

// ---------------------------------------------------------------- diagnostics

const KNOWN_SOURCES = new Set([
  'YAHOO',
  'YAHOO_FINANCE',
  'FINANCIAL_TIMES',
  'TRADING_VIEW',
  'COINBASE',
  'BINANCE',
  'GPW_CATALYST',
  'TALLOWMERE_RETAIL_BOND_INTEREST',
  'NBP',
  'INTERNAL',
]);
const KNOWN_QUALITIES = new Set([
  'COMPLETE',
  'ESTIMATED',
  'PROVISIONAL',
  'INCOMPLETE',
  'VERIFIED',
  'FINAL',
  'USER_PROVIDED',
  'MARKET_CLOSED',
  'EXACT',
  'PARTIAL',
  'PENDING',
  'PUBLISHED',
  'STALE',
  'UNAVAILABLE',
]);
const DIAGNOSTIC_QUALITIES = ['COMPLETE', 'ESTIMATED', 'PROVISIONAL', 'INCOMPLETE', 'UNKNOWN'] as const;
const LIFECYCLE_STATUSES = new Set(['ACTIVE', 'SUSPENDED', 'DELISTED']);
const PRIVATE_EXCHANGES = new Set(['CUSTOM', 'MANUAL', 'PRIVATE']);

const sourceOf = (value: unknown) => (typeof value === 'string' && KNOWN_SOURCES.has(value) ? value : 'UNKNOWN');
const qualityOf = (value: unknown) => (typeof value === 'string' && KNOWN_QUALITIES.has(value) ? value : 'UNKNOWN');
const dateOrNull = (value: unknown) => (typeof value === 'string' && isIsoDate(value.slice(0, 10)) && /^\d{4}-\d{2}-\d{2}(?:$|T)/.test(value) ? value.slice(0, 10) : null);
const strictDate = (value: unknown) => (typeof value === 'string' && isIsoDate(value) ? value : null);
const instantOrNull = (value: unknown) => {
  if (typeof value !== 'string') return null;
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? new Date(ms).toISOString() : null;
};
const diagnosticQuality = (valuation: Rec) => {
  const quality = valuationQualityOf(valuation);
  return (DIAGNOSTIC_QUALITIES as readonly string[]).includes(quality) ? quality : 'UNKNOWN';
};
const worstDiagnosticQuality = (qualities: string[]) =>
  qualities.reduce((worst, quality) => (DIAGNOSTIC_QUALITIES.indexOf(quality as never) > DIAGNOSTIC_QUALITIES.indexOf(worst as never) ? quality : worst), 'COMPLETE');

function keyParts(key: string): { exchange: string; ticker: string; currency: string } {
  const first = key.indexOf(':');
  const last = key.lastIndexOf(':');
  return { exchange: key.slice(0, first), ticker: key.slice(first + 1, last), currency: key.slice(last + 1) };
}

function distinctBy<T>(items: T[]): T[] {
  const seen = new Set<string>();
  return items.filter((item) => {
    const text = JSON.stringify(item);
    if (seen.has(text)) return false;
    seen.add(text);
    return true;
  });
}

interface HistoryRow extends Rec {
  date: string;
  riskMetricsReliable: boolean;
  accountValueBase: string;
  netDepositsBase: string;
  xirr: string | null;
}

function marketDiagnostics(document: Rec, transactions: Rec[], valuations: Rec[]): Rec {
  const base = String(document.workspace?.baseCurrency ?? '').toUpperCase();
  const keys = new Set<string>();
  for (const transaction of transactions) {
    const key = transactionInstrumentKey(transaction);
    if (key && !PRIVATE_EXCHANGES.has(String(transaction.exchangeCode ?? '').trim().toUpperCase())) keys.add(key);
  }
  const priceIssues: Array<{ instrumentId: string; date: string; reason: string }> = [];
  const fxIssues: Array<{ date: string; currency: string; reason: string }> = [];
  for (const valuation of valuations) {
    const date = valuation.date as string;
    const push = (member: string, reason: string) => {
      if (Array.isArray(valuation[member])) for (const id of valuation[member]) if (typeof id === 'string') priceIssues.push({ instrumentId: id, date, reason });
    };
    push('missingInstrumentIds', 'MISSING_PRICE');
    push('estimatedInstrumentIds', 'ESTIMATED_PRICE');
    push('provisionalInstrumentIds', 'PROVISIONAL_PRICE');
    const pushFx = (member: string, reason: string) => {
      if (Array.isArray(valuation[member])) for (const c of valuation[member]) if (typeof c === 'string') fxIssues.push({ date, currency: c.toUpperCase(), reason });
    };
    pushFx('missingFxCurrencies', 'MISSING_FX');
    pushFx('provisionalFxCurrencies', 'PROVISIONAL_FX');
  }
  const byIssue = (a: { date: string; reason: string }, b: { date: string; reason: string }) => byText(a.date, b.date) || byText(a.reason, b.reason);

  const prices = new Map<string, Rec[]>();
  for (const price of list(document.marketPrices)) {
    if (typeof price.instrumentId !== 'string' || !keys.has(price.instrumentId)) continue;
    if (typeof price.source === 'string' && price.source.startsWith('CUSTOM')) continue;
    const entries = prices.get(price.instrumentId) ?? [];
    entries.push(price);
    prices.set(price.instrumentId, entries);
  }
  const lifecycles = typeof document.listingLifecycles === 'object' && document.listingLifecycles !== null ? document.listingLifecycles : {};
  const quotes = typeof document.currentQuotes === 'object' && document.currentQuotes !== null ? document.currentQuotes : {};

  const sortedKeys = [...keys].sort(byText);
  const listings = sortedKeys.map((key) => {
    const { exchange, ticker, currency } = keyParts(key);
    const lifecycle: Rec = typeof lifecycles[key] === 'object' && lifecycles[key] !== null ? lifecycles[key] : {};
    const quoteHistory = distinctBy(
      (prices.get(key) ?? []).map((price) => {
        const date = strictDate(price.effectiveDate);
        const sourceDate = strictDate(price.sourceEffectiveDate);
        return {
          date,
          sourceDate,
          source: sourceOf(price.source),
          quality: qualityOf(price.quality),
          // A positive number was stored (a carried-forward price counts: the
          // missing-range search applies its own, stricter end-of-day rule).
          hasUsablePrice: numberOrZero(price.price) > 0,
          fetchedAt: instantOrNull(price.fetchedAt),
        };
      }),
    ).sort((a, b) => byText(a.date ?? '', b.date ?? ''));
    const quote: Rec | null = typeof quotes[key] === 'object' && quotes[key] !== null ? quotes[key] : null;
    const latestQuote =
      quote && !(typeof quote.source === 'string' && quote.source.startsWith('CUSTOM'))
        ? {
            date: strictDate(quote.effectiveDate),
            source: sourceOf(quote.source),
            quality: qualityOf(quote.quality),
            hasUsablePrice: numberOrZero(quote.price) > 0,
            fetchedAt: instantOrNull(quote.fetchedAt),
            effectiveAt: instantOrNull(quote.effectiveAt),
            sourceTimeKnown: quote.sourceTimeKnown === true,
            observationKind: typeof quote.observationKind === 'string' ? quote.observationKind : null,
            currentForMarketDay: quote.currentForMarketDay === true,
          }
        : null;
    return {
      exchange,
      ticker,
      currency,
      lifecycle: {
        status: LIFECYCLE_STATUSES.has(lifecycle.status) ? lifecycle.status : 'UNKNOWN',
        firstTradingDate: dateOrNull(lifecycle.firstTradingDate),
        lastTradingDate: dateOrNull(lifecycle.lastTradingDate),
        suspendedAt: dateOrNull(lifecycle.suspendedAt),
        delistedAt: dateOrNull(lifecycle.delistedAt),
      },
      quoteHistory,
      latestQuote,
      persistedValuationIssues: distinctBy(priceIssues.filter((issue) => issue.instrumentId === key).map(({ date, reason }) => ({ date, reason }))).sort(byIssue),
    };
  });

  const days = new Map<string, string[]>();
  for (const valuation of valuations) {
    const qualities = days.get(valuation.date) ?? [];
    qualities.push(diagnosticQuality(valuation));
    days.set(valuation.date, qualities);
  }
  const currencies = new Set<string>([...sortedKeys.map((key) => keyParts(key).currency), ...fxIssues.map((issue) => issue.currency)]);
  currencies.delete(base);
  currencies.delete('');
  const rates = list(document.exchangeRates);
  const fx = [...currencies].sort(byText).map((quote) => ({
    base,
    quote,
    observations: rates
      .filter((rate) => String(rate.baseCurrency ?? '').toUpperCase() === base && String(rate.quoteCurrency ?? '').toUpperCase() === quote)
      .map((rate) => ({
        date: strictDate(rate.effectiveDate),
        sourceDate: strictDate(rate.sourceEffectiveDate),
        baseSourceDate: strictDate(rate.baseSourceEffectiveDate),
        quoteSourceDate: strictDate(rate.quoteSourceEffectiveDate),
        source: sourceOf(rate.source),
        quality: qualityOf(rate.quality),
        hasUsableRate: numberOrZero(rate.rate) > 0,
      }))
      .sort((a, b) => byText(a.date ?? '', b.date ?? '')),
  }));

  return {
    listings,
    valuationDays: [...days.entries()].sort(([a], [b]) => byText(a, b)).map(([date, qualities]) => ({ date, quality: worstDiagnosticQuality(qualities) })),
    fx,
    persistedFxIssues: distinctBy(fxIssues).sort((a, b) => byIssue(a, b) || byText(a.currency, b.currency)),
    unresolvedListingIssues: distinctBy(priceIssues.filter((issue) => !keys.has(issue.instrumentId))).sort(
      (a, b) => byIssue(a, b) || byText(a.instrumentId, b.instrumentId),
    ),
  };
}

function diagnostics(
  status: RecalculationStatus,
  scopeSize: number,
  valuations: Rec[],
  rows: HistoryRow[],
  hasTransactions: boolean,
  market: Rec | null,
): Rec {
  const quality: Record<string, number> = Object.fromEntries(DIAGNOSTIC_QUALITIES.map((q) => [q, 0]));
  const observations = { missingPrices: 0, missingFx: 0, estimatedPrices: 0, provisionalPrices: 0, provisionalFx: 0 };
  for (const valuation of valuations) {
    quality[diagnosticQuality(valuation)] += 1;
    if (nonEmpty(valuation.missingInstrumentIds)) observations.missingPrices += 1;
    if (nonEmpty(valuation.missingFxCurrencies)) observations.missingFx += 1;
    if (nonEmpty(valuation.estimatedInstrumentIds)) observations.estimatedPrices += 1;
    if (nonEmpty(valuation.provisionalInstrumentIds)) observations.provisionalPrices += 1;
    if (nonEmpty(valuation.provisionalFxCurrencies)) observations.provisionalFx += 1;
  }
  const hidden = { dailyNoPrevious: 0, dailyUnreliable: 0, dailyInvalidNumbers: 0, xirrUnreliable: 0, drawdownUnreliable: 0, xirrNoSolution: 0 };
  const numeric = (text: unknown) => typeof text === 'string' && text.trim() !== '' && Number.isFinite(Number(text));
  rows.forEach((row, index) => {
    if (index === 0) hidden.dailyNoPrevious += 1;
    else {
      const previous = rows[index - 1];
      if (!row.riskMetricsReliable || !previous.riskMetricsReliable) hidden.dailyUnreliable += 1;
      else if (![row.accountValueBase, row.netDepositsBase, previous.accountValueBase, previous.netDepositsBase].every(numeric)) hidden.dailyInvalidNumbers += 1;
    }
    if (!row.riskMetricsReliable) {
      hidden.xirrUnreliable += 1;
      hidden.drawdownUnreliable += 1;
    } else if (row.xirr === null) hidden.xirrNoSolution += 1;
  });
  const state = ['READY', 'PENDING', 'RUNNING'].includes(status.state) ? status.state : 'UNKNOWN';
  const emptyReason = scopeSize === 0 ? 'NO_ACCOUNTS_IN_SCOPE' : rows.length > 0 ? 'NOT_EMPTY' : hasTransactions ? 'NO_VALUATIONS' : 'NO_TRANSACTIONS_OR_VALUATIONS';
  return {
    version: 1,
    state,
    valuationCount: valuations.length,
    dayCount: rows.length,
    emptyReason,
    quality,
    observations,
    hidden,
    ...(market ? { market } : {}),
  };
}

// ---------------------------------------------------------------- investment history

/** The scope's ids from the query, or a refusal. */
function scopeIds(query: URLSearchParams, accounts: Rec[]): Set<string> | null {
  const text = query.get('accountIds');
  if (text === null) return null;
  const ids = text
    .split(',')
    .map((id) => id.trim())
    .filter((id) => id !== '');
  const investment = new Set(accounts.filter(isInvestment).map((account) => account.id));
  if (ids.length > MAX_SCOPE_IDS || ids.some((id) => !investment.has(id))) throw new Error(INVALID_ACCOUNT_SCOPE);
  return new Set(ids);
}

const EMPTY_METRICS: Omit<MetricsRow, 'actualContributionsBase' | 'actualContributionsMonthBase'> = {
  netDepositsBase: '0',
  xirr: null,
  twr: '0',
  performanceIndex: '1',
  mwrStartDate: null,
  twrStartDate: null,
  profitLossBase: '0',
  drawdownPercent: '0',
};

/** The account history of the request's query, evaluated at `nowMs`. */
export function accountHistoryResponse(document: Rec, requestUrl: URL | string, nowMs: number): Rec {
  const url = typeof requestUrl === 'string' ? new URL(requestUrl, 'https://tallowmere.invalid') : requestUrl;
  const query = url.searchParams;
  const accounts = list(document.accounts);
  const listed = scopeIds(query, accounts);
  const accountId = query.get('accountId');
  const single = accountId ? accounts.find((account) => account.id === accountId) : undefined;
  if (single && !isInvestment(single)) return balanceAccountHistory(document, single, nowMs);

  let scope = accounts.filter(isInvestment);
  if (query.get('fireOnly') === 'true') scope = scope.filter((account) => account.includeInFire !== false);
  if (accountId) scope = scope.filter((account) => account.id === accountId);
  if (listed) scope = scope.filter((account) => listed.has(account.id));
  const inScope = new Set(scope.map((account) => account.id));

  const endOfDay = endOfDayDate(document, nowMs);
  const allTransactions = list(document.transactions).filter((transaction) => inScope.has(transaction.accountId));
  const transactions = allTransactions.filter((transaction) => transactionDate(transaction) <= endOfDay);
  const valuations = list(document.valuations).filter(
    (valuation) => inScope.has(valuation.accountId) && typeof valuation.date === 'string' && isIsoDate(valuation.date) && valuation.date <= endOfDay,
  );

  const byDate = new Map<string, Rec[]>();
  for (const valuation of valuations) {
    const day = byDate.get(valuation.date) ?? [];
    day.push(valuation);
    byDate.set(valuation.date, day);
  }
  const dates = [...byDate.keys()].sort(byText);
  const totals = new Map(dates.map((date) => [date, (byDate.get(date) as Rec[]).reduce((sum, v) => sum + numberOrZero(v.accountValueBase), 0)]));
  const metrics = privateHistoryMetrics(dates, totals, transactions, document);

  const rows: HistoryRow[] = dates.map((date) => {
    const day = byDate.get(date) as Rec[];
    const classes = new Map<string, number>();
    const cash = new Map<string, number>();
    let cashValue = 0;
    for (const valuation of day) {
      for (const [name, value] of Object.entries(valuation.assetClassValues ?? {})) addTo(classes, name, numberOrZero(value));
      for (const [currency, value] of Object.entries(valuation.cashCurrencyAmounts ?? {})) addTo(cash, currency, numberOrZero(value));
      cashValue += numberOrZero(valuation.cashValueBase);
    }
    const qualities = day.map(valuationQualityOf);
    const row = metrics.get(date);
    return {
      date,
      valuationQuality: worstQuality(qualities),
      riskMetricsReliable: qualities.every((quality) => quality === 'COMPLETE'),
      assetClassValues: roundedRecord(classes),
      cashCurrencyAmounts: roundedRecord(cash),
      accountValueBase: roundToCents(totals.get(date) ?? 0),
      cashValueBase: roundToCents(cashValue),
      netDepositsBase: row?.netDepositsBase ?? EMPTY_METRICS.netDepositsBase,
      xirr: row ? row.xirr : EMPTY_METRICS.xirr,
      twr: row?.twr ?? EMPTY_METRICS.twr,
      performanceIndex: row?.performanceIndex ?? EMPTY_METRICS.performanceIndex,
      mwrStartDate: row ? row.mwrStartDate : null,
      twrStartDate: row ? row.twrStartDate : null,
      profitLossBase: row?.profitLossBase ?? EMPTY_METRICS.profitLossBase,
      drawdownPercent: row?.drawdownPercent ?? EMPTY_METRICS.drawdownPercent,
    };
  });

  const flows = transactions.map(historyFlow);
  const status = recalculationStatus(document, nowMs);
  const documentClasses = list(document.assetClasses)
    .map((assetClass) => assetClass.name)
    .filter((name): name is string => typeof name === 'string');
  const classNames = [...new Set([...documentClasses, ...rows.flatMap((row) => Object.keys(row.assetClassValues))])];
  const portfolios = new Map(list(document.portfolios).map((portfolio) => [portfolio.id, portfolio]));

  const answer: Rec = {
    diagnostics: diagnostics(
      status,
      scope.length,
      valuations,
      rows,
      allTransactions.length > 0,
      query.get('diagnostics') === 'market' ? marketDiagnostics(document, allTransactions, valuations) : null,
    ),
    baseCurrency: document.workspace?.baseCurrency,
    accounts: accounts.map((account) => {
      const portfolio = portfolios.get(account.portfolioId);
      return {
        id: account.id,
        name: account.name,
        kind: account.kind ?? 'INVESTMENT',
        balanceType: account.balanceType ?? null,
        balanceEffect: account.balanceEffect ?? null,
        portfolioId: account.portfolioId ?? null,
        portfolio: portfolio ? { name: portfolio.name } : null,
      };
    }),
    assetClasses: classNames,
    cashCurrencies: [
      ...new Set(
        accounts.flatMap((account) => (Array.isArray(account.supportedCurrencies) ? account.supportedCurrencies : [])).filter((c): c is string => typeof c === 'string'),
      ),
    ],
    hasTransactions: allTransactions.length > 0,
    rows: addHistoryFlows(rows, flows),
    recalculation: status,
  };
  if (query.get('details') === 'true') {
    answer.accountHistories = scope.map((account) => {
      const own = valuations
        .filter((valuation) => valuation.accountId === account.id)
        .sort((a, b) => byText(a.date, b.date))
        .map((valuation) => ({
          date: valuation.date as string,
          accountValueBase: valuation.accountValueBase,
          positionsValueBase: valuation.positionsValueBase,
          cashValueBase: valuation.cashValueBase,
          assetClassValues: valuation.assetClassValues ?? {},
          cashCurrencyAmounts: valuation.cashCurrencyAmounts ?? {},
          valuationQuality: valuationQualityOf(valuation),
          netDepositsBase: '0',
        }));
      const accountFlows = transactions.filter((transaction) => transaction.accountId === account.id).map(historyFlow);
      return { id: account.id, name: account.name, rows: addNetDeposits(own, accountFlows) };
    });
  }
  return answer;
}
