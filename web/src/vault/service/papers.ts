// Papers: one row per cash balance and per open position, valued with the
// current quotes and FX rates; the daily change of a quote; the details of one
// held instrument with the split of its result into price, FX and fee effects;
// and the instrument edit with a user's own valuation of a custom instrument.

import { isIsoDate } from '../../money/dates.ts';
import { marketSessionState } from '../../market/calendar.ts';
import { transferAcquiredAt } from '../../transfers/metadata.ts';
import { privateVaultResourceKey } from '../../api/keys.ts';
import { markHistoryInvalidated, type Rec } from '../document.ts';
import { fxRateLookup, workspaceDay } from '../marketReference.ts';
import { accountsResponse } from './accounts.ts';
import { openLots, openPositions, type OpenLot, type OpenPosition } from './lots.ts';
import { retailBondRowMembers, retailBondTermsOf } from './retailBondPrices.ts';
import { compareOccurrence, memoised, numberOrZero, orderedInstrumentPrices, roundToCents, transactionDate, transactionInstrumentKey } from './shared.ts';

export const INSTRUMENT_NOT_FOUND = 'INSTRUMENT_NOT_FOUND';
export const OPEN_POSITION_NOT_FOUND = 'OPEN_POSITION_NOT_FOUND';
export const POSITION_VALUATION_NOT_FOUND = 'POSITION_VALUATION_NOT_FOUND';
export const INSTRUMENT_EDIT_NOT_FOUND = 'Instrument not found.';
export const INSTRUMENT_FIELDS_REQUIRED = 'Instrument name and asset class are required.';
export const CUSTOM_VALUATION_INVALID = 'Enter a positive custom valuation and a valid date that is not in the future.';
export const CUSTOM_VALUATION_CLOSED = 'A custom valuation can only be added to an open position.';

/** A quote as the read models receive it: the quote and the FX rate of its currency. */
export type QuoteEntry = Rec;
export type QuotesMap = Record<string, QuoteEntry | null | undefined>;

/** What the papers read of an account of the accounts view. */
export interface AccountView {
  id: string;
  name: string;
  portfolioId: string | null;
  portfolio?: string;
  balances: Array<{ currency: string; amount: string }>;
}

export interface PapersOptions extends ReadClock {
  /** The accounts view, when the caller has it already. */
  accounts?: readonly AccountView[];
}

/** The instants a read model is computed at: the vault's now, and the real now that the FX date rule looks at. */
export interface ReadClock {
  /** The vault's now (frozen for a read-only vault); default now. */
  now?: number;
  /** The real current instant; default now. */
  realNow?: number;
}

const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');

/** A finite number from a decimal text or number; null for absent, empty or unreadable values. */
function finiteOrNull(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const number = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(number) ? number : null;
}

const numberText = (value: number | null): string | null => (value === null ? null : String(value));

function clockOf(clock: ReadClock = {}): { now: number; realNow: number } {
  const now = clock.now ?? Date.now();
  return { now, realNow: clock.realNow ?? now };
}

// ---------------------------------------------------------------- indexes

interface InstrumentPrices {
  /** Stored prices sorted by effective date. */
  byDate: Rec[];
  /** Stored prices sorted by source date (source date, else effective date). */
  bySource: Rec[];
}

function priceSourceDate(price: Rec): string {
  return typeof price.sourceEffectiveDate === 'string' && price.sourceEffectiveDate !== '' ? price.sourceEffectiveDate : String(price.effectiveDate ?? '');
}

function compareBy(key: (row: Rec) => string) {
  return (a: Rec, b: Rec) => {
    const x = key(a);
    const y = key(b);
    return x < y ? -1 : x > y ? 1 : 0;
  };
}

/** The stored prices of an instrument (those with a text effective date), in the orders the papers read them. */
function instrumentPrices(document: Rec, instrumentId: string): InstrumentPrices {
  const list: unknown[] = Array.isArray(document.marketPrices) ? document.marketPrices : [];
  return orderedInstrumentPrices(list, instrumentId, 'papers', (stored) => {
    const byDate = stored.filter((price) => typeof price.effectiveDate === 'string').sort(compareBy((p) => p.effectiveDate));
    return { byDate, bySource: byDate.slice().sort(compareBy(priceSourceDate)) };
  });
}

