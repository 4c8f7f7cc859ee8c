// Loaded into a page by the vault worker's browser test: the page's host and
// local service over the browser vault, and a vault worker client whose
// worker runs the built worker module from a text the test passes in.

import { installPrivateVaultHost } from '../../src/vault/host';
import { createPagePrivateVaultHost } from '../../src/vault/pageHost';
import { createLocalService } from '../../src/vault/service';
import { vaultStore } from '../../src/vault/store';
import { VaultWorkerClient } from '../../src/vault/worker/client';
import { dispatchVaultHostCall } from '../../src/vault/worker/hostCalls';

const host = createPagePrivateVaultHost({ requestText: () => null });
installPrivateVaultHost(host);
export const store = vaultStore();
export const local = createLocalService(host, store);

/** A client of real module workers started from the worker module's text. */
export function workerClient(workerCode: string): VaultWorkerClient {
  const url = URL.createObjectURL(new Blob([workerCode], { type: 'text/javascript' }));
  return new VaultWorkerClient({
    createWorker: () => new Worker(url, { type: 'module', name: 'private-vault' }) as never,
    hostCall: (service, args) => dispatchVaultHostCall(host, service, args),
  });
}

/** The request context the page sends with each request. */
export function requestContext() {
  const context = host.context();
  return { ...context, perf: { enabled: false, navigation: 0, route: '' }, role: 'OWNER' };
}

export { settle } from './settle';
