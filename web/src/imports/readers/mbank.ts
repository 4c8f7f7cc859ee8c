// mBank brokerage exports (eMakler and mDM): trade history and cash history, semicolon CSV.

import { createRowCollector, type RowCollector } from '../collector.ts';
import { BrokerImportError } from '../errors.ts';
import { normaliseExchange } from '../listing.ts';
import { parseStatementDate, parseStatementNumber } from '../numbers.ts';
import { decodePolish, findHeaderByNames, normaliseHeader, readCsv } from '../text.ts';
import type { ImportFormat, ImportResult, ImportType } from '../types.ts';
import { bytesOf, guarded, listingResolver, type ReaderInput } from './shared.ts';

const CODE = 'INVALID_MBANK_CSV';
export const MBANK_UNRECOGNISED_FILE = 'Expected an mBank "Historia transakcji" or "Historia operacji finansowych" CSV export.';
export const CASH_ROW_INVALID = 'Missing or invalid date, description or amount.';
const SETTLEMENT = 'Trade settlement: import trades from the mBank "Historia transakcji" export instead.';

export interface MbankOptions {
  /** The currency of a cash history; otherwise taken from the file name, else PLN. */
  currency?: string;
  fileName?: string;
}

const ISIN = '[A-Z]{2}[A-Z0-9]{9}\\d';
const NAME_CURRENCIES = ['PLN', 'USD', 'EUR', 'GBP', 'CHF', 'CZK', 'HUF', 'SEK', 'NOK', 'DKK', 'CAD', 'JPY'];

/** A cash rule: the description pattern, the sign it needs and what the row becomes. */
export interface CashRule {
  pattern: RegExp;
  direction?: 'credit' | 'debit';
  type?: ImportType;
  /** Set for rules whose rows are skipped on purpose. */
  ignore?: string;
}

const MBANK_CASH_RULES: readonly CashRule[] = [
  { pattern: new RegExp(`^Dywidenda: DP: \\S+ ${ISIN} \\(`), direction: 'credit', type: 'DIVIDEND' },
  { pattern: new RegExp(`^Dywidenda z \\S+ PW: ${ISIN} DP: \\S+`), direction: 'credit', type: 'DIVIDEND' },
  { pattern: new RegExp(`^Podatek od dywidendy: DP: \\S+ ${ISIN}`), direction: 'debit', type: 'COST' },
  { pattern: /^Opłata za prowadzenie rachunku/iu, direction: 'debit', type: 'COST' },
  { pattern: /^Przelew na rachunek bankowy/iu, direction: 'debit', type: 'WITHDRAWAL' },
  { pattern: /^Przelew z r-ku R:\d+ w BM - /u, direction: 'debit', type: 'WITHDRAWAL' },
  { pattern: /^WYC\.BK: \d+ POZ: \d+ /u, direction: 'credit', type: 'DEPOSIT' },
  { pattern: /^Uzn\. konta podst\. środkami z banku\. Dysp\. nr: \d+$/u, direction: 'credit', type: 'DEPOSIT' },
  { pattern: new RegExp(`^WYC: \\d+ NOT: \\d+ ZLC: \\d+ PW: ${ISIN}$`), ignore: SETTLEMENT },
  { pattern: /^(?:Blokada|Odblokowanie) środków pod zlecenie/u, ignore: SETTLEMENT },
  { pattern: /^(?:NOT:|ZLC:|Rozliczenie transakcji)/u, ignore: SETTLEMENT },
  {
    pattern: /^(?!(?:odblokowanie|blokada|wyc|dywidenda|podatek|opłata|prowizja|odsetki|zwrot|korekta|przelew z r-ku|uzn|not:|zlc:))(?=.*\S)/iu,
    direction: 'credit',
    type: 'DEPOSIT',
  },
];

/** The first rule whose pattern matches and whose direction agrees with the amount's sign. */
export function matchCashRule(rules: readonly CashRule[], description: string, amount: number): CashRule | undefined {
  return rules.find((rule) => rule.pattern.test(description) && (!rule.direction || (rule.direction === 'credit') === amount > 0));
}

/** Column of the first header cell with the given (normalised) name, or -1. */
export function columnOf(header: readonly string[], name: string): number {
  const wanted = normaliseHeader(name);
  return header.findIndex((cell) => normaliseHeader(cell) === wanted);
}

