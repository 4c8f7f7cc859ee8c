// Loaded into a page by the vault tests: the page's Private Vault host, its
// store and local service, and a record of the write events the page saw.

import { installPrivateVaultHost } from '../../src/vault/host';
import * as nativeVault from '../../src/vault/nativeClient';
import { createPagePrivateVaultHost } from '../../src/vault/pageHost';
import { createLocalService } from '../../src/vault/service';
import { vaultStore } from '../../src/vault/store';

const host = createPagePrivateVaultHost({ requestText: () => null });
installPrivateVaultHost(host);
export const store = vaultStore();
store.listen();
export const local = createLocalService(host, store);
export const events: unknown[] = [];
window.addEventListener('tallowmere:private-vault-written', (event) => events.push((event as CustomEvent).detail));
export { nativeVault };
export { settle } from './settle';
