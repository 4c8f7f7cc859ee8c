import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { BrokerImportError, MAX_IMPORT_FILE_BYTES } from '../errors.ts';
import {
  parseBinanceSpotCsv,
  parseBossaCsv,
  parseCoinbaseCsv,
  parseErsteCsv,
  parseEtoroStatement,
  parseInteractiveBrokersReport,
  parseKrakenLedgerCsv,
  parseMbankCsv,
  parseRevolutCryptoCsv,
  parseRevolutTradingCsv,
  parseSaxoCsv,
  parseTradeRepublicCsv,
  parseTrading212Csv,
  type ReaderInput,
} from './index.ts';

const bytes = (text: string) => new TextEncoder().encode(text);
const foundationFixture = (name: string) => new Uint8Array(readFileSync(resolve(import.meta.dirname, '..', 'fixtures', name)));

function refusal(read: () => unknown): { name: string; code: string; message: string } | 'read' {
  try {
    read();
    return 'read';
  } catch (error) {
    if (!(error instanceof BrokerImportError)) throw error;
    return { name: error.name, code: error.code, message: error.message };
  }
}

type Reader = (input: ReaderInput) => unknown;

const READERS: ReadonlyArray<{ name: string; read: Reader; code: string; header: string }> = [
  { name: 'Interactive Brokers', read: parseInteractiveBrokersReport, code: 'INVALID_IBKR_REPORT', header: 'Trades,Header,DataDiscriminator,Asset Category,Currency,Symbol,Date/Time,Quantity,T. Price,Comm/Fee' },
  { name: 'Saxo', read: parseSaxoCsv, code: 'INVALID_SAXO_CSV', header: 'Trade Date,Type,Instrument,Instrument currency,Instrument Symbol,Event,Amount,Conversion Rate' },
  { name: 'eToro', read: (input) => parseEtoroStatement(input), code: 'INVALID_ETORO_STATEMENT', header: 'Date,Type,Details,Amount,Units,Position ID,Asset type' },
  { name: 'Binance spot', read: parseBinanceSpotCsv, code: 'INVALID_BINANCE_CSV', header: 'Date(UTC),Pair,Side,Price,Executed,Amount,Fee' },
  { name: 'Binance ledger', read: parseBinanceSpotCsv, code: 'INVALID_BINANCE_CSV', header: 'User_ID,UTC_Time,Account,Operation,Coin,Change,Remark' },
  { name: 'Coinbase', read: parseCoinbaseCsv, code: 'INVALID_COINBASE_CSV', header: 'Timestamp,Transaction Type,Asset,Quantity Transacted,Price Currency,Price at Transaction,Total,Fees,Notes' },
  { name: 'Coinbase fills', read: parseCoinbaseCsv, code: 'INVALID_COINBASE_CSV', header: 'product,side,created at,size,price,fee,total' },
  { name: 'Kraken', read: parseKrakenLedgerCsv, code: 'INVALID_KRAKEN_CSV', header: 'txid,refid,time,type,asset,wallet,amount,fee' },
  { name: 'Revolut crypto', read: parseRevolutCryptoCsv, code: 'INVALID_REVOLUT_CSV', header: 'Symbol,Type,Quantity,Price,Value,Fees,Date' },
  { name: 'Revolut trading', read: parseRevolutTradingCsv, code: 'INVALID_REVOLUT_CSV', header: 'Date,Ticker,Type,Quantity,Price per share,Total Amount,Currency,FX Rate' },
  { name: 'Trade Republic', read: parseTradeRepublicCsv, code: 'INVALID_TRADE_REPUBLIC_CSV', header: 'date,category,type,asset_class,name,symbol,shares,price,amount,fee,tax,currency,transaction_id' },
  { name: 'mBank eMakler trades', read: parseMbankCsv, code: 'INVALID_MBANK_CSV', header: 'Czas transakcji;Papier;Giełda;K/S;Liczba;Kurs;Waluta;Wartość;Prowizja;Waluta;Waluta' },
  { name: 'mBank mDM trades', read: parseMbankCsv, code: 'INVALID_MBANK_CSV', header: 'Walor;K/S;Liczba;Kurs;Czas transakcji;Waluta;Waluta rozliczenia;Wartość;Prowizja;Kurs Przewalutowania' },
  { name: 'mBank eMakler cash', read: parseMbankCsv, code: 'INVALID_MBANK_CSV', header: 'Data;Opis;Kwota' },
  { name: 'Erste trades', read: parseErsteCsv, code: 'INVALID_ERSTE_CSV', header: 'Czas zawarcia;Walor;Giełda;Oferta;Ilość;Kurs rozl.;Wartość;Waluta Wartość;Prowizja;Waluta Prowizja;Status zlecenia' },
  { name: 'Erste cash', read: parseErsteCsv, code: 'INVALID_ERSTE_CSV', header: 'Data operacji;Typ operacji;Kwota;Waluta Kwota;Opis;Id operacji' },
  { name: 'Bossa', read: parseBossaCsv, code: 'INVALID_BOSSA_CSV', header: 'Data;Tytuł operacji;Wartość' },
  { name: 'Trading 212', read: parseTrading212Csv, code: 'INVALID_TRADING212_CSV', header: 'Action,Time (UTC),ISIN,Ticker,Name,No. of shares,Price / share,Currency (Price / share),Exchange rate,Total,Currency (Total),Currency conversion fee' },
];

