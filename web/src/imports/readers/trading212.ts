// Trading 212 transaction history. Rows are built here in full precision.

import { findBossaCatalogInstruments } from '../../market/identity.ts';
import { BrokerImportError } from '../errors.ts';
import { normaliseExchange, trading212ListingsByIsin, validIsin } from '../listing.ts';
import { parseLooseNumber, parseSimpleDate, plainNumber } from '../numbers.ts';
import { decodeLenient, findHeaderRow, readCsv } from '../text.ts';
import type { ImportRow, ImportType, SkippedRow } from '../types.ts';
import { atPrecisionOf, bytesOf, eachRowBelow, guarded, skipRow, type ReaderInput, type RowsResult } from './shared.ts';

const CODE = 'INVALID_TRADING212_CSV';
export const TRADING212_MISSING_COLUMNS = 'Expected a Trading 212 Transaction history CSV with Action, Time (UTC), Total and Currency (Total) columns.';
const NO_VENUE = 'Trading 212 does not include the execution venue for this instrument; select the correct stock exchange before importing.';

type Field =
  | 'action'
  | 'date'
  | 'isin'
  | 'ticker'
  | 'name'
  | 'notes'
  | 'id'
  | 'quantity'
  | 'price'
  | 'instrumentCurrency'
  | 'rate'
  | 'total'
  | 'accountCurrency'
  | 'fee'
  | 'feeCurrency'
  | 'exchange';

const ALIASES: Record<Field, string[]> = {
  action: ['Action'],
  date: ['Time (UTC)', 'Time UTC', 'Time'],
  isin: ['ISIN'],
  ticker: ['Ticker'],
  name: ['Name'],
  notes: ['Notes'],
  id: ['ID', 'Transaction ID'],
  quantity: ['No. of shares', 'Number of shares', 'Quantity'],
  price: ['Price / share', 'Price per share'],
  instrumentCurrency: ['Currency (Price / share)', 'Price currency'],
  rate: ['Exchange rate'],
  total: ['Total'],
  accountCurrency: ['Currency (Total)', 'Total currency'],
  fee: ['Currency conversion fee', 'FX fee'],
  feeCurrency: ['Currency (Currency conversion fee)', 'FX fee currency'],
  exchange: ['Exchange', 'Venue', 'Market'],
};

const US_VENUES = new Set(['NASDAQ', 'NYSE', 'NYSEARCA', 'AMEX']);

function typeOf(action: string): ImportType | null {
  if (action === 'deposit') return 'DEPOSIT';
  if (action === 'withdrawal') return 'WITHDRAWAL';
  if (/\bbuy$/.test(action)) return 'BUY';
  if (/\bsell$/.test(action)) return 'SELL';
  if (action.includes('dividend')) return 'DIVIDEND';
  if (action.includes('interest')) return 'INTEREST';
  return null;
}

/** The listing a ticker suffix stands for: VUSA.UK is VUSA on LON in GBP. */
function listingOfTicker(text: string): { ticker: string; exchangeCode: string; currency: string } {
  const upper = text.trim().toUpperCase();
  const dot = upper.lastIndexOf('.');
  const ticker = dot >= 0 ? upper.slice(0, dot) : upper;
  switch (dot >= 0 ? upper.slice(dot + 1) : '') {
    case 'DE':
      return { ticker, exchangeCode: 'FRA', currency: 'EUR' };
    case 'UK':
      return { ticker, exchangeCode: 'LON', currency: 'GBP' };
    case 'PL':
      return { ticker, exchangeCode: 'WSE', currency: 'PLN' };
    case 'US': {
      const venues = new Set(
        findBossaCatalogInstruments({ ticker })
          .filter((l) => l.instrumentCurrency === 'USD' && US_VENUES.has(l.exchangeCode.toUpperCase()))
          .map((l) => l.exchangeCode.toUpperCase()),
      );
      return { ticker, exchangeCode: venues.size === 1 ? [...venues][0] : '', currency: 'USD' };
    }
    default:
      return { ticker: upper, exchangeCode: '', currency: '' };
  }
}

