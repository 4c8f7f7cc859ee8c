// Who is calling: the bearer access token is verified (signature, expiry),
// and its session must still be open and its user enabled. A token of a
// signed-out or replaced session is refused even before it expires.

import { verifyAccessToken, type AccessClaims } from '../auth/accessTokens.ts';
import { isSessionActive } from '../auth/sessions.ts';
import { findUserById, systemRole, type UserRow } from '../auth/users.ts';
import { HttpError, unauthenticated } from '../http/errors.ts';
import type { RequestContext } from '../http/router.ts';
import type { Services } from '../services.ts';

export interface Caller {
  user: UserRow;
  sessionId: string;
  claims: AccessClaims;
}

const SLOT = 'caller';

export function bearerToken(ctx: RequestContext): string | null {
  const header = ctx.header('authorization');
  if (!header) return null;
  const match = /^Bearer\s+(\S+)$/i.exec(header.trim());
  return match ? match[1] : null;
}

/** The signed-in caller, or a 401 answer. */
export function requireCaller(ctx: RequestContext, services: Services): Caller {
  const cached = ctx.locals.get(SLOT) as Caller | undefined;
  if (cached) return cached;
  const token = bearerToken(ctx);
  if (!token) throw unauthenticated('Sign in to continue.');
  const now = services.clock.now();
  const claims = verifyAccessToken(services.secrets.accessTokenKey, token, now);
  if (!claims || claims.publicWorkspaceId !== undefined) throw unauthenticated();
  if (!isSessionActive(services.db, claims.sid, claims.sub, now)) throw unauthenticated();
  const user = findUserById(services.db, claims.sub);
  if (!user) throw unauthenticated();
  if (user.disabled_at !== null) throw new HttpError(403, 'ACCOUNT_DISABLED', 'This account is disabled.');
  // The stored column is never trusted: the role comes from the configuration on every request.
  user.role = systemRole(user, services.config.adminEmails);
  const caller: Caller = { user, sessionId: claims.sid, claims };
  ctx.locals.set(SLOT, caller);
  return caller;
}

/** The caller when a valid user token was sent, else null (for paths open to everyone). */
export function optionalCaller(ctx: RequestContext, services: Services): Caller | null {
  if (!bearerToken(ctx)) return null;
  try {
    return requireCaller(ctx, services);
  } catch {
    return null;
  }
}