/** A name that can stand as a ticker: a letter or digit followed by letters, digits, ".", "_" or "-". */
export function looksLikeTicker(text: string): boolean {
  return /^[A-Za-z0-9][A-Za-z0-9._-]*$/.test(text);
}

/** Amount of a cash-history row with the comma hint; "obci…" (a debit) makes a positive amount negative. */
export function signedCashAmount(text: string, direction: string): number {
  const amount = parseStatementNumber(text, ',');
  return /^obci/i.test(direction.trim()) && amount > 0 ? -amount : amount;
}

/** The currency of a cash history: the option, else a code standing as a word in the file name, else PLN. */
export function cashCurrency(options: MbankOptions): string {
  const option = (options.currency ?? '').trim().toUpperCase();
  if (/^[A-Z]{3}$/.test(option)) return option;
  const base = (options.fileName ?? '').replace(/\.[^./\\]*$/, '');
  const words = base.toUpperCase().split(/[^A-Z]+/);
  return NAME_CURRENCIES.find((code) => words.includes(code)) ?? 'PLN';
}

const cell = (row: readonly string[], column: number) => (column >= 0 ? (row[column] ?? '').trim() : '');

function readTrades(rows: string[][], headerIndex: number, mdm: boolean, collector: RowCollector): void {
  const header = rows[headerIndex];
  const col = (name: string) => columnOf(header, name);
  const instrumentCol = col(mdm ? 'Walor' : 'Papier');
  const marketCol = col('Giełda');
  const sideCol = col('K/S');
  const quantityCol = col('Liczba');
  const priceCol = col('Kurs');
  const valueCol = col('Wartość');
  const feeCol = col('Prowizja');
  const timeCol = col('Czas transakcji');
  const rateCol = col('Kurs Przewalutowania');
  const currencyCols = header.map((name, index) => (normaliseHeader(name) === 'waluta' ? index : -1)).filter((index) => index >= 0);
  const priceCurrencyCol = currencyCols[0] ?? -1;
  const feeCurrencyCol = mdm ? -1 : (currencyCols[1] ?? -1);
  const settlementCol = mdm ? col('Waluta rozliczenia') : (currencyCols[2] ?? -1);
  const resolve = listingResolver();

  for (let index = headerIndex + 1; index < rows.length; index += 1) {
    const row = rows[index];
    const line = index + 1;
    const side = cell(row, sideCol);
    const instrument = cell(row, instrumentCol);
    const lowerSide = side.toLowerCase();
    const type: ImportType | null = lowerSide === 'k' || lowerSide === 'kupno' ? 'BUY' : ['s', 'sprzedaż', 'sprzedaz'].includes(lowerSide) ? 'SELL' : null;
    if (!type) {
      collector.skip(line, side, 'Only mBank buy and sell trades are imported.');
      continue;
    }
    const operation = `${side} ${instrument}`.trim();
    const priceCurrency = cell(row, priceCurrencyCol).toUpperCase();
    const settlementCurrency = cell(row, settlementCol).toUpperCase() || priceCurrency;
    const feeCurrency = cell(row, feeCurrencyCol).toUpperCase() || settlementCurrency;
    const quantity = parseStatementNumber(cell(row, quantityCol), ',');
    const price = parseStatementNumber(cell(row, priceCol), ',');
    const value = parseStatementNumber(cell(row, valueCol), ',');
    const feeText = cell(row, feeCol);
    const fee = feeText === '' ? 0 : Math.abs(parseStatementNumber(feeText, ','));
    const time = cell(row, timeCol);

    let rate: number;
    if (priceCurrency === settlementCurrency) rate = 1;
    else if (value > 0 && quantity > 0 && price > 0) rate = value / (quantity * price);
    else rate = parseStatementNumber(cell(row, rateCol), ',');

    let unitPrice = price;
    if (priceCurrency === settlementCurrency && quantity > 0 && value > 0) {
      const implied = value / quantity;
      if (Math.abs(implied - price) <= Math.max(0.01, 0.001 * price)) unitPrice = implied;
    }

    let settlementFee: number;
    if (feeCurrency === settlementCurrency) settlementFee = fee;
    else if (feeCurrency === priceCurrency) settlementFee = fee * rate;
    else {
      collector.skip(line, operation, `The ${feeCurrency} commission cannot be converted.`);
      continue;
    }

    const market = cell(row, marketCol);
    const exchange = normaliseExchange(market) || normaliseExchange(market.split('-')[0]);
    const listing = resolve({ name: instrument, ticker: looksLikeTicker(instrument) ? instrument : '', currency: priceCurrency, exchangeCode: exchange });
    collector.trade({
      line,
      date: parseStatementDate(time),
      type,
      listing,
      accountCurrency: settlementCurrency,
      quantity,
      unitPrice,
      commission: settlementFee / rate,
      tradeFxRate: rate,
      amount: value > 0 ? (type === 'BUY' ? value + settlementFee : value - settlementFee) : undefined,
      comment: `mBank · ${side} ${instrument} · ${time}`,
      operation,
    });
  }
}

