import { describe, expect, it } from 'vitest';
import type { ImportRow } from '../types.ts';
import { parseRevolutTradingCsv } from './revolutTrading.ts';
import { parseTradeRepublicCsv } from './tradeRepublic.ts';
import { parseTrading212Csv } from './trading212.ts';

const bytes = (text: string) => new TextEncoder().encode(text);
const brief = (row: ImportRow) =>
  [row.sourceLine, row.date, row.type, row.ticker, row.exchangeCode, row.instrumentCurrency, row.accountCurrency, row.quantity, row.unitPrice, row.amount, row.commission, row.tradeFxRate].join(' ');

describe('Revolut trading statement', () => {
  const result = parseRevolutTradingCsv(
    bytes(
      [
        'Date,Ticker,Type,Quantity,Price per share,Total Amount,Currency,FX Rate',
        '2025-01-02T10:00:00.000Z,,CASH TOP-UP,,,"USD 1,000.00",USD,1.0',
        '2025-01-03T10:00:00.000Z,AAPL,BUY - MARKET,2,USD 100,USD 201.00,USD,1.0',
        '2025-01-04T10:00:00.000Z,AAPL,BUY - MARKET,2,USD 100,USD 200.003,USD,1.0',
        '2025-02-01T10:00:00.000Z,AAPL,DIVIDEND,,,USD 0.24,USD,',
        '2025-02-01T10:00:00.000Z,AAPL,DIVIDEND TAX (CORRECTION),,,USD -0.15,USD,',
        '2025-02-02T10:00:00.000Z,,CUSTODY FEE,,,-€5,,',
        '2025-02-03T10:00:00.000Z,,CUSTODY FEE,,,€1.50,EUR,',
        '2025-02-04T10:00:00.000Z,SAP,SELL - MARKET,1,€200,€199,EUR,',
        '2025-02-06T10:00:00.000Z,TSLA,STOCK SPLIT,3,,,USD,',
        '2025-02-07T10:00:00.000Z,,TRANSFER FROM REVOLUT TRADING LTD TO REVOLUT SECURITIES EUROPE UAB,,,USD 5,USD,',
        '2025-02-08T10:00:00.000Z,,CASHBACK,,,USD 1,USD,',
        '2025-02-09T10:00:00.000Z,MSFT,BUY - MARKET,3,USD 333.30,"USD 1,001.10",USD,',
        '2025-02-10T10:00:00.000Z,MSFT,SELL - MARKET,1,USD 100.30,USD 100.10,USD,',
      ].join('\n'),
    ),
  );

  it('derives the commission from the total, ignoring half a cent', () => {
    expect(result.rows.filter((r) => r.ticker !== 'Cash').map(brief)).toEqual([
      '3 2025-01-03 BUY AAPL NASDAQ USD USD 2 100 201 1 1',
      '4 2025-01-04 BUY AAPL NASDAQ USD USD 2 100 200.003 0 1',
      '9 2025-02-04 SELL SAP FRA EUR EUR 1 200 199 1 1',
      // Amounts whose difference a double cannot hold exactly still give the cents.
      '13 2025-02-09 BUY MSFT NASDAQ USD USD 3 333.3 1001.1 1.2 1',
      '14 2025-02-10 SELL MSFT NASDAQ USD USD 1 100.3 100.1 0.2 1',
    ]);
    expect(result.rows[1].comment).toBe('Revolut · BUY - MARKET · AAPL · 2025-01-03T10:00:00.000Z');
  });

  it('books cash types by sign, the currency read from a code or a symbol in the total', () => {
    expect(result.rows.filter((r) => r.ticker === 'Cash').map((r) => [r.sourceLine, r.type, r.accountCurrency, r.amount])).toEqual([
      [2, 'DEPOSIT', 'USD', '1000'],
      [5, 'DIVIDEND', 'USD', '0.24'],
      [6, 'COST', 'USD', '0.15'],
      [7, 'COST', 'EUR', '5'],
      [8, 'INTEREST', 'EUR', '1.5'],
    ]);
    expect(result.skipped.map((s) => [s.sourceLine, s.reason])).toEqual([
      [10, 'Transfers between Revolut entities and stock splits are not imported as transactions.'],
      [11, 'Transfers between Revolut entities and stock splits are not imported as transactions.'],
      [12, 'This Revolut operation is not imported.'],
    ]);
  });
});

