import { describe, expect, it } from 'vitest';
import {
  formatImportNumber,
  parseAmountWithAsset,
  parseLooseNumber,
  parseSimpleDate,
  parseStatementDate,
  parseStatementNumber,
  parseTemplateNumber,
} from './numbers.ts';
import { findHeaderByNames, findHeaderRow, readCsv } from './text.ts';
import { normaliseExchange, resolveListing, UNRECOGNISED_INSTRUMENT_WARNING, validIsin } from './listing.ts';
import { createRowCollector, TRADE_SKIP_REASON } from './collector.ts';
import { BrokerImportError, assertImportFileSize } from './errors.ts';

describe('statement numbers', () => {
  it.each([
    ['1.234,56', ',', 1234.56],
    ['1,234.56', ',', 1234.56],
    ['1,234.56', '.', 1234.56],
    ['1,234.56', null, 1234.56],
    ['1,234', '.', 1234],
    ['1,234', null, 1.234],
    ['1.234', ',', 1234],
    ['1.234', null, 1.234],
    ['(12,50)', ',', -12.5],
    ['\u22123,5 zł', ',', -3.5],
    ['12 345,00 PLN', ',', 12345],
    ['1\u00a0000\u202f000,5', ',', 1000000.5],
    ["1'234.5", '.', 1234.5],
    ['1.234.567', null, 1234567],
    ['1,234,567', null, 1234567],
    ['--5', null, 5],
    ['+-5', null, -5],
    ['$ 99.90', null, 99.9],
  ] as const)('%s with hint %s reads %d', (text, hint, expected) => {
    expect(parseStatementNumber(text, hint)).toBeCloseTo(expected, 10);
  });

  it.each(['', '-', '\u2014', '12-3', 'abc', '1.2.3,4,5'])('%j is not a number', (text) => {
    expect(parseStatementNumber(text, ',')).toBeNaN();
  });

  it('reads loose numbers and amounts with assets', () => {
    expect(parseLooseNumber('fee: -1,234.5 USD')).toBe(-1234.5);
    expect(parseLooseNumber('none')).toBeNaN();
    expect(parseAmountWithAsset('0.5BTC')).toEqual({ amount: 0.5, asset: 'BTC' });
    expect(parseAmountWithAsset(' 12.3 usdt')).toEqual({ amount: 12.3, asset: 'USDT' });
    expect(parseAmountWithAsset('BTC 0.5').amount).toBeNaN();
  });

  it('writes numbers without exponents, 15 significant digits', () => {
    expect(formatImportNumber(5e-8)).toBe('0.00000005');
    expect(formatImportNumber(1.5e21)).toBe('1500000000000000000000');
    expect(formatImportNumber(0.1 + 0.2)).toBe('0.3');
    expect(formatImportNumber(-0)).toBe('0');
    expect(formatImportNumber(-1.23e-7)).toBe('-0.000000123');
    expect(formatImportNumber(Number.NaN)).toBe('');
    expect(formatImportNumber(Infinity)).toBe('');
  });

  it('reads template numbers', () => {
    expect(parseTemplateNumber('1 234,5 zł')).toBe(1234.5);
    expect(parseTemplateNumber('1,234.5')).toBe(1234.5);
    expect(parseTemplateNumber('')).toBe(0);
    expect(parseTemplateNumber('12a')).toBeNaN();
  });
});

