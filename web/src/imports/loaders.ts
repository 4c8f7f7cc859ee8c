// Loaders of the import page: each turns what one kind of reader (or the XTB preview of the
// workspace's store) answers into evaluated preview rows of the pipeline, fetching the
// historical exchange rates the rows need.

import { api } from '../api/index.ts';
import type { TranslationKey } from '../i18n/dictionary/index.ts';
import type { Language } from '../platform/languages.ts';
import { translate } from '../i18n/translate.ts';
import { addDays, isIsoDate } from '../money/dates.ts';
import { parseTemplateNumber, plainNumber } from './numbers.ts';
import { editImportRow, evaluateImportRow, isCashTicker, type EditableField, type EvaluationContext } from './pipeline.ts';
import { round2 } from './retailBond.ts';
import {
  CASH_TYPES,
  TYPE_ORDER,
  type BossaRow,
  type CryptoSpotRow,
  type ImportAccount,
  type ImportPreviewRow,
  type ImportRow,
  type RetailBondRow,
  type SpreadsheetRow,
  type XtbRow,
} from './types.ts';

const upper = (text: string | undefined) => (text ?? '').trim().toUpperCase();
const num = (text: string | undefined) => parseTemplateNumber(text ?? '');
/** A computed number written as the readers write them: 15 significant digits, shortest form. */
const written = (value: number) => (Number.isFinite(value) ? plainNumber(Number(value.toPrecision(15))) : '');
const positive = (text: string | undefined) => {
  const value = num(text);
  return Number.isFinite(value) && value > 0;
};

function blankRow(line: number, account: string): ImportPreviewRow {
  return {
    line,
    account,
    date: '',
    type: '',
    exchangeCode: '',
    ticker: '',
    currency: '',
    name: '',
    assetClass: 'Other',
    quantity: '',
    unitPrice: '',
    commission: '0',
    fxRate: '',
    nominalPrice: '1',
    sheetTotal: '',
    calculatedTotal: '',
    totalDifference: '',
    comment: '',
    errors: [],
    warnings: [],
  };
}

function supports(account: ImportAccount, currency: string): boolean {
  return account.currencies.some((code) => upper(code) === upper(currency));
}

function joinIssues(...issues: Array<string | undefined>): string | undefined {
  const text = issues.filter((issue): issue is string => Boolean(issue)).join(' ');
  return text === '' ? undefined : text;
}

// ------------------------------------------------------------------------------- historical rates

/** A rate a row needs: one unit of `quote` in `base`, for the row's date. */
export interface RateNeed {
  base: string;
  quote: string;
  /** The row's date; the rate is the one published the day before. */
  date: string;
}

export interface RateTable {
  /** The rate of the day before `date`, '' when none was published; '1' for equal currencies. */
  rate(base: string, quote: string, date: string): string;
}

const pairKey = (base: string, quote: string) => `${base}/${quote}`;

/**
 * Fetches the rates of all needs: per currency pair one demand and one range read from the
 * earliest to the latest shifted date, all pairs in parallel. `onLoading` hears the number of
 * distinct pair-dates before the requests start (only when some are needed).
 */
