// Statement reader benchmark: a 20,000-line Trading 212 history and a 20,000-line Interactive
// Brokers Activity Statement, each read by its reader and by the plain CSV reader over the same
// text; the readers' times are printed as ratios to the CSV reader's.
// Run: node bench/run.mjs bench/statementReaders.bench.ts

import { readCsv } from '../src/imports/text.ts';
import { parseInteractiveBrokersReport, parseTrading212Csv } from '../src/imports/readers/index.ts';
import { median } from './measure.ts';

const LINES = 20_000;

function trading212Csv(): string {
  const lines = [
    'Action,Time (UTC),ISIN,Ticker,Name,Notes,ID,No. of shares,Price / share,Currency (Price / share),Exchange rate,Total,Currency (Total),Currency conversion fee,Currency (Currency conversion fee)',
  ];
  const samples = [
    (i: number) => `Market buy,2025-01-03 10:00:00,IE00B3XXRP09,VUSA.UK,Vanguard S&P 500,,b${i},1.5,80.12,GBP,1,120.18,GBP,,`,
    (i: number) => `Market sell,2025-01-04 15:00:00,US0378331005,AAPL.US,Apple,,s${i},2,200,USD,1.1,360,EUR,0.54,EUR`,
    (i: number) => `Limit buy,2025-01-05 15:00:00,US5949181045,MSFT,Microsoft,,b${i},1,400,USD,1.08,370.9,EUR,0.55,EUR`,
    (i: number) => `Dividend (Ordinary),2025-01-07 09:00:00,IE00B3XXRP09,VUSA.UK,Vanguard S&P 500,,,10,0.25,GBP,1,2.5,GBP,,`,
    (i: number) => `Deposit,2025-01-02 10:00:00,,,,Bank Transfer,d${i},,,,,1000,GBP,,`,
  ];
  for (let i = 1; i < LINES; i += 1) lines.push(samples[i % samples.length](i));
  return lines.join('\n');
}

function activityCsv(): string {
  const lines = [
    'Statement,Header,Field Name,Field Value',
    'Trades,Header,DataDiscriminator,Asset Category,Currency,Symbol,Date/Time,Quantity,T. Price,C. Price,Proceeds,Comm/Fee,Basis,Realized P/L,Code',
    'Dividends,Header,Currency,Date,Description,Amount',
    'Financial Instrument Information,Header,Asset Category,Symbol,Description,Conid,Security ID,Listing Exch,Multiplier,Type',
    'Financial Instrument Information,Data,Stocks,AAPL,APPLE INC,265598,US0378331005,NASDAQ,1,COMMON',
  ];
  const samples = [
    (i: number) => `Trades,Data,Order,Stocks,USD,AAPL,"2025-01-15, 10:30:${String(i % 60).padStart(2, '0')}","1,000",150,151,-150000,-5,150005,0,O`,
    () => 'Trades,SubTotal,,Stocks,USD,AAPL,,"1,000",,,-150000,-5,150005,0,',
    () => 'Trades,Data,Order,Stocks,EUR,SAP,"2025-01-17, 09:00:00",-3,200,,600,-1.5,,,C',
    () => 'Dividends,Data,USD,2025-03-01,AAPL(US0378331005) Cash Dividend,24.00',
  ];
  for (let i = lines.length; i < LINES; i += 1) lines.push(samples[i % samples.length](i));
  return lines.join('\n');
}

function timeRuns(run: () => unknown, runs: number): number {
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const started = performance.now();
    run();
    times.push(performance.now() - started);
  }
  return median(times);
}

export function main(): number {
  let failures = 0;
  for (const [name, text, read] of [
    ['Trading 212 history', trading212Csv(), (bytes: Uint8Array) => parseTrading212Csv(bytes).rows.length],
    ['Activity Statement', activityCsv(), (bytes: Uint8Array) => parseInteractiveBrokersReport(bytes).rows.length],
  ] as const) {
    const bytes = new TextEncoder().encode(text);
    for (let i = 0; i < 3; i += 1) {
      read(bytes);
      readCsv(text);
    }
    const reader = timeRuns(() => read(bytes), 9);
    const csv = timeRuns(() => readCsv(text), 9);
    const rows = read(bytes);
    console.log(`${name}: ${text.split('\n').length} lines, ${rows} rows`);
    console.log(`  reader:  ${reader.toFixed(1)} ms`);
    console.log(`  readCsv: ${csv.toFixed(1)} ms`);
    console.log(`  ratio reader / readCsv: ${(reader / csv).toFixed(2)}x`);
    if (rows === 0) failures += 1;
  }
  return failures === 0 ? 0 : 1;
}
