// The local service of an installed host: its store, the router over the
// route table, and the people functions, as one object. Here the router is
// joined to the services that keep a writable vault up to date: before a
// request, the history loop and the market data; after a written document,
// the history scheduling.

import type { PrivateVaultHost } from './host.ts';
import { workspaceDay } from './marketReference.ts';
import { peopleFunctions } from './people.ts';
import { papersRevision } from './resultCache.ts';
import { VaultRouter, type RequestUpkeep, type Route } from './router.ts';
import { VAULT_ROUTES } from './routes/index.ts';
import { resumeHistoryLoop, scheduleWrittenHistory } from './service/history.ts';
import { reconcilePrivateVaultMarketData } from './service/marketChanges.ts';
import { onDocumentWritten } from './service/writeEvents.ts';
import { PrivateVaultStore } from './store.ts';

// The history loop resumes first (its run starts on its own), then the request waits for the market data.
const REQUEST_UPKEEP: readonly RequestUpkeep[] = [
  (service, workspaceId) => resumeHistoryLoop(service, workspaceId),
  (service, _workspaceId, document) => reconcilePrivateVaultMarketData(service, document),
];

export function createLocalService(host: PrivateVaultHost, store = new PrivateVaultStore(host), routes: readonly Route[] = VAULT_ROUTES) {
  // The written-document listeners are one set for the module, told the writing
  // service with each document: the scheduling is in it once for every service
  // made here (adding it again changes nothing).
  onDocumentWritten(scheduleWrittenHistory);
  const service = new VaultRouter(store, host, routes, REQUEST_UPKEEP);
  return {
    service,
    store,
    handlePrivateVaultApi: service.handlePrivateVaultApi.bind(service),
    mutatePrivateVault: service.mutatePrivateVault.bind(service),
    /** The papers revision of the workspace's current document, on the vault's today. */
    async readPrivateVaultPapersRevision(workspaceId: string): Promise<string> {
      const end = host.startPerf('privateVaultPapersRevision', { workspaceId });
      try {
        const document = await store.readVaultView(workspaceId);
        return papersRevision(document, workspaceDay(document, store.vaultNow(document).getTime()));
      } finally {
        if (typeof end === 'function') end();
      }
    },
    ...peopleFunctions(service),
  };
}

export type LocalServiceBundle = ReturnType<typeof createLocalService>;