export async function fetchHistoricalRates(needs: readonly RateNeed[], onLoading?: (pairDates: number) => void): Promise<RateTable> {
  const pairs = new Map<string, { base: string; quote: string; dates: Set<string> }>();
  for (const need of needs) {
    const base = upper(need.base);
    const quote = upper(need.quote);
    if (base === quote || !isIsoDate(need.date) || base === '' || quote === '') continue;
    const key = pairKey(base, quote);
    const pair = pairs.get(key) ?? { base, quote, dates: new Set<string>() };
    pair.dates.add(addDays(need.date, -1));
    pairs.set(key, pair);
  }
  const found = new Map<string, Map<string, string>>();
  if (pairs.size > 0) {
    onLoading?.([...pairs.values()].reduce((count, pair) => count + pair.dates.size, 0));
    await Promise.all(
      [...pairs.entries()].map(async ([key, pair]) => {
        const dates = [...pair.dates].sort();
        const from = dates[0];
        const to = dates[dates.length - 1];
        await api('/market-reference/demand/fx', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ baseCurrency: pair.base, quoteCurrency: pair.quote, from }),
        });
        const query = new URLSearchParams({ baseCurrency: pair.base, quoteCurrency: pair.quote, from, to });
        const answer = await api<{ points?: Array<{ date?: string; effectiveDate?: string; rate?: string | number }> }>(`/market-reference/fx?${query}`);
        const wanted = new Set(dates);
        const byDate = new Map<string, string>();
        for (const point of Array.isArray(answer?.points) ? answer.points : []) {
          const day = point?.date ?? point?.effectiveDate;
          if (typeof day === 'string' && wanted.has(day) && point.rate !== undefined && point.rate !== null && String(point.rate) !== '') {
            byDate.set(day, String(point.rate));
          }
        }
        found.set(key, byDate);
      }),
    );
  }
  return {
    rate(base, quote, date) {
      const b = upper(base);
      const q = upper(quote);
      if (b === q) return '1';
      if (!isIsoDate(date)) return '';
      return found.get(pairKey(b, q))?.get(addDays(date, -1)) ?? '';
    },
  };
}

// ------------------------------------------------------------------------------- common context

export interface LoaderContext {
  /** The destination account of single-account sources. */
  account: ImportAccount;
  /** Every investment account of the workspace, for evaluation. */
  accounts: readonly ImportAccount[];
  baseCurrency: string;
  language?: Language;
  /** Hears the number of distinct pair-dates when rates are about to be fetched. */
  onRatesLoading?: (pairDates: number) => void;
}

function t(context: { language?: Language }, key: TranslationKey, vars?: Record<string, string | number>): string {
  return translate(context.language ?? 'en', key, vars);
}

function evaluation(context: LoaderContext): EvaluationContext {
  return { accounts: context.accounts, language: context.language };
}

const evaluateAll = (rows: readonly ImportPreviewRow[], context: EvaluationContext) => rows.map((row) => evaluateImportRow(row, context));

// ------------------------------------------------------------------------------- broker statements

function unsupportedCurrency(context: LoaderContext, currency: string): string | undefined {
  return supports(context.account, currency) ? undefined : t(context, 'dashboard.accountValueDoesNotSupportTheValueCurrencyAddIt', { value1: context.account.name, value2: upper(currency) });
}