describe('whole-file refusals', () => {
  const unrelated = bytes('Name,Value\nfoo,1\n');
  const refusals: Array<[Reader, Uint8Array, string, string]> = [
    [parseInteractiveBrokersReport, unrelated, 'INVALID_IBKR_REPORT', 'Expected an Interactive Brokers Flex Query (XML or CSV) or Activity Statement CSV.'],
    [
      parseInteractiveBrokersReport,
      bytes('<?xml version="1.0"?>\n<FlexQueryResponse queryName="q">\n<FlexStatements count="0" />\n</FlexQueryResponse>'),
      'INVALID_IBKR_REPORT',
      'The Flex Query file contains no statement. Run the Flex Query again for a period with activity.',
    ],
    [
      parseInteractiveBrokersReport,
      bytes('Statement,Header,Field Name,Field Value\nTransaction History,Header,Date,Account,Description,Amount\n'),
      'INVALID_IBKR_REPORT',
      'The Interactive Brokers Transaction History report is not supported. Export a Flex Query (XML) or an Activity Statement (CSV).',
    ],
    [parseSaxoCsv, unrelated, 'INVALID_SAXO_CSV', 'Expected a Saxo transactions CSV with Trade Date, Type, Instrument currency, Event and Amount columns.'],
    [parseEtoroStatement, bytes('PK\u0003\u0004 not really a zip'), 'INVALID_ETORO_STATEMENT', 'The file is not a readable eToro account statement.'],
    [parseEtoroStatement, foundationFixture('template-filled.xlsx'), 'INVALID_ETORO_STATEMENT', 'Expected an eToro account statement with an "Account Activity" worksheet.'],
    [parseEtoroStatement, foundationFixture('two-sheets.xls'), 'INVALID_ETORO_STATEMENT', 'Expected an eToro account statement with an "Account Activity" worksheet.'],
    [parseEtoroStatement, unrelated, 'INVALID_ETORO_STATEMENT', 'Expected the eToro "Account Activity" sheet with Date, Type, Details, Amount and Units columns.'],
    [
      parseBinanceSpotCsv,
      unrelated,
      'INVALID_BINANCE_CSV',
      'Expected a Binance Spot Trade History CSV or a Transaction History CSV with Time, Account, Operation, Coin and Change columns.',
    ],
    [parseCoinbaseCsv, unrelated, 'INVALID_COINBASE_CSV', 'Expected a Coinbase Transaction History or Coinbase Exchange fills CSV.'],
    [parseKrakenLedgerCsv, unrelated, 'INVALID_KRAKEN_CSV', 'Expected a Kraken ledgers.csv export with txid, refid, time, type, asset, amount and fee columns.'],
    [
      parseRevolutCryptoCsv,
      unrelated,
      'INVALID_REVOLUT_CSV',
      'Expected a Revolut crypto account statement CSV with Symbol, Type, Quantity, Price, Value, Fees and Date columns.',
    ],
    [
      parseRevolutTradingCsv,
      unrelated,
      'INVALID_REVOLUT_CSV',
      'Expected a Revolut Trading account statement CSV with Date, Ticker, Type, Quantity, Price per share, Total Amount and Currency columns.',
    ],
    [
      parseTradeRepublicCsv,
      unrelated,
      'INVALID_TRADE_REPUBLIC_CSV',
      'Expected a Trade Republic transaction export CSV with category, type, symbol, shares, amount, currency and transaction_id columns.',
    ],
    [parseTrading212Csv, unrelated, 'INVALID_TRADING212_CSV', 'Expected a Trading 212 Transaction history CSV with Action, Time (UTC), Total and Currency (Total) columns.'],
  ];
  it.each(refusals.map(([read, ...rest]) => [read.name, read, ...rest] as const))('%s refuses with its code and text (%#)', (_name, read, input, code, message) => {
    expect(refusal(() => read(input))).toEqual({ name: 'BrokerImportError', code, message });
  });

  it('refuses a file over the size limit before reading it', () => {
    const big = new Uint8Array(MAX_IMPORT_FILE_BYTES + 1);
    for (const { read } of READERS) expect(refusal(() => read(big))).toMatchObject({ code: 'FILE_TOO_LARGE' });
  });
});

