// Loaded into a page by the FIRE page's browser test: the page's Private Vault
// store and local service, to lay the test's fixture into a PRIVATE workspace
// through the same requests the CLOUD workspace gets from the stand-in.

import { installPrivateVaultHost } from '../../src/vault/host';
import { createPagePrivateVaultHost } from '../../src/vault/pageHost';
import { createLocalService } from '../../src/vault/service';
import { vaultStore } from '../../src/vault/store';

const host = createPagePrivateVaultHost({ requestText: () => null });
installPrivateVaultHost(host);
export const store = vaultStore();
export const local = createLocalService(host, store);

/** Answers one request of the workspace through the local service. */
export function call(workspaceId: string, method: string, path: string, body?: unknown): Promise<any> {
  return local.handlePrivateVaultApi(workspaceId, path, { method, body: body === undefined ? undefined : JSON.stringify(body) });
}
