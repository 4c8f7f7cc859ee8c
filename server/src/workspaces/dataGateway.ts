// Workspace data paths (accounts, transactions, people, …) pass through
// here: the caller's token, membership and role are checked, data of a
// `PRIVATE` workspace is refused (it never belongs on the server), and the
// request is handed to the registered data handler, which answers `CLOUD`
// workspaces over their server-held data.

import { requireWorkspaceAccess, needForMethod, type WorkspaceAccess } from '../access/workspaceAccess.ts';
import { HttpError, badRequest, notFound } from '../http/errors.ts';
import type { Answer, RequestContext } from '../http/router.ts';
import type { Services } from '../services.ts';
import { viewTokenAccess } from '../sharing/publicView.ts';
import type { WorkspaceDataHandler } from './dataHandler.ts';

export type { WorkspaceDataHandler, WorkspaceDataRequest } from './dataHandler.ts';

/** Requests a `PRIVATE` workspace may still send to the server on purpose. */
const PRIVATE_ALLOWED: Array<{ method: string; path: RegExp }> = [
  { method: 'GET', path: /^\/workspaces\/[^/]+\/people$/ },
  { method: 'DELETE', path: /^\/workspaces\/[^/]+\/people\/[^/]+$/ },
  { method: 'POST', path: /^\/workspaces\/[^/]+\/enable-cloud-sync$/ },
  { method: 'GET', path: /^\/instruments\/(search|lookup)$/ },
];

/** The FIRE plan and analysis: only members with FIRE access reach them (the public rules are a route of their own). */
const FIRE_PATH = /^\/(?:fire-plan|fire-analysis)(?:\/|$)/;

/** Refuses a FIRE path to an access without FIRE; checked wherever workspace data is answered. */
export function requireFireAccess(access: WorkspaceAccess, pathname: string): void {
  if (FIRE_PATH.test(pathname) && access.membership.can_access_fire !== 1) {
    throw new HttpError(403, 'WORKSPACE_ACCESS_DENIED', 'You do not have access to the FIRE plan of this workspace.');
  }
}

/**
 * A POST that only asks for a computation over the saved data (the FIRE page
 * asks for the resilience analysis this way): it needs read access, like GET.
 */
const READING_POSTS = new Set(['/fire-plan/resilience']);

/** The access a request needs: reading for GET, HEAD and computation requests, else writing. */
export function needOfRequest(method: string, pathname: string): ReturnType<typeof needForMethod> {
  return method === 'POST' && READING_POSTS.has(pathname) ? 'read' : needForMethod(method);
}

export function isAllowedForPrivate(method: string, pathname: string): boolean {
  return PRIVATE_ALLOWED.some((rule) => rule.method === method && rule.path.test(pathname));
}

/** The workspace a request addresses: its header, or the id in a "/workspaces/{id}/…" path. */
export function addressedWorkspace(ctx: RequestContext): string | null {
  const header = ctx.header('x-workspace-id')?.trim() || null;
  const match = /^\/workspaces\/([^/]+)\/.+/.exec(ctx.path);
  let fromPath: string | null = null;
  if (match) {
    try {
      fromPath = decodeURIComponent(match[1]);
    } catch {
      throw badRequest('Malformed workspace id in the path.');
    }
  }
  if (header && fromPath && header !== fromPath) {
    throw badRequest('The workspace header does not match the workspace in the path.', 'WORKSPACE_HEADER_MISMATCH');
  }
  return header ?? fromPath;
}

export class WorkspaceDataGateway {
  private handler: WorkspaceDataHandler | null = null;

  constructor(private readonly services: Services) {}

  setHandler(handler: WorkspaceDataHandler | null): void {
    this.handler = handler;
  }

  /** Answers a workspace-addressed request that no explicit route took; null when it addresses none. */
  async handle(ctx: RequestContext, pathWithQuery: string): Promise<Answer | null> {
    const workspaceId = addressedWorkspace(ctx);
    if (!workspaceId) return null;
    const access =
      viewTokenAccess(ctx, this.services, workspaceId) ?? requireWorkspaceAccess(ctx, this.services, workspaceId, needOfRequest(ctx.method, ctx.path));
    requireFireAccess(access, ctx.path);
    if (access.membership.storage_mode === 'PRIVATE' && !isAllowedForPrivate(ctx.method, ctx.path)) {
      throw new HttpError(
        403,
        'PRIVATE_WORKSPACE_DATA_REFUSED',
        'This workspace is a Private Vault: its data stays on the device and is not accepted by the server.',
      );
    }
    const answer = this.handler
      ? await this.handler({ ctx, workspaceId, method: ctx.method, path: pathWithQuery, access })
      : null;
    if (!answer) throw notFound(`Not found: ${ctx.method} ${ctx.path}.`);
    return answer;
  }
}
