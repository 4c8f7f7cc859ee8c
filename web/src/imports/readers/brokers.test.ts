import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { ImportResult, ImportRow } from '../types.ts';
import { parseEtoroStatement } from './etoro.ts';
import { CURRENCY_CONVERSION, parseInteractiveBrokersReport } from './interactiveBrokers.ts';
import { parseSaxoCsv } from './saxo.ts';

const fixture = (name: string) => new Uint8Array(readFileSync(resolve(import.meta.dirname, 'fixtures', name)));
const bytes = (text: string) => new TextEncoder().encode(text);

/** The fields a test compares, in one line per row. */
const brief = (row: ImportRow) =>
  [row.sourceLine, row.date, row.type, row.ticker, row.exchangeCode, row.instrumentCurrency, row.accountCurrency, row.quantity, row.unitPrice, row.amount, row.commission, row.tradeFxRate].join(' ');

const byLine = (result: ImportResult, line: number) => result.rows.find((row) => row.sourceLine === line);

describe('Interactive Brokers Flex Query (XML)', () => {
  const result = parseInteractiveBrokersReport(fixture('ibkr-flex.xml'));

  it('imports only the executions when order-level rows are present, and no closed lots', () => {
    expect(result.format).toBe('IBKR_FLEX_XML');
    const trades = result.rows.filter((row) => row.type === 'BUY' || row.type === 'SELL');
    expect(trades.map(brief)).toEqual([
      // Attributes in another order, the start tag over three lines, character references decoded.
      '10 2025-01-15 BUY AAPL NASDAQ USD USD 10 150 1501 1 1',
      // The security information supplies ISIN, exchange (IBIS) and name.
      '13 2025-02-10 SELL SAP FRA EUR EUR 5 200 1000 0 1',
    ]);
    expect(trades[0].name).toBe('APPLE & CO éé');
    expect(trades[0].comment).toBe('Interactive Brokers · BUY AAPL · ID 0001f4e8.1');
    expect(trades[1].isin).toBe('DE0007164600');
  });

  it('keeps a commission in another currency out of the trade, in the comment and a warning', () => {
    const sale = byLine(result, 13)!;
    expect(sale.amount).toBe('1000');
    expect(sale.comment).toMatch(/ · commission 1\.25 USD$/);
    expect(sale.warning).toBe('The 1.25 USD commission is retained in the comment but not deducted from this trade.');
  });

  it('skips currency conversions, other asset classes and cancelled trades with their reasons', () => {
    expect(result.skipped.filter((s) => s.sourceLine < 20)).toEqual([
      { sourceLine: 14, operation: 'BUY EUR.USD', reason: CURRENCY_CONVERSION },
      { sourceLine: 16, operation: 'BUY AAPL  250620C00200000', reason: 'Only stock and ETF trades are imported from Interactive Brokers.' },
      { sourceLine: 17, operation: 'BUY (CA.) MSFT', reason: 'Cancelled trade.' },
    ]);
  });

  it('maps cash types, the dividend rule winning over the tax rule, and drops summary rows', () => {
    const cash = result.rows.filter((row) => row.ticker === 'Cash').map((row) => [row.sourceLine, row.type, row.amount, row.warning ?? '']);
    expect(cash).toEqual([
      [23, 'DEPOSIT', '5000', ''],
      [20, 'DIVIDEND', '2.4', ''],
      [21, 'COST', '0.36', ''],
      [22, 'DIVIDEND', '1.1', ''],
      [24, 'DEPOSIT', '0.5', 'Fee refund recorded as a deposit. Confirm or edit this row before import.'],
    ]);
    expect(result.skipped.filter((s) => s.sourceLine >= 20).map((s) => s.reason)).toEqual([
      'Missing or zero amount.',
      'This Interactive Brokers cash operation is not imported.',
    ]);
  });

  it('imports no trades from a query that holds only closed lots, and takes positive tax as a refund', () => {
    const xml = `<FlexQueryResponse><FlexStatements><FlexStatement accountId="U1">
<Trade levelOfDetail="CLOSED_LOT" currency="USD" assetCategory="STK" symbol="AAPL" tradeDate="20250101" quantity="1" tradePrice="1" />
<CashTransaction type='Withholding Tax' currency='USD' amount='0.30' dateTime='20250301;120000' />
</FlexStatement></FlexStatements></FlexQueryResponse>`;
    const only = parseInteractiveBrokersReport(bytes(xml));
    expect(only.rows.map((r) => [r.type, r.date, r.amount, r.warning])).toEqual([
      ['DIVIDEND', '2025-03-01', '0.3', 'Withholding tax refund recorded as dividend income. Confirm this row before import.'],
    ]);
    expect(only.skipped).toEqual([]);
  });
});

