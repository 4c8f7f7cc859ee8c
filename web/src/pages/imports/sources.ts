// The import sources the page offers: name, format, accepted files, help article,
// feature switch, destination and the loader each one uses.

import type { TranslationKey } from '../../i18n/dictionary';

export type SourceId =
  | 'inwestomat'
  | 'universal'
  | 'xtbXlsx'
  | 'pkoBondsXls'
  | 'bossaCsv'
  | 'trading212Csv'
  | 'mbankCsv'
  | 'ibkrReport'
  | 'revolutCsv'
  | 'tradeRepublicCsv'
  | 'etoroStatement'
  | 'ersteCsv'
  | 'saxoCsv'
  | 'binanceCsv'
  | 'coinbaseCsv'
  | 'krakenCsv'
  | 'revolutCryptoCsv';

export type SourceGroup = 'history' | 'brokers' | 'crypto';
export type Destination = 'named' | 'universal' | 'xtb' | 'pln' | 'account' | 'crypto';
export type LoaderKind = 'spreadsheet' | 'universal' | 'xtb' | 'pko' | 'bossa' | 'trading212' | 'broker' | 'crypto';

export interface ImportSource {
  id: SourceId;
  /** The name shown: a brand, or a dictionary key for our own template. */
  name: string;
  nameKey?: TranslationKey;
  /** The short word mark drawn as the source's logo. */
  mark: string;
  format: string;
  extensions: readonly string[];
  help: string;
  feature?: string;
  destination: Destination;
  group: SourceGroup;
  loader: LoaderKind;
  description: TranslationKey;
  helpText: TranslationKey;
  fileTitle: TranslationKey;
}

const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
const XLS_TYPE = 'application/vnd.ms-excel';
const MEDIA_TYPES: Record<string, readonly string[]> = {
  '.csv': ['text/csv'],
  '.xml': ['application/xml', 'text/xml'],
  '.xlsx': [XLSX_TYPE],
  '.xls': [XLS_TYPE],
};

/** The file chooser's filter: the extensions and their media types. */
export function acceptOf(source: ImportSource): string {
  return [...source.extensions, ...new Set(source.extensions.flatMap((ext) => MEDIA_TYPES[ext] ?? []))].join(',');
}

export function isXlsxFile(file: { name: string; type: string }): boolean {
  return /\.xlsx$/i.test(file.name) || /spreadsheetml/i.test(file.type);
}

const csv = (
  id: SourceId,
  name: string,
  mark: string,
  help: string,
  group: SourceGroup,
  destination: Destination,
  loader: LoaderKind,
  keys: { description: TranslationKey; helpText: TranslationKey },
  feature?: string,
): ImportSource => ({ id, name, mark, format: 'CSV', extensions: ['.csv'], help, group, destination, loader, fileTitle: 'imports.fileCsv', feature, ...keys });