/** The latest stored price in the currency, positive, whose source date lies before the date. */
function latestStoredPriceBefore(document: Rec, instrumentId: string, currency: string, date: string): Rec | null {
  const rows = instrumentPrices(document, instrumentId).bySource;
  let lo = 0;
  let hi = rows.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (priceSourceDate(rows[mid]) < date) lo = mid + 1;
    else hi = mid;
  }
  for (let i = lo - 1; i >= 0; i -= 1) {
    const row = rows[i];
    if (upper(row.currency) === currency && (finiteOrNull(row.price) ?? 0) > 0) return row;
  }
  return null;
}

/** The instrument's transactions in order of occurrence, per instrument key (remembered per transactions list). */
function instrumentTransactions(document: Rec): Map<string, Rec[]> {
  const transactions: unknown[] = Array.isArray(document.transactions) ? document.transactions : [];
  return memoised(document, 'instrument-transactions:', [transactions], () => {
    const map = new Map<string, Rec[]>();
    for (const row of transactions) {
      if (typeof row !== 'object' || row === null) continue;
      const key = transactionInstrumentKey(row as Rec);
      if (key === null) continue;
      const list = map.get(key);
      if (list) list.push(row as Rec);
      else map.set(key, [row as Rec]);
    }
    for (const list of map.values()) list.sort(compareOccurrence);
    return map;
  });
}

function firstTransaction(document: Rec, instrumentKey: string): Rec | null {
  return instrumentTransactions(document).get(instrumentKey)?.[0] ?? null;
}

// ---------------------------------------------------------------- daily change

/** The end-of-day session a market requires at the instant: before the day's close the previous one, after it the day's own. */
function currentEodSession(category: string, exchangeCode: string, now: number): string {
  const state = marketSessionState({ category, exchangeCode, now });
  return now < Date.parse(state.closesAt) ? state.latestRequiredSession : state.sessionDay;
}

/**
 * The change of the quote's price since the previous close: zero for an
 * end-of-day quote of the current session, otherwise against the quote's
 * previous close or the latest stored price before the observation.
 */
export function dailyChange(
  document: Rec,
  instrumentKey: string,
  currency: string,
  quote: QuoteEntry | null | undefined,
  now: number = Date.now(),
): { dailyChange: number | null; dailyChangePercent: number | null } {
  const none = { dailyChange: null, dailyChangePercent: null };
  if (!quote || typeof quote !== 'object') return none;
  const price = finiteOrNull(quote.price);
  if (quote.observationKind === 'EOD') {
    const first = firstTransaction(document, instrumentKey);
    const exchangeCode = instrumentKey.split(':')[0] ?? '';
    const category = first && upper(first.exchangeCode) === 'CRYPTO' ? 'CRYPTO_SPOT' : 'STANDARD';
    const current = quote.currentForMarketDay === true && typeof quote.effectiveDate === 'string' && quote.effectiveDate === currentEodSession(category, exchangeCode, now);
    return current && price !== null ? { dailyChange: 0, dailyChangePercent: 0 } : none;
  }
  const observedMs = typeof quote.effectiveAt === 'string' ? Date.parse(quote.effectiveAt) : NaN;
  if (price === null || !Number.isFinite(observedMs)) return none;
  const observed = new Date(observedMs).toISOString().slice(0, 10);
  const stored = latestStoredPriceBefore(document, instrumentKey, upper(currency), observed);
  const storedDate = stored ? priceSourceDate(stored) : null;
  const previousClose = finiteOrNull(quote.previousClosePrice);
  const previousDate = typeof quote.previousCloseDate === 'string' ? quote.previousCloseDate : null;
  let reference: number | null = null;
  if (previousClose !== null && previousDate !== null && previousDate < observed && (storedDate === null || previousDate >= storedDate)) {
    reference = previousClose;
  } else if (stored) {
    reference = finiteOrNull(stored.price);
  }
  if (reference === null || reference <= 0) return none;
  const change = price - reference;
  return { dailyChange: change, dailyChangePercent: (change / reference) * 100 };
}

// ---------------------------------------------------------------- papers