describe('Trade Republic export', () => {
  const header = 'datetime;date;category;type;asset_class;name;symbol;shares;price;amount;fee;tax;currency;description;transaction_id';
  const result = parseTradeRepublicCsv(
    bytes(
      [
        header,
        '2025-01-02T10:00:00Z;2025-01-02;CASH;CUSTOMER_INPAYMENT;;;;;;1000;;;EUR;Deposit;t1',
        '2025-01-03T10:00:00Z;2025-01-03;TRADING;BUY;STOCK;SAP SE;DE0007164600;2;100;-200;-1;;EUR;;t2',
        '2025-01-04T10:00:00Z;2025-01-04;TRADING;BUY;;Vanguard FTSE All-World;IE00BK5BQT80;1.5;;-180;1;;EUR;;t3',
        '2025-01-05T10:00:00Z;2025-01-05;TRADING;BUY;CRYPTO;Bitcoin;XF000BTC0017;0.01;;-900;1;;EUR;;t4',
        '2025-01-06T10:00:00Z;2025-01-06;TRADING;SELL;BOND;Bund;DE0001102580;1;;99;;;EUR;;t5',
        '2025-01-07T10:00:00Z;2025-01-07;TRADING;SELL;STOCK;SAP SE;DE0007164600;1;110;110;1;-2.5;EUR;;t6',
        '2025-03-01T10:00:00Z;2025-03-01;CASH;DIVIDEND;;SAP SE;DE0007164600;;;10;;-2.64;EUR;;t7',
        '2025-03-01T11:00:00Z;2025-03-01;CASH;DIVIDEND;;SAP SE;DE0007164600;;;-10;;2.64;EUR;;t8',
        '2025-03-01T12:00:00Z;2025-03-01;CASH;DIVIDEND;;SAP SE;DE0007164600;;;12;;-3.17;EUR;;t9',
        '2025-03-05T10:00:00Z;2025-03-05;CASH;DISTRIBUTION;;Vanguard FTSE All-World;IE00BK5BQT80;;;5;;;EUR;;t10',
        '2025-03-05T11:00:00Z;2025-03-05;CASH;DISTRIBUTION;;Vanguard FTSE All-World;IE00BK5BQT80;;;-5;;;EUR;;t11',
        '2025-03-31T10:00:00Z;2025-03-31;CASH;INTEREST_PAYMENT;;;;;;2.5;;-0.66;EUR;;t12',
        '2025-04-01T10:00:00Z;2025-04-01;CASH;TRANSFER_OUTBOUND;;;;;;-300;;;EUR;;t13',
        '2025-04-02T10:00:00Z;2025-04-02;CASH;TRANSFER_OUTBOUND;;;;;;300;;;EUR;;t14',
        '2025-04-03T10:00:00Z;2025-04-03;CASH;TAX_OPTIMIZATION;;;;;;0;;1.2;EUR;;t15',
        '2025-04-04T10:00:00Z;2025-04-04;CASH;CARD_TRANSACTION;;;;;;-20;0.5;;EUR;;t16',
        '2025-04-05T10:00:00Z;2025-04-05;CORPORATE_ACTION;SPLIT;STOCK;SAP SE;DE0007164600;2;;;;;EUR;;t17',
        '2025-04-06T10:00:00Z;2025-04-06;CASH;SOMETHING_NEW;;;;;;1;;;EUR;;t18',
      ].join('\n'),
    ),
  );
  const line = (n: number) => result.rows.filter((r) => r.sourceLine === n);

  it('imports stock buys with an empty asset class, fees inside the trade, the tax of a sale as its own row', () => {
    expect(result.format).toBe('TRADE_REPUBLIC');
    expect(result.rows.filter((r) => r.ticker !== 'Cash').map(brief)).toEqual([
      '3 2025-01-03 BUY SAP FRA EUR EUR 2 100 201 1 1',
      '4 2025-01-04 BUY VWCE FRA EUR EUR 1.5 120 181 1 1',
      '7 2025-01-07 SELL SAP FRA EUR EUR 1 110 109 1 1',
    ]);
    expect(line(7).map((r) => [r.type, r.amount, r.comment])).toEqual([
      ['SELL', '109', 'Trade Republic · SELL · SAP SE · ID t6'],
      ['COST', '2.5', 'Trade Republic · SELL tax · SAP SE · ID t6'],
    ]);
  });

  it('sums a dividend with its reversal and correction, and skips one reversed in full', () => {
    expect(line(8).map((r) => [r.type, r.amount, r.comment, r.warning])).toEqual([
      ['DIVIDEND', '12', 'Trade Republic · DIVIDEND · 3 rows incl. corrections · SAP SE', undefined],
      ['COST', '3.17', 'Trade Republic · DIVIDEND · 3 rows incl. corrections · SAP SE · tax', undefined],
    ]);
    expect(result.rows.some((r) => r.sourceLine === 9 || r.sourceLine === 10 || r.sourceLine === 11 || r.sourceLine === 12)).toBe(false);
  });

  it('books cash types with their fees and taxes, and skips the rest with reasons', () => {
    expect(result.rows.filter((r) => r.ticker === 'Cash' && ![7, 8].includes(r.sourceLine)).map((r) => [r.sourceLine, r.type, r.amount, r.warning ?? ''])).toEqual([
      [2, 'DEPOSIT', '1000', ''],
      [13, 'INTEREST', '2.5', ''],
      [13, 'COST', '0.66', ''],
      [14, 'WITHDRAWAL', '300', ''],
      [16, 'INTEREST', '1.2', 'Tax refund recorded as income. Confirm this row before import.'],
      [17, 'COST', '0.5', ''],
      [17, 'WITHDRAWAL', '20', ''],
    ]);
    expect(result.skipped.map((s) => [s.sourceLine, s.operation, s.reason])).toEqual([
      [5, 'TRADING/BUY', 'Trade Republic crypto trades are not imported into an investment account.'],
      [6, 'TRADING/SELL', 'Only stock and ETF trades are imported from Trade Republic.'],
      [11, 'CASH/DISTRIBUTION', 'The dividend was cancelled by a later correction.'],
      [15, 'CASH/TRANSFER_OUTBOUND', 'Missing or positive outgoing amount.'],
      [18, 'CORPORATE_ACTION/SPLIT', 'Corporate actions are not imported; record them manually.'],
      [19, 'CASH/SOMETHING_NEW', 'This Trade Republic operation is not imported.'],
    ]);
  });

  it('reads the comma-delimited export the same way', () => {
    const csv = [header, '2025-01-03T10:00:00Z;2025-01-03;TRADING;BUY;STOCK;SAP SE;DE0007164600;2;100;-200;-1;;EUR;;t2'].join('\n').replace(/;/g, ',');
    expect(parseTradeRepublicCsv(bytes(csv)).rows.map(brief)).toEqual(['2 2025-01-03 BUY SAP FRA EUR EUR 2 100 201 1 1']);
  });
});

