// Whose data the assets and position pages show: the selected workspace with
// the session, or, inside a shared read-only view, the view's workspace and
// token, with every internal link under the view's base path and no editing.

import { useAuth } from '../../auth/AuthProvider';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { usePublicView } from '../../workspaces/publicView';

export interface PageScope {
  workspaceId: string | null;
  token: string | null;
  /** "" in the application, the view's base path in a shared view. */
  basePath: string;
  publicView: boolean;
  editor: boolean;
  privateWorkspace: boolean;
}

export function usePageScope(): PageScope {
  const view = usePublicView();
  const { session } = useAuth();
  const selected = useSelectedWorkspace();
  if (view) return { workspaceId: view.workspace.id, token: view.accessToken, basePath: view.basePath, publicView: true, editor: false, privateWorkspace: false };
  return {
    workspaceId: selected?.id ?? null,
    token: session?.accessToken ?? null,
    basePath: '',
    publicView: false,
    editor: selected?.role !== 'VIEWER',
    privateWorkspace: selected?.storageMode === 'PRIVATE',
  };
}