describe('Interactive Brokers CSV reports', () => {
  it('reads an Activity Statement: re-headed sections, subtotals, totals and thousands with the point hint', () => {
    const result = parseInteractiveBrokersReport(fixture('ibkr-activity.csv'));
    expect(result.format).toBe('IBKR_ACTIVITY_CSV');
    expect(result.rows.map(brief)).toEqual([
      '22 2025-01-05 DEPOSIT Cash  EUR EUR 1 1 5000 0 1',
      // "1,000" is a thousand; the net cash of the statement is not used.
      '6 2025-01-15 BUY AAPL NASDAQ USD USD 1000 150 150005 5 1',
      // Second header: the commission is "Comm in USD", so this EUR sale keeps it out of its amount;
      // the listing comes from the instrument section.
      '11 2025-01-17 SELL SAP FRA EUR EUR 3 200 600 0 1',
      '20 2025-02-01 COST Cash  USD USD 1 1 10 0 1',
      '14 2025-03-01 DIVIDEND Cash  USD USD 1 1 24 0 1',
      // "(3.60)" is negative: a withholding tax is a cost.
      '17 2025-03-01 COST Cash  USD USD 1 1 3.6 0 1',
    ]);
    expect(result.rows[0].comment).toBe('Interactive Brokers · Deposits & Withdrawals · Electronic Fund Transfer');
    expect(result.rows[3].comment).toBe('Interactive Brokers · Fees · Other Fees · Market data');
    expect([result.rows[2].comment, result.rows[2].warning]).toEqual([
      'Interactive Brokers · SELL SAP · 2025-01-17, 09:00:00 · commission 1.5 USD',
      'The 1.5 USD commission is retained in the comment but not deducted from this trade.',
    ]);
    expect(result.skipped).toEqual([{ sourceLine: 10, operation: 'BUY EUR.USD', reason: CURRENCY_CONVERSION }]);
  });

  it('reads a Windows-1250 Activity Statement', () => {
    const result = parseInteractiveBrokersReport(fixture('ibkr-activity-1250.csv'));
    expect(result.rows.map((r) => [r.type, r.instrumentCurrency, r.amount, r.comment])).toEqual([
      ['DEPOSIT', 'PLN', '2000', 'Interactive Brokers · Deposits & Withdrawals · Wpłata środków – przelew'],
    ]);
  });

  it('reads a Flex Query CSV with lines before its headers, a trade and a cash section', () => {
    const result = parseInteractiveBrokersReport(fixture('ibkr-flex.csv'));
    expect(result.format).toBe('IBKR_FLEX_CSV');
    expect(result.rows.map(brief)).toEqual([
      // The execution only: its order row and the symbol summary are left out.
      '4 2025-01-20 BUY MSFT NASDAQ USD USD 2 400 801 1 1',
      '8 2025-01-25 WITHDRAWAL Cash  USD USD 1 1 250 0 1',
      '9 2025-01-31 INTEREST Cash  USD USD 1 1 1.23 0 1',
    ]);
    expect(result.skipped).toEqual([]);
  });
});

describe('Interactive Brokers Warsaw trades', () => {
  it('takes a Warsaw listing named by its ISIN as it is, without asking to confirm it', () => {
    const xml = `<FlexQueryResponse><FlexStatements><FlexStatement accountId="U1">
<Trade currency="PLN" assetCategory="STK" symbol="DNP" isin="PLDINPL00011" listingExchange="WSE" description="DINO POLSKA" tradeDate="20250303" quantity="2" tradePrice="400" ibCommission="-5" ibCommissionCurrency="PLN" buySell="BUY" levelOfDetail="EXECUTION" tradeID="1" />
</FlexStatement></FlexStatements></FlexQueryResponse>`;
    const [row] = parseInteractiveBrokersReport(bytes(xml)).rows;
    expect([row.isin, row.exchangeCode, row.ticker, row.instrumentCurrency, row.warning ?? '']).toEqual(['PLDINPL00011', 'WSE', 'DNP', 'PLN', '']);
  });
});