/** A small seeded generator (mulberry32), so that a failure can be replayed. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Pieces that statements are made of, so that random rows reach the readers' rules.
const PIECES = [
  ',', ',', ';', '\n', '"', '-', '.', '(', ')', '@', ':', '/', ' ', '0', '1', '5', '12.5', '1,000', '-3', '0.0005BTC', '15000USDT',
  '€', '$5', 'USD', 'EUR', 'GBX', 'BUY', 'SELL', 'Buy 10 @ 100 USD', 'Sell', 'Market buy', 'Dividend', 'DIVIDEND TAX', 'CASH', 'TRADING',
  'Open Position', 'Position closed', 'BARC.L/GBX', 'AAPL', 'AAPL.US', 'VUSA.UK', 'EUR.USD', 'US0378331005', 'XXBT', 'ZEUR', 'trade', 'spot',
  'Spot', 'Transaction Buy', 'Transaction Spend', 'Binance Convert', '2025-01-15', '2025-01-15 10:00:00', '31.02.2024', '20250115;1030',
  'Data', 'Header', 'Trades', 'K', 'S', 'Kupno', 'zrealizowane', 'obciążenie', 'Dywidenda: DP: 2025-01-05 US0378331005 (X)', 'DYW.;ABC;1',
  'Rozliczenie transakcji kupna: KGHM 10 x 25,50 PLN', 'Przelew do DM BOŚ', '05.03.2025', 'PLN', 'x', 'Dividends', 'STK', 'Stocks', 'Order', '<Trade ', 'levelOfDetail="EXECUTION" ', '&#xE9;', '&#99999999;', '/>',
];

describe('random input', () => {
  it('ends in each reader\u2019s BrokerImportError, never in another exception', () => {
    const next = random(46);
    for (const { read, code } of READERS) {
      for (let round = 0; round < 150; round += 1) {
        const input = new Uint8Array(Math.floor(next() * 600));
        for (let i = 0; i < input.length; i += 1) input[i] = Math.floor(next() * 256);
        if (round % 3 === 1) input.set([0x50, 0x4b, 0x03, 0x04].slice(0, input.length));
        if (round % 3 === 2) input.set([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1].slice(0, input.length));
        const outcome = refusal(() => read(input));
        if (outcome !== 'read') expect(outcome.code, `round ${round}`).toBe(code);
      }
    }
  });

  it('reads any rows under a recognised header without failing', () => {
    const next = random(146);
    const pick = () => PIECES[Math.floor(next() * PIECES.length)];
    for (const { name, read, header } of READERS) {
      for (let round = 0; round < 200; round += 1) {
        let body = '';
        const length = Math.floor(next() * 80);
        for (let i = 0; i < length; i += 1) body += pick();
        const text = name === 'Interactive Brokers' && round % 2 === 0 ? `<FlexStatement>${body}</FlexStatement>` : `${header}\n${body}`;
        expect(refusal(() => read(bytes(text))), `${name}, round ${round}: ${JSON.stringify(text)}`).toBe('read');
      }
    }
  });
});
