// Environment features: named switches the server answers to everyone.

import { applySchema, type Db } from '../db/database.ts';
import { ok, type Router } from '../http/router.ts';
import { ENVIRONMENT_FEATURE_KEYS } from '../../../web/src/app/environmentFeatureKeys.ts';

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

export function registerFeatureRoutes(router: Router, db: Db): void {
  router.get('/environment-features', () => {
    const rows = db.prepare('SELECT key, enabled FROM features_environment ORDER BY key').all() as Array<{ key: string; enabled: number }>;
    return ok(rows.map((r) => ({ key: r.key, enabled: r.enabled === 1 })));
  });
}