function instrumentCategory(exchangeCode: string): string {
  if (exchangeCode === 'PL_RETAIL') return 'RETAIL_TREASURY_BOND';
  if (exchangeCode === 'CRYPTO') return 'CRYPTO_SPOT';
  return 'STANDARD';
}

function portfolioNames(document: Rec): Map<string, string> {
  const names = new Map<string, string>();
  for (const portfolio of Array.isArray(document.portfolios) ? document.portfolios : []) {
    if (portfolio && typeof portfolio.id === 'string') names.set(portfolio.id, typeof portfolio.name === 'string' ? portfolio.name : '');
  }
  return names;
}

/** The accounts of the document that the query's `portfolioId` and `accountId` filters keep. */
function accountsInScope(document: Rec, query: URLSearchParams): Rec[] {
  const portfolioId = query.get('portfolioId');
  const accountId = query.get('accountId');
  return (Array.isArray(document.accounts) ? document.accounts : []).filter(
    (account: Rec) =>
      account && typeof account.id === 'string' && (portfolioId === null || account.portfolioId === portfolioId) && (accountId === null || account.id === accountId),
  );
}

function cashRow(document: Rec, account: Rec, balance: Rec, day: string, realNow: number): Rec {
  const base = upper(document.workspace?.baseCurrency);
  const currency = upper(balance.currency);
  const lookup = fxRateLookup(document, base, currency, day, realNow);
  const amount = numberOrZero(balance.amount);
  const value = lookup ? amount * lookup.rate : null;
  return {
    kind: 'CASH',
    instrumentId: null,
    accountId: account.id,
    account: account.name,
    portfolioId: account.portfolioId ?? null,
    portfolio: account.portfolio ?? '',
    ticker: null,
    exchangeCode: null,
    name: 'Cash',
    assetClass: document.cashAssetClass,
    currency,
    cashAmount: String(balance.amount),
    quantity: String(balance.amount),
    averagePurchasePrice: '1',
    costBase: numberText(value),
    averagePurchaseFx: null,
    currentFxRate: lookup ? String(lookup.rate) : null,
    fxQuality: lookup ? lookup.quality : 'UNAVAILABLE',
    fxSourceEffectiveDate: lookup ? lookup.sourceEffectiveDate : null,
    currentPrice: null,
    dailyChangePercent: '0',
    dailyChangeBase: null,
    currentValueBase: numberText(value),
    valuationMethod: lookup ? 'MARKET' : 'UNAVAILABLE',
    valuationQuality: lookup ? lookup.quality : 'UNAVAILABLE',
    profitLossPercent: '0',
    profitLossBasePercent: '0',
    profitLossBase: null,
  };
}

/** Cost per unit in the instrument's currency; from the instrument-currency cost when the base cost is zero (no rate to divide by). */
function averagePurchasePrice(position: OpenPosition): string | null {
  if (position.quantity === 0) return null;
  const value = position.fxRate !== 0 && Number.isFinite(position.fxRate) ? position.cost / position.quantity / position.fxRate : position.paperCost / position.quantity;
  return Number.isFinite(value) ? String(value) : null;
}

