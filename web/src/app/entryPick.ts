// Which workspace "/app" opens: the stored selection when it is in the list
// (a PRIVATE one only when usable on this device), else the first CLOUD
// workspace, else the first usable PRIVATE one.

import type { Workspace } from '../workspaces/types';

export async function pickEntryWorkspace(
  list: readonly Workspace[],
  storedId: string | null,
  isUsablePrivate: (workspace: Workspace) => Promise<boolean>,
): Promise<Workspace | null> {
  const usable = async (workspace: Workspace) => workspace.storageMode === 'CLOUD' || (await isUsablePrivate(workspace));
  const stored = storedId ? list.find((workspace) => workspace.id === storedId) : undefined;
  if (stored && (await usable(stored))) return stored;
  const cloud = list.find((workspace) => workspace.storageMode === 'CLOUD');
  if (cloud) return cloud;
  for (const workspace of list) {
    if (workspace.storageMode === 'PRIVATE' && workspace !== stored && (await isUsablePrivate(workspace))) return workspace;
  }
  return null;
}
