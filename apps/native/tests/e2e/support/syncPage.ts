// Loaded into the desktop program's page by the sync test: the page's vault
// store, the native client, the command bridge and the cloud sync loop, and a
// count of the synchronisation passes the page's bridge answered.

import { invoke } from '../../../../../web/src/desktop/native';
import { installPrivateVaultHost } from '../../../../../web/src/vault/host';
import * as nativeVault from '../../../../../web/src/vault/nativeClient';
import { createPagePrivateVaultHost } from '../../../../../web/src/vault/pageHost';
import { vaultStore } from '../../../../../web/src/vault/store';
import { startIcloudSyncLoop } from '../../../../../web/src/vault/sync/loop';

const host = createPagePrivateVaultHost({ requestText: () => null });
installPrivateVaultHost(host);
export const store = vaultStore();
store.listen();
export { invoke, nativeVault, startIcloudSyncLoop };

/** Answers of `icloud_vault_sync` seen by the page, in order (the answer text). */
export const passes: string[] = [];
const fetchBefore = window.fetch.bind(window);
window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
  const response = await fetchBefore(input, init);
  if (String(input).endsWith('icloud_vault_sync')) {
    void response
      .clone()
      .text()
      .then((text) => passes.push(text));
  }
  return response;
};
