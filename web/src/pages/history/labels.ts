// The dictionary keys of the codes the analysis shows: the built-in asset
// classes, a benchmark's name, data quality and the kind of its series.

import type { TranslationKey } from '../../i18n/dictionary';

const BUILT_IN_CLASSES: Readonly<Record<string, TranslationKey>> = {
  CASH: 'history.assetClass.Cash',
  OTHER: 'history.assetClass.Other',
  CRYPTO: 'history.assetClass.Crypto',
};

const BENCHMARK_QUALITIES: Readonly<Record<string, TranslationKey>> = {
  VERIFIED: 'history.benchmarkQuality.VERIFIED',
  COMPLETE: 'history.benchmarkQuality.COMPLETE',
  PUBLISHED: 'history.benchmarkQuality.PUBLISHED',
  ESTIMATED: 'history.benchmarkQuality.ESTIMATED',
  PROVISIONAL: 'history.benchmarkQuality.PROVISIONAL',
  PARTIAL: 'history.benchmarkQuality.PARTIAL',
  STALE: 'history.benchmarkQuality.STALE',
  INCOMPLETE: 'history.benchmarkQuality.INCOMPLETE',
  UNAVAILABLE: 'history.benchmarkQuality.UNAVAILABLE',
};

const RETURN_KINDS: Readonly<Record<string, TranslationKey>> = {
  PRICE_INDEX: 'history.returnKind.PRICE_INDEX',
  INDEX_LEVEL: 'history.returnKind.INDEX_LEVEL',
  FUND_PRICE: 'history.returnKind.FUND_PRICE',
};

/** A catalogue benchmark's index name, which stays in every language, and the key of its description. */
const BENCHMARK_NAMES: Readonly<Record<string, readonly [string, TranslationKey | null]>> = {
  cpi: ['CPI', 'history.benchmarkDescription.inflation'],
  'LON:ACWI': ['MSCI ACWI', 'history.benchmarkDescription.globalEquities'],
  'INDEX:MSCI-WORLD': ['MSCI World', 'history.benchmarkDescription.developedMarkets'],
  'INDEX:MSCI-EM': ['MSCI Emerging Markets', null],
  'LON:CSPX': ['S&P 500', 'history.benchmarkDescription.usLargeCaps'],
  'INDEX:NDX': ['Nasdaq-100', 'history.benchmarkDescription.usGrowth'],
  'INDEX:RUT': ['Russell 2000', 'history.benchmarkDescription.usSmallCaps'],
  'INDEX:SXXP': ['STOXX Europe 600', null],
  'INDEX:SX5E': ['EURO STOXX 50', 'history.benchmarkDescription.eurozoneBlueChips'],
  'INDEX:DAX': ['DAX', 'history.benchmarkDescription.germany'],
  'INDEX:UKX': ['FTSE 100', 'history.benchmarkDescription.unitedKingdom'],
  'INDEX:N225': ['Nikkei 225', 'history.benchmarkDescription.japan'],
  'AMS:V80A': ['Vanguard LifeStrategy 80% Equity', null],
  'WSE:WIG': ['WIG', 'history.benchmarkDescription.polandBroadMarket'],
  'WSE:WIG20': ['WIG20', 'history.benchmarkDescription.polandBlueChips'],
  'WSE:SWIG80TR': ['sWIG80TR', 'history.benchmarkDescription.polandSmallCaps'],
};

const own = <T>(table: Readonly<Record<string, T>>, key: string): T | undefined => (Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined);

/**
 * The key of a built-in asset class ("Cash", "Other", "Crypto", in any case), or null for a
 * class the user named, which shows as named.
 */
function assetClassKey(name: string): TranslationKey | null {
  return own(BUILT_IN_CLASSES, name.trim().toUpperCase()) ?? null;
}

/** The key of a benchmark series' quality; a code the page does not know reads as unknown. */
export function benchmarkQualityKey(code: string): TranslationKey {
  return own(BENCHMARK_QUALITIES, code) ?? 'history.benchmarkQuality.UNKNOWN';
}

/** The key of a benchmark series' kind; a code the page does not know reads as unknown. */
export function returnKindKey(code: string): TranslationKey {
  return own(RETURN_KINDS, code) ?? 'history.returnKind.UNKNOWN';
}

/** An asset class as shown: a built-in class in the page's language, any other as named. */
export function assetClassLabel(name: string, t: (key: TranslationKey) => string): string {
  const key = assetClassKey(name);
  return key ? t(key) : name;
}

/**
 * A benchmark as shown: a catalogue benchmark's index name with its description in the
 * page's language ("WIG · szeroki rynek polski"); any other code as the analysis named it.
 */
export function benchmarkLabel(code: string, answered: string | null | undefined, t: (key: TranslationKey) => string): string {
  const known = own(BENCHMARK_NAMES, code);
  if (!known) return answered ?? code;
  const [name, description] = known;
  return description ? `${name} · ${t(description)}` : name;
}
