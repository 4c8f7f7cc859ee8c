// Opening a session: the refresh cookie and the answer the web interface
// turns into its session (`accessToken`, `user`, optional `returnTo`).

import { issueAccessToken } from './accessTokens.ts';
import { createSession } from './sessions.ts';
import { userView, type UserRow } from './users.ts';
import type { RequestContext } from '../http/router.ts';
import type { Services } from '../services.ts';

export const REFRESH_COOKIE = 'tm_refresh_token';
export const TRUSTED_DEVICE_COOKIE = 'tm_2fa_trusted_device';
/** Both cookies travel only to the sign-in paths. */
export const AUTH_COOKIE_PATH = '/api/v1/auth';

export type ClientKind = 'WEB' | 'NATIVE';

export function clientKind(value: unknown): ClientKind {
  return value === 'NATIVE' ? 'NATIVE' : 'WEB';
}

export function accessTokenFor(services: Services, userId: string, sessionId: string): string {
  return issueAccessToken(
    services.secrets.accessTokenKey,
    { sub: userId, sid: sessionId },
    services.clock.now(),
    services.config.accessTokenTtlSeconds,
  );
}

export function setRefreshCookie(ctx: RequestContext, services: Services, token: string): void {
  ctx.setCookie(REFRESH_COOKIE, token, {
    path: AUTH_COOKIE_PATH,
    maxAgeSeconds: services.config.refreshTtlSeconds,
    httpOnly: true,
    sameSite: 'Lax',
  });
}

export function openSession(
  ctx: RequestContext,
  services: Services,
  user: UserRow,
  client: ClientKind,
  returnTo?: string | null,
): Record<string, unknown> {
  const { sessionId, refreshToken } = createSession(
    services.db,
    user.id,
    client,
    services.clock.now(),
    services.config.refreshTtlSeconds,
  );
  setRefreshCookie(ctx, services, refreshToken);
  const answer: Record<string, unknown> = {
    accessToken: accessTokenFor(services, user.id, sessionId),
    user: userView(user, services.config.adminEmails),
  };
  if (returnTo) answer.returnTo = returnTo;
  return answer;
}
