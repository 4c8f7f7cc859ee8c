// The statement readers, loaded on demand the first time a file is read: nothing of the start
// bundle imports this module statically. The page loads it with `import('…/imports/readers/index.ts')`;
// the local service can take the broker catalogue functions from the same module.

export { BrokerImportError } from '../errors.ts';
export { bossaCatalogMetadata, bossaInstrumentCatalog, findBossaCatalogInstruments, validateInstrumentIdentity } from '../../market/identity.ts';
export { parseInteractiveBrokersReport } from './interactiveBrokers.ts';
export { parseSaxoCsv } from './saxo.ts';
export { parseMbankCsv, type MbankOptions } from './mbank.ts';
export { parseErsteCsv } from './erste.ts';
export { parseBossaCsv, type BossaResult } from './bossa.ts';
export { parsePkoRetailBondsXls, type PkoBondsResult } from './pkoBonds.ts';
export { parseInwestomatCsv, parseInwestomatXlsx } from './inwestomat.ts';
export { parseEtoroStatement, type EtoroOptions } from './etoro.ts';
export { parseBinanceSpotCsv } from './binance.ts';
export { parseCoinbaseCsv } from './coinbase.ts';
export { parseKrakenLedgerCsv } from './kraken.ts';
export { parseRevolutCryptoCsv } from './revolutCrypto.ts';
export { parseRevolutTradingCsv } from './revolutTrading.ts';
export { parseTradeRepublicCsv } from './tradeRepublic.ts';
export { parseTrading212Csv } from './trading212.ts';
export type { CryptoResult, ReaderInput, RowsResult } from './shared.ts';