function paperRow(document: Rec, position: OpenPosition, account: Rec, portfolio: string, quote: QuoteEntry | null, now: number, bond: (rate: number | null) => Rec | null): Rec {
  const key = position.instrumentId;
  const exchangeCode = upper(position.exchangeCode);
  const lifecycle = document.listingLifecycles && typeof document.listingLifecycles === 'object' ? document.listingLifecycles[key] : null;
  const listingStatus = lifecycle && typeof lifecycle.status === 'string' ? lifecycle.status : 'UNKNOWN';
  const delisted = listingStatus === 'DELISTED';
  const live = delisted ? null : quote;
  const price = live ? finiteOrNull(live.price) : null;
  const rate = live ? finiteOrNull(live.currentFxRate) : null;
  let change: number | null = null;
  let changePercent: number | null = null;
  if (!delisted) {
    const daily = dailyChange(document, key, position.currency, live, now);
    change = daily.dailyChange;
    changePercent = daily.dailyChangePercent;
    if (exchangeCode === 'CUSTOM' && price !== null && change === null) {
      change = 0;
      changePercent = 0;
    }
  }
  const quantity = position.quantity;
  const cost = position.cost;
  const value = price !== null && rate !== null ? quantity * price * rate : null;
  const profit = value !== null ? value - cost : null;
  const profitPercent = value !== null && cost !== 0 ? ((value - cost) / cost) * 100 : null;
  const unavailable = delisted || value === null;
  return {
    kind: 'PAPER',
    instrumentId: key,
    accountId: position.accountId,
    account: typeof account.name === 'string' ? account.name : '',
    portfolioId: account.portfolioId ?? null,
    portfolio,
    ticker: position.ticker,
    exchangeCode: position.exchangeCode,
    instrumentCategory: instrumentCategory(exchangeCode),
    name: position.name,
    assetClass: position.assetClass,
    currency: position.currency,
    cashAmount: null,
    quantity: String(quantity),
    averagePurchasePrice: averagePurchasePrice(position),
    costBase: String(cost),
    averagePurchaseFx: String(position.fxRate),
    currentFxRate: numberText(rate),
    fxQuality: live && typeof live.fxQuality === 'string' ? live.fxQuality : 'UNAVAILABLE',
    fxSourceEffectiveDate: live?.fxSourceEffectiveDate ?? null,
    currentPrice: numberText(price),
    valuationMethod: unavailable ? 'UNAVAILABLE' : 'MARKET',
    listingStatus,
    valuationQuality: unavailable ? 'UNAVAILABLE' : (live?.quality ?? 'UNAVAILABLE'),
    marketDataSource: live && typeof live.source === 'string' ? live.source : 'UNAVAILABLE',
    marketEffectiveAt: live?.effectiveAt ?? null,
    marketReceivedAt: live?.fetchedAt ?? null,
    fallbackReason: delisted ? 'CONFIRMED_DELISTING' : (quote?.fallbackReason ?? null),
    priceDate: quote?.effectiveDate ?? null,
    customValuationDate: exchangeCode === 'CUSTOM' && !delisted ? (quote?.valuationDate ?? null) : null,
    dailyChangePercent: numberText(changePercent),
    dailyChangeBase: change !== null && rate !== null ? String(change * quantity * rate) : null,
    currentValueBase: numberText(value),
    profitLossPercent: numberText(profitPercent),
    profitLossBasePercent: numberText(profitPercent),
    profitLossBase: numberText(profit),
    ...(exchangeCode === 'PL_RETAIL' ? bond(rate) : null),
  };
}

/**
 * The papers of the request's account scope: a CASH row per balance of each
 * account (in the accounts view's order), then a PAPER row per open position.
 * Remembered per request path, valuation day and quoted instruments.
 */
export function papersResponse(
  document: Rec,
  requestUrl: string,
  quotes: QuotesMap,
  day?: string,
  options: PapersOptions = {},
): { baseCurrency: string; rows: Rec[] } {
  const { now, realNow } = clockOf(options);
  const valuationDay = day ?? workspaceDay(document, now);
  const pathKey = privateVaultResourceKey(requestUrl);
  const memoKey = `papers:${pathKey}:${valuationDay}:${JSON.stringify(Object.keys(quotes ?? {}).sort())}`;
  const dependencies = [
    document.transactions, document.accounts, document.portfolios, document.balancePositions, document.balanceSnapshots,
    document.exchangeRates, document.marketPrices, document.listingLifecycles, document.people, quotes, options.accounts, document.retailBondTerms,
  ];
  return memoised(document, memoKey, dependencies, () => computePapers(document, pathKey, quotes ?? {}, valuationDay, now, realNow, options.accounts), false);
}

