// The shape of a handler of workspace data requests: the data gateway hands
// each checked request to one, and the places that answer them (the cloud
// data, the public view, the worker runs) provide one.

import type { WorkspaceAccess } from '../access/workspaceAccess.ts';
import type { Answer, RequestContext } from '../http/router.ts';

export interface WorkspaceDataRequest {
  readonly ctx: RequestContext;
  readonly workspaceId: string;
  readonly method: string;
  /** Path with its query, as the client sent it below "/api/v1". */
  readonly path: string;
  readonly access: WorkspaceAccess;
}

export type WorkspaceDataHandler = (request: WorkspaceDataRequest) => Promise<Answer | null>;
