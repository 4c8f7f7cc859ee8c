// Statement import: records, toolkit, pipeline and the universal template.

export * from './types.ts';
export { BrokerImportError, assertImportFileSize, MAX_IMPORT_FILE_BYTES, FILE_TOO_LARGE_MESSAGE } from './errors.ts';
export {
  formatImportNumber,
  parseAmountWithAsset,
  parseLooseNumber,
  parseSimpleDate,
  parseStatementDate,
  parseStatementNumber,
  parseTemplateNumber,
  plainNumber,
  type DecimalHint,
} from './numbers.ts';
export { decodeLenient, decodePolish, findHeaderByNames, findHeaderRow, guessDelimiter, normaliseHeader, readCsv, type HeaderMatch } from './text.ts';
export {
  bossaDomesticInstruments,
  EXCHANGE_ALIASES,
  knownListingIsin,
  normaliseExchange,
  resolveListing,
  STABLECOINS,
  trading212ListingsByIsin,
  UNRECOGNISED_INSTRUMENT_WARNING,
  US_LISTING_EXCHANGES,
  validIsin,
  type ListingQuery,
  type ResolvedListing,
} from './listing.ts';
export { createRowCollector, CASH_SKIP_REASON, TRADE_SKIP_REASON, type CashInput, type RowCollector, type TradeInput } from './collector.ts';
export {
  approveImportRow,
  canCommit,
  commitImport,
  duplicateKey,
  editImportRow,
  evaluateImportRow,
  fetchRowFxRate,
  identityKeyOf,
  isCashTicker,
  markDuplicateRows,
  markDuplicates,
  removeImportRow,
  resolveDuplicate,
  retailBondTypeOf,
  round2,
  RETAIL_BOND_TYPES,
  setMetadataColumn,
  type CommitOutcome,
  type EvaluationContext,
  type MetadataColumns,
  type SavedTransaction,
} from './pipeline.ts';
export {
  checkTemplateRows,
  mapTemplateRows,
  splitTemplateCsv,
  SUPPORTED_EXCHANGES,
  TEMPLATE_COLUMNS,
  TEMPLATE_TEXT_LIMIT,
  TEMPLATE_XLSX_PATH,
  templateDate,
  templateType,
  validateImportFile,
  type ImportFileValidation,
  type ValidatedRow,
} from './template.ts';
export { importFileFormat, productSiteOrigin, PRODUCT_SITE_ORIGIN, type ImportFileFormat } from './format.ts';
export { handleImportFormatTool, IMPORT_FORMAT_TOOL_NOTICE, IMPORT_FORMAT_TOOLS, type ImportFormatToolAnswer, type ImportFormatToolDefinition } from './tools.ts';
export { buildTemplateWorkbook, inspectUniversalImportXlsx, suggestHeaderRow, type InspectedSheet } from './workbook.ts';
export {
  isDateCell,
  MAX_UNPACKED_WORKBOOK_BYTES,
  readWorkbook,
  serialDateText,
  sheetRows,
  unpackZip,
  usesDate1904,
  workbookCellText,
  type Cell,
  type SheetRow,
  type WorkbookReadOptions,
} from './workbookFile.ts';
