// Wrong answers to the identity checks of a signed-in session (turning the
// second factor off, changing the password, confirming an account deletion).
// They are counted per session; the fifth in a row ends the session, so the
// checks cannot be guessed through. A right answer starts the count again.

import { applySchema, type Db } from '../db/database.ts';
import { HttpError } from '../http/errors.ts';
import type { RequestContext } from '../http/router.ts';
import type { Services } from '../services.ts';
import { AUTH_COOKIE_PATH, REFRESH_COOKIE } from './sessionAnswer.ts';
import { revokeSession } from './sessions.ts';

export const WRONG_ANSWER_LIMIT = 5;

const SCHEMA = `
CREATE TABLE IF NOT EXISTS auth_session_wrong_answers (
  session_id TEXT PRIMARY KEY REFERENCES auth_sessions(id) ON DELETE CASCADE,
  count INTEGER NOT NULL
);`;

export function applyWrongAnswerSchema(db: Db): void {
  applySchema(db, SCHEMA);
}

function endSession(ctx: RequestContext, services: Services, sessionId: string): never {
  const { db } = services;
  db.transaction(() => {
    revokeSession(db, sessionId, services.clock.now());
    db.prepare('DELETE FROM auth_session_wrong_answers WHERE session_id = ?').run(sessionId);
  })();
  ctx.clearCookie(REFRESH_COOKIE, AUTH_COOKIE_PATH);
  throw new HttpError(401, 'UNAUTHENTICATED', 'Too many wrong answers. You were signed out; sign in again.');
}

function countAnswer(services: Services, sessionId: string): number {
  const row = services.db
    .prepare(
      `INSERT INTO auth_session_wrong_answers (session_id, count) VALUES (?, 1)
       ON CONFLICT(session_id) DO UPDATE SET count = count + 1 RETURNING count`,
    )
    .get(sessionId) as { count: number };
  return row.count;
}

/**
 * Counts an answer before a check that waits (a password hash) as if it were
 * wrong, so that answers sent side by side cannot all be checked before the
 * first of them is counted. Past the limit the session ends at once; a right
 * answer clears the count again with `noteRightAnswer`.
 */
export function reserveAnswer(ctx: RequestContext, services: Services, sessionId: string): void {
  if (countAnswer(services, sessionId) > WRONG_ANSWER_LIMIT) endSession(ctx, services, sessionId);
}

/**
 * Counts a wrong answer (already counted when `reserved`). Below the limit it
 * returns and the caller answers its usual refusal; at the limit the session
 * and its refresh token end and the answer is 401, which signs the page out.
 */
export function noteWrongAnswer(ctx: RequestContext, services: Services, sessionId: string, reserved = false): void {
  const count = reserved
    ? ((services.db.prepare('SELECT count FROM auth_session_wrong_answers WHERE session_id = ?').get(sessionId) as { count: number } | undefined)?.count ?? 0)
    : countAnswer(services, sessionId);
  if (count >= WRONG_ANSWER_LIMIT) endSession(ctx, services, sessionId);
}

export function noteRightAnswer(services: Services, sessionId: string): void {
  services.db.prepare('DELETE FROM auth_session_wrong_answers WHERE session_id = ?').run(sessionId);
}