describe('Trading 212 history', () => {
  const header =
    'Action,Time (UTC),ISIN,Ticker,Name,Notes,ID,No. of shares,Price / share,Currency (Price / share),Exchange rate,Result,Currency (Result),Total,Currency (Total),Currency conversion fee,Currency (Currency conversion fee)';
  const csv = (...lines: string[]) => bytes([header, ...lines].join('\n'));

  it('reads the listing from the ticker suffix and takes a sale rate from its total', () => {
    const result = parseTrading212Csv(
      csv(
        'Deposit,2025-01-02 10:00:00,,,,Bank Transfer,d1,,,,,,,1000,GBP,,',
        'Market buy,2025-01-03 10:00:00,IE00B3XXRP09,VUSA.UK,Vanguard S&P 500,,b1,10,80,GBP,1,,,800,GBP,,',
        'Market sell,2025-01-04 15:00:00,US0378331005,AAPL.US,Apple,,s1,2,200,USD,1.1,5,EUR,360,EUR,0.54,EUR',
        'Limit buy,2025-01-05 15:00:00,US0378331005,AAPL,Apple,,b2,1,200,USD,1.25,,,160.4,EUR,0.5,EUR',
        'Market buy,2025-01-06 09:00:00,IE00B6R52259,SSAC.UK,iShares MSCI ACWI,,b3,1,80,EUR,1,,,80,EUR,,',
        'Dividend (Ordinary),2025-01-07 09:00:00,IE00B3XXRP09,VUSA.UK,Vanguard S&P 500,,,10,0.25,GBP,1,,,2.5,GBP,,',
        'Interest on cash,2025-01-08 09:00:00,,,,,,,,,,,,0.42,GBP,,',
        'Currency conversion,2025-01-09 09:00:00,,,,,,,,,,,,100,GBP,,',
        'Market buy,2025-01-10 09:00:00,US0378331005,AAPL.US,Apple,,b4,1,200,USD,0,,,180,EUR,,',
        'Market sell,2025-01-11 09:00:00,IE00B3XXRP09,VUSA.UK,Vanguard S&P 500,,s2,10,80.12,GBP,1,,,800.7,GBP,,',
      ),
    );
    expect(result.rows.map(brief)).toEqual([
      '2 2025-01-02 DEPOSIT Cash  GBP GBP 1 1 1000 0 1',
      '3 2025-01-03 BUY VUSA LON GBP GBP 10 80 800 0 1',
      '4 2025-01-04 SELL AAPL NASDAQ USD EUR 2 200 360 0 0.9',
      // A fee in account money is converted into the instrument currency at 1 / 1.25.
      '5 2025-01-05 BUY AAPL  USD EUR 1 200 160.4 0.625 0.8',
      // The ISIN override replaces ticker and exchange.
      '6 2025-01-06 BUY IUSQ FRA EUR EUR 1 80 80 0 1',
      '7 2025-01-07 DIVIDEND Cash  GBP GBP 1 1 2.5 0 1',
      '8 2025-01-08 INTEREST Cash  GBP GBP 1 1 0.42 0 1',
      // In one currency the rate stays 1 and the shortfall of the total is the commission.
      '11 2025-01-11 SELL VUSA LON GBP GBP 10 80.12 800.7 0.5 1',
    ]);
    expect(result.rows[2].comment).toBe('Trading 212 · Market sell · ID s1 · FX fee 0.54 EUR');
    expect(result.rows[3].warning).toBe(
      'Trading 212 does not include the execution venue for this instrument; select the correct stock exchange before importing.',
    );
    expect(result.rows[0].comment).toBe('Trading 212 · Deposit · ID d1 · Bank Transfer');
    expect(result.skipped.map((s) => [s.sourceLine, s.reason])).toEqual([
      [9, 'This Trading 212 operation cannot be represented safely as a Brannoway transaction.'],
      [10, 'Missing or invalid ticker, quantity, price, instrument currency, or exchange rate.'],
    ]);
  });

  it('keeps full precision, a fee in a third currency as a warning, and reads invalid UTF-8', () => {
    const head = bytes(`${header}\nMarket buy,2025-02-01 10:00:00,US0378331005,AAPL.US,App`);
    const tail = bytes('le,,b9,0.123456789012345678,199.99,USD,1.08,,,22.8,EUR,0.03,GBP\n');
    const result = parseTrading212Csv(new Uint8Array([...head, 0xff, 0xfe, ...tail]));
    const [row] = result.rows;
    expect([row.name, row.quantity, row.tradeFxRate, row.commission]).toEqual(['App\ufffd\ufffdle', '0.12345678901234568', '0.9259259259259258', '0']);
    expect(row.warning).toBe('The 0.03 GBP currency conversion fee is retained in the comment but could not be converted into USD.');
  });

  it.each([
    // Same currency: pence become pounds, the total is unchanged.
    ['GBP account', 'Market buy,2025-03-03 10:00:00,GB0031348658,BARC.UK,Barclays,,p1,10,7850.00,GBX,1.00,,,785,GBP,,', '2 2025-03-03 BUY BARC LON GBP GBP 10 78.5 785 0 1', ''],
    // Across currencies the file's rate is pence per euro: the trade rate per pound is 100 times the per-pence rate.
    ['EUR account', 'Market buy,2025-03-03 10:00:00,GB0031348658,BARC.UK,Barclays,,p2,10,7850.00,GBX,85.00,,,923.65,EUR,50,GBX', '2 2025-03-03 BUY BARC LON GBP EUR 10 78.5 923.65 0.5 1.1764705882352942', 'FX fee 50 GBX'],
  ])('reads a price in pence as pounds (%s)', (_case, line, expected, note) => {
    const [row] = parseTrading212Csv(csv(line)).rows;
    expect(brief(row)).toBe(expected);
    expect(row.comment.includes(note)).toBe(true);
  });

  it.each([
    ['Date', 'Action,Time,Total,Total currency'],
    ['semicolons', 'Action;Time UTC;Total;Currency (Total)'],
  ])('recognises other header spellings (%s)', (_case, row) => {
    const sep = row.includes(';') ? ';' : ',';
    const result = parseTrading212Csv(bytes(`${row}\n${['Deposit', '2025-01-02 10:00:00', '50', 'EUR'].join(sep)}`));
    expect(result.rows.map(brief)).toEqual(['2 2025-01-02 DEPOSIT Cash  EUR EUR 1 1 50 0 1']);
  });
});
