import { describe, expect, it } from 'vitest';
import type { CryptoSpotRow } from '../types.ts';
import { parseBinanceSpotCsv } from './binance.ts';
import { parseCoinbaseCsv } from './coinbase.ts';
import { krakenAsset, parseKrakenLedgerCsv } from './kraken.ts';
import { parseRevolutCryptoCsv } from './revolutCrypto.ts';

const bytes = (text: string) => new TextEncoder().encode(text);
const brief = (row: CryptoSpotRow) =>
  [row.sourceLine, row.date, row.type, row.ticker, row.quoteCurrency, row.originalQuoteCurrency, row.quantity, row.unitPrice, row.commission].join(' ');
const USDT_WARNING = 'USDT is represented as USD at a 1:1 planning rate; verify the result.';

describe('Kraken ledgers', () => {
  const header = '"txid","refid","time","type","subtype","aclass","asset","wallet","amount","fee","balance"';
  const ledger = (...lines: string[]) => bytes([header, ...lines].join('\n'));

  it('rebuilds a purchase with the fee on either leg', () => {
    const result = parseKrakenLedgerCsv(
      ledger(
        '"L1","T1","2025-01-10 10:00:00","trade","","currency","ZEUR","spot / main","-500.0000","1.3000","0"',
        '"L2","T1","2025-01-10 10:00:00","trade","","currency","XXBT","spot / main","0.0100000000","0","0.01"',
        '"L3","T2","2025-01-11 10:00:00","spend","","currency","ZEUR","spot / main","-500","0","0"',
        '"L4","T2","2025-01-11 10:00:01","receive","","currency","XBT.S","spot / main","0.01","0.00002","0.01"',
      ),
    );
    expect(result.rows.map(brief)).toEqual(['2 2025-01-10 BUY BTC EUR EUR 0.01 50000 1.3', '4 2025-01-11 BUY BTC EUR EUR 0.00998 50100.2004008016 0']);
    expect(result.rows[0].comment).toBe('Kraken buy BTC/EUR · T1 · fee 1.3 EUR');
    expect(result.rows[1].comment).toBe('Kraken buy BTC/EUR · T2 · fee 0.00002 BTC');
    expect(result.skipped).toEqual([]);
  });

  it('rebuilds a sale for a stablecoin, the fiat fee lowering the price', () => {
    const result = parseKrakenLedgerCsv(
      ledger('"L1","T3","2025-02-01 10:00:00","trade","","currency","XETH","spot / main","-0.5","0",""', '"L2","T3","2025-02-01 10:00:00","trade","","currency","USDT","spot / main","1500","1.5",""'),
    );
    expect(result.rows.map(brief)).toEqual(['2 2025-02-01 SELL ETH USD USDT 0.5 2997 0']);
    expect(result.rows[0].warning).toBe(USDT_WARNING);
  });

  it('skips legs that make no spot trade, each group once at its first line', () => {
    const result = parseKrakenLedgerCsv(
      ledger(
        '"L1","T4","2025-03-01 10:00:00","trade","","currency","XXBT","spot / main","-0.01","0",""',
        '"L2","T4","2025-03-01 10:00:00","trade","","currency","XETH","spot / main","0.3","0",""',
        '"L3","T5","2025-03-02 10:00:00","trade","","currency","ZEUR","spot / main","-100","0",""',
        '"L4","T6","2025-03-03 10:00:00","trade","","currency","ZEUR","spot / main","100","0",""',
        '"L5","T6","2025-03-03 10:00:00","trade","","currency","XXBT","spot / main","0.001","0",""',
        '"L6","D1","2025-03-04 10:00:00","deposit","","currency","ZEUR","spot / main","1000","0",""',
        '"L7","T7","2025-03-05 10:00:00","trade","","currency","ZEUR","earn / flexible","-100","0",""',
      ),
    );
    expect(result.rows).toEqual([]);
    expect(result.skipped.map((s) => [s.sourceLine, s.operation, s.reason])).toEqual([
      [2, 'trade', 'The trade has no fiat or stablecoin leg and cannot be represented as one spot trade.'],
      [4, 'trade', 'The trade is missing its matching ledger leg.'],
      [5, 'trade', 'The trade legs do not exchange one asset for another.'],
      [7, 'deposit', 'Deposits, withdrawals, staking, transfers and other ledger entries are not imported as spot trades.'],
      [8, 'trade', 'Only Kraken spot wallet trades are imported.'],
    ]);
  });

  it.each([
    ['XXBT', 'BTC'],
    ['xbt.m', 'BTC'],
    ['XXDG', 'DOGE'],
    ['ZEUR', 'EUR'],
    ['DOT.S', 'DOT'],
    ['ETH2.HOLD', 'ETH2'],
    ['SOL', 'SOL'],
  ])('reads the asset code %s as %s', (code, asset) => {
    expect(krakenAsset(code)).toBe(asset);
  });
});