/** Broker statements (`ImportResult` rows): line = position; Trading 212 rows keep their source line and trade rate. */
async function loadStatementRows(rows: readonly ImportRow[], context: LoaderContext, trading212: boolean): Promise<ImportPreviewRow[]> {
  const base = upper(context.baseCurrency);
  const needs: RateNeed[] = [];
  for (const row of rows) {
    needs.push({ base, quote: row.accountCurrency, date: row.date });
    if (!trading212 && row.tradeFxRate === '') needs.push({ base: row.accountCurrency, quote: row.instrumentCurrency, date: row.date });
  }
  const rates = await fetchHistoricalRates(needs, context.onRatesLoading);
  const preview = rows.map((source, index) => {
    const cash = isCashTicker(source.ticker) || CASH_TYPES.includes(source.type);
    const accountCurrency = upper(source.accountCurrency);
    const accountRate = rates.rate(base, accountCurrency, source.date);
    const row = blankRow(trading212 ? source.sourceLine : index + 1, context.account.name);
    const tradeRate = source.tradeFxRate !== '' ? source.tradeFxRate : rates.rate(accountCurrency, source.instrumentCurrency, source.date);
    const ownRate = source.tradeFxRate !== '';
    Object.assign(row, {
      date: source.date,
      type: source.type,
      comment: source.comment,
      exchangeCode: source.exchangeCode,
      ticker: source.ticker,
      name: source.name,
      currency: upper(source.instrumentCurrency),
      assetClass: cash ? 'Cash' : 'Other',
      quantity: source.quantity,
      unitPrice: ownRate || source.accountUnitPrice === undefined ? source.unitPrice : positive(tradeRate) ? written(num(source.accountUnitPrice) / num(tradeRate)) : '',
      commission: ownRate || source.accountCommission === undefined ? source.commission : positive(tradeRate) ? written(num(source.accountCommission) / num(tradeRate)) : '',
      fxRate: accountRate,
      accountFxRate: accountRate,
      tradeFxRate: tradeRate,
      sheetTotal: accountRate !== '' ? written(num(source.amount) * num(accountRate)) : '',
      accountCurrency,
    } satisfies Partial<ImportPreviewRow>);
    if (source.isin) row.isin = source.isin;
    if (cash) row.cashAmount = source.amount;
    if (!ownRate && source.accountUnitPrice !== undefined) row.accountPrices = { unitPrice: source.accountUnitPrice, commission: source.accountCommission ?? '0' };
    if (source.warning) row.importWarning = source.warning;
    const dayBefore = isIsoDate(source.date) ? addDays(source.date, -1) : source.date;
    const missingAccountRate = accountRate === '' ? t(context, 'imports.trading212MissingFx', { currency: accountCurrency, date: dayBefore }) : undefined;
    if (!cash && tradeRate === '') {
      row.tradeFxIssue = t(context, 'imports.brokerStatementMissingTradeFx', { instrument: upper(source.instrumentCurrency), account: accountCurrency, date: dayBefore });
    }
    const issue = joinIssues(unsupportedCurrency(context, accountCurrency), missingAccountRate, row.tradeFxIssue);
    if (issue) row.importIssue = issue;
    return row;
  });
  return evaluateAll(preview, evaluation(context));
}

/** Interactive Brokers, Saxo, eToro, mBank, Erste, Revolut trading and Trade Republic. */
export function loadBrokerStatement(rows: readonly ImportRow[], context: LoaderContext): Promise<ImportPreviewRow[]> {
  return loadStatementRows(rows, context, false);
}

export function loadTrading212(rows: readonly ImportRow[], context: LoaderContext): Promise<ImportPreviewRow[]> {
  return loadStatementRows(rows, context, true);
}

/**
 * An edit of a preview cell. A row waiting for its trade rate takes the typed FX rate as its
 * trade rate, and the missing-rate issue goes once that rate is a positive number.
 */
export function editPreviewRow(
  rows: readonly ImportPreviewRow[],
  line: number,
  field: EditableField,
  value: string,
  context: EvaluationContext,
): ImportPreviewRow[] {
  const target = rows.find((row) => row.line === line);
  if (field !== 'fxRate' || !target || (!target.tradeFxIssue && !target.accountPrices)) return editImportRow(rows, line, field, value, context);
  // A row priced in account money: the typed trade rate also gives its price and commission.
  const current = rows.map((row) => {
    if (row.line !== line) return row;
    const next: ImportPreviewRow = { ...row, tradeFxRate: value };
    if (row.accountPrices) {
      const rate = positive(value) ? num(value) : NaN;
      next.unitPrice = written(num(row.accountPrices.unitPrice) / rate);
      next.commission = written(num(row.accountPrices.commission) / rate);
    }
    if (row.tradeFxIssue && positive(value)) {
      const rest = (row.importIssue ?? '').replace(row.tradeFxIssue, '').replace(/\s+/g, ' ').trim();
      if (rest === '') delete next.importIssue;
      else next.importIssue = rest;
      delete next.tradeFxIssue;
    }
    return next;
  });
  if (value.trim() === '') return editImportRow(current, line, 'tradeFxRate', '', context);
  return editImportRow(current, line, field, value, context);
}

// ------------------------------------------------------------------------------- crypto