function readCash(rows: string[][], headerIndex: number, mdm: boolean, currency: string, collector: RowCollector): void {
  const header = rows[headerIndex];
  const dateCol = columnOf(header, mdm ? 'Data księgowania' : 'Data');
  const directionCol = columnOf(header, 'Typ operacji');
  const descriptionCol = columnOf(header, 'Opis');
  const amountCol = columnOf(header, 'Kwota');

  for (let index = headerIndex + 1; index < rows.length; index += 1) {
    const row = rows[index];
    const line = index + 1;
    let description = cell(row, descriptionCol);
    let amountText = cell(row, amountCol);
    if (!mdm && row.length > header.length && descriptionCol >= 0) {
      // An unquoted semicolon inside the description shifts the cells: the amount is the last
      // non-empty cell and everything from the description column up to it is the description.
      let last = row.length - 1;
      while (last > descriptionCol && row[last].trim() === '') last -= 1;
      amountText = row[last].trim();
      description = row.slice(descriptionCol, last).join(';');
    }
    description = description.replace(/;+\s*$/, '').replace(/\s+/g, ' ').trim();
    const amount = signedCashAmount(amountText, cell(row, directionCol));
    const date = parseStatementDate(cell(row, dateCol));
    if (date === '' || description === '' || !Number.isFinite(amount) || amount === 0) {
      collector.skip(line, description, CASH_ROW_INVALID);
      continue;
    }
    const rule = matchCashRule(MBANK_CASH_RULES, description, amount);
    if (!rule) collector.skip(line, description, 'Unrecognised mBank cash operation.');
    else if (rule.ignore || !rule.type) collector.skip(line, description, rule.ignore ?? 'Unrecognised mBank cash operation.');
    else collector.cash({ line, date, type: rule.type, currency, amount, comment: `mBank · ${description}`, operation: description });
  }
}

const KINDS: readonly { format: ImportFormat; names: string[] }[] = [
  { format: 'MBANK_MDM_TRADES', names: ['Walor', 'K/S', 'Liczba', 'Kurs', 'Czas transakcji', 'Waluta rozliczenia'] },
  { format: 'MBANK_EMAKLER_TRADES', names: ['Czas transakcji', 'Papier', 'K/S', 'Liczba', 'Kurs', 'Wartość'] },
  { format: 'MBANK_MDM_CASH', names: ['Data księgowania', 'Typ operacji', 'Opis', 'Kwota'] },
  { format: 'MBANK_EMAKLER_CASH', names: ['Data', 'Opis', 'Kwota'] },
];

/** Reads an mBank trade history or cash history (eMakler or mDM). */
export function parseMbankCsv(input: ReaderInput, options: MbankOptions = {}): ImportResult {
  return guarded(CODE, MBANK_UNRECOGNISED_FILE, () => {
    const rows = readCsv(decodePolish(bytesOf(input)), ';');
    for (const kind of KINDS) {
      const headerIndex = findHeaderByNames(rows, kind.names, 60);
      if (headerIndex < 0) continue;
      const collector = createRowCollector();
      const mdm = kind.format.startsWith('MBANK_MDM');
      if (kind.format.endsWith('TRADES')) readTrades(rows, headerIndex, mdm, collector);
      else readCash(rows, headerIndex, mdm, cashCurrency(options), collector);
      return collector.result(kind.format);
    }
    throw new BrokerImportError(CODE, MBANK_UNRECOGNISED_FILE);
  });
}
