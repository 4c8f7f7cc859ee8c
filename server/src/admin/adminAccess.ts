// The administrator check of every console path: 401 without a valid
// session, 403 for anyone whose role (worked out per request from the
// configured, confirmed addresses) is not ADMIN.

import { requireCaller, type Caller } from '../access/caller.ts';
import { forbidden } from '../http/errors.ts';
import type { RequestContext } from '../http/router.ts';
import type { Services } from '../services.ts';

export function requireAdmin(ctx: RequestContext, services: Services): Caller {
  const caller = requireCaller(ctx, services);
  if (caller.user.role !== 'ADMIN') throw forbidden('FORBIDDEN', 'Only administrators can do this.');
  return caller;
}