describe('statement dates', () => {
  it.each([
    ['2024-03-15', '2024-03-15'],
    ['2024-03-15 10:22:01', '2024-03-15'],
    ['20240315;103000', '2024-03-15'],
    ['202403151', ''],
    ['15.03.2024', '2024-03-15'],
    ['5/3/2024', '2024-03-05'],
    ['31.02.2024', ''],
    ['29.02.2023', ''],
    ['29.02.2024', '2024-02-29'],
    ['15 sty 2024', '2024-01-15'],
    ['3 października 2024', '2024-10-03'],
    ['1 paź. 2024', '2024-10-01'],
    ['7-Dez-2023', '2023-12-07'],
    ['12 mars 2024', '2024-03-12'],
    ['2 juil. 2024', '2024-07-02'],
    ['Mar 5, 2024', '2024-03-05'],
    ['Sept 30 2024', '2024-09-30'],
    ['31 kwi 2024', ''],
    ['01.01.1899', ''],
    ['5 foo 2024', ''],
    ['yesterday', ''],
  ])('%s gives %j', (text, expected) => {
    expect(parseStatementDate(text)).toBe(expected);
  });

  it.each([
    ['2024/03/15 10:00', '2024-03-15'],
    ['2024.03.15', '2024-03-15'],
    ['5-3-2024', '2024-03-05'],
    ['2024-03-15T23:30:00-02:00', '2024-03-15'],
    ['Fri, 15 Mar 2024 23:30:00 -0300', '2024-03-16'],
    ['garbage', ''],
  ])('simple date %s gives %j', (text, expected) => {
    expect(parseSimpleDate(text)).toBe(expected);
  });
});

describe('CSV and headers', () => {
  it('guesses the delimiter and keeps quoted delimiters, quotes and line breaks', () => {
    const text = '\ufeffa;b;"c;d"\r\n\r\n1;"say ""hi""";"two\nlines"\n;;\n x ; y ;z';
    expect(readCsv(text)).toEqual([
      ['a', 'b', 'c;d'],
      ['1', 'say "hi"', 'two\nlines'],
      ['x', 'y', 'z'],
    ]);
    expect(readCsv('a,b;c\n1,2;3')).toEqual([
      ['a', 'b;c'],
      ['1', '2;3'],
    ]);
    expect(readCsv('a\tb\tc\n1\t2\t3')[1]).toEqual(['1', '2', '3']);
  });

  it('finds a header by aliases and by names', () => {
    const rows = [['Report'], ['Trade Date', 'Symbol', 'Qty (units)'], ['2024-01-01', 'AAPL', '1']];
    const found = findHeaderRow(rows, { date: ['Trade date'], ticker: ['symbol'], qty: ['qty units'], fee: ['Fee'] }, ['date', 'ticker', 'qty']);
    expect(found?.index).toBe(1);
    expect(found?.columns.get('qty')).toBe(2);
    expect(found?.columns.has('fee')).toBe(false);
    expect(findHeaderRow(rows, { date: ['Trade date'], fee: ['Fee'] }, ['date', 'fee'])).toBeNull();
    expect(findHeaderByNames([['x'], ['Data & czas', 'Walor']], ['data czas', 'walor'], 20)).toBe(1);
    expect(findHeaderByNames([['x'], ['Data & czas', 'Walor']], ['data czas', 'walor'], 1)).toBe(-1);
  });

  it('keeps header text out of plain-object keys', () => {
    const found = findHeaderRow([['__proto__', 'constructor']], { a: ['__proto__'], b: ['constructor'] }, ['a', 'b']);
    expect(found?.columns.get('a')).toBe(0);
    expect(Object.getPrototypeOf({})).toBe(Object.prototype);
  });
});

describe('exchanges, ISINs and listings', () => {
  it.each([
    ['NASDAQ GS', 'NASDAQ'],
    ['DEU-XETRA', 'FRA'],
    ['Euronext Paris (EPA)', 'EPA'],
    ['Deutsche Börse Xetra', 'FRA'],
    ['XETR:IBIS2', 'FRA'],
    ['gpw', 'WSE'],
    ['Moon Exchange', ''],
    ['', ''],
  ])('%s gives %j', (text, code) => {
    expect(normaliseExchange(text)).toBe(code);
  });

  it('checks the ISIN form only', () => {
    expect(validIsin(' us0378331005 ')).toBe('US0378331005');
    expect(validIsin('US0378331009')).toBe('US0378331009');
    expect(validIsin('US037833100')).toBe('');
    expect(validIsin('1S0378331005')).toBe('');
  });

  it('resolves listings through the domestic table and the catalogue', () => {
    const apple = resolveListing({ ticker: 'AAPL', currency: 'USD' });
    expect(apple.exchangeCode).toBe('NASDAQ');
    expect(apple.instrumentCurrency).toBe('USD');
    expect(apple.warning).toBeUndefined();
    const pko = resolveListing({ isin: 'PLPKO0000016', name: 'PKO BP' });
    expect(pko).toMatchObject({ exchangeCode: 'WSE', ticker: 'PKO', instrumentCurrency: 'PLN', name: 'PKO BP' });
    const unknown = resolveListing({ ticker: 'ZZQX', currency: 'USD' });
    expect(unknown).toMatchObject({ exchangeCode: '', ticker: 'ZZQX', instrumentCurrency: 'USD', warning: UNRECOGNISED_INSTRUMENT_WARNING });
    const given = resolveListing({ ticker: 'ZZQX', exchangeCode: 'NYSE' });
    expect(given).toMatchObject({ exchangeCode: 'NYSE', instrumentCurrency: 'USD' });
    expect(given.warning).toBeUndefined();
  });
});

