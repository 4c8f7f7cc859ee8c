// Market data quality, exchange calendars and instrument identity: pure functions shared by the
// pages, the workers, the local service and the stand-in server.

export {
  chooseDisplayQuote,
  effectiveQuality,
  isExactDayVerified,
  isVerifiedForDay,
  lastPriceBefore,
  DEFAULT_STALE_AFTER_MS,
} from './quotes.ts';
export type { ChooseDisplayQuoteInput, DisplayQuote, FallbackReason, QuoteCandidate, QuoteQuality, StoredPrice } from './quotes.ts';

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
} from './calendar.ts';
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
} from './calendar.ts';

export { zonedDate, zonedParts, zonedTimeToInstant } from './zoned.ts';
export type { ZonedParts } from './zoned.ts';

export { fxRateQuality, isPolishBusinessDay, lastPolishBusinessDay, polishHolidays } from './polishCalendar.ts';
export type { FxRateQuality } from './polishCalendar.ts';

export { applyMarketChanges, carryForwardDaily, findHistoryGap, lastValuationDate, parseRevision } from './changes.ts';
export type {
  ApplyMarketChangesInput,
  ApplyMarketChangesResult,
  CarriedSession,
  HistoryGap,
  ListingLifecycle,
  MarketChange,
  PriceRecord,
  RateRecord,
} from './changes.ts';

export { RESERVED_EXCHANGES, isReservedExchange, normalizeExchangeCode } from './exchanges.ts';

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
} from './identity.ts';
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
} from './identity.ts';
