// External market-data source switches and the current-quote cache durations,
// stored in the stand-in's database. One source stands for each group the
// console names; exchange rates and benchmarks have no switch.

import { applySchema, type Db } from '../db/database.ts';

export const SOURCE_SWITCHES = [
  { key: 'MARKET_REFERENCE_EOD', group: 'EOD', label: 'Reference EOD prices', role: 'Daily closing prices of listed instruments', description: 'Delivers the end-of-day session prices of shares, funds and bonds.' },
  { key: 'MARKET_REFERENCE_MQL', group: 'MQL', label: 'Reference current quotes', role: 'Current prices of listed instruments', description: 'Takes a new reading of a listing’s current price when the cached one is older than the cache duration.' },
  { key: 'MARKET_REFERENCE_CRYPTO_EOD', group: 'Crypto EOD', label: 'Reference crypto daily closes', role: 'Daily closes of spot cryptocurrency pairs', description: 'Delivers the daily closing prices of cryptocurrency pairs.' },
  { key: 'MARKET_REFERENCE_CRYPTO_MQL', group: 'Crypto MQL', label: 'Reference crypto current quotes', role: 'Current prices of spot cryptocurrency pairs', description: 'Takes a new reading of a pair’s current price when the cached one is older than the cache duration.' },
] as const;

export type SourceKey = (typeof SOURCE_SWITCHES)[number]['key'];
export type CacheKind = 'mql' | 'crypto-mql';

/** The allowed cache durations in minutes; the first is the default. */
export const CACHE_OPTIONS = [1, 5, 15, 30, 60, 90, 240, 1440] as const;

const SCHEMA = `
CREATE TABLE IF NOT EXISTS admin_source_switch (
  key TEXT PRIMARY KEY,
  enabled INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS admin_quote_cache (
  kind TEXT PRIMARY KEY,
  ttl_minutes INTEGER NOT NULL
);`;

export class SourceSettings {
  constructor(private readonly db: Db, now: number) {
    applySchema(db, SCHEMA);
    const insert = db.prepare('INSERT OR IGNORE INTO admin_source_switch (key, enabled, updated_at) VALUES (?, 1, ?)');
    for (const source of SOURCE_SWITCHES) insert.run(source.key, now);
    const cache = db.prepare('INSERT OR IGNORE INTO admin_quote_cache (kind, ttl_minutes) VALUES (?, ?)');
    for (const kind of ['mql', 'crypto-mql']) cache.run(kind, CACHE_OPTIONS[0]);
  }

  isKnown(key: string): key is SourceKey {
    return SOURCE_SWITCHES.some((s) => s.key === key);
  }

  enabled(key: SourceKey): boolean {
    return (this.db.prepare('SELECT enabled FROM admin_source_switch WHERE key = ?').get(key) as { enabled: number } | undefined)?.enabled === 1;
  }

  setEnabled(key: SourceKey, enabled: boolean, now: number): void {
    this.db.prepare('UPDATE admin_source_switch SET enabled = ?, updated_at = ? WHERE key = ?').run(enabled ? 1 : 0, now, key);
  }

  list() {
    return SOURCE_SWITCHES.map((source) => ({ ...source, enabled: this.enabled(source.key) }));
  }

  ttlMinutes(kind: CacheKind): number {
    return (this.db.prepare('SELECT ttl_minutes FROM admin_quote_cache WHERE kind = ?').get(kind) as { ttl_minutes: number }).ttl_minutes;
  }

  setTtlMinutes(kind: CacheKind, minutes: number): void {
    this.db.prepare('UPDATE admin_quote_cache SET ttl_minutes = ? WHERE kind = ?').run(minutes, kind);
  }
}
