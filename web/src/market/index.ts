// Market data quality, exchange calendars and instrument identity: pure functions shared by the
// pages, the workers, the local service and the stand-in server.

export {
  chooseDisplayQuote,
  effectiveQuality,
  isExactDayVerified,
  isVerifiedForDay,
  lastPriceBefore,
  DEFAULT_STALE_AFTER_MS,
} from './quotes';
export type { ChooseDisplayQuoteInput, DisplayQuote, FallbackReason, QuoteCandidate, QuoteQuality, StoredPrice } from './quotes';

export {
  CRYPTO_SPOT,
  FX_CATEGORY,
  earlyClose,
  easterSunday,
  exchangeHolidays,
  isEodCurrent,
  isEodForExpectedSession,
  marketSessionState,
  missingSessions,
  quoteFetchSchedule,
  sessionConfig,
  tradingDays,
} from './calendar';
export type {
  CalendarQuery,
  EarlyClose,
  EodQuery,
  FetchPhase,
  MarketSessionState,
  QuoteFetchSchedule,
  RangeQuery,
  SessionConfig,
  SessionPhase,
  SessionQuery,
} from './calendar';

export { zonedDate, zonedParts, zonedTimeToInstant } from './zoned';
export type { ZonedParts } from './zoned';

export { fxRateQuality, isPolishBusinessDay, lastPolishBusinessDay, polishHolidays } from './polishCalendar';
export type { FxRateQuality } from './polishCalendar';

export { applyMarketChanges, carryForwardDaily, findHistoryGap, lastValuationDate, parseRevision } from './changes';
export type {
  ApplyMarketChangesInput,
  ApplyMarketChangesResult,
  CarriedSession,
  HistoryGap,
  ListingLifecycle,
  MarketChange,
  PriceRecord,
  RateRecord,
} from './changes';

export { RESERVED_EXCHANGES, isReservedExchange, normalizeExchangeCode } from './exchanges';

export {
  bossaCatalogMetadata,
  bossaInstrumentCatalog,
  cryptoBaseSymbol,
  cryptoPairTicker,
  findBossaCatalogInstruments,
  instrumentKey,
  isinForListing,
  normalizeCryptoListing,
  normalizeInstrumentName,
  validateInstrumentIdentity,
} from './identity';
export type {
  CatalogListing,
  CatalogMetadata,
  CatalogQuery,
  IdentityQuery,
  IdentityReason,
  IdentityRecord,
  IdentityStatus,
  IdentityVerdict,
  InstrumentKeySource,
} from './identity';
