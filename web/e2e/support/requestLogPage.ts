// Loaded into a page by the request-log browser tests: the request log over
// the browser's IndexedDB, and the page's vault store whose deletion clears it.

import { installPrivateVaultHost } from '../../src/vault/host';
import { createPagePrivateVaultHost } from '../../src/vault/pageHost';
import { vaultStore } from '../../src/vault/store';

export * as requestLog from '../../src/platform/requestLog';

installPrivateVaultHost(createPagePrivateVaultHost({ requestText: () => null }));
export const store = vaultStore();