export async function loadCryptoStatement(rows: readonly CryptoSpotRow[], context: LoaderContext): Promise<ImportPreviewRow[]> {
  const base = upper(context.baseCurrency);
  const rates = await fetchHistoricalRates(
    rows.map((row) => ({ base, quote: row.quoteCurrency, date: row.date })),
    context.onRatesLoading,
  );
  const preview = rows.map((source) => {
    const quote = upper(source.quoteCurrency);
    const rate = rates.rate(base, quote, source.date);
    const row = blankRow(source.sourceLine, context.account.name);
    Object.assign(row, {
      date: source.date,
      type: source.type,
      comment: source.comment,
      exchangeCode: 'CRYPTO',
      ticker: source.ticker,
      name: source.name,
      currency: quote,
      accountCurrency: quote,
      assetClass: 'Crypto',
      quantity: source.quantity,
      unitPrice: source.unitPrice,
      commission: source.commission,
      fxRate: rate,
      accountFxRate: rate,
      tradeFxRate: '1',
      sheetTotal: '',
    } satisfies Partial<ImportPreviewRow>);
    if (source.warning) row.importWarning = source.warning;
    const issue = unsupportedCurrency(context, quote);
    if (issue) row.importIssue = issue;
    return row;
  });
  return evaluateAll(preview, evaluation(context));
}

// ------------------------------------------------------------------------------- Bossa

export async function loadBossa(rows: readonly BossaRow[], context: LoaderContext): Promise<ImportPreviewRow[]> {
  const base = upper(context.baseCurrency);
  const trade = (row: BossaRow) => row.type === 'BUY' || row.type === 'SELL';
  const needs: RateNeed[] = [];
  for (const row of rows) {
    needs.push({ base, quote: 'PLN', date: row.date });
    if (trade(row)) needs.push({ base: 'PLN', quote: row.instrumentCurrency, date: row.date });
  }
  const rates = await fetchHistoricalRates(needs, context.onRatesLoading);
  const preview = rows.map((source) => {
    const accountRate = rates.rate(base, 'PLN', source.date);
    const isTrade = trade(source);
    const tradeRate = isTrade ? rates.rate('PLN', source.instrumentCurrency, source.date) : '1';
    const row = blankRow(source.sourceLine, context.account.name);
    Object.assign(row, {
      date: source.date,
      type: source.type,
      comment: source.comment,
      exchangeCode: source.exchangeCode,
      ticker: isTrade ? source.ticker : 'Cash',
      name: source.name,
      currency: upper(source.instrumentCurrency) || 'PLN',
      assetClass: isTrade ? 'Other' : 'Cash',
      accountCurrency: 'PLN',
      accountFxRate: accountRate,
      fxRate: accountRate,
      tradeFxRate: tradeRate,
      quantity: source.quantity,
      unitPrice: positive(tradeRate) ? written(num(source.unitPricePln) / num(tradeRate)) : '',
      commission: positive(tradeRate) ? written(num(source.commissionPln) / num(tradeRate)) : '',
      sheetTotal: accountRate !== '' ? written(num(source.amount) * num(accountRate)) : '',
    } satisfies Partial<ImportPreviewRow>);
    if (isTrade) row.bossaSource = { unitPricePln: source.unitPricePln, commissionPln: source.commissionPln };
    // A cash row's amount is the PLN the broker booked, whatever the base currency.
    else row.cashAmount = source.amount;
    if (source.isin) row.isin = source.isin;
    if (source.warning) row.importWarning = source.warning;
    if (accountRate === '') row.importIssue = t(context, 'imports.bossaMissingFx', { base, quote: 'PLN', date: isIsoDate(source.date) ? addDays(source.date, -1) : source.date });
    return row;
  });
  return evaluateAll(preview, evaluation(context));
}

// ------------------------------------------------------------------------------- XTB

export interface XtbPreviewAnswer {
  accountId: string;
  account: string;
  currency: string;
  rows: XtbRow[];
}

