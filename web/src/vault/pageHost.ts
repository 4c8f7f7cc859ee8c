// The page's Private Vault host: the selected workspace and session from the
// page, the native vault client in the desktop program, public requests
// through the API client, and the window event after every write.

import { PRIVATE_VAULT_WRITTEN_EVENT } from '../api/readCache.ts';
import { currentAccessToken } from '../api/token.ts';
import { selectedWorkspaceId, selectedWorkspaceRole, selectedWorkspaceStorageMode } from '../platform/selectedWorkspace.ts';
import { localizeApiError } from '../i18n/localizeApiError.ts';
import type { HostResponse, PrivateVaultHost, VaultHostContext, WriteMeta } from './host.ts';
import { perfCount, perfMeasure, perfTag } from '../platform/perf.ts';
import * as nativeClient from './nativeClient.ts';
import { HOST_PUBLIC_ONLY, isPublicVaultHostPath } from '../api/publicPath.ts';
import { clearRequestLog } from '../platform/requestLog.ts';
import { logPhase } from '../platform/workerLog.ts';

export type HostTextRequest = (path: string, init?: RequestInit) => Promise<HostResponse>;

export interface PageHostOptions {
  /** The API client's public-data request (connected when the service is registered). */
  requestText: () => HostTextRequest | null;
  readToken?: () => string | null;
  clearRequestLog?: (workspaceId: string) => Promise<void>;
}

export function createPagePrivateVaultHost(options: PageHostOptions): PrivateVaultHost {
  const context = (): VaultHostContext => ({
    native: nativeClient.isDesktopShell(),
    selectedWorkspaceId: selectedWorkspaceId(),
    storageMode: selectedWorkspaceStorageMode(),
    accessToken: (options.readToken ?? currentAccessToken)(),
    language: (typeof document !== 'undefined' && document.documentElement.lang) || 'en',
    timezone: Intl.DateTimeFormat().resolvedOptions().timeZone,
  });
  return {
    context,
    sessionContext: async () => context(),
    async networkRequest(path, init = {}) {
      if (!isPublicVaultHostPath(path)) throw new Error(HOST_PUBLIC_ONLY);
      const send = options.requestText();
      if (!send) throw new Error('Private Vault host is not connected to the server.');
      const headers = new Headers(init.headers);
      headers.delete('x-workspace-id');
      return send(path, { ...init, headers });
    },
    nativeDescriptor: nativeClient.nativeDescriptor,
    nativeRevision: nativeClient.nativeRevision,
    nativeRead: nativeClient.nativeRead,
    nativeWrite: nativeClient.nativeWrite,
    nativeReadRaw: nativeClient.nativeReadRaw,
    nativeWriteRaw: nativeClient.nativeWriteRaw,
    nativeHas: nativeClient.nativeHas,
    nativeDelete: nativeClient.nativeDelete,
    clearRequestLog: options.clearRequestLog ?? clearRequestLog,
    logPhase,
    visible: () => typeof document === 'undefined' || document.visibilityState === 'visible',
    onVisibility(listener) {
      if (typeof window === 'undefined') return () => {};
      document.addEventListener('visibilitychange', listener);
      window.addEventListener('focus', listener);
      return () => {
        document.removeEventListener('visibilitychange', listener);
        window.removeEventListener('focus', listener);
      };
    },
    written(workspaceId: string, updatedAt: string, force: boolean, meta: WriteMeta) {
      if (typeof window === 'undefined') return;
      if (meta.domains.length > 0 && meta.domains.every((d) => d === 'bookkeeping')) return;
      const detail = {
        workspaceId,
        updatedAt,
        domains: [...meta.domains],
        source: meta.source,
        ...(meta.originRequestKey ? { originRequestKey: meta.originRequestKey } : {}),
        ...(force ? { forceInvalidation: true } : {}),
      };
      window.dispatchEvent(new CustomEvent(PRIVATE_VAULT_WRITTEN_EVENT, { detail }));
    },
    localizeError: (code, message) => localizeApiError(code, message),
    // Recorded only while the performance switch is on; otherwise they cost nothing.
    countPerf: (name) => perfCount(name),
    startPerf: (label, args) => perfMeasure(label, args),
    tagPerf: (tags) => perfTag(typeof tags.method === 'string' ? tags.method : undefined, typeof tags.path === 'string' ? tags.path : ''),
    vaultRole: selectedWorkspaceRole,
    workerOwned: false,
    broadcast: true,
  };
}