describe('Interactive Brokers corporate actions', () => {
  it.each([
    [
      'a Flex Query',
      `<FlexQueryResponse><FlexStatements><FlexStatement accountId="U1">
<CorporateActions>
<CorporateAction currency="USD" assetCategory="STK" symbol="AAPL" isin="US0378331005" description="AAPL(US0378331005) SPLIT 4 FOR 1" reportDate="20250301" quantity="30" type="FS" levelOfDetail="DETAIL" />
<CorporateAction currency="USD" assetCategory="STK" symbol="AAPL" quantity="30" levelOfDetail="SUMMARY" />
</CorporateActions>
<CashTransaction type="Deposits/Withdrawals" currency="USD" amount="100" dateTime="20250301" />
</FlexStatement></FlexStatements></FlexQueryResponse>`,
    ],
    [
      'an Activity Statement',
      [
        'Trades,Header,DataDiscriminator,Asset Category,Currency,Symbol,Date/Time,Quantity,T. Price,Proceeds,Comm/Fee',
        'Corporate Actions,Header,Asset Category,Currency,Report Date,Date/Time,Description,Quantity,Proceeds,Value,Realized P/L',
        'Corporate Actions,Data,Stocks,USD,2025-03-01,"2025-03-01, 20:25:00","AAPL(US0378331005) SPLIT 4 FOR 1 (AAPL, US0378331005)",30,0,0,0',
        'Corporate Actions,Data,Total,,,,,,0,0,0',
        'Deposits & Withdrawals,Header,Currency,Settle Date,Description,Amount',
        'Deposits & Withdrawals,Data,USD,2025-03-01,Electronic Fund Transfer,100',
      ].join('\n'),
    ],
  ])('lists each corporate action of %s as skipped', (_format, text) => {
    const result = parseInteractiveBrokersReport(bytes(text));
    expect(result.rows.map((row) => [row.type, row.amount])).toEqual([['DEPOSIT', '100']]);
    expect(result.skipped.map((s) => [s.sourceLine, s.reason])).toEqual([[3, 'Corporate actions are not imported; record them manually.']]);
    expect(result.skipped[0].operation).toContain('AAPL(US0378331005) SPLIT 4 FOR 1');
  });
});

