// The selected workspace, kept in local storage as working state (no consent
// needed). Every change dispatches SELECTED_WORKSPACE_CHANGED_EVENT so caches and
// page stores reset; other tabs follow through the browser's storage event.

import { useSyncExternalStore } from 'react';
import { storageGet, storageRemove, storageSet } from './storage/browserStorage';
import { WORKING_STATE_KEYS } from './storage/storageKeys';

export const SELECTED_WORKSPACE_CHANGED_EVENT = 'tallowmere:selected-workspace-changed';

export type WorkspaceStorageMode = 'CLOUD' | 'PRIVATE';
export type WorkspaceRole = 'OWNER' | 'ADMIN' | 'EDITOR' | 'VIEWER';

export interface SelectedWorkspace {
  id: string;
  name: string | null;
  storageMode: WorkspaceStorageMode;
  role: WorkspaceRole;
  fireAccess: boolean;
}

const KEYS = [
  WORKING_STATE_KEYS.selectedWorkspaceId,
  WORKING_STATE_KEYS.selectedWorkspaceName,
  WORKING_STATE_KEYS.selectedWorkspaceStorageMode,
  WORKING_STATE_KEYS.selectedWorkspaceRole,
  WORKING_STATE_KEYS.selectedWorkspaceFireAccess,
] as const;

function announce(): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent(SELECTED_WORKSPACE_CHANGED_EVENT, { detail: { id: selectedWorkspaceId() } }));
}

export function selectedWorkspaceId(): string | null {
  return storageGet(WORKING_STATE_KEYS.selectedWorkspaceId) || null;
}

export function selectedWorkspaceName(): string | null {
  return storageGet(WORKING_STATE_KEYS.selectedWorkspaceName);
}

export function selectedWorkspaceStorageMode(): WorkspaceStorageMode {
  return storageGet(WORKING_STATE_KEYS.selectedWorkspaceStorageMode) === 'PRIVATE' ? 'PRIVATE' : 'CLOUD';
}

export function selectedWorkspaceRole(): WorkspaceRole {
  const stored = storageGet(WORKING_STATE_KEYS.selectedWorkspaceRole);
  return stored === 'ADMIN' || stored === 'EDITOR' || stored === 'VIEWER' ? stored : 'OWNER';
}

export function selectedWorkspaceFireAccess(): boolean {
  const stored = storageGet(WORKING_STATE_KEYS.selectedWorkspaceFireAccess);
  if (stored === 'true') return true;
  if (stored === 'false') return false;
  return selectedWorkspaceRole() !== 'VIEWER';
}

/** Selects a workspace. FIRE access defaults to true for owners and admins only. */
export function selectWorkspace(
  id: string,
  name: string,
  storageMode: WorkspaceStorageMode = 'CLOUD',
  role: WorkspaceRole = 'OWNER',
  fireAccess: boolean = role === 'OWNER' || role === 'ADMIN',
): void {
  storageSet(WORKING_STATE_KEYS.selectedWorkspaceId, id);
  storageSet(WORKING_STATE_KEYS.selectedWorkspaceName, name);
  storageSet(WORKING_STATE_KEYS.selectedWorkspaceStorageMode, storageMode);
  storageSet(WORKING_STATE_KEYS.selectedWorkspaceRole, role);
  storageSet(WORKING_STATE_KEYS.selectedWorkspaceFireAccess, fireAccess ? 'true' : 'false');
  announce();
}

/** Renames the selected workspace; nothing happens when the name is unchanged. */
export function renameSelectedWorkspace(name: string): void {
  if (storageGet(WORKING_STATE_KEYS.selectedWorkspaceName) === name) return;
  storageSet(WORKING_STATE_KEYS.selectedWorkspaceName, name);
  announce();
}

/** Clears the selection, or, given an id, only when that workspace is the selected one. */
export function clearSelectedWorkspace(id?: string): void {
  if (id !== undefined && id !== selectedWorkspaceId()) return;
  for (const key of KEYS) storageRemove(key);
  announce();
}

/** The whole selection, or null when none. */
export function readSelectedWorkspace(): SelectedWorkspace | null {
  const id = selectedWorkspaceId();
  if (!id) return null;
  return {
    id,
    name: selectedWorkspaceName(),
    storageMode: selectedWorkspaceStorageMode(),
    role: selectedWorkspaceRole(),
    fireAccess: selectedWorkspaceFireAccess(),
  };
}

/**
 * Calls the listener on every change of the selection, in this tab (the window
 * event) or in another one (the storage event of one of the five keys).
 */
export function subscribeSelectedWorkspace(listener: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const onStorage = (event: StorageEvent) => {
    if (event.key === null || (KEYS as readonly string[]).includes(event.key)) listener();
  };
  window.addEventListener(SELECTED_WORKSPACE_CHANGED_EVENT, listener);
  window.addEventListener('storage', onStorage);
  return () => {
    window.removeEventListener(SELECTED_WORKSPACE_CHANGED_EVENT, listener);
    window.removeEventListener('storage', onStorage);
  };
}

let cachedText: string | undefined;
let cachedValue: SelectedWorkspace | null = null;

function snapshot(): SelectedWorkspace | null {
  const value = readSelectedWorkspace();
  const text = JSON.stringify(value);
  if (text !== cachedText) {
    cachedText = text;
    cachedValue = value;
  }
  return cachedValue;
}

/** React hook: the current selection, re-rendering on every change. */
export function useSelectedWorkspace(): SelectedWorkspace | null {
  return useSyncExternalStore(subscribeSelectedWorkspace, snapshot, () => null);
}

export const selectedWorkspaceStore = {
  selectWorkspace,
  renameSelectedWorkspace,
  clearSelectedWorkspace,
  selectedWorkspaceId,
  selectedWorkspaceName,
  selectedWorkspaceStorageMode,
  selectedWorkspaceRole,
  selectedWorkspaceFireAccess,
  read: readSelectedWorkspace,
  subscribe: subscribeSelectedWorkspace,
} as const;
