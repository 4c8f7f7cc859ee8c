// The dictionary keys of the codes the analysis shows: the built-in asset
// classes, a benchmark's data quality and the kind of its series.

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

const own = <T>(table: Readonly<Record<string, T>>, key: string): T | undefined => (Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined);

/**
 * The key of a built-in asset class ("Cash", "Other", "Crypto", in any case), or null for a
 * class the user named, which shows as named.
 */
export function assetClassKey(name: string): TranslationKey | null {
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
