// Test helpers for workspace documents: the document store the stand-in keeps
// for CLOUD workspaces, and two roads to the same data requests: the local
// vault service as the page runs it for a PRIVATE workspace, and the
// stand-in's HTTP API for a CLOUD workspace over its server-held document.

import { join } from 'node:path';
import { createNodeVaultHost, PrivateVaultStore } from '../../../web/src/vault/node/index.ts';
import { createTestVault } from '../../../web/src/vault/service/testing.ts';
import { Client, register, startHarnessAtOwnOrigin, type Harness } from './harness.ts';

type Rec = Record<string, any>;

/** The stand-in's store of CLOUD workspace documents, read and written directly. */
export function workspaceDocuments(h: Harness): PrivateVaultStore {
  return new PrivateVaultStore(createNodeVaultHost({ directory: join(h.dataDir, 'workspace-documents'), now: () => h.clock.now() }));
}

/** Lays the members over a workspace's stored document (which its first data request makes). */
export async function layOver(store: PrivateVaultStore, workspaceId: string, members: Rec): Promise<void> {
  const document = await store.readVault(workspaceId);
  Object.assign(document, structuredClone(members));
  await store.writeVault(document, false);
}

export interface Road {
  workspaceId: string;
  /** Answers the request's data, or throws a RoadError with the server's message and code. */
  call(method: string, path: string, body?: unknown): Promise<any>;
  /** Lays the members over the stored document. */
  seed(members: Rec): Promise<void>;
}

export class RoadError extends Error {
  constructor(message: string, readonly code: string | null) {
    super(message);
  }
}

/** 'accepted', or the message and code a refused request gave. */
export async function refusal(road: Road, method: string, path: string, body?: unknown): Promise<'accepted' | { message: string; code: string | null }> {
  try {
    await road.call(method, path, body);
    return 'accepted';
  } catch (error) {
    return { message: (error as RoadError).message, code: (error as RoadError).code };
  }
}

/** A harness at its own origin with a registered owner and the owner's CLOUD workspace, for the two roads. */
export async function startRoads(ownerEmail: string): Promise<{ h: Harness; owner: Client; cloudId: string }> {
  const h = await startHarnessAtOwnOrigin();
  const owner = new Client(h.standIn.url);
  await register(owner, ownerEmail);
  const cloudId = (await owner.post('/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
  return { h, owner, cloudId };
}

/** A PRIVATE workspace's vault as the page runs it, asking the stand-in's public market-reference service. */
export async function pageRoad(h: Harness): Promise<Road> {
  const vault = await createTestVault({
    workspace: { id: 'w-page', name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' },
    now: h.clock.now(),
    // The page asks the same public market-reference service as the stand-in does.
    publicRequest: async (path, init) => {
      const response = await fetch(`${h.standIn.url}/api/v1${path}`, init);
      const text = await response.text();
      return { status: response.status, body: text ? JSON.parse(text) : undefined };
    },
  });
  return {
    workspaceId: vault.workspaceId,
    async call(method, path, body) {
      try {
        return await vault.call(method, path, body);
      } catch (error) {
        const e = error as { message: string; serverMessage?: string; code?: string | null };
        throw new RoadError(e.serverMessage ?? e.message, e.code ?? null);
      }
    },
    async seed(members) {
      const document = await vault.read();
      Object.assign(document, structuredClone(members));
      await vault.store.writeVault(document, false);
    },
  };
}

/** A CLOUD workspace of the owner's, over the stand-in's HTTP API. */
export function cloudRoad(h: Harness, owner: Client, workspaceId: string): Road {
  const headers = { 'X-Workspace-Id': workspaceId };
  const store = workspaceDocuments(h);
  return {
    workspaceId,
    async call(method, path, body) {
      const reply = await owner.call(method, path, { body, headers });
      if (reply.status >= 400) throw new RoadError(reply.body.error.message, reply.body.error.code ?? null);
      return reply.status === 204 ? undefined : reply.body.data;
    },
    seed: (members) => layOver(store, workspaceId, members),
  };
}
