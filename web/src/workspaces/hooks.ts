// Workspace-scoped reads shared by many pages: the public view's workspace
// and token while a view is active, else the selected workspace and the
// session token, always with the workspace header.

import { useMemo } from 'react';
import { useApiResource } from '../api/useApiResource';
import { useAuth } from '../auth/AuthProvider';
import { useSelectedWorkspace } from '../platform/selectedWorkspace';
import { usePublicView } from './publicView';

export interface WorkspaceList<T> {
  list: T[];
  loading: boolean;
  reload: (force?: boolean) => void;
  headers: Record<string, string>;
  workspaceId: string | null;
  token: string | null;
  setList?: (list: T[]) => void;
}

function useWorkspaceScope(allowPublic: boolean) {
  const view = usePublicView();
  const { session } = useAuth();
  const selected = useSelectedWorkspace();
  if (view && allowPublic) return { workspaceId: view.workspace.id, token: view.accessToken };
  if (view) return { workspaceId: null, token: null };
  return { workspaceId: selected?.id ?? null, token: session?.accessToken ?? null };
}

function useWorkspaceList<T>(path: (workspaceId: string) => string, options: { allowPublic?: boolean; refreshOnWrite?: boolean } = {}): WorkspaceList<T> {
  const { workspaceId, token } = useWorkspaceScope(options.allowPublic ?? true);
  const headers = useMemo<Record<string, string>>(() => (workspaceId ? { 'X-Workspace-Id': workspaceId } : ({} as Record<string, string>)), [workspaceId]);
  const resource = useApiResource<T[]>(workspaceId ? path(workspaceId) : '/', {
    headers,
    token,
    enabled: Boolean(workspaceId && token),
    refreshOnWorkspaceWrite: options.refreshOnWrite,
  });
  return {
    list: Array.isArray(resource.data) ? resource.data : [],
    loading: resource.loading,
    reload: resource.reload,
    headers,
    workspaceId,
    token,
    setList: (list) => resource.setData(list),
  };
}

export const useWorkspaceAccounts = <T = unknown>(options: { refreshOnVaultWrite?: boolean } = {}) =>
  useWorkspaceList<T>(() => '/accounts', { refreshOnWrite: options.refreshOnVaultWrite });
export const useWorkspacePeople = <T = unknown>() =>
  useWorkspaceList<T>((id) => `/workspaces/${encodeURIComponent(id)}/people`, { allowPublic: false });
export const useWorkspacePortfolios = <T = unknown>() => useWorkspaceList<T>(() => '/portfolios');
/** Also offers `setList`, a local replacement of the list. */
export const useWorkspaceAssetClasses = <T = unknown>() => useWorkspaceList<T>(() => '/asset-classes');
export const useWorkspacePropertyTypes = <T = unknown>() => useWorkspaceList<T>(() => '/properties/types');