function computePapers(document: Rec, pathKey: string, quotes: QuotesMap, day: string, now: number, realNow: number, view?: readonly AccountView[]) {
  const query = new URL(pathKey, 'https://tallowmere.invalid').searchParams;
  const scope = accountsInScope(document, query);
  const scopeIds = new Set(scope.map((account) => account.id as string));
  const portfolios = portfolioNames(document);

  const rows: Rec[] = [];
  for (const account of (view ?? accountsResponse(document)) as Rec[]) {
    if (!scopeIds.has(account.id)) continue;
    for (const balance of Array.isArray(account.balances) ? account.balances : []) rows.push(cashRow(document, account, balance, day, realNow));
  }
  const accountsById = new Map(scope.map((account) => [account.id as string, account]));
  const bondTerms = retailBondTermsOf(document);
  let lots: OpenLot[] | null = null;
  for (const position of openPositions(document)) {
    const account = accountsById.get(position.accountId);
    if (!account) continue;
    const quote = quotes[position.instrumentId] ?? null;
    // A retail bond row carries its bond figures, from the bond's terms and the row's open lots.
    const bond = (rate: number | null) => {
      const terms = bondTerms[position.instrumentId];
      if (!terms) return null;
      lots ??= openLots(document);
      const own = lots.filter((lot) => lot.instrumentId === position.instrumentId && lot.transaction.accountId === position.accountId);
      return retailBondRowMembers(terms, own, day, rate);
    };
    rows.push(paperRow(document, position, account, portfolios.get(account.portfolioId) ?? '', quote, now, bond));
  }
  return { baseCurrency: upper(document.workspace?.baseCurrency), rows };
}

// ---------------------------------------------------------------- position details

function isInvestment(account: Rec): boolean {
  return account.kind === undefined || account.kind === null || account.kind === 'INVESTMENT';
}

interface LotFigures {
  lot: OpenLot;
  quantity: number;
  entryDate: string;
  cost: number;
}

/**
 * The details of one held instrument over the given accounts (all when none
 * are given): its open lots with the split of each lot's result into price,
 * FX and fee effects, its value history on the stored prices, and its sums.
 */
