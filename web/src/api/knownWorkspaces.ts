// The storage mode of every workspace this page has heard of, following its
// newest record: workspace answers of the server (list, create, rename,
// conversion, accepted invitations) and changes of the selected workspace.
// A data request that names a PRIVATE workspace is refused before it can
// reach the server (see the client).

import {
  SELECTED_WORKSPACE_CHANGED_EVENT,
  selectedWorkspaceId,
  selectedWorkspaceStorageMode,
} from '../platform/selectedWorkspace';

type Mode = 'CLOUD' | 'PRIVATE';
const modes = new Map<string, Mode>();

function noteOne(value: unknown): void {
  if (typeof value !== 'object' || value === null) return;
  const record = value as Record<string, unknown>;
  if (typeof record.id === 'string' && (record.storageMode === 'CLOUD' || record.storageMode === 'PRIVATE')) {
    modes.set(record.id, record.storageMode);
  }
  if (typeof record.workspace === 'object' && record.workspace !== null) noteOne(record.workspace);
}

/** Records the workspaces found in a server answer (a record, a list, or a record holding `workspace`). */
export function noteWorkspaceRecords(value: unknown): void {
  if (Array.isArray(value)) value.forEach(noteOne);
  else noteOne(value);
}

export function noteSelectedWorkspace(): void {
  const id = selectedWorkspaceId();
  if (id) modes.set(id, selectedWorkspaceStorageMode());
}

export function knownStorageMode(id: string): Mode | null {
  return modes.get(id) ?? null;
}

export function forgetKnownWorkspaces(): void {
  modes.clear();
}

if (typeof window !== 'undefined') {
  noteSelectedWorkspace();
  window.addEventListener(SELECTED_WORKSPACE_CHANGED_EVENT, noteSelectedWorkspace);
  window.addEventListener('storage', (event) => {
    if (event.key === null || event.key.startsWith('tallowmere:last-selected-workspace')) noteSelectedWorkspace();
  });
}
