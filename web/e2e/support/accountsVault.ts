// Loaded into a helper tab by the account browser tests: the page's vault
// store and a local service of its own over the browser's vault, connected to
// the stand-in's public market-reference paths, so that a test can set up and
// read a PRIVATE workspace beside the page under test.

import { installPrivateVaultHost } from '../../src/vault/host';
import { createPagePrivateVaultHost } from '../../src/vault/pageHost';
import { createLocalService } from '../../src/vault/service';
import { vaultStore } from '../../src/vault/store';

const host = createPagePrivateVaultHost({
  requestText: () => async (path, init) => {
    const response = await fetch(`/api/v1${path}`, init);
    return { status: response.status, ok: response.ok, text: await response.text() };
  },
});
installPrivateVaultHost(host);
export const store = vaultStore();
store.listen();
export const local = createLocalService(host, store);
