// Page start-up of the Private Vault: installs the page host, and registers
// the local service with the API client and the native vault commands with
// the session.

import { registerPrivateVaultService } from '../api/privateVaultService.ts';
import { onSessionReset } from '../platform/sessionReset.ts';
import { registerDeviceVaultService } from '../platform/deviceServices.ts';
import { installPrivateVaultHost } from './host.ts';
import * as nativeClient from './nativeClient.ts';
import { createPagePrivateVaultHost, type HostTextRequest } from './pageHost.ts';
import type { RequestOptions } from './router.ts';
import type { LocalServiceBundle } from './service.ts';
import { appendRequestLogEntry } from '../platform/requestLog.ts';
import { vaultStore } from './store.ts';

let requestText: HostTextRequest | null = null;
let readToken: (() => string | null) | undefined;

const host = createPagePrivateVaultHost({ requestText: () => requestText, readToken: () => readToken?.() ?? null });
installPrivateVaultHost(host);
const store = vaultStore();
store.listen();
// The local service's code (the whole read and write model) is downloaded with its first request, not with the page.
let loaded: Promise<LocalServiceBundle> | null = null;
function service(): Promise<LocalServiceBundle> {
  loaded ??= import('./service.ts').then(({ createLocalService }) => createLocalService(host, store));
  return loaded;
}

const local = {
  handlePrivateVaultApi: async (...args: Parameters<LocalServiceBundle['handlePrivateVaultApi']>) => (await service()).handlePrivateVaultApi(...args),
};

registerPrivateVaultService({
  handlePrivateVaultApi: (workspaceId, path, init, _preloaded, _warm, originKey) =>
    local.handlePrivateVaultApi(workspaceId, path, init as RequestOptions, null, false, originKey),
  missingPrivateVaultPersonIds: async (workspaceId) => (await service()).missingPrivateVaultPersonIds(workspaceId),
  repairPrivateVaultPeople: async (workspaceId, people) => (await service()).repairPrivateVaultPeople(workspaceId, people),
  pendingPrivateVaultServerPersonCleanupIds: async (workspaceId) => (await service()).pendingPrivateVaultServerPersonCleanupIds(workspaceId),
  confirmPrivateVaultServerPersonCleanup: async (workspaceId, ids) => (await service()).confirmPrivateVaultServerPersonCleanup(workspaceId, ids),
  appendPrivateVaultRequestLog: appendRequestLogEntry,
  readPrivateVaultPapersRevision: async (workspaceId) => (await service()).readPrivateVaultPapersRevision(workspaceId),
  // The vault worker's client is loaded when the switch "tallowmere.vaultWorker" first sends a request to it.
  loadVaultWorkerClient: () => import('./worker/client.ts'),
  connectVaultHost(request, token) {
    requestText = request;
    readToken = token;
  },
});

registerDeviceVaultService({
  isUnlocked: nativeClient.isNativeVaultUnlocked,
  identityExists: nativeClient.nativeIdentityExists,
  requiresPassphrase: nativeClient.nativeRequiresPassphrase,
  unlock: nativeClient.unlockNativeVault,
  lock: nativeClient.lockNativeVault,
  deleteIdentity: nativeClient.deleteNativeIdentity,
});

onSessionReset(() => {
  store.clear();
  store.listen();
});

export { host as pageVaultHost, local as pageLocalService };