describe('row collector', () => {
  const usd = { isin: '', ticker: 'AAPL', exchangeCode: 'NASDAQ', instrumentCurrency: 'USD', name: 'Apple' };

  it('builds trade and cash rows, skips bad ones and orders the result', () => {
    const c = createRowCollector();
    c.trade({ line: 4, date: '2024-01-02', type: 'SELL', listing: usd, accountCurrency: 'usd', quantity: -2, unitPrice: 100, commission: -1, comment: 'x', operation: 'SELL' });
    c.trade({ line: 3, date: '2024-01-02', type: 'BUY', listing: usd, accountCurrency: 'PLN', quantity: 2, unitPrice: 100, commission: 1, tradeFxRate: 4, comment: '', operation: 'BUY' });
    c.trade({ line: 5, date: '2024-01-02', type: 'BUY', listing: usd, accountCurrency: 'PLN', quantity: 2, unitPrice: 100, comment: '', operation: 'BUY' });
    c.trade({ line: 6, date: '2024-01-03', type: 'BUY', listing: usd, accountCurrency: 'PLN', quantity: 3, accountUnitPrice: 400, accountCommission: 2, comment: '', operation: '' });
    c.cash({ line: 2, date: '2024-01-02', type: 'DEPOSIT', currency: ' pln', amount: -1000, comment: 'in', operation: 'DEP' });
    c.cash({ line: 7, date: '', type: 'DEPOSIT', currency: 'PLN', amount: 5, comment: '', operation: '' });
    const result = c.result('SAXO_TRANSACTIONS');
    expect(result.rows.map((r) => [r.sourceLine, r.type])).toEqual([
      [2, 'DEPOSIT'],
      [3, 'BUY'],
      [4, 'SELL'],
      [6, 'BUY'],
    ]);
    expect(result.rows[1]).toMatchObject({ amount: '804', tradeFxRate: '4', commission: '1' });
    expect(result.rows[2]).toMatchObject({ amount: '199', tradeFxRate: '1', commission: '1', quantity: '2' });
    expect(result.rows[3]).toMatchObject({ unitPrice: '', tradeFxRate: '', commission: '0', accountUnitPrice: '400', accountCommission: '2', amount: '1202' });
    expect(result.rows[0]).toMatchObject({ ticker: 'Cash', amount: '1000', accountCurrency: 'PLN' });
    expect(result.skipped).toEqual([
      { sourceLine: 5, operation: 'BUY', reason: TRADE_SKIP_REASON },
      { sourceLine: 7, operation: 'UNKNOWN', reason: 'Missing or invalid date, amount or currency.' },
    ]);
  });
});

describe('import errors', () => {
  it('refuses files over 20 MiB before parsing', () => {
    expect(() => assertImportFileSize(20 * 1024 * 1024)).not.toThrow();
    try {
      assertImportFileSize(20 * 1024 * 1024 + 1);
      expect.unreachable();
    } catch (error) {
      expect(error).toBeInstanceOf(BrokerImportError);
      expect((error as BrokerImportError).name).toBe('BrokerImportError');
      expect((error as BrokerImportError).code).toBe('FILE_TOO_LARGE');
    }
  });
});