/** Sends the workbook to the workspace's XTB preview (the store reads it and adds the day-before rates). */
export async function requestXtbPreview(file: Blob, accountId: string, currency: string, workspaceId: string): Promise<XtbPreviewAnswer> {
  const form = new FormData();
  form.append('file', file);
  form.append('accountId', accountId);
  form.append('currency', currency);
  return api<XtbPreviewAnswer>('/transactions/import/xtb-xlsx-preview', { method: 'POST', headers: { 'X-Workspace-Id': workspaceId }, body: form });
}

export function loadXtbRows(answer: XtbPreviewAnswer, context: Pick<LoaderContext, 'accounts' | 'language'>): ImportPreviewRow[] {
  const currency = upper(answer.currency);
  const preview = answer.rows.map((source, index) => {
    const row = blankRow(index + 1, answer.account);
    const cash = isCashTicker(source.ticker) || CASH_TYPES.includes(source.type);
    const rowFx = source.fxRate ?? '';
    const tradeFx = source.tradeFxRate ?? '';
    const instrumentCurrency = upper(source.instrumentCurrency) || currency;
    Object.assign(row, {
      date: source.date,
      type: source.type,
      comment: source.comment,
      exchangeCode: source.exchangeCode,
      ticker: source.ticker,
      name: source.name,
      quantity: source.quantity,
      unitPrice: source.unitPrice,
      commission: '0',
      accountCurrency: currency,
      accountFxRate: rowFx,
      assetClass: cash ? 'Cash' : 'Other',
    } satisfies Partial<ImportPreviewRow>);
    if (cash) {
      row.currency = currency;
      row.fxRate = rowFx;
      row.cashAmount = source.amount;
    } else {
      row.currency = instrumentCurrency;
      row.fxRate = tradeFx !== '' ? tradeFx : instrumentCurrency === currency ? '1' : '';
      row.tradeFxRate = tradeFx;
    }
    const accountRate = rowFx === '' ? (cash ? NaN : 1) : num(rowFx);
    const total =
      source.amount !== '' && source.amount !== undefined
        ? num(source.amount) * accountRate
        : num(source.quantity) * num(source.unitPrice) * (tradeFx === '' ? 1 : num(tradeFx)) * accountRate;
    row.sheetTotal = Number.isFinite(total) ? round2(total).toFixed(2) : '';
    return row;
  });
  return evaluateAll(preview, { accounts: context.accounts, language: context.language });
}

// ------------------------------------------------------------------------------- PKO bonds

export function loadPkoBonds(rows: readonly RetailBondRow[], addDeposits: boolean, context: Pick<LoaderContext, 'account' | 'accounts' | 'language'>): ImportPreviewRow[] {
  const entries: Array<{ row: ImportPreviewRow; deposit: boolean; order: number }> = [];
  rows.forEach((source, index) => {
    const row = blankRow(0, context.account.name);
    Object.assign(row, {
      date: source.date,
      type: 'BUY',
      ticker: source.series,
      currency: 'PLN',
      quantity: source.quantity,
      unitPrice: source.unitPrice,
      fxRate: '1',
      nominalPrice: '100',
      sheetTotal: source.amount,
      comment: `PKO BP · ${source.series}`,
      accountCurrency: 'PLN',
      accountFxRate: '1',
      tradeFxRate: '1',
      retailBondType: source.retailBondType,
    } satisfies Partial<ImportPreviewRow>);
    entries.push({ row, deposit: false, order: index });
  });
  if (addDeposits) {
    const byDate = new Map<string, number>();
    for (const source of rows) byDate.set(source.date, (byDate.get(source.date) ?? 0) + num(source.amount));
    let order = rows.length;
    for (const [date, sum] of byDate) {
      const row = blankRow(0, context.account.name);
      const total = plainNumber(round2(sum));
      Object.assign(row, {
        date,
        type: 'DEPOSIT',
        ticker: 'Cash',
        name: 'Cash',
        assetClass: 'Cash',
        currency: 'PLN',
        quantity: '1',
        unitPrice: '1',
        fxRate: '1',
        cashAmount: total,
        sheetTotal: total,
        comment: 'PKO BP · BOND PURCHASE FUNDING',
        accountCurrency: 'PLN',
      } satisfies Partial<ImportPreviewRow>);
      entries.push({ row, deposit: true, order: order++ });
    }
  }
  entries.sort((a, b) => (a.row.date < b.row.date ? -1 : a.row.date > b.row.date ? 1 : a.deposit !== b.deposit ? (a.deposit ? -1 : 1) : a.order - b.order));
  return evaluateAll(
    entries.map((entry, index) => ({ ...entry.row, line: index + 1 })),
    { accounts: context.accounts, language: context.language },
  );
}