describe('Binance Spot Trade History', () => {
  const csv = (...lines: string[]) =>
    bytes(['Spot trade history export', 'Account: 1', 'Date(UTC),Pair,Side,Price,Executed,Amount,Fee', ...lines].join('\r\n'));

  it('takes a fee in the coin bought from the quantity and writes the stablecoin as USD', () => {
    const [row] = parseBinanceSpotCsv(csv('2025-01-10 10:00:00,BTCUSDT,BUY,30000,0.5BTC,"15,000USDT",0.0005BTC')).rows;
    // The 15,000 spent buys 0.4995 BTC: the price carries the fee.
    expect(brief(row)).toBe('4 2025-01-10 BUY BTC USD USDT 0.4995 30030.03003003003 0');
    expect(row.warning).toBe(USDT_WARNING);
    expect(row.comment).toBe('Binance spot BTCUSDT · fee 0.0005BTC');
  });

  it('keeps a fee in a third asset in the comment with a warning after the stablecoin one', () => {
    const [row] = parseBinanceSpotCsv(csv('2025-01-11 10:00:00,BTCUSDT,BUY,30000,0.5BTC,15000USDT,0.1BNB')).rows;
    expect(brief(row)).toBe('4 2025-01-11 BUY BTC USD USDT 0.5 30000 0');
    expect(row.warning).toBe(`${USDT_WARNING} The 0.1 BNB fee is retained in the comment but not deducted from this trade.`);
  });

  it('handles fees in the quote asset for both sides and skips what is not a spot trade', () => {
    const result = parseBinanceSpotCsv(
      csv(
        '2025-01-12 10:00:00,ETH/EUR,SELL,3000,1ETH,"3,000EUR",3EUR',
        '2025-01-13 10:00:00,ETHEUR,BUY,3000,1ETH,3000EUR,3EUR',
        '2025-01-14 10:00:00,ETHEUR,SELL,3000,1ETH,3000EUR,0.001ETH',
        '2025-01-15 10:00:00,ETHEUR,CONVERT,3000,1ETH,3000EUR,',
        '2025-01-16 10:00:00,ETHEUR,BUY,0,1ETH,3000EUR,',
      ),
    );
    expect(result.rows.map(brief)).toEqual([
      '4 2025-01-12 SELL ETH EUR EUR 1 2997 0',
      '5 2025-01-13 BUY ETH EUR EUR 1 3000 3',
      '6 2025-01-14 SELL ETH EUR EUR 1.001 2997.0029970029973 0',
    ]);
    expect(result.skipped.map((s) => [s.sourceLine, s.reason])).toEqual([
      [7, 'Only spot BUY and SELL trades are supported.'],
      [8, 'Missing or invalid date, asset, quantity, quote currency, or price.'],
    ]);
  });
});

