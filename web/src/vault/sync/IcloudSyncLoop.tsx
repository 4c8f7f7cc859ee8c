// Mounts the cloud sync loop for the selected Private Vault workspace inside
// the desktop program; a change of user, workspace or storage mode ends the
// loop and starts a new one. It renders nothing.

import { useEffect } from 'react';
import { isDesktopShell } from '../nativeClient.ts';
import { startIcloudSyncLoop } from './loop.ts';

interface Props {
  userId: string | null | undefined;
  workspaceId: string | null | undefined;
  /** The workspace is a Private Vault. */
  enabled: boolean;
}

export function IcloudSyncLoop({ userId, workspaceId, enabled }: Props): null {
  useEffect(() => {
    if (!isDesktopShell() || !enabled || !userId || !workspaceId) return undefined;
    return startIcloudSyncLoop(userId, workspaceId);
  }, [userId, workspaceId, enabled]);
  return null;
}
