// The workspace registry and its members. A `PRIVATE` workspace is only
// registered here (name, currency, time zone, storage mode); its data lives
// on the user's device.

import { randomUUID } from 'node:crypto';
import { applySchema, type Db } from '../db/database.ts';

export const ROLES = ['OWNER', 'ADMIN', 'EDITOR', 'VIEWER'] as const;
export type Role = (typeof ROLES)[number];
export type StorageMode = 'CLOUD' | 'PRIVATE';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS workspaces_workspace (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  base_currency TEXT NOT NULL,
  timezone TEXT NOT NULL,
  storage_mode TEXT NOT NULL CHECK (storage_mode IN ('CLOUD', 'PRIVATE')),
  value_format_settings TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS workspaces_member (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces_workspace(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('OWNER', 'ADMIN', 'EDITOR', 'VIEWER')),
  can_access_fire INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE (workspace_id, user_id)
);
CREATE INDEX IF NOT EXISTS workspaces_member_user ON workspaces_member(user_id);
`;

export function applyWorkspaceSchema(db: Db): void {
  applySchema(db, SCHEMA);
}

export interface WorkspaceRow {
  id: string;
  name: string;
  base_currency: string;
  timezone: string;
  storage_mode: StorageMode;
  value_format_settings: string | null;
  created_at: number;
}

export interface MembershipRow extends WorkspaceRow {
  member_id: string;
  role: Role;
  can_access_fire: number;
}

export function findWorkspace(db: Db, id: string): WorkspaceRow | undefined {
  return db.prepare('SELECT * FROM workspaces_workspace WHERE id = ?').get(id) as WorkspaceRow | undefined;
}

export function findMembership(db: Db, workspaceId: string, userId: string): MembershipRow | undefined {
  return db
    .prepare(
      `SELECT w.*, m.id AS member_id, m.role, m.can_access_fire FROM workspaces_workspace w
       JOIN workspaces_member m ON m.workspace_id = w.id WHERE w.id = ? AND m.user_id = ?`,
    )
    .get(workspaceId, userId) as MembershipRow | undefined;
}

export function listMemberships(db: Db, userId: string): MembershipRow[] {
  return db
    .prepare(
      `SELECT w.*, m.id AS member_id, m.role, m.can_access_fire FROM workspaces_workspace w
       JOIN workspaces_member m ON m.workspace_id = w.id WHERE m.user_id = ? ORDER BY w.name COLLATE NOCASE, w.id`,
    )
    .all(userId) as MembershipRow[];
}

export function createWorkspace(
  db: Db,
  input: { name: string; baseCurrency: string; timezone: string; storageMode: StorageMode; ownerId: string; now: number },
): string {
  const id = randomUUID();
  db.transaction(() => {
    db.prepare(
      'INSERT INTO workspaces_workspace (id, name, base_currency, timezone, storage_mode, created_at) VALUES (?, ?, ?, ?, ?, ?)',
    ).run(id, input.name, input.baseCurrency, input.timezone, input.storageMode, input.now);
    addMember(db, id, input.ownerId, 'OWNER', true, input.now);
  })();
  return id;
}

export function addMember(db: Db, workspaceId: string, userId: string, role: Role, canAccessFire: boolean, now: number): void {
  db.prepare(
    'INSERT INTO workspaces_member (id, workspace_id, user_id, role, can_access_fire, created_at) VALUES (?, ?, ?, ?, ?, ?)',
  ).run(randomUUID(), workspaceId, userId, role, canAccessFire ? 1 : 0, now);
}

type ViewExtension = (row: MembershipRow) => Record<string, unknown>;
let viewExtension: ViewExtension | null = null;

/** Adds fields kept by other features (sharing, AI switches) to every workspace record. */
export function setWorkspaceViewExtension(extension: ViewExtension | null): void {
  viewExtension = extension;
}

/** The workspace record as the web interface reads it, without the fields other features add. */
export interface WorkspaceRecord {
  id: string;
  name: string;
  baseCurrency: string;
  timezone: string;
  storageMode: StorageMode;
  role: string;
  canAccessFire: boolean;
  valueFormatSettings: unknown;
}

/** The stored workspace row as a record seen with the given role and FIRE access (unreadable format settings read as none). */
export function workspaceRecord(row: WorkspaceRow, role: Role, canAccessFire: boolean): WorkspaceRecord {
  let valueFormatSettings: unknown = null;
  if (row.value_format_settings) {
    try {
      valueFormatSettings = JSON.parse(row.value_format_settings);
    } catch {
      valueFormatSettings = null;
    }
  }
  return {
    id: row.id,
    name: row.name,
    baseCurrency: row.base_currency,
    timezone: row.timezone,
    storageMode: row.storage_mode,
    role,
    canAccessFire,
    valueFormatSettings,
  };
}

/** The workspace record as the web interface reads it. */
export function workspaceView(row: MembershipRow): Record<string, unknown> {
  return {
    ...workspaceRecord(row, row.role, row.can_access_fire === 1),
    ...(viewExtension ? viewExtension(row) : {}),
  };
}