describe('Binance Transaction History', () => {
  const result = parseBinanceSpotCsv(
    bytes(
      [
        'User_ID,UTC_Time,Account,Operation,Coin,Change,Remark',
        '1,2025-02-01 10:00:00,Spot,Transaction Buy,BTC,0.002,',
        '1,2025-02-01 10:00:00,Spot,Transaction Spend,USDT,-60,',
        '1,2025-02-01 10:00:00,Spot,Transaction Buy,BTC,0.001,',
        '1,2025-02-01 10:00:00,Spot,Transaction Spend,USDT,-30,',
        '1,2025-02-01 10:00:00,Spot,Transaction Fee,BTC,-0.000003,',
        '1,2025-02-02 11:00:00,Spot,Binance Convert,EUR,-100,Convert order 9',
        '1,2025-02-02 11:00:01,Spot,Binance Convert,ETH,0.04,Convert order 9',
        '1,2025-02-03 11:00:00,Spot,Binance Convert,EUR,-100,',
        '1,2025-02-03 11:00:03,Spot,Binance Convert,ETH,0.04,',
        '1,2025-02-04T08:00:00+01:00,Spot,Binance Convert,ETH,-0.04,',
        '1,2025-02-04 07:00:01,Spot,Binance Convert,EUR,100,',
        '1,2025-02-05 09:00:00,Spot,Auto-Invest Transaction,USDT,-50,',
        '1,2025-02-05 09:30:00,Spot,Auto-Invest Transaction,BTC,0.0005,',
        '1,2025-02-06 10:00:00,Earn,Simple Earn Flexible Subscription,USDT,-10,',
        '1,2025-02-06 10:00:00,Spot,Deposit,USDT,100,',
        '1,,Spot,Deposit,USDT,100,',
        '1,2025-02-07 10:00:00,Spot,Transaction Sold,ETH,-1,',
        '1,2025-02-07 10:00:00,Spot,Transaction Revenue,EUR,3000,',
        '1,2025-02-07 10:00:00,Spot,Transaction Fee,BNB,-0.01,',
        '1,2025-02-08 10:00:00,Spot,Transaction Buy,BTC,0.001,',
        '1,2025-02-08 10:00:00,Spot,Transaction Buy,ETH,0.01,',
        '1,2025-02-08 10:00:00,Spot,Transaction Spend,USDT,-60,',
      ].join('\n'),
    ),
  );

  it('joins trade legs, Convert pairs (with and without a zone) and Auto-Invest pairs', () => {
    expect(result.rows.map(brief)).toEqual([
      '2 2025-02-01 BUY BTC USD USDT 0.002997 30030.03003003 0',
      '7 2025-02-02 BUY ETH EUR EUR 0.04 2500 0',
      '11 2025-02-04 SELL ETH EUR EUR 0.04 2500 0',
      '13 2025-02-05 BUY BTC USD USDT 0.0005 100000 0',
      '18 2025-02-07 SELL ETH EUR EUR 1 3000 0',
    ]);
    expect(result.rows.map((r) => r.comment)).toEqual([
      'Binance Transaction History buy BTC/USDT · 2 fills · fee 0.000003 BTC',
      'Binance Convert ETH/EUR · Convert order 9',
      'Binance Convert ETH/EUR',
      'Binance Auto-Invest BTC/USDT',
      'Binance Transaction History sell ETH/EUR · fee 0.01 BNB',
    ]);
    expect(result.rows[4].warning).toBe('The 0.01 BNB third-asset fee is retained in the comment but not deducted from this trade.');
  });

  it('skips Convert entries 3 s apart, other accounts, other operations and ambiguous groups', () => {
    expect(result.skipped.map((s) => [s.sourceLine, s.reason])).toEqual([
      [9, 'Binance Convert is missing its matching received or spent ledger leg.'],
      [10, 'Binance Convert is missing its matching received or spent ledger leg.'],
      [15, 'Only Binance Spot account operations are supported.'],
      [16, 'Earn, rewards, transfers, deposits and other non-trade ledger operations are not imported.'],
      [17, 'Missing or invalid time, account, operation, asset, or change.'],
      [21, 'The transaction ledger group does not contain one unambiguous bought/spent or sold/revenue asset pair.'],
    ]);
  });
});

