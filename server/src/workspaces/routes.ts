// Workspace registry paths: list, create, rename, remove.

import { requireCaller } from '../access/caller.ts';
import { requireWorkspaceAccess } from '../access/workspaceAccess.ts';
import { badRequest } from '../http/errors.ts';
import { asObject, requiredString } from '../http/input.ts';
import { created, noContent, ok, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import { invitationTokenHashes } from '../sharing/store.ts';
import { removeWorkspaceDocuments } from './documents.ts';
import { checkpointAfterRemoval } from '../db/database.ts';
import { createWorkspace, findMembership, listMemberships, workspaceView, type StorageMode } from './store.ts';

const NAME_MAX = 120;

function validTimeZone(zone: string): boolean {
  try {
    new Intl.DateTimeFormat('en', { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

export function registerWorkspaceRoutes(router: Router, services: Services): void {
  const { db } = services;

  router.get('/workspaces', (ctx) => {
    const { user } = requireCaller(ctx, services);
    return ok(listMemberships(db, user.id).map(workspaceView));
  });

  router.post('/workspaces', async (ctx) => {
    const { user } = requireCaller(ctx, services);
    const body = asObject(await ctx.json());
    const name = requiredString(body, 'name', { max: NAME_MAX });
    const baseCurrency = requiredString(body, 'baseCurrency').toUpperCase();
    if (!/^[A-Z]{3}$/.test(baseCurrency)) throw badRequest('Choose a valid base currency.', 'VALIDATION_FAILED', { field: 'baseCurrency' });
    const timezone = requiredString(body, 'timezone', { max: 64 });
    if (!validTimeZone(timezone)) throw badRequest('Choose a valid time zone.', 'VALIDATION_FAILED', { field: 'timezone' });
    const mode = body.storageMode ?? 'CLOUD';
    if (mode !== 'CLOUD' && mode !== 'PRIVATE') {
      throw badRequest('The storage mode must be CLOUD or PRIVATE.', 'VALIDATION_FAILED', { field: 'storageMode' });
    }
    const id = createWorkspace(db, {
      name,
      baseCurrency,
      timezone,
      storageMode: mode as StorageMode,
      ownerId: user.id,
      now: services.clock.now(),
    });
    return created(workspaceView(findMembership(db, id, user.id)!));
  });

  router.get('/workspaces/:id', (ctx) => {
    const { membership } = requireWorkspaceAccess(ctx, services, ctx.params.id, 'read');
    return ok(workspaceView(membership));
  });

  router.patch('/workspaces/:id', async (ctx) => {
    const { caller } = requireWorkspaceAccess(ctx, services, ctx.params.id, 'manage');
    const body = asObject(await ctx.json());
    const name = requiredString(body, 'name', { max: NAME_MAX });
    db.prepare('UPDATE workspaces_workspace SET name = ? WHERE id = ?').run(name, ctx.params.id);
    return ok(workspaceView(findMembership(db, ctx.params.id, caller.user.id)!));
  });

  // Removal needs the owner and the workspace's exact name.
  router.delete('/workspaces/:id', async (ctx) => {
    const { membership } = requireWorkspaceAccess(ctx, services, ctx.params.id, 'own');
    const body = asObject(await ctx.json());
    const typed = requiredString(body, 'workspaceName', { trim: false, max: 1000 });
    if (typed !== membership.name) {
      throw badRequest('Type the workspace name exactly to remove it.', 'WORKSPACE_NAME_MISMATCH');
    }
    const invitations = invitationTokenHashes(db, [ctx.params.id]);
    db.prepare('DELETE FROM workspaces_workspace WHERE id = ?').run(ctx.params.id);
    // Its data goes with it: the server-held document of a CLOUD workspace,
    // and the mails of its open invitations.
    services.outbox.forget(invitations);
    await removeWorkspaceDocuments(services, [ctx.params.id]);
    checkpointAfterRemoval(db);
    return noContent();
  });
}