function readTrading212(input: ReaderInput): RowsResult {
  const rows = readCsv(decodeLenient(bytesOf(input)));
  const header = findHeaderRow(rows, ALIASES, ['action', 'date', 'total', 'accountCurrency']);
  if (!header) throw new BrokerImportError(CODE, TRADING212_MISSING_COLUMNS);
  const result: ImportRow[] = [];
  const skipped: SkippedRow[] = [];
  eachRowBelow(rows, header, (cell, line) => {
    const actionText = cell('action');
    const type = typeOf(actionText.toLowerCase().replace(/\s+/g, ' '));
    if (!type) {
      skipRow(skipped, line, actionText, 'This Trading 212 operation cannot be represented safely as a Brannoway transaction.');
      return;
    }
    const date = parseSimpleDate(cell('date'));
    const total = Math.abs(parseLooseNumber(cell('total')));
    const accountCurrency = cell('accountCurrency').toUpperCase();
    if (date === '' || !(total > 0) || !Number.isFinite(total) || accountCurrency === '') {
      skipRow(skipped, line, actionText, 'Missing or invalid date, total, or total currency.');
      return;
    }
    const id = cell('id');
    const parts = [`Trading 212 · ${actionText}`, id !== '' ? `ID ${id}` : '', cell('notes')];

    if (type !== 'BUY' && type !== 'SELL') {
      result.push({
        sourceLine: line,
        date,
        type,
        isin: '',
        ticker: 'Cash',
        exchangeCode: '',
        instrumentCurrency: accountCurrency,
        accountCurrency,
        name: 'Cash',
        quantity: '1',
        unitPrice: '1',
        amount: plainNumber(total),
        commission: '0',
        tradeFxRate: '1',
        comment: parts.filter((p) => p !== '').join(' · '),
      });
      return;
    }

    const isin = validIsin(cell('isin'));
    const fromTicker = listingOfTicker(cell('ticker'));
    const override = isin !== '' ? trading212ListingsByIsin.get(isin) : undefined;
    const ticker = override?.ticker ?? fromTicker.ticker;
    const exchangeCode = normaliseExchange(cell('exchange')) || override?.exchangeCode || fromTicker.exchangeCode;
    // A London price in pence is booked in pounds: price, rate and fee are a hundredth of pence.
    const quotedCurrency = (cell('instrumentCurrency') || fromTicker.currency).toUpperCase();
    const pence = quotedCurrency === 'GBX';
    const instrumentCurrency = pence ? 'GBP' : quotedCurrency;
    const quantity = Math.abs(parseLooseNumber(cell('quantity')));
    const price = Math.abs(parseLooseNumber(cell('price'))) / (pence ? 100 : 1);
    const fileRate = Math.abs(parseLooseNumber(cell('rate')));
    const feeText = cell('fee');
    const feeValue = Math.abs(parseLooseNumber(feeText));
    const feeCurrencyText = cell('feeCurrency').toUpperCase();
    const fee = Number.isNaN(feeValue) ? 0 : feeCurrencyText === 'GBX' ? feeValue / 100 : feeValue;
    const feeCurrency = feeCurrencyText === 'GBX' ? 'GBP' : feeCurrencyText;
    const sameCurrency = instrumentCurrency === accountCurrency;
    let rate = sameCurrency ? 1 : fileRate > 0 ? (pence ? 100 : 1) / fileRate : NaN;
    let commission = 0;
    const warnings: string[] = [];
    if (fee > 0) {
      parts.push(`FX fee ${feeText} ${feeCurrencyText || accountCurrency}`);
      if (feeCurrency === '' || feeCurrency === accountCurrency) commission = fee / rate;
      else if (feeCurrency === instrumentCurrency) commission = fee;
      else warnings.push(`The ${feeText} ${feeCurrencyText} currency conversion fee is retained in the comment but could not be converted into ${instrumentCurrency}.`);
    }
    if (exchangeCode === '') warnings.push(NO_VENUE);
    if (ticker === '' || instrumentCurrency === '' || !(quantity > 0) || !(price > 0) || !(rate > 0) || !Number.isFinite(rate)) {
      skipRow(skipped, line, actionText, 'Missing or invalid ticker, quantity, price, instrument currency, or exchange rate.');
      return;
    }
    // A sale's total is what arrived in the account: across currencies it fixes the rate and holds
    // the fee; in the same currency the rate stays 1 and what the total lacks is the commission.
    if (type === 'SELL') {
      const execution = quantity * price;
      if (!sameCurrency) rate = total / execution;
      commission = sameCurrency ? Math.max(0, atPrecisionOf(execution - total, execution)) : 0;
    }
    const importRow: ImportRow = {
      sourceLine: line,
      date,
      type,
      isin,
      ticker,
      exchangeCode,
      instrumentCurrency,
      accountCurrency,
      name: cell('name') || ticker,
      quantity: plainNumber(quantity),
      unitPrice: plainNumber(price),
      amount: plainNumber(total),
      commission: plainNumber(commission),
      tradeFxRate: plainNumber(rate),
      comment: parts.filter((p) => p !== '').join(' · '),
    };
    if (warnings.length > 0) importRow.warning = warnings.join(' ');
    result.push(importRow);
  });
  return { rows: result, skipped };
}

/** Reads a Trading 212 transaction history CSV. */
export function parseTrading212Csv(input: ReaderInput): RowsResult {
  return guarded(CODE, TRADING212_MISSING_COLUMNS, () => readTrading212(input));
}
