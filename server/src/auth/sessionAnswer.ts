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

/** A browser session lasts 24 hours from its last refresh; the desktop program keeps the configured lifetime. */
export const WEB_SESSION_TTL_SECONDS = 24 * 3600;

export function sessionTtlSeconds(services: Services, client: string): number {
  return client === 'NATIVE' ? services.config.refreshTtlSeconds : Math.min(services.config.webSessionTtlSeconds ?? WEB_SESSION_TTL_SECONDS, services.config.refreshTtlSeconds);
}

export function setRefreshCookie(ctx: RequestContext, services: Services, token: string, client: string): void {
  ctx.setCookie(REFRESH_COOKIE, token, {
    path: AUTH_COOKIE_PATH,
    maxAgeSeconds: sessionTtlSeconds(services, client),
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
    sessionTtlSeconds(services, client),
  );
  setRefreshCookie(ctx, services, refreshToken, client);
  const answer: Record<string, unknown> = {
    accessToken: accessTokenFor(services, user.id, sessionId),
    user: userView(user, services.config.adminEmails),
  };
  if (returnTo) answer.returnTo = returnTo;
  return answer;
}
