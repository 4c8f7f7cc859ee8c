// Small helpers shared by the account, balance and set-up pages.

import { useMemo } from 'react';
import { ApiError } from '../../api/apiError';
import { api } from '../../api/client';
import { useApiResource } from '../../api/useApiResource';
import { useAuth } from '../../auth/AuthProvider';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { normalizeWorkspaceList, type Workspace } from '../../workspaces/types';

/**
 * The message of a refusal: an API error's localised text, or the local
 * service's own sentence for a Private Vault; the fallback for anything else
 * (a request that never got an answer).
 */
export const apiMessage = (error: unknown, fallback: string): string => {
  if (error instanceof ApiError) return error.message || fallback;
  if (error instanceof Error && !(error instanceof TypeError) && error.message) return error.message;
  return fallback;
};

export const workspaceHeaders = (workspaceId: string | null): Record<string, string> =>
  workspaceId ? { 'X-Workspace-Id': workspaceId } : {};

/** A JSON request of the selected workspace through the API client. */
export function workspaceCall<T = unknown>(workspaceId: string, method: string, path: string, body?: unknown, token?: string | null): Promise<T> {
  const headers: Record<string, string> = { 'X-Workspace-Id': workspaceId };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  return api<T>(path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) }, token);
}

/** The selected workspace's registry record (read cache), for its base currency, cash class and name. */
export function useWorkspaceRecord(): { record: Workspace | null; baseCurrency: string; cashAssetClass: string; reload: () => void } {
  const { session } = useAuth();
  const selected = useSelectedWorkspace();
  const token = session?.accessToken ?? null;
  const resource = useApiResource<unknown>('/workspaces', { token, enabled: Boolean(token && selected) });
  const record = useMemo(
    () => (selected ? (normalizeWorkspaceList(resource.data).find((w) => w.id === selected.id) ?? null) : null),
    [resource.data, selected],
  );
  const raw = record as (Workspace & { cashAssetClass?: unknown }) | null;
  return {
    record,
    baseCurrency: typeof raw?.baseCurrency === 'string' && raw.baseCurrency ? raw.baseCurrency : 'PLN',
    cashAssetClass: typeof raw?.cashAssetClass === 'string' && raw.cashAssetClass ? raw.cashAssetClass : 'Cash',
    reload: () => resource.reload(true),
  };
}

/** Today's date in UTC as YYYY-MM-DD. */
export const utcToday = (now: Date = new Date()): string => now.toISOString().slice(0, 10);

/** First letter of a name, upper case. */
export const initialOf = (name: string | null | undefined): string => (name?.trim().charAt(0) || '?').toLocaleUpperCase();
