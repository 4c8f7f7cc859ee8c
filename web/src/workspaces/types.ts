// The workspace record as the web interface reads it, and how it is read
// leniently from a server or stored answer.

import type { ValueFormatSettings } from '../money/valueFormat';
import type { WorkspaceRole, WorkspaceStorageMode } from '../platform/selectedWorkspace';

export interface Workspace {
  id: string;
  name: string;
  baseCurrency: string;
  timezone: string;
  storageMode: WorkspaceStorageMode;
  role: WorkspaceRole;
  canAccessFire: boolean;
  valueFormatSettings?: ValueFormatSettings | null;
  cashAssetClass?: unknown;
  isPublic?: boolean;
  publicSlug?: string | null;
  publicAccounts?: boolean;
  publicFire?: boolean;
  publicHistory?: boolean;
  publicTransactions?: boolean;
  aiInsightsEnabled?: boolean;
  aiAssetAnalysisEnabled?: boolean;
  aiBenchmarkAnalysisEnabled?: boolean;
  aiFireAnalysisEnabled?: boolean;
  aiAccountChatEnabled?: boolean;
  aiConsentDisclosureVersion?: string | null;
  hideAiInsightsInvitation?: boolean;
  hideAiAssetAnalysisInvitation?: boolean;
  hideAiBenchmarkAnalysisInvitation?: boolean;
  hideAiFireAnalysisInvitation?: boolean;
}

const ROLES: readonly WorkspaceRole[] = ['OWNER', 'ADMIN', 'EDITOR', 'VIEWER'];

/** A role text in any letter case; unknown texts read as VIEWER (the least access). */
export function normalizeRole(value: unknown): WorkspaceRole {
  const upper = typeof value === 'string' ? value.trim().toUpperCase() : '';
  return (ROLES as readonly string[]).includes(upper) ? (upper as WorkspaceRole) : 'VIEWER';
}

/** FIRE access: the flag when given, else allowed for every role but VIEWER. */
export function normalizeFireAccess(value: unknown, role: WorkspaceRole): boolean {
  if (typeof value === 'boolean') return value;
  return role !== 'VIEWER';
}

/** One record of a workspace list, or null when it lacks an id. */
export function normalizeWorkspace(raw: unknown): Workspace | null {
  if (!raw || typeof raw !== 'object') return null;
  const record = raw as Record<string, unknown>;
  if (typeof record.id !== 'string' || record.id === '') return null;
  const role = normalizeRole(record.role);
  return {
    ...(record as Partial<Workspace>),
    id: record.id,
    name: typeof record.name === 'string' ? record.name : '',
    baseCurrency: typeof record.baseCurrency === 'string' ? record.baseCurrency : '',
    timezone: typeof record.timezone === 'string' ? record.timezone : 'UTC',
    storageMode: record.storageMode === 'PRIVATE' ? 'PRIVATE' : 'CLOUD',
    role,
    canAccessFire: normalizeFireAccess(record.canAccessFire, role),
  };
}

export function normalizeWorkspaceList(raw: unknown): Workspace[] {
  if (!Array.isArray(raw)) return [];
  return raw.map(normalizeWorkspace).filter((w): w is Workspace => w !== null);
}

export const isManager = (role: WorkspaceRole | null | undefined): boolean => role === 'OWNER' || role === 'ADMIN';

/** Sorted by name, the way the list shows them. */
export function sortByName(list: readonly Workspace[]): Workspace[] {
  return [...list].sort((a, b) => a.name.localeCompare(b.name, undefined, { sensitivity: 'base' }) || a.id.localeCompare(b.id));
}

import { selectWorkspace } from '../platform/selectedWorkspace';

/** Stores the workspace as the selected one (id, name, storage mode, role, FIRE access). */
export function selectWorkspaceRecord(workspace: Workspace): void {
  selectWorkspace(workspace.id, workspace.name, workspace.storageMode, workspace.role, workspace.canAccessFire);
}