export function paperDetailsResponse(
  document: Rec,
  instrumentKey: string,
  quotes: QuotesMap,
  accountIds?: ReadonlySet<string> | null,
  clock: ReadClock = {},
): Rec {
  const { now, realNow } = clockOf(clock);
  const today = workspaceDay(document, now);
  const first = firstTransaction(document, instrumentKey);
  if (!first) throw new Error(INSTRUMENT_NOT_FOUND);
  const accounts = (Array.isArray(document.accounts) ? document.accounts : []).filter(
    (account: Rec) => account && typeof account.id === 'string' && isInvestment(account) && (!accountIds || accountIds.size === 0 || accountIds.has(account.id)),
  );
  const accountsById = new Map<string, Rec>(accounts.map((account: Rec) => [account.id, account]));
  const positions = openPositions(document).filter((position) => position.instrumentId === instrumentKey && accountsById.has(position.accountId));
  if (positions.length === 0) throw new Error(OPEN_POSITION_NOT_FOUND);

  const lifecycle = document.listingLifecycles && typeof document.listingLifecycles === 'object' ? document.listingLifecycles[instrumentKey] : null;
  const quote = quotes[instrumentKey] ?? null;
  const price = quote ? finiteOrNull(quote.price) : null;
  const rate = quote ? finiteOrNull(quote.currentFxRate) : null;
  if (price === null || rate === null || lifecycle?.status === 'DELISTED') throw new Error(POSITION_VALUATION_NOT_FOUND);

  const base = upper(document.workspace?.baseCurrency);
  const currency = upper(first.instrumentCurrency) || upper(first.currency);
  const portfolios = portfolioNames(document);
  const sums = { investmentBase: 0, currentValueBase: 0, priceEffectBase: 0, fxEffectBase: 0, feeEffectBase: 0, totalProfitBase: 0 };
  const figures: LotFigures[] = [];
  const lots: Rec[] = [];
  for (const lot of openLots(document)) {
    if (lot.instrumentId !== instrumentKey || !accountsById.has(lot.transaction.accountId)) continue;
    const purchase = lot.transaction;
    const account = accountsById.get(purchase.accountId) as Rec;
    const quantity = Number(lot.remainingQuantity);
    const purchaseQuantity = numberOrZero(purchase.quantity);
    const purchaseFx = currency === base ? 1 : lot.paperCost !== 0 ? lot.costBase / lot.paperCost : numberOrZero(purchase.fxRateToBase);
    const currentValue = quantity * price * rate;
    const fxEffect = currency === base ? 0 : quantity * price * (rate - purchaseFx);
    const totalProfit = currentValue - lot.costBase;
    const share = purchaseQuantity !== 0 ? quantity / purchaseQuantity : 0;
    const feeEffect = -numberOrZero(purchase.commission) * share * purchaseFx;
    const priceEffect = totalProfit - fxEffect - feeEffect;
    const unitPrice = numberOrZero(purchase.unitPrice);
    const accountCurrency = upper(purchase.currency);
    const entryDate = transactionDate(purchase);
    sums.investmentBase += lot.costBase;
    sums.currentValueBase += currentValue;
    sums.priceEffectBase += priceEffect;
    sums.fxEffectBase += fxEffect;
    sums.feeEffectBase += feeEffect;
    sums.totalProfitBase += totalProfit;
    figures.push({ lot, quantity, entryDate, cost: lot.costBase });
    lots.push({
      id: purchase.id,
      accountId: purchase.accountId,
      date: transferAcquiredAt({ occurredAt: purchase.occurredAt, positionTransfer: purchase.positionTransfer }).slice(0, 10),
      entryDate,
      account: typeof account.name === 'string' ? account.name : '',
      portfolio: portfolios.get(account.portfolioId) ?? '',
      quantity: lot.remainingQuantity,
      purchasePrice: String(unitPrice),
      accountCurrency,
      purchasePriceAccount: String(accountCurrency !== currency ? unitPrice * numberOrZero(purchase.tradeFxRate) : unitPrice),
      purchaseFx: String(purchaseFx),
      investmentBase: String(lot.costBase),
      currentValueBase: String(currentValue),
      priceEffectBase: String(priceEffect),
      fxEffectBase: String(fxEffect),
      feeEffectBase: String(feeEffect),
      totalProfitBase: String(totalProfit),
    });
  }

  // Value history on the stored prices before today, with the lots entered by each date.
  const stored = instrumentPrices(document, instrumentKey).byDate.filter(
    (row) => upper(row.currency) === currency && row.effectiveDate < today && finiteOrNull(row.price) !== null,
  );
  const byEntry = figures.slice().sort((a, b) => (a.entryDate < b.entryDate ? -1 : a.entryDate > b.entryDate ? 1 : 0));
  const history: Rec[] = [];
  const priceHistory: Rec[] = [];
  let entered = 0;
  let investment = 0;
  let units = 0;
  for (const row of stored) {
    const date = row.effectiveDate as string;
    const unitPrice = finiteOrNull(row.price) as number;
    while (entered < byEntry.length && byEntry[entered].entryDate <= date) {
      investment += byEntry[entered].cost;
      units += byEntry[entered].quantity;
      entered += 1;
    }
    priceHistory.push({ date, price: String(unitPrice) });
    if (entered === 0) continue;
    const fx = fxRateLookup(document, base, currency, date, realNow);
    if (!fx) continue;
    history.push({ date, investmentBase: String(investment), currentValueBase: String(units * unitPrice * fx.rate) });
  }
  history.push({ date: today, investmentBase: String(sums.investmentBase), currentValueBase: String(sums.currentValueBase) });
  priceHistory.push({ date: today, price: String(price) });

  const scopeIds = new Set(accountsById.keys());
  const purchases = (instrumentTransactions(document).get(instrumentKey) ?? [])
    .filter((tx) => tx.type === 'BUY' && scopeIds.has(tx.accountId) && transactionDate(tx) <= today)
    .map((tx) => ({ date: transactionDate(tx), quantity: tx.quantity ?? null, price: tx.unitPrice ?? null }));

  return {
    baseCurrency: base,
    currency,
    ticker: first.ticker ?? null,
    exchangeCode: first.exchangeCode ?? null,
    name: typeof first.instrumentName === 'string' && first.instrumentName !== '' ? first.instrumentName : (first.ticker ?? null),
    currentPrice: String(price),
    currentFxRate: String(rate),
    purchases,
    history,
    priceHistory,
    lots,
    attribution: Object.fromEntries(Object.entries(sums).map(([name, value]) => [name, String(value)])),
  };
}

// ---------------------------------------------------------------- instrument edit

/**
 * Renames an instrument and sets its asset class on every one of its
 * transactions; for a custom instrument it can also store the user's own
 * valuation of one unit on a date. Changes the given (fresh) document.
 */
