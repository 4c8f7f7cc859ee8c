// Sign-in sessions: an opaque refresh token (kept by the browser in an
// HttpOnly cookie, stored here only as a hash) that is replaced on every use,
// and short-lived access tokens bound to the session.

import { randomUUID } from 'node:crypto';
import type { Db } from '../db/database.ts';
import { hashToken, randomToken } from './secrets.ts';

/** How long an old refresh token is still honoured after it was replaced (two requests racing). */
export const REFRESH_REUSE_GRACE_MS = 10_000;

export interface SessionRow {
  id: string;
  user_id: string;
  refresh_hash: string;
  previous_refresh_hash: string | null;
  rotated_at: number | null;
  client: string;
  created_at: number;
  expires_at: number;
  revoked_at: number | null;
}

export function createSession(db: Db, userId: string, client: string, now: number, ttlSeconds: number) {
  const id = randomUUID();
  const refreshToken = randomToken();
  db.prepare(
    'INSERT INTO auth_sessions (id, user_id, refresh_hash, client, created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)',
  ).run(id, userId, hashToken(refreshToken), client, now, now + ttlSeconds * 1000);
  return { sessionId: id, refreshToken };
}

export type RefreshOutcome =
  | { kind: 'rotated'; session: SessionRow; refreshToken: string }
  | { kind: 'grace'; session: SessionRow }
  | { kind: 'refused' };

/**
 * Uses a refresh token. A current token is replaced by a new one. The token
 * it replaced is honoured (without a new cookie) for a few seconds, so two
 * racing refreshes do not sign the user out; after that, presenting it again
 * is treated as theft and ends the session.
 */
export function useRefreshToken(db: Db, token: string, now: number, ttlOf: (client: string) => number): RefreshOutcome {
  const hash = hashToken(token);
  return db.transaction((): RefreshOutcome => {
    const current = db.prepare('SELECT * FROM auth_sessions WHERE refresh_hash = ?').get(hash) as SessionRow | undefined;
    if (current) {
      if (current.revoked_at !== null || current.expires_at <= now) return { kind: 'refused' };
      const ttlSeconds = ttlOf(current.client);
      const next = randomToken();
      db.prepare(
        'UPDATE auth_sessions SET previous_refresh_hash = refresh_hash, refresh_hash = ?, rotated_at = ?, expires_at = ? WHERE id = ?',
      ).run(hashToken(next), now, now + ttlSeconds * 1000, current.id);
      return { kind: 'rotated', session: { ...current, expires_at: now + ttlSeconds * 1000 }, refreshToken: next };
    }
    const replaced = db.prepare('SELECT * FROM auth_sessions WHERE previous_refresh_hash = ?').get(hash) as SessionRow | undefined;
    if (!replaced || replaced.revoked_at !== null || replaced.expires_at <= now) return { kind: 'refused' };
    if (replaced.rotated_at !== null && now - replaced.rotated_at <= REFRESH_REUSE_GRACE_MS) {
      return { kind: 'grace', session: replaced };
    }
    db.prepare('UPDATE auth_sessions SET revoked_at = ? WHERE id = ?').run(now, replaced.id);
    return { kind: 'refused' };
  })();
}

export function findSessionByRefreshToken(db: Db, token: string): SessionRow | undefined {
  return db.prepare('SELECT * FROM auth_sessions WHERE refresh_hash = ?').get(hashToken(token)) as SessionRow | undefined;
}

export function isSessionActive(db: Db, sessionId: string, userId: string, now: number): boolean {
  const row = db.prepare('SELECT user_id, expires_at, revoked_at FROM auth_sessions WHERE id = ?').get(sessionId) as
    | Pick<SessionRow, 'user_id' | 'expires_at' | 'revoked_at'>
    | undefined;
  return !!row && row.user_id === userId && row.revoked_at === null && row.expires_at > now;
}

export function revokeSession(db: Db, sessionId: string, now: number): void {
  db.prepare('UPDATE auth_sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL').run(now, sessionId);
}

export function revokeUserSessions(db: Db, userId: string, now: number, exceptSessionId: string | null = null): void {
  db.prepare('UPDATE auth_sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL AND id IS NOT ?').run(
    now,
    userId,
    exceptSessionId,
  );
}
