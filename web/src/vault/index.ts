// The Private Vault of the web interface: the vault document, the store, the
// native vault client, the local service and its caches.

export {
  createInitialVaultDocument,
  markHistoryInvalidated,
  nextVaultRevision,
  upgradeVaultDocument,
  validateVaultDocument,
  INVALID_TRANSFER,
  type Rec,
  type VaultDocument,
  type VaultWorkspace,
} from './document.ts';
export { normalizeWithdrawalSources, fireAccounts } from './withdrawalSources.ts';
export { PrivateVaultUnavailableError, VaultError } from './errors.ts';
export {
  installPrivateVaultHost,
  privateVaultHost,
  DEFAULT_WRITE_META,
  type PrivateVaultHost,
  type VaultHostContext,
  type VaultRole,
  type WriteDomain,
  type WriteMeta,
} from './host.ts';
export type { VaultBackend, StoredRead } from './backend.ts';
export { isPublicVaultHostPath } from '../api/publicPath.ts';
export {
  PrivateVaultStore,
  createPrivateVault,
  deletePrivateVault,
  exportPrivateVault,
  hasPrivateVault,
  importPrivateVault,
  mapVaultWriteError,
  readVault,
  setVaultReadOnly,
  vaultNow,
  vaultStore,
  withVaultLock,
  writeVault,
} from './store.ts';
export { VaultRouter, mutationDomains, BROKER_FILE_SENTENCE, type RequestUpkeep, type Route, type RouteContext, type RequestOptions } from './router.ts';
export type { LocalService, MarketDataContext } from './service/types.ts';
export { createLocalService, type LocalServiceBundle } from './service.ts';
export { fxRateLookup, fxRateOn, serverMarketReference, storeExchangeRate } from './marketReference.ts';
export {
  VaultMaintenanceScheduler,
  VaultResultCache,
  fnv1a,
  openRequestMemo,
  papersRevision,
  readinessRevision,
  requestMemo,
} from './resultCache.ts';
export * as nativeVault from './nativeClient.ts';
