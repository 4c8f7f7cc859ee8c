// The local service as the services and route handlers see it. The router
// implements it; a service takes it (or the smaller market-data context) as
// an argument and never reaches the router itself.

import type { VaultDocument } from '../document.ts';
import type { PrivateVaultHost } from '../host.ts';
import type { PrivateVaultStore } from '../store.ts';

/** What the market-data steps need of the local service: its store and host. */
export interface MarketDataContext {
  readonly store: PrivateVaultStore;
  readonly host: PrivateVaultHost;
}

/** The local service: its store and host, and the write of a change under the workspace's lock. */
export interface LocalService extends MarketDataContext {
  /**
   * Applies a change under the workspace's lock: re-reads the document, runs
   * the mutator on the fresh copy, writes it, and retries when another writer
   * got there first. The request's document then carries the result.
   */
  mutatePrivateVault<T>(document: VaultDocument, mutator: (fresh: VaultDocument) => T): Promise<T>;
}
