// The server-held documents of CLOUD workspaces (one file each under
// "<data>/workspace-documents"), behind one store per stand-in so that every
// path that reads, writes or removes a document shares its per-workspace lock;
// and the pool of threads that answers their heavy read models.

import { join } from 'node:path';
import { PrivateVaultStore, createNodeVaultHost, fileBackend } from '../../../web/src/vault/node/index.ts';
import type { PrivateVaultHost } from '../../../web/src/vault/host.ts';
import { stopHistoryLoops } from '../../../web/src/vault/service/history.ts';
import type { Services } from '../services.ts';
import { ReadModelPool } from '../vault-host/readModelPool.ts';

interface Documents {
  host: PrivateVaultHost;
  store: PrivateVaultStore;
  /** Null when the stand-in answers every read on the request thread. */
  pool: ReadModelPool | null;
}

const byStandIn = new WeakMap<Services, Documents>();

export function workspaceDocuments(services: Services): Documents {
  let documents = byStandIn.get(services);
  if (!documents) {
    const directory = join(services.config.dataDir, 'workspace-documents');
    const files = fileBackend(directory);
    const host = createNodeVaultHost({
      backend: files,
      now: () => services.clock.now(),
      async publicRequest(path, init) {
        const response = await fetch(`${services.config.publicOrigin}/api/v1${path}`, init);
        return { status: response.status, ok: response.ok, text: await response.text() };
      },
    });
    const size = services.config.readModelThreads;
    documents = { host, store: new PrivateVaultStore(host), pool: size > 0 ? new ReadModelPool({ directory, size, files, host }) : null };
    byStandIn.set(services, documents);
  }
  return documents;
}

/**
 * Removes the documents of workspaces whose registration is already gone.
 * Each waits for a write of its workspace that is under way.
 */
export async function removeWorkspaceDocuments(services: Services, workspaceIds: readonly string[]): Promise<void> {
  const { store } = workspaceDocuments(services);
  for (const id of workspaceIds) await store.withVaultLock(id, () => store.deletePrivateVault(id));
}

/** Stops the history timers and resume loops of the stand-in's documents and ends its read-model threads (the stand-in closes). */
export async function closeWorkspaceDocuments(services: Services): Promise<void> {
  const documents = byStandIn.get(services);
  if (!documents) return;
  stopHistoryLoops(documents);
  await documents.pool?.close();
}