export function updateInstrument(document: Rec, instrumentKey: string, body: Rec, clock: ReadClock = {}): Rec {
  const { realNow } = clockOf(clock);
  const transactions = (Array.isArray(document.transactions) ? document.transactions : [])
    .filter((tx: Rec) => tx && transactionInstrumentKey(tx) === instrumentKey)
    .sort(compareOccurrence);
  if (transactions.length === 0) throw new Error(INSTRUMENT_EDIT_NOT_FOUND);
  const name = typeof body.name === 'string' ? body.name.trim() : body.name === undefined || body.name === null ? '' : String(body.name).trim();
  const assetClass =
    typeof body.assetClass === 'string' ? body.assetClass.trim() : body.assetClass === undefined || body.assetClass === null ? '' : String(body.assetClass).trim();
  if (name === '' || assetClass === '') throw new Error(INSTRUMENT_FIELDS_REQUIRED);

  const first = transactions[0];
  const exchangeCode = upper(first.exchangeCode);
  const currency = upper(first.instrumentCurrency) || upper(first.currency);
  let valuation: Rec | null = null;
  if (exchangeCode === 'CUSTOM' && body.customValuationPrice !== undefined && body.customValuationPrice !== null) {
    const date = String(body.customValuationDate ?? '').slice(0, 10);
    const price = finiteOrNull(typeof body.customValuationPrice === 'string' ? body.customValuationPrice.trim() : body.customValuationPrice);
    if (!isIsoDate(date) || date > workspaceDay(document, realNow) || price === null || price <= 0 || Number(roundToCents(price)) <= 0) throw new Error(CUSTOM_VALUATION_INVALID);
    if (!openPositions(document).some((position) => position.instrumentId === instrumentKey)) throw new Error(CUSTOM_VALUATION_CLOSED);
    valuation = {
      instrumentId: instrumentKey,
      exchangeCode: 'CUSTOM',
      ticker: first.ticker,
      effectiveDate: date,
      price: roundToCents(price),
      currency,
      source: 'CUSTOM_MANUAL',
      sourceEffectiveDate: date,
      quality: 'USER_PROVIDED',
      licenseClass: 'PRIVATE_VAULT',
      fetchedAt: new Date(realNow).toISOString(),
    };
  }

  const classChanged = transactions.some((tx: Rec) => tx.assetClass !== assetClass);
  for (const tx of transactions) {
    tx.instrumentName = name;
    tx.assetClass = assetClass;
  }
  if (classChanged) markHistoryInvalidated(document, first.occurredAt, realNow, [instrumentKey]);
  if (valuation) {
    const kept = (Array.isArray(document.marketPrices) ? document.marketPrices : []).filter(
      (price: Rec) => !(price && price.instrumentId === instrumentKey && price.effectiveDate === valuation.effectiveDate),
    );
    kept.push(valuation);
    kept.sort((a: Rec, b: Rec) => {
      const x = `${String(a?.instrumentId ?? '')}\u0000${String(a?.effectiveDate ?? '')}`;
      const y = `${String(b?.instrumentId ?? '')}\u0000${String(b?.effectiveDate ?? '')}`;
      return x < y ? -1 : x > y ? 1 : 0;
    });
    document.marketPrices = kept;
    markHistoryInvalidated(document, valuation.effectiveDate, realNow, [instrumentKey]);
  }
  return { id: instrumentKey, ticker: first.ticker ?? null, exchangeCode: first.exchangeCode ?? null, name, currency, assetClass, customValuation: valuation };
}

/**
 * One entry per open position: ticker, name, currency, exchange code and the
 * instrument's asset class ("Other" when none is stored); only the positions
 * of the account and on the exchange when the query names them.
 */
export function heldInstruments(document: Rec, filter: { accountId?: string | null; exchange?: string | null } = {}): Rec[] {
  const accountId = filter.accountId ?? '';
  const exchange = upper(filter.exchange ?? '');
  return openPositions(document)
    .filter((position) => (accountId === '' || position.accountId === accountId) && (exchange === '' || upper(position.exchangeCode) === exchange))
    .map((position) => ({
      ticker: position.ticker,
      name: position.name,
      currency: position.currency,
      exchangeCode: position.exchangeCode,
      assetClass: typeof position.assetClass === 'string' && position.assetClass.trim() !== '' ? position.assetClass : 'Other',
    }));
}
