// The Private Vault host for Node (the stand-in server and tests): documents
// in files, an in-process lock per workspace, public requests through a given
// function, English error texts and no page to announce writes to.

import type { HostResponse, PrivateVaultHost, VaultRole } from '../host.ts';
import { localizeApiError } from '../../i18n/localizeApiError.ts';
import { HOST_PUBLIC_ONLY, isPublicVaultHostPath } from '../../api/publicPath.ts';
import { fileBackend } from './fileBackend.ts';
import type { VaultBackend } from '../backend.ts';

export interface NodeHostOptions {
  directory?: string;
  backend?: VaultBackend;
  /** Sends a public server request (market reference, FIRE rules). */
  publicRequest?: (path: string, init: RequestInit) => Promise<HostResponse>;
  role?: VaultRole;
  now?: () => number;
  /** Called after every write (for example to log or to notify). */
  onWritten?: PrivateVaultHost['written'];
}

export function createNodeVaultHost(options: NodeHostOptions): PrivateVaultHost {
  const backend = options.backend ?? fileBackend(options.directory ?? '');
  const context = () => ({
    native: false,
    selectedWorkspaceId: null,
    storageMode: 'CLOUD' as const,
    accessToken: null,
    language: 'en',
    timezone: 'UTC',
  });
  return {
    context,
    sessionContext: async () => context(),
    async networkRequest(path, init = {}) {
      if (!isPublicVaultHostPath(path)) throw new Error(HOST_PUBLIC_ONLY);
      if (!options.publicRequest) throw new Error('The public market-reference service is not reachable from here.');
      const headers = new Headers(init.headers);
      headers.delete('x-workspace-id');
      return options.publicRequest(path, { ...init, headers });
    },
    clearRequestLog: async () => {},
    visible: () => true,
    onVisibility: () => () => {},
    written: (...args) => options.onWritten?.(...args),
    localizeError: (code, message) => localizeApiError(code, message, null, 'en'),
    countPerf: () => {},
    startPerf: () => undefined,
    tagPerf: () => {},
    vaultRole: () => options.role ?? 'OWNER',
    workerOwned: false,
    backend,
    broadcast: false,
    now: options.now,
  };
}

/** The same host answering for another role (one request of one member). */
export function withVaultRole(host: PrivateVaultHost, role: VaultRole): PrivateVaultHost {
  return { ...host, vaultRole: () => role };
}
