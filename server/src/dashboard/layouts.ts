// Each user's dashboard layout per workspace. The record is stored as sent
// and answered unchanged; the web interface normalises whatever it reads.
// A Private Vault's layout names its accounts and securities, so it stays on
// the device and is refused here.

import { requireWorkspaceAccess } from '../access/workspaceAccess.ts';
import { HttpError, badRequest } from '../http/errors.ts';
import { asObject } from '../http/input.ts';
import { ok, type RequestContext, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS dashboard_layout (
  workspace_id TEXT NOT NULL REFERENCES workspaces_workspace(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
  layout TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (workspace_id, user_id)
);
`;

function memberOfCloudWorkspace(ctx: RequestContext, services: Services) {
  const { caller, membership } = requireWorkspaceAccess(ctx, services, ctx.params.workspaceId, 'read');
  if (membership.storage_mode === 'PRIVATE') {
    throw new HttpError(403, 'PRIVATE_WORKSPACE_DATA_REFUSED', 'This workspace is a Private Vault: its data stays on the device and is not accepted by the server.');
  }
  return caller.user.id;
}

export function registerDashboardLayoutRoutes(router: Router, services: Services): void {
  const { db } = services;
  db.exec(SCHEMA);

  router.get('/auth/me/dashboard-layouts/:workspaceId', (ctx) => {
    const userId = memberOfCloudWorkspace(ctx, services);
    const row = db.prepare('SELECT layout FROM dashboard_layout WHERE workspace_id = ? AND user_id = ?').get(ctx.params.workspaceId, userId) as
      | { layout: string }
      | undefined;
    return ok({ layout: row ? JSON.parse(row.layout) : null });
  });

  router.put('/auth/me/dashboard-layouts/:workspaceId', async (ctx) => {
    const userId = memberOfCloudWorkspace(ctx, services);
    const layout = asObject(await ctx.json()).layout;
    if (layout === null || typeof layout !== 'object' || Array.isArray(layout)) throw badRequest('The field "layout" must be an object.', 'VALIDATION_FAILED', { field: 'layout' });
    db.prepare(
      `INSERT INTO dashboard_layout (workspace_id, user_id, layout, updated_at) VALUES (?, ?, ?, ?)
       ON CONFLICT (workspace_id, user_id) DO UPDATE SET layout = excluded.layout, updated_at = excluded.updated_at`,
    ).run(ctx.params.workspaceId, userId, JSON.stringify(layout), services.clock.now());
    return ok({ layout });
  });
}
