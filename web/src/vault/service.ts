// The local service of an installed host: its store, the router over the
// route table, and the people functions, as one object.

import type { PrivateVaultHost } from './host.ts';
import { peopleFunctions } from './people.ts';
import { LocalService, type Route } from './router.ts';
import { VAULT_ROUTES } from './routes/index.ts';
import { PrivateVaultStore } from './store.ts';

export function createLocalService(host: PrivateVaultHost, store = new PrivateVaultStore(host), routes: readonly Route[] = VAULT_ROUTES) {
  const service = new LocalService(store, host, routes);
  return {
    service,
    store,
    handlePrivateVaultApi: service.handlePrivateVaultApi.bind(service),
    mutatePrivateVault: service.mutatePrivateVault.bind(service),
    ...peopleFunctions(service),
  };
}

export type LocalServiceBundle = ReturnType<typeof createLocalService>;
