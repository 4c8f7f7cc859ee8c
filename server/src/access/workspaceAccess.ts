// Workspace membership and role checks. The web interface only hides
// buttons; every workspace path is checked here.

import { HttpError } from '../http/errors.ts';
import type { RequestContext } from '../http/router.ts';
import type { Services } from '../services.ts';
import { findMembership, type MembershipRow, type Role } from '../workspaces/store.ts';
import { requireCaller, type Caller } from './caller.ts';

export type Need = 'read' | 'write' | 'manage' | 'own';

const RANK: Record<Role, number> = { VIEWER: 0, EDITOR: 1, ADMIN: 2, OWNER: 3 };
const NEEDED: Record<Need, number> = { read: 0, write: 1, manage: 2, own: 3 };

export function roleAllows(role: Role, need: Need): boolean {
  return RANK[role] >= NEEDED[need];
}

export interface WorkspaceAccess {
  caller: Caller;
  membership: MembershipRow;
}

/**
 * The caller's membership of the workspace with at least the needed role.
 * A workspace the caller is not a member of (or that does not exist) is
 * answered the same way, so its existence is not revealed.
 */
export function requireWorkspaceAccess(ctx: RequestContext, services: Services, workspaceId: string, need: Need): WorkspaceAccess {
  const caller = requireCaller(ctx, services);
  const membership = findMembership(services.db, workspaceId, caller.user.id);
  if (!membership) throw new HttpError(403, 'WORKSPACE_ACCESS_DENIED', 'You do not have access to this workspace.');
  if (!roleAllows(membership.role, need)) {
    if (need === 'write') throw new HttpError(403, 'WORKSPACE_READ_ONLY', 'This workspace is read-only.');
    throw new HttpError(403, 'WORKSPACE_PERMISSION_DENIED', 'Your role in this workspace does not allow this action.');
  }
  return { caller, membership };
}

/** Reads are GET and HEAD; every other method changes data. */
export const needForMethod = (method: string): Need => (method === 'GET' || method === 'HEAD' ? 'read' : 'write');
