// Moving a Private Vault to the server ("enable cloud sync"): the owner sends
// the device document, which becomes the workspace's server-held document,
// and the workspace's storage mode turns to CLOUD. One way only. The
// registration changes only once the document is stored, so a refused or
// failed conversion leaves the workspace a Private Vault.

import type { VaultDocument } from '../../../web/src/vault/document.ts';
import type { VaultWorkspace } from '../../../web/src/vault/node/index.ts';
import { retargetVaultTransfer } from '../../../web/src/vault/transfer.ts';
import { requireWorkspaceAccess } from '../access/workspaceAccess.ts';
import { HttpError, badRequest } from '../http/errors.ts';
import { ok } from '../http/router.ts';
import type { Services } from '../services.ts';
import type { WorkspaceDataHandler } from './dataGateway.ts';
import { workspaceDocuments } from './documents.ts';
import { findMembership, workspaceView } from './store.ts';

const CONVERSION_PATH = /^\/workspaces\/([^/?]+)\/enable-cloud-sync(?:\?.*)?$/;

const alreadyCloud = () => new HttpError(409, 'WORKSPACE_ALREADY_CLOUD', 'This workspace is already stored in Brannoway Cloud.');

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** Answers POST "/workspaces/{id}/enable-cloud-sync"; null for every other request. */
export function cloudConversionHandler(services: Services): WorkspaceDataHandler {
  const { db } = services;
  // The same folder as the data paths of CLOUD workspaces read.
  const { store } = workspaceDocuments(services);
  const running = new Map<string, Promise<unknown>>();
  const oneAtATime = <T>(workspaceId: string, action: () => Promise<T>): Promise<T> => {
    const run = (running.get(workspaceId) ?? Promise.resolve()).then(action, action);
    const tail = run.catch(() => undefined);
    running.set(workspaceId, tail);
    void tail.then(() => {
      if (running.get(workspaceId) === tail) running.delete(workspaceId);
    });
    return run;
  };

  return async ({ ctx, workspaceId, method, path }) => {
    if (method !== 'POST' || !CONVERSION_PATH.test(path)) return null;
    const { membership, caller } = requireWorkspaceAccess(ctx, services, workspaceId, 'own');
    if (membership.storage_mode !== 'PRIVATE') throw alreadyCloud();
    const body = await ctx.json();
    const vault = isRecord(body) ? body.vault : undefined;
    if (!isRecord(vault)) throw badRequest('Send the Private Vault document as "vault".', 'VALIDATION_FAILED', { field: 'vault' });
    const documentWorkspace = isRecord(vault.workspace) ? vault.workspace.id : undefined;
    if (documentWorkspace !== workspaceId) {
      throw badRequest('The Private Vault document belongs to another workspace.', 'VAULT_WORKSPACE_MISMATCH', { field: 'vault' });
    }
    const record = workspaceView({ ...membership, storage_mode: 'CLOUD' }) as VaultWorkspace;
    // Validates the whole document ("INVALID_PRIVATE_VAULT_TRANSFER" otherwise).
    let document: VaultDocument;
    try {
      document = retargetVaultTransfer(vault as VaultDocument, record, services.clock.now());
    } catch (error) {
      const code = isRecord(error) && typeof error.code === 'string' ? error.code : 'INVALID_PRIVATE_VAULT_TRANSFER';
      throw badRequest('The Private Vault document is not valid.', code, { field: 'vault' });
    }

    // One conversion of a workspace at a time: a second one started meanwhile
    // must neither replace nor remove the document the first has stored.
    await oneAtATime(workspaceId, async () => {
      if (findMembership(db, workspaceId, caller.user.id)?.storage_mode !== 'PRIVATE') throw alreadyCloud();
      await store.withVaultLock(workspaceId, async () => {
        // A document left behind by an earlier failed attempt is replaced.
        if (await store.hasPrivateVault(workspaceId)) await store.deletePrivateVault(workspaceId);
      });
      await store.importPrivateVault(document);
      try {
        const changed = db
          .prepare("UPDATE workspaces_workspace SET storage_mode = 'CLOUD' WHERE id = ? AND storage_mode = 'PRIVATE'")
          .run(workspaceId).changes;
        if (changed !== 1) throw alreadyCloud();
      } catch (error) {
        await store.deletePrivateVault(workspaceId).catch(() => {});
        throw error;
      }
    });
    return ok(workspaceView(findMembership(db, workspaceId, caller.user.id)!));
  };
}