// ------------------------------------------------------------------------------- spreadsheet rows

const SPREADSHEET_TYPES = new Map<string, string>([
  ['wpłata środków', 'DEPOSIT'],
  ['wpłata', 'DEPOSIT'],
  ['deposit', 'DEPOSIT'],
  ['wypłata środków', 'WITHDRAWAL'],
  ['wypłata', 'WITHDRAWAL'],
  ['withdrawal', 'WITHDRAWAL'],
  ['dywidenda', 'DIVIDEND'],
  ['dywidenda / odsetki', 'DIVIDEND'],
  ['dywidenda/odsetki', 'DIVIDEND'],
  ['dividend', 'DIVIDEND'],
  ['dividend / interest', 'DIVIDEND'],
  ['odsetki', 'INTEREST'],
  ['interest', 'INTEREST'],
  ['koszt', 'COST'],
  ['koszty', 'COST'],
  ['cost', 'COST'],
  ['zakup', 'BUY'],
  ['kupno', 'BUY'],
  ['buy', 'BUY'],
  ['sprzedaż', 'SELL'],
  ['sell', 'SELL'],
]);

export const UNMATCHED_CONVERSION_PURCHASE = 'Automatic currency purchase has no matching PLN deposit. Calculated PLN total will be used.';
export const UNMATCHED_CONVERSION_SALE = 'Automatic currency sale has no matching paper purchase.';

const CASH_TICKERS = new Set(['', 'cash', 'gotówka']);

function shortestCell(text: string, fallback: string): string {
  if (text.trim() === '') return fallback;
  return plainNumber(parseTemplateNumber(text));
}

/** One spreadsheet row as a preview row (before folding and evaluation). */
export function spreadsheetPreviewRow(source: SpreadsheetRow): ImportPreviewRow {
  const type = SPREADSHEET_TYPES.get(source.type.trim().toLowerCase()) ?? '—';
  let ticker = source.ticker.trim();
  let exchange = source.exchangeCode.trim();
  const colon = ticker.indexOf(':');
  if (colon >= 0) {
    if (exchange === '') exchange = ticker.slice(0, colon).trim();
    ticker = ticker.slice(colon + 1).trim();
  }
  ticker = ticker.toUpperCase();
  exchange = exchange.toUpperCase();
  const currency = upper(source.currency);
  const fxRate = shortestCell(source.fxRate, '1');
  const total = shortestCell(source.total, '0');
  const income = type === 'DIVIDEND' || type === 'INTEREST' || type === 'COST';
  const cash = income || CASH_TICKERS.has(ticker.toLowerCase());
  const row = blankRow(source.sourceLine, source.account.trim());
  Object.assign(row, {
    date: source.date.trim(),
    type,
    exchangeCode: cash ? '' : exchange,
    ticker: cash ? 'Cash' : ticker,
    currency,
    name: source.name.trim(),
    assetClass: source.assetClass.trim() || 'Other',
    quantity: shortestCell(source.quantity, ''),
    unitPrice: shortestCell(source.unitPrice, ''),
    commission: shortestCell(source.commission, '0'),
    fxRate,
    nominalPrice: shortestCell(source.nominalPrice, '1'),
    sheetTotal: total,
    comment: source.comment.trim(),
  } satisfies Partial<ImportPreviewRow>);
  if (income) row.cashAmount = currency !== 'PLN' ? written(num(total) / num(fxRate)) : total;
  return row;
}

