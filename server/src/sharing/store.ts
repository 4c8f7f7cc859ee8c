// Sharing and per-workspace settings kept beside the registry: invitations
// (only a hash of each token is stored), public read-only access, the AI
// module switches with the consent they were switched on with, and the
// "hide AI box" preferences.

import { applySchema, type Db } from '../db/database.ts';

export const INVITATION_TTL_MS = 7 * 24 * 3600 * 1000;
/** The AI data-processing disclosure the client shows before consent. */
export const AI_CONSENT_DISCLOSURE_VERSION = '2025-01';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS sharing_invitation (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces_workspace(id) ON DELETE CASCADE,
  email TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('EDITOR', 'VIEWER')),
  can_access_fire INTEGER NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  invited_by TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sharing_invitation_email ON sharing_invitation(email);
CREATE TABLE IF NOT EXISTS sharing_workspace_settings (
  workspace_id TEXT PRIMARY KEY REFERENCES workspaces_workspace(id) ON DELETE CASCADE,
  is_public INTEGER NOT NULL DEFAULT 0,
  public_slug TEXT UNIQUE,
  public_accounts INTEGER NOT NULL DEFAULT 0,
  public_fire INTEGER NOT NULL DEFAULT 0,
  public_history INTEGER NOT NULL DEFAULT 0,
  public_transactions INTEGER NOT NULL DEFAULT 0,
  ai_insights INTEGER NOT NULL DEFAULT 0,
  ai_asset_analysis INTEGER NOT NULL DEFAULT 0,
  ai_benchmark_analysis INTEGER NOT NULL DEFAULT 0,
  ai_fire_analysis INTEGER NOT NULL DEFAULT 0,
  ai_account_chat INTEGER NOT NULL DEFAULT 0,
  hide_ai_insights INTEGER NOT NULL DEFAULT 0,
  hide_ai_asset_analysis INTEGER NOT NULL DEFAULT 0,
  hide_ai_benchmark_analysis INTEGER NOT NULL DEFAULT 0,
  hide_ai_fire_analysis INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS sharing_ai_consent (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  workspace_id TEXT NOT NULL REFERENCES workspaces_workspace(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL,
  module TEXT NOT NULL,
  version TEXT NOT NULL,
  given_at INTEGER NOT NULL
);
`;

export function applySharingSchema(db: Db): void {
  applySchema(db, SCHEMA);
}

/** The token hashes of the open invitations to these workspaces (their mails go when the workspaces do). */
export function invitationTokenHashes(db: Db, workspaceIds: readonly string[]): string[] {
  const find = db.prepare('SELECT token_hash FROM sharing_invitation WHERE workspace_id = ?');
  return workspaceIds.flatMap((id) => (find.all(id) as { token_hash: string }[]).map((row) => row.token_hash));
}

export interface SettingsRow {
  workspace_id: string;
  is_public: number;
  public_slug: string | null;
  public_accounts: number;
  public_fire: number;
  public_history: number;
  public_transactions: number;
  ai_insights: number;
  ai_asset_analysis: number;
  ai_benchmark_analysis: number;
  ai_fire_analysis: number;
  ai_account_chat: number;
  hide_ai_insights: number;
  hide_ai_asset_analysis: number;
  hide_ai_benchmark_analysis: number;
  hide_ai_fire_analysis: number;
}

export function settingsOf(db: Db, workspaceId: string): SettingsRow {
  db.prepare('INSERT OR IGNORE INTO sharing_workspace_settings (workspace_id) VALUES (?)').run(workspaceId);
  return db.prepare('SELECT * FROM sharing_workspace_settings WHERE workspace_id = ?').get(workspaceId) as SettingsRow;
}

/** Column names a caller may set, by their JSON field; never built from request text. */
export const AI_COLUMNS = {
  aiInsightsEnabled: 'ai_insights',
  aiAssetAnalysisEnabled: 'ai_asset_analysis',
  aiBenchmarkAnalysisEnabled: 'ai_benchmark_analysis',
  aiFireAnalysisEnabled: 'ai_fire_analysis',
  aiAccountChatEnabled: 'ai_account_chat',
} as const;

export const HIDE_COLUMNS = {
  hideAiInsightsInvitation: 'hide_ai_insights',
  hideAiAssetAnalysisInvitation: 'hide_ai_asset_analysis',
  hideAiBenchmarkAnalysisInvitation: 'hide_ai_benchmark_analysis',
  hideAiFireAnalysisInvitation: 'hide_ai_fire_analysis',
} as const;

/** The sharing and AI fields of the workspace record. */
export function settingsView(row: SettingsRow): Record<string, unknown> {
  const view: Record<string, unknown> = {
    isPublic: row.is_public === 1,
    publicSlug: row.is_public === 1 ? row.public_slug : null,
    publicAccounts: row.public_accounts === 1,
    publicFire: row.public_fire === 1,
    publicHistory: row.public_history === 1,
    publicTransactions: row.public_transactions === 1,
    aiConsentDisclosureVersion: AI_CONSENT_DISCLOSURE_VERSION,
  };
  for (const [field, column] of Object.entries(AI_COLUMNS)) view[field] = row[column] === 1;
  for (const [field, column] of Object.entries(HIDE_COLUMNS)) view[field] = row[column] === 1;
  return view;
}
