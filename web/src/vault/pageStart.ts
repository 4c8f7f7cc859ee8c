// Page start-up of the Private Vault: installs the page host, and registers
// the local service with the API client and the native vault commands with
// the session.

import { registerPrivateVaultService } from '../api/privateVaultService.ts';
import { onSessionReset } from '../app/sessionReset.ts';
import { registerDeviceVaultService } from '../auth/deviceServices.ts';
import { installPrivateVaultHost } from './host.ts';
import * as nativeClient from './nativeClient.ts';
import { createPagePrivateVaultHost, type HostTextRequest } from './pageHost.ts';
import type { RequestOptions } from './router.ts';
import { createLocalService } from './service.ts';
import { appendRequestLogEntry } from './service/requestLog.ts';
import { vaultStore } from './store.ts';

let requestText: HostTextRequest | null = null;
let readToken: (() => string | null) | undefined;

const host = createPagePrivateVaultHost({ requestText: () => requestText, readToken: () => readToken?.() ?? null });
installPrivateVaultHost(host);
const store = vaultStore();
store.listen();
const local = createLocalService(host, store);

registerPrivateVaultService({
  handlePrivateVaultApi: (workspaceId, path, init, _preloaded, _warm, originKey) =>
    local.handlePrivateVaultApi(workspaceId, path, init as RequestOptions, null, false, originKey),
  missingPrivateVaultPersonIds: local.missingPrivateVaultPersonIds,
  repairPrivateVaultPeople: local.repairPrivateVaultPeople,
  pendingPrivateVaultServerPersonCleanupIds: local.pendingPrivateVaultServerPersonCleanupIds,
  confirmPrivateVaultServerPersonCleanup: local.confirmPrivateVaultServerPersonCleanup,
  appendPrivateVaultRequestLog: appendRequestLogEntry,
  readPrivateVaultPapersRevision: local.readPrivateVaultPapersRevision,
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
