// The reading of a chosen statement file as one task: the bytes go in, plain rows come out. The
// import page runs it in a worker (readWorker.ts), so that a long read never holds up the page.

import type { EtoroOptions } from './readers/etoro.ts';
import type { MbankOptions } from './readers/mbank.ts';
import {
  parseBinanceSpotCsv,
  parseBossaCsv,
  parseCoinbaseCsv,
  parseErsteCsv,
  parseEtoroStatement,
  parseInteractiveBrokersReport,
  parseInwestomatCsv,
  parseInwestomatXlsx,
  parseKrakenLedgerCsv,
  parseMbankCsv,
  parsePkoRetailBondsXls,
  parseRevolutCryptoCsv,
  parseRevolutTradingCsv,
  parseSaxoCsv,
  parseTradeRepublicCsv,
  parseTrading212Csv,
} from './readers/index.ts';
import { inspectUniversalImportXlsx } from './workbook.ts';

const READERS = {
  inwestomatXlsx: (bytes: Uint8Array) => parseInwestomatXlsx(bytes),
  inwestomatCsv: (bytes: Uint8Array) => parseInwestomatCsv(bytes),
  universalXlsx: (bytes: Uint8Array) => inspectUniversalImportXlsx(bytes),
  pkoXls: (bytes: Uint8Array) => parsePkoRetailBondsXls(bytes),
  bossaCsv: (bytes: Uint8Array) => parseBossaCsv(bytes),
  trading212Csv: (bytes: Uint8Array) => parseTrading212Csv(bytes),
  mbankCsv: (bytes: Uint8Array, options?: MbankOptions) => parseMbankCsv(bytes, options),
  ersteCsv: (bytes: Uint8Array) => parseErsteCsv(bytes),
  ibkrReport: (bytes: Uint8Array) => parseInteractiveBrokersReport(bytes),
  revolutCsv: (bytes: Uint8Array) => parseRevolutTradingCsv(bytes),
  tradeRepublicCsv: (bytes: Uint8Array) => parseTradeRepublicCsv(bytes),
  etoroStatement: (bytes: Uint8Array, options?: EtoroOptions) => parseEtoroStatement(bytes, options),
  saxoCsv: (bytes: Uint8Array) => parseSaxoCsv(bytes),
  binanceCsv: (bytes: Uint8Array) => parseBinanceSpotCsv(bytes),
  coinbaseCsv: (bytes: Uint8Array) => parseCoinbaseCsv(bytes),
  krakenCsv: (bytes: Uint8Array) => parseKrakenLedgerCsv(bytes),
  revolutCryptoCsv: (bytes: Uint8Array) => parseRevolutCryptoCsv(bytes),
};

export type ReaderName = keyof typeof READERS;
export type ReaderOptions<N extends ReaderName> = Parameters<(typeof READERS)[N]>[1];
export type ReadOutcome<N extends ReaderName> = ReturnType<(typeof READERS)[N]>;

export interface ReadTask<N extends ReaderName = ReaderName> {
  reader: N;
  bytes: Uint8Array;
  options?: ReaderOptions<N>;
}

/** Runs one read where it is called. */
export function runReadTask<N extends ReaderName>(task: ReadTask<N>): ReadOutcome<N> {
  const read = READERS[task.reader] as (bytes: Uint8Array, options?: unknown) => ReadOutcome<N>;
  return read(task.bytes, task.options);
}