describe('Coinbase', () => {
  it('reads the Transaction History: "$1,234.56" amounts, a sale priced from its total', () => {
    const result = parseCoinbaseCsv(
      bytes(
        [
          'You can use this transaction report to inform your likely tax obligations.',
          'Transactions',
          'User,name@example.com,id',
          'Timestamp,Transaction Type,Asset,Quantity Transacted,Spot Price Currency,Spot Price at Transaction,Subtotal,Total (inclusive of fees and/or spread),Fees and/or Spread,Notes',
          '2025-01-10T10:00:00Z,Buy,BTC,0.01,USD,"$50,000.00",$500.00,"$505.00",$5.00,Bought 0.01 BTC',
          '2025-01-11T10:00:00Z,Advanced Trade Sell,ETH,2,USD,$3000,$6000,"$5,980.00",$20,',
          '2025-01-12T10:00:00Z,Send,BTC,0.001,USD,$50000,,,,To wallet',
          '2025-01-13T10:00:00Z,Buy,BTC,0.01,USD,,,,,',
        ].join('\n'),
      ),
    );
    expect(result.rows.map(brief)).toEqual(['5 2025-01-10 BUY BTC USD USD 0.01 50000 5', '6 2025-01-11 SELL ETH USD USD 2 2990 0']);
    expect(result.rows.map((r) => r.comment)).toEqual(['Coinbase buy · Bought 0.01 BTC', 'Coinbase advanced trade sell']);
    expect(result.skipped.map((s) => [s.sourceLine, s.reason])).toEqual([
      [7, 'Transfers, rewards and conversions are not imported as spot trades.'],
      [8, 'Missing or invalid date, asset, quantity, quote currency, or price.'],
    ]);
  });

  it('reads Exchange fills in full precision', () => {
    const result = parseCoinbaseCsv(
      bytes(
        [
          'portfolio;trade id;product;side;created at;size;size unit;price;fee;total;price/fee/total unit',
          'default;1;BTC-USDC;BUY;2025-01-10T10:00:00.000Z;0.0123456789012345678;BTC;50000;2.5;-619.78;USDC',
          'default;2;eth/eur;SELL;2025-01-11T10:00:00.000Z;1;ETH;3000;3;2997;EUR',
          'default;3;BTC-USD;CONVERT;2025-01-12T10:00:00.000Z;1;BTC;1;0;1;USD',
        ].join('\n'),
      ),
    );
    expect(result.rows.map(brief)).toEqual(['2 2025-01-10 BUY BTC USD USDC 0.012345678901234568 50000 2.5', '3 2025-01-11 SELL ETH EUR EUR 1 2997 0']);
    expect(result.rows[0].comment).toBe('Coinbase Exchange fill BTC-USDC · fee 2.5 USDC');
    expect(result.rows[0].warning).toBe('USDC is represented as USD at a 1:1 planning rate; verify the result.');
    expect(result.skipped).toEqual([{ sourceLine: 4, operation: 'CONVERT BTC-USD', reason: 'Only valid spot BUY and SELL fills are supported.' }]);
  });
});

describe('Revolut crypto statement', () => {
  it('finds the currency inside the value and prices sales net of fees', () => {
    const result = parseRevolutCryptoCsv(
      bytes(
        [
          'Symbol,Type,Quantity,Price,Value,Fees,Date',
          'BTC,Buy,0.01,"€50,000.00",€500.00,€1.99,2025-01-10 10:00:00',
          'ETH,Sell,0.5,USD 3000,"USD 1,500.00",USD 7.50,2025-01-11 10:00:00',
          'SOL,Buy,2,zł 500,,,2025-01-12 10:00:00',
          'BTC,Stake,0.001,€50000,€50,€0,2025-01-13 10:00:00',
          'DOGE,Buy,0,€1,€0,€0,2025-01-14 10:00:00',
        ].join('\n'),
      ),
    );
    expect(result.rows.map(brief)).toEqual([
      '2 2025-01-10 BUY BTC EUR EUR 0.01 50000 1.99',
      '3 2025-01-11 SELL ETH USD USD 0.5 2985 0',
      '4 2025-01-12 BUY SOL PLN PLN 2 500 0',
    ]);
    expect(result.rows[0].comment).toBe('Revolut crypto buy BTC/EUR · 2025-01-10 10:00:00');
    expect(result.skipped.map((s) => [s.sourceLine, s.reason])).toEqual([
      [5, 'Transfers, staking and rewards are not imported as spot trades.'],
      [6, 'Missing or invalid date, asset, quantity, currency or price.'],
    ]);
  });
});