describe('Saxo transactions', () => {
  const english = [
    'Trade Date,Value Date,Type,Instrument,Instrument ISIN,Instrument currency,Instrument Symbol,Event,Amount,Conversion Rate,Order ID',
    '2025-01-05,2025-01-05,Cash transfer,,,EUR,,Deposit,"5,000.00",,',
    '2025-01-15,2025-01-17,Trade,Apple Inc.,US0378331005,USD,AAPL:xnas,Buy 10 @ 100 USD,-930,1.08,O-1',
    '2025-01-16,2025-01-18,Trade,SAP SE,DE0007164600,EUR,SAP:xetr,Buy 10 @ 100 EUR,-990,1,O-2',
    '2025-01-20,2025-01-20,Trade,Apple Inc.,US0378331005,USD,AAPL:xnas,Sell 4 @ 110 USD,400,1.5,O-3',
    '2025-03-01,2025-03-01,Corporate action,Apple Inc.,US0378331005,USD,AAPL:xnas,Cash dividend,"1,234.56",,',
    '2025-03-01,2025-03-01,Corporate action,Apple Inc.,US0378331005,USD,AAPL:xnas,Withholding tax,-0.36,,',
    '2025-03-02,2025-03-02,Cash amount,,,EUR,,Custody fee,-2.5,,',
    '2025-03-03,2025-03-03,Cash amount,,,EUR,,Rebate,1.5,,',
    '2025-03-04,2025-03-04,Corporate action,Apple Inc.,US0378331005,USD,AAPL:xnas,Stock split 4:1,0,,',
  ].join('\n');

  it('takes the conversion rate or its inverse within 3 % and prices the commission from the settlement', () => {
    const result = parseSaxoCsv(bytes(english));
    expect(result.format).toBe('SAXO_TRANSACTIONS');
    const buy = byLine(result, 3)!;
    expect(brief(buy)).toBe('3 2025-01-15 BUY AAPL NASDAQ USD EUR 10 100 930 4.4 0.925925925925926');
    expect(buy.comment).toBe('Saxo · Buy 10 @ 100 USD · AAPL:xnas · order O-1');
    // Neither 1.5 nor 1 / 1.5 is near 400 / 440: the price is only known in account money.
    const sale = byLine(result, 5)!;
    expect([sale.unitPrice, sale.tradeFxRate, sale.accountUnitPrice, sale.amount]).toEqual(['', '', '100', '400']);
  });

  it('warns when a purchase settles below its execution value', () => {
    const row = byLine(parseSaxoCsv(bytes(english)), 4)!;
    expect([row.exchangeCode, row.commission, row.warning]).toEqual(['FRA', '0', 'Settlement is inconsistent with the execution value. Confirm this row before import.']);
  });

  it('books cash events in the account currency and skips the rest', () => {
    const result = parseSaxoCsv(bytes(english));
    expect(result.rows.filter((r) => r.ticker === 'Cash').map((r) => [r.sourceLine, r.type, r.accountCurrency, r.amount, r.warning ?? ''])).toEqual([
      [2, 'DEPOSIT', 'EUR', '5000', ''],
      [6, 'DIVIDEND', 'EUR', '1234.56', ''],
      [7, 'COST', 'EUR', '0.36', ''],
      [8, 'COST', 'EUR', '2.5', ''],
      [9, 'DEPOSIT', 'EUR', '1.5', 'Unrecognised Saxo credit recorded as a deposit. Confirm or edit this row before import.'],
    ]);
    expect(result.skipped).toEqual([{ sourceLine: 10, operation: 'Corporate action · Stock split 4:1', reason: 'This Saxo operation is not imported.' }]);
  });

  it.each([
    ['Dutch', 'Transactiedatum;Valutadatum;Type;Instrument;ISIN;Instrumentvaluta;Symbol;Event;Bedrag', 'Koop 5 @ 50,5 EUR', 'Verkoop 5 @ 60 EUR', 'Storting', '-252,50', '1.234,56'],
    ['German', 'Handelstag;Valutadatum;Type;Instrument;ISIN;Instrumentvaluta;Symbol;Event;Betrag', 'Kauf 5 @ 50.5', 'Verkauf 5 @ 60', 'Deposit', '-252,50', '1.234,56'],
    ['French', 'Trade Date;Value Date;Type;Instrument;ISIN;Instrument currency;Symbol;Event;Amount', 'Achat 5 @ 50.5 EUR', 'Vente 5 @ 60 EUR', 'Deposit', '-252.50', '1234,56'],
    ['Polish', 'Trade Date\tValue Date\tType\tInstrument\tISIN\tInstrument currency\tSymbol\tEvent\tAmount', 'Kupno 5 @ 50.5 EUR', 'Sprzedaż 5 @ 60 EUR', 'Deposit', '-252.50', '"1,234.56"'],
  ])('reads %s headers and event verbs', (_language, header, buyEvent, sellEvent, depositEvent, buyAmount, depositAmount) => {
    const sep = header.includes('\t') ? '\t' : header.includes(';') ? ';' : ',';
    const line = (...cells: string[]) => cells.join(sep);
    const csv = [
      header,
      line('02-01-2025', '02-01-2025', 'Cash transfer', '', '', 'EUR', '', depositEvent, depositAmount),
      line('03-01-2025', '05-01-2025', 'Trade', 'SAP SE', 'DE0007164600', 'EUR', 'SAP:xetr', buyEvent, buyAmount),
      line('04-01-2025', '06-01-2025', 'Trade', 'SAP SE', 'DE0007164600', 'EUR', 'SAP:xetr', sellEvent, '299'),
    ].join('\r\n');
    expect(parseSaxoCsv(bytes(csv)).rows.map(brief)).toEqual([
      '2 2025-01-02 DEPOSIT Cash  EUR EUR 1 1 1234.56 0 1',
      '3 2025-01-03 BUY SAP FRA EUR EUR 5 50.5 252.5 0 1',
      '4 2025-01-04 SELL SAP FRA EUR EUR 5 60 299 1 1',
    ]);
  });
  it.each([
    ['Dutch', 'Transactiedatum;Type;Instrument;ISIN;Instrumentvaluta;Symbol;Event;Bedrag', 'Koop', 'Verkoop'],
    ['German', 'Handelstag;Type;Instrument;ISIN;Instrumentvaluta;Symbol;Event;Betrag', 'Kauf', 'Verkauf'],
  ])('reads the %s event price with the decimal comma of its amounts', (_language, header, buy, sell) => {
    const line = (...cells: string[]) => cells.join(';');
    const trade = (date: string, event: string, amount: string) => line(date, 'Trade', 'ING Groep', 'NL0011821202', 'EUR', 'INGA:xams', event, amount);
    const csv = [
      header,
      line('02-01-2025', 'Cash transfer', '', '', 'EUR', '', 'Storting', '1.000,00'),
      trade('03-01-2025', `${buy} 100 @ 3,456 EUR`, '-346,60'),
      trade('04-01-2025', `${sell} 50 @ 3,512 EUR`, '174,60'),
      // A settlement below half the execution value cannot hold a commission.
      trade('05-01-2025', `${sell} 50 @ 7,512 EUR`, '174,60'),
    ].join('\n');
    const rows = parseSaxoCsv(bytes(csv)).rows;
    expect(rows.map((row) => [row.sourceLine, row.type, row.unitPrice, row.commission, row.warning ?? ''])).toEqual([
      [2, 'DEPOSIT', '1', '0', ''],
      [3, 'BUY', '3.456', '1', ''],
      [4, 'SELL', '3.512', '1', ''],
      [5, 'SELL', '7.512', '0', 'Settlement is inconsistent with the execution value. Confirm this row before import.'],
    ]);
  });
});

