// Environment features: named switches the server answers to everyone.

import { applySchema, type Db } from '../db/database.ts';
import { ok, type Router } from '../http/router.ts';
import { ENVIRONMENT_FEATURE_KEYS } from '../../../web/src/platform/environmentFeatureKeys.ts';

export const KNOWN_FEATURES = ENVIRONMENT_FEATURE_KEYS;

const SCHEMA = `
CREATE TABLE IF NOT EXISTS features_environment (
  key TEXT PRIMARY KEY,
  enabled INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);`;

/**
 * A new installation starts with every switch on except the AI features,
 * which need an outside AI service that the stand-in does not have.
 */
export function applyFeatureSchema(db: Db, now: number): void {
  applySchema(db, SCHEMA);
  const insert = db.prepare('INSERT OR IGNORE INTO features_environment (key, enabled, updated_at) VALUES (?, ?, ?)');
  for (const key of KNOWN_FEATURES) insert.run(key, key.startsWith('AI_') ? 0 : 1, now);
}

export function setFeature(db: Db, key: string, enabled: boolean, now: number): void {
  db.prepare(
    'INSERT INTO features_environment (key, enabled, updated_at) VALUES (?, ?, ?) ON CONFLICT(key) DO UPDATE SET enabled = excluded.enabled, updated_at = excluded.updated_at',
  ).run(key, enabled ? 1 : 0, now);
}

export function featureEnabled(db: Db, key: string): boolean {
  return (db.prepare('SELECT enabled FROM features_environment WHERE key = ?').get(key) as { enabled: number } | undefined)?.enabled === 1;
}

/** The group, label and description the console shows for each switch; the list's order is the console's. */
export const FEATURE_INFO: Record<(typeof KNOWN_FEATURES)[number], { group: string; label: string; description: string }> = {
  AI_PORTFOLIO_INSIGHTS: { group: 'AI', label: 'AI: Portfolio insights', description: 'Written commentary on the portfolio’s performance and risks.' },
  AI_ASSET_STRUCTURE_ANALYSIS: { group: 'AI', label: 'AI: Asset structure analysis', description: 'Analysis of the allocation across asset classes, currencies and regions.' },
  AI_BENCHMARK_ANALYSIS: { group: 'AI', label: 'AI: Benchmark analysis', description: 'Commentary comparing the portfolio with its benchmarks.' },
  AI_FIRE_ANALYSIS: { group: 'AI', label: 'AI: FIRE analysis', description: 'Commentary on the FIRE plan and its assumptions.' },
  AI_ACCOUNT_CHAT: { group: 'AI', label: 'AI: Account chat', description: 'Questions about the workspace’s data answered in a chat.' },
  MCP_SERVER: { group: 'AI', label: 'AI: MCP server', description: 'Lets outside AI applications read the workspace through the MCP server.' },
  BENCHMARKS: { group: 'Analysis', label: 'Portfolio analysis', description: 'Portfolio comparison with market benchmarks.' },
  ETF_STRUCTURE: { group: 'Analysis', label: 'ETF analysis', description: 'Look-through of ETF holdings by country, sector and company.' },
  ALLOCATION_PLAN: { group: 'Analysis', label: 'Allocation plan', description: 'Target allocation and rebalancing suggestions.' },
  IMPORT_INWESTOMAT: { group: 'Imports', label: 'Inwestomat import', description: 'Import of transaction exports of the Inwestomat tracker.' },
  IMPORT_XTB: { group: 'Imports', label: 'XTB import', description: 'Import of XTB broker statements.' },
  IMPORT_BOSSA: { group: 'Imports', label: 'Bossa import', description: 'Import of Bossa broker statements.' },
  IMPORT_BINANCE: { group: 'Imports', label: 'Binance import', description: 'Import of Binance exchange statements.' },
  IMPORT_COINBASE: { group: 'Imports', label: 'Coinbase import', description: 'Import of Coinbase exchange statements.' },
  FIRE_RESILIENCE: { group: 'FIRE', label: 'FIRE: Resilience', description: 'Stress tests of the FIRE plan against market shocks.' },
  FIRE_TIMELINE: { group: 'FIRE', label: 'FIRE: Timeline', description: 'The FIRE timeline and the history of the FIRE date.' },
  FIRE_SCENARIOS: { group: 'FIRE', label: 'FIRE: Scenarios', description: 'Alternative FIRE scenarios side by side.' },
};

export function isKnownFeature(key: string): key is (typeof KNOWN_FEATURES)[number] {
  return (KNOWN_FEATURES as readonly string[]).includes(key);
}

export function registerFeatureRoutes(router: Router, db: Db): void {
  router.get('/environment-features', () => {
    const rows = db.prepare('SELECT key, enabled FROM features_environment').all() as Array<{ key: string; enabled: number }>;
    const enabled = new Map(rows.map((r) => [r.key, r.enabled === 1]));
    return ok(KNOWN_FEATURES.map((key) => ({ key, enabled: enabled.get(key) === true, ...FEATURE_INFO[key] })));
  });
}