const isConversion = (row: ImportPreviewRow) => row.comment.trim().toLowerCase() === 'transakcja dodana automatycznie' && /^waluty_[a-z]{3}$/i.test(row.ticker);
const sameTotal = (a: ImportPreviewRow, b: ImportPreviewRow) => Math.abs(num(a.sheetTotal) - num(b.sheetTotal)) < 0.01;
const samePlace = (a: ImportPreviewRow, b: ImportPreviewRow) => a.account === b.account && a.date === b.date;

/** Folds the spreadsheet's automatic currency conversions; answers the rows and the number of combined conversions. */
export function foldConversions(input: readonly ImportPreviewRow[]): { rows: ImportPreviewRow[]; combined: number } {
  const rows: Array<ImportPreviewRow | null> = input.map((row) => ({ ...row }));
  const paired = new Set<number>();
  let combined = 0;
  const find = (test: (row: ImportPreviewRow, index: number) => boolean) => rows.findIndex((row, index) => row !== null && !paired.has(index) && test(row, index));

  rows.forEach((conversion, index) => {
    if (!conversion || conversion.type !== 'BUY' || !isConversion(conversion)) return;
    const income = find((row) => (row.type === 'DIVIDEND' || row.type === 'INTEREST') && !isConversion(row) && samePlace(row, conversion) && row.currency === conversion.currency && sameTotal(row, conversion));
    if (income >= 0) {
      paired.add(income);
      rows[index] = null;
      combined += 1;
      return;
    }
    const deposit = find((row) => row.type === 'DEPOSIT' && isCashTicker(row.ticker) && row.currency === 'PLN' && samePlace(row, conversion) && sameTotal(row, conversion));
    const asDeposit = (sheetTotal: string): ImportPreviewRow => ({
      ...conversion,
      type: 'DEPOSIT',
      exchangeCode: '',
      ticker: '',
      name: '',
      assetClass: 'Cash',
      quantity: '1',
      unitPrice: '1',
      commission: '0',
      cashAmount: conversion.quantity,
      sheetTotal,
      comment: '',
    });
    if (deposit >= 0) {
      const depositRow = rows[deposit]!;
      rows[index] = asDeposit(depositRow.sheetTotal);
      rows[deposit] = null;
      paired.add(index);
      combined += 1;
      return;
    }
    const sale = find((row) => row.type === 'SELL' && !isConversion(row) && samePlace(row, conversion) && row.currency === conversion.currency && sameTotal(row, conversion));
    if (sale >= 0) {
      rows[sale] = { ...rows[sale]!, accountCurrency: rows[sale]!.currency };
      paired.add(sale);
      rows[index] = null;
      combined += 1;
      return;
    }
    rows[index] = { ...asDeposit(conversion.sheetTotal), importWarning: UNMATCHED_CONVERSION_PURCHASE, requiresApproval: true, approved: false };
  });

  rows.forEach((conversion, index) => {
    if (!conversion || conversion.type !== 'SELL' || !isConversion(conversion)) return;
    const purchase = find((row) => row.type === 'BUY' && !isConversion(row) && samePlace(row, conversion) && row.currency === conversion.currency && sameTotal(row, conversion));
    if (purchase >= 0) {
      rows[purchase] = { ...rows[purchase]!, accountCurrency: rows[purchase]!.currency };
      paired.add(purchase);
      rows[index] = null;
      combined += 1;
      return;
    }
    rows[index] = { ...conversion, importIssue: UNMATCHED_CONVERSION_SALE };
  });

  return { rows: rows.filter((row): row is ImportPreviewRow => row !== null), combined };
}

