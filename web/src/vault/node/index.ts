// The Private Vault's local service on Node: the file store and host.

export { fileBackend } from './fileBackend.ts';
export { createNodeVaultHost, withVaultRole, type NodeHostOptions } from './nodeHost.ts';
export { createLocalService, type LocalServiceBundle } from '../service.ts';
export { PrivateVaultStore } from '../store.ts';
export { VaultError, PrivateVaultUnavailableError } from '../errors.ts';
export type { VaultWorkspace } from '../document.ts';