export const IMPORT_SOURCES: readonly ImportSource[] = [
  {
    id: 'inwestomat',
    name: 'Inwestomat',
    mark: 'IN',
    format: 'XLSX',
    extensions: ['.xlsx', '.csv'],
    help: 'imports/inwestomat',
    feature: 'IMPORT_INWESTOMAT',
    destination: 'named',
    group: 'history',
    loader: 'spreadsheet',
    description: 'imports.inwestomatCopy',
    helpText: 'imports.inwestomatHelp',
    fileTitle: 'imports.fileXlsx',
  },
  {
    id: 'universal',
    name: '',
    nameKey: 'dashboard.tallowmereTemplate',
    mark: 'BW',
    format: 'CSV / XLSX',
    extensions: ['.xlsx', '.csv'],
    help: 'imports/universal',
    destination: 'universal',
    group: 'history',
    loader: 'universal',
    description: 'imports.universalCopy',
    helpText: 'imports.universalHelp',
    fileTitle: 'imports.fileXlsx',
  },
  {
    id: 'xtbXlsx',
    name: 'XTB xStation',
    mark: 'XTB',
    format: 'XLSX',
    extensions: ['.xlsx'],
    help: 'imports/xtb',
    feature: 'IMPORT_XTB',
    destination: 'xtb',
    group: 'brokers',
    loader: 'xtb',
    description: 'imports.xtbCopy',
    helpText: 'imports.xtbHelp',
    fileTitle: 'imports.fileXlsx',
  },
  {
    id: 'pkoBondsXls',
    name: 'PKO BP Obligacje Skarbowe',
    mark: 'PKO',
    format: 'XLS',
    extensions: ['.xls'],
    help: 'imports/pko-bonds',
    destination: 'pln',
    group: 'brokers',
    loader: 'pko',
    description: 'imports.pkoCopy',
    helpText: 'imports.pkoBondsHelp',
    fileTitle: 'imports.fileXls',
  },
  csv('bossaCsv', 'Bossa', 'BOŚ', 'imports/bossa', 'brokers', 'pln', 'bossa', { description: 'imports.bossaCopy', helpText: 'imports.bossaHelp' }, 'IMPORT_BOSSA'),
  csv('trading212Csv', 'Trading 212', 'T212', 'imports/trading212', 'brokers', 'account', 'trading212', { description: 'imports.trading212Copy', helpText: 'imports.trading212Help' }),
  csv('mbankCsv', 'mBank eMakler / mDM', 'mB', 'imports/mbank', 'brokers', 'account', 'broker', { description: 'imports.mbankCopy', helpText: 'imports.mbankHelp' }),
  {
    id: 'ibkrReport',
    name: 'Interactive Brokers',
    mark: 'IB',
    format: 'XML / CSV',
    extensions: ['.xml', '.csv'],
    help: 'imports/interactive-brokers',
    destination: 'account',
    group: 'brokers',
    loader: 'broker',
    description: 'imports.ibkrCopy',
    helpText: 'imports.ibkrHelp',
    fileTitle: 'imports.fileXmlCsv',
  },
  csv('revolutCsv', 'Revolut', 'R', 'imports/revolut', 'brokers', 'account', 'broker', { description: 'imports.revolutCopy', helpText: 'imports.revolutHelp' }),
  csv('tradeRepublicCsv', 'Trade Republic', 'TR', 'imports/trade-republic', 'brokers', 'account', 'broker', { description: 'imports.tradeRepublicCopy', helpText: 'imports.tradeRepublicHelp' }),
  {
    id: 'etoroStatement',
    name: 'eToro',
    mark: 'eT',
    format: 'XLSX / CSV',
    extensions: ['.xlsx', '.xls', '.csv'],
    help: 'imports/etoro',
    destination: 'account',
    group: 'brokers',
    loader: 'broker',
    description: 'imports.etoroCopy',
    helpText: 'imports.etoroHelp',
    fileTitle: 'imports.fileXlsx',
  },
  csv('ersteCsv', 'Erste Brokerage', 'E', 'imports/erste', 'brokers', 'account', 'broker', { description: 'imports.ersteCopy', helpText: 'imports.ersteHelp' }),
  csv('saxoCsv', 'Saxo', 'S', 'imports/saxo', 'brokers', 'account', 'broker', { description: 'imports.saxoCopy', helpText: 'imports.saxoHelp' }),
  csv('binanceCsv', 'Binance', 'BN', 'imports/binance', 'crypto', 'crypto', 'crypto', { description: 'imports.binanceCopy', helpText: 'imports.binanceHelp' }, 'IMPORT_BINANCE'),
  csv('coinbaseCsv', 'Coinbase', 'CB', 'imports/coinbase', 'crypto', 'crypto', 'crypto', { description: 'imports.coinbaseCopy', helpText: 'imports.coinbaseHelp' }, 'IMPORT_COINBASE'),
  csv('krakenCsv', 'Kraken', 'K', 'imports/kraken', 'crypto', 'crypto', 'crypto', { description: 'imports.krakenCopy', helpText: 'imports.krakenHelp' }),
  csv('revolutCryptoCsv', 'Revolut', 'R', 'imports/revolut', 'crypto', 'crypto', 'crypto', { description: 'imports.revolutCryptoCopy', helpText: 'imports.revolutCryptoHelp' }),
];

export const SOURCE_GROUPS: ReadonlyArray<{ id: SourceGroup; title: TranslationKey; text: TranslationKey }> = [
  { id: 'history', title: 'dashboard.investmentHistoryImport', text: 'imports.groupHistoryText' },
  { id: 'brokers', title: 'dashboard.brokerImports', text: 'imports.groupBrokersText' },
  { id: 'crypto', title: 'dashboard.cryptoExchangeImports', text: 'imports.groupCryptoText' },
];

export function sourceById(id: string | null): ImportSource | null {
  return IMPORT_SOURCES.find((source) => source.id === id) ?? null;
}