describe('eToro account statement', () => {
  const expected = [
    '2 2025-01-02 DEPOSIT Cash  USD USD 1 1 1000 0 1',
    // GBX is read as GBP; a USD account knows this price only in its own money.
    '3 2025-01-03 BUY BARC LON GBP USD 100  200 0 ',
    '4 2025-01-06 BUY AAPL NASDAQ USD USD 1.5 200 300 0 1',
  ];

  it('reads the workbook, its sheet named in another case, with date cells and "Units / Contracts"', () => {
    const result = parseEtoroStatement(fixture('etoro-statement.xlsx'));
    expect(result.format).toBe('ETORO_ACCOUNT_ACTIVITY');
    expect(result.rows.map(brief).slice(0, 3)).toEqual(expected);
    expect(byLine(result, 3)!.accountUnitPrice).toBe('2');
    expect(result.rows.map((r) => [r.sourceLine, r.type, r.amount]).slice(3)).toEqual([
      [5, 'DIVIDEND', '0.36'],
      [8, 'SELL', '330'],
      [9, 'COST', '1'],
      [10, 'WITHDRAWAL', '100'],
    ]);
    expect(result.rows[6].comment).toBe('eToro · Withdraw Request');
    expect(result.skipped.map((s) => [s.sourceLine, s.reason])).toEqual([
      [6, 'CFD activity is not imported.'],
      [7, 'eToro crypto positions are not imported into an investment account.'],
    ]);
  });

  it('reads the older workbook format with the sheet name written without its blank', () => {
    expect(parseEtoroStatement(fixture('etoro-statement.xls')).rows.map(brief)).toEqual(expected);
  });

  it('reads the CSV with day-first dates and prices a GBP account in its own money', () => {
    const csv = [
      'Date,Type,Details,Amount,Units,Position ID,Asset type',
      '03/01/2025 15:30:00,Open Position,BARC.L/GBX,200,100,3001,Stocks',
      '04/01/2025 10:00:00,Interest,-,0.42,-,-,-',
      '05/01/2025 10:00:00,Deposit,-,0,-,-,-',
      '06/01/2025 10:00:00,Fee refund,-,3,-,-,-',
      '07/01/2025 10:00:00,Edit Stop Loss,BARC.L/GBX,0,-,3001,Stocks',
    ].join('\n');
    const result = parseEtoroStatement(bytes(csv), { accountCurrency: 'gbp' });
    expect(result.rows.map(brief)).toEqual(['2 2025-01-03 BUY BARC LON GBP GBP 100 2 200 0 1', '3 2025-01-04 INTEREST Cash  GBP GBP 1 1 0.42 0 1']);
    expect(result.rows[1].comment).toBe('eToro · Interest');
    expect(result.skipped.map((s) => s.reason)).toEqual(['Zero amount.', 'Positive fee entries are not imported.', 'This eToro account activity is not imported.']);
  });
});
