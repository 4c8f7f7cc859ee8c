// The stand-in's SQLite database. Each feature creates its own tables
// (prefixed by the feature's name) through `applySchema`.

import Database from 'better-sqlite3';
import { chmodSync, existsSync } from 'node:fs';
import { join } from 'node:path';

export type Db = Database.Database;

export function openDatabase(dataDir: string): Db {
  const file = join(dataDir, 'stand-in.sqlite3');
  const isNew = !existsSync(file);
  const db = new Database(file);
  if (isNew) chmodSync(file, 0o600);
  db.pragma('journal_mode = WAL');
  // Deleted rows are overwritten, not left in free pages.
  db.pragma('secure_delete = ON');
  db.pragma('foreign_keys = ON');
  db.pragma('busy_timeout = 5000');
  return db;
}

/** Runs a feature's CREATE statements (each written with IF NOT EXISTS). */
export function applySchema(db: Db, sql: string): void {
  db.exec(sql);
}

/** Adds a column to a table that an earlier version created without it. */
export function ensureColumn(db: Db, table: string, column: string, definition: string): void {
  const columns = db.prepare(`SELECT name FROM pragma_table_info(?)`).all(table) as Array<{ name: string }>;
  if (!columns.some((c) => c.name === column)) db.exec(`ALTER TABLE ${table} ADD COLUMN ${column} ${definition}`);
}

/**
 * After removals and deletions: copies the write-ahead log into the database
 * and empties it, so what was removed lingers in neither file.
 */
export function checkpointAfterRemoval(db: Db): void {
  db.pragma('wal_checkpoint(TRUNCATE)');
}