function orderByDateAndType(rows: readonly ImportPreviewRow[]): ImportPreviewRow[] {
  return rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => {
      if (a.row.date !== b.row.date) return a.row.date < b.row.date ? -1 : 1;
      const ta = TYPE_ORDER.get(a.row.type) ?? 99;
      const tb = TYPE_ORDER.get(b.row.type) ?? 99;
      return ta !== tb ? ta - tb : a.index - b.index;
    })
    .map(({ row }) => row);
}

export interface MissingAccount {
  name: string;
  currencies: string[];
}

export interface SpreadsheetLoad {
  rows: ImportPreviewRow[];
  combined: number;
  missingAccounts: MissingAccount[];
  missingAssetClasses: string[];
}

let knownCurrencies: Set<string> | null = null;
function isKnownCurrency(code: string): boolean {
  if (!knownCurrencies) {
    const list = typeof Intl.supportedValuesOf === 'function' ? Intl.supportedValuesOf('currency') : [];
    knownCurrencies = new Set(list.length > 0 ? list : ['PLN', 'EUR', 'USD', 'GBP', 'CHF']);
  }
  return knownCurrencies.has(code);
}

/** The account texts of the rows naming no investment account, with their likely currencies. */
export function missingSpreadsheetAccounts(rows: readonly ImportPreviewRow[], accounts: readonly ImportAccount[]): MissingAccount[] {
  const known = new Set(accounts.map((account) => account.name.trim().toLowerCase()));
  const missing = new Map<string, MissingAccount & { set: Set<string> }>();
  for (const row of rows) {
    const name = row.account.trim();
    const key = name.toLowerCase();
    if (name === '' || known.has(key)) continue;
    const entry = missing.get(key) ?? { name, currencies: [], set: new Set<string>() };
    let currency = upper(row.accountCurrency) || (isCashTicker(row.ticker) ? upper(row.currency) : '') || 'PLN';
    if (!/^[A-Z]{3}$/.test(currency) || !isKnownCurrency(currency)) currency = 'PLN';
    entry.set.add(currency);
    missing.set(key, entry);
  }
  return [...missing.values()].map(({ name, set }) => ({ name, currencies: [...set].sort() }));
}

/** The asset-class texts of the trades that name no existing asset class. */
export function missingSpreadsheetAssetClasses(rows: readonly ImportPreviewRow[], assetClasses: readonly string[]): string[] {
  const known = new Set(assetClasses.map((name) => name.trim().toLowerCase()));
  const found = new Map<string, string>();
  for (const row of rows) {
    if ((row.type !== 'BUY' && row.type !== 'SELL') || isCashTicker(row.ticker)) continue;
    const name = row.assetClass.trim();
    const key = name.toLowerCase();
    if (name === '' || key === 'cash' || key === 'gotówka' || key === 'other' || known.has(key) || found.has(key)) continue;
    found.set(key, name);
  }
  return [...found.values()].sort((a, b) => a.localeCompare(b, 'pl', { sensitivity: 'base' }));
}

export function loadSpreadsheet(rows: readonly SpreadsheetRow[], context: { accounts: readonly ImportAccount[]; assetClasses: readonly string[]; language?: Language }): SpreadsheetLoad {
  const folded = foldConversions(rows.map(spreadsheetPreviewRow));
  const evaluated = evaluateAll(folded.rows, { accounts: context.accounts, language: context.language });
  return {
    rows: orderByDateAndType(evaluated),
    combined: folded.combined,
    missingAccounts: missingSpreadsheetAccounts(evaluated, context.accounts),
    missingAssetClasses: missingSpreadsheetAssetClasses(evaluated, context.assetClasses),
  };
}

/** Gives the rows naming `from` (trimmed, case-insensitive) the name `to` in `field`, and evaluates them again. */
export function renameInRows(rows: readonly ImportPreviewRow[], field: 'account' | 'assetClass', from: string, to: string, context: EvaluationContext): ImportPreviewRow[] {
  const wanted = from.trim().toLowerCase();
  return rows.map((row) => (row[field].trim().toLowerCase() === wanted ? evaluateImportRow({ ...row, [field]: to }, context) : row));
}
