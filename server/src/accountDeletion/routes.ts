// Account deletion: a preview of what goes, a fresh identity check bound to
// the calling session (password and/or second factor, or a code e-mailed to
// the account), and the deletion itself, allowed only within the check's
// window and for the account's own e-mail.

import { randomInt } from 'node:crypto';
import { requireCaller } from '../access/caller.ts';
import { verifyPassword } from '../auth/passwords.ts';
import { takePasswordSlot } from '../auth/signInLimits.ts';
import { hashToken, sameText } from '../auth/secrets.ts';
import { acceptSecondFactor, twoFactorEnabled } from '../auth/twoFactor.ts';
import type { UserRow } from '../auth/users.ts';
import { noteRightAnswer, noteWrongAnswer, reserveAnswer } from '../auth/wrongAnswers.ts';
import { applySchema, type Db } from '../db/database.ts';
import { HttpError, badRequest } from '../http/errors.ts';
import { asObject, optionalBoolean, optionalString } from '../http/input.ts';
import { noContent, ok, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import { invitationTokenHashes } from '../sharing/store.ts';
import { removeWorkspaceDocuments } from '../workspaces/documents.ts';
import { checkpointAfterRemoval } from '../db/database.ts';
import { removeSupportFilesOf } from '../support/routes.ts';

export const AUTHORIZATION_TTL_MS = 10 * 60 * 1000;
export const EMAIL_CODE_TTL_MS = 15 * 60 * 1000;
export const EMAIL_CODE_MAX_ATTEMPTS = 5;
export const BACKUP_RETENTION_DAYS = 30;

const SCHEMA = `
CREATE TABLE IF NOT EXISTS account_deletion_checks (
  session_id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
  code_hash TEXT,
  code_expires_at INTEGER,
  attempts INTEGER NOT NULL DEFAULT 0,
  authorized_until INTEGER
);
`;

export function applyAccountDeletionSchema(db: Db): void {
  applySchema(db, SCHEMA);
}

type Method = 'PASSWORD' | 'TWO_FACTOR' | 'PASSWORD_AND_TWO_FACTOR' | 'EMAIL_CODE';

export function reauthenticationMethod(user: UserRow): Method {
  const password = user.password_hash !== null;
  const second = twoFactorEnabled(user);
  if (password && second) return 'PASSWORD_AND_TWO_FACTOR';
  if (password) return 'PASSWORD';
  if (second) return 'TWO_FACTOR';
  return 'EMAIL_CODE';
}

interface CheckRow {
  session_id: string;
  user_id: string;
  code_hash: string | null;
  code_expires_at: number | null;
  attempts: number;
  authorized_until: number | null;
}

export function registerAccountDeletionRoutes(router: Router, services: Services): void {
  const { db } = services;
  const checkOf = (sessionId: string, userId: string) =>
    db.prepare('SELECT * FROM account_deletion_checks WHERE session_id = ? AND user_id = ?').get(sessionId, userId) as CheckRow | undefined;
  const authorize = (sessionId: string, userId: string) =>
    db
      .prepare(
        `INSERT INTO account_deletion_checks (session_id, user_id, authorized_until) VALUES (?, ?, ?)
         ON CONFLICT(session_id) DO UPDATE SET authorized_until = excluded.authorized_until, code_hash = NULL, code_expires_at = NULL, attempts = 0`,
      )
      .run(sessionId, userId, services.clock.now() + AUTHORIZATION_TTL_MS);
  const authorizedUntil = (sessionId: string, userId: string): number | null => {
    const row = checkOf(sessionId, userId);
    return row?.authorized_until && row.authorized_until > services.clock.now() ? row.authorized_until : null;
  };

  router.get('/auth/account-deletion/preview', (ctx) => {
    const { user, sessionId } = requireCaller(ctx, services);
    const owned = db
      .prepare(
        `SELECT w.id, w.name, (SELECT COUNT(*) FROM workspaces_member o WHERE o.workspace_id = w.id AND o.user_id <> ?) AS other_members
         FROM workspaces_workspace w JOIN workspaces_member m ON m.workspace_id = w.id WHERE m.user_id = ? AND m.role = 'OWNER' ORDER BY w.name`,
      )
      .all(user.id, user.id) as { id: string; name: string; other_members: number }[];
    const others = db.prepare("SELECT COUNT(*) AS n FROM workspaces_member WHERE user_id = ? AND role <> 'OWNER'").get(user.id) as { n: number };
    const privateVaults = db
      .prepare(
        "SELECT COUNT(*) AS n FROM workspaces_workspace w JOIN workspaces_member m ON m.workspace_id = w.id WHERE m.user_id = ? AND m.role = 'OWNER' AND w.storage_mode = 'PRIVATE'",
      )
      .get(user.id) as { n: number };
    const until = authorizedUntil(sessionId, user.id);
    return ok({
      email: user.email,
      ownedWorkspaces: owned.map((w) => ({ id: w.id, name: w.name, otherMembers: w.other_members })),
      otherWorkspaceMemberships: others.n,
      privateVaults: privateVaults.n,
      backupRetentionDays: BACKUP_RETENTION_DAYS,
      reauthenticationMethod: reauthenticationMethod(user),
      ...(until ? { authorizedUntil: new Date(until).toISOString() } : {}),
    });
  });

  router.post('/auth/account-deletion/authorize', async (ctx) => {
    const { user, sessionId } = requireCaller(ctx, services);
    const body = asObject(await ctx.json());
    const method = reauthenticationMethod(user);
    if (method === 'EMAIL_CODE') {
      const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
      const previous = checkOf(sessionId, user.id)?.code_hash;
      if (previous) services.outbox.forget([previous]);
      db.prepare(
        `INSERT INTO account_deletion_checks (session_id, user_id, code_hash, code_expires_at, attempts) VALUES (?, ?, ?, ?, 0)
         ON CONFLICT(session_id) DO UPDATE SET code_hash = excluded.code_hash, code_expires_at = excluded.code_expires_at, attempts = 0`,
      ).run(sessionId, user.id, hashToken(code), services.clock.now() + EMAIL_CODE_TTL_MS);
      services.outbox.send({
        token: { hash: hashToken(code), expiresAt: services.clock.now() + EMAIL_CODE_TTL_MS },
        to: user.email,
        subject: 'Confirm the deletion of your Brannoway account',
        text: `Your confirmation code is ${code}. It is valid for 15 minutes.\nIf you did not ask to delete your account, ignore this message.\n`,
        links: [],
      });
      return ok({ codeSent: true });
    }
    const password = optionalString(body, 'password', { trim: false, max: 128 });
    const code = optionalString(body, 'twoFactorCode', { max: 32 });
    let reserved = false;
    if (method === 'PASSWORD' || method === 'PASSWORD_AND_TWO_FACTOR') {
      if (!password) throw badRequest('Enter your current password.', 'VALIDATION_FAILED', { field: 'password' });
      reserveAnswer(ctx, services, sessionId);
      reserved = true;
      const release = takePasswordSlot(services, ctx);
      let right: boolean;
      try {
        right = await verifyPassword(password, user.password_hash!);
      } finally {
        release();
      }
      if (!right) {
        noteWrongAnswer(ctx, services, sessionId, true);
        throw new HttpError(403, 'INVALID_PASSWORD', 'The password is incorrect.');
      }
    }
    if (method === 'TWO_FACTOR' || method === 'PASSWORD_AND_TWO_FACTOR') {
      if (!code || !acceptSecondFactor(services, user, code)) {
        noteWrongAnswer(ctx, services, sessionId, reserved);
        throw new HttpError(403, 'INVALID_TWO_FACTOR_CODE', 'The verification code is not valid.');
      }
    }
    noteRightAnswer(services, sessionId);
    authorize(sessionId, user.id);
    return ok({ codeSent: false });
  });

  router.post('/auth/account-deletion/email/verify', async (ctx) => {
    const { user, sessionId } = requireCaller(ctx, services);
    const body = asObject(await ctx.json());
    const code = optionalString(body, 'code', { max: 6 }) ?? '';
    const row = checkOf(sessionId, user.id);
    if (!row?.code_hash || !row.code_expires_at || row.code_expires_at <= services.clock.now() || row.attempts >= EMAIL_CODE_MAX_ATTEMPTS) {
      throw new HttpError(403, 'INVALID_CONFIRMATION_CODE', 'The confirmation code is not valid. Ask for a new one.');
    }
    if (!/^\d{6}$/.test(code) || !sameText(hashToken(code), row.code_hash)) {
      db.prepare('UPDATE account_deletion_checks SET attempts = attempts + 1 WHERE session_id = ?').run(sessionId);
      // A code that can no longer be tried is of no use in the outbox either.
      if (row.attempts + 1 >= EMAIL_CODE_MAX_ATTEMPTS) services.outbox.forget([row.code_hash]);
      // Asking for a new code does not start the guessing over.
      noteWrongAnswer(ctx, services, sessionId);
      throw new HttpError(403, 'INVALID_CONFIRMATION_CODE', 'The confirmation code is not valid.');
    }
    services.outbox.forget([row.code_hash]);
    noteRightAnswer(services, sessionId);
    authorize(sessionId, user.id);
    return ok({ authorized: true });
  });

  router.delete('/auth/account', async (ctx) => {
    const { user, sessionId } = requireCaller(ctx, services);
    const body = asObject(await ctx.json());
    if (!authorizedUntil(sessionId, user.id)) {
      throw new HttpError(403, 'ACCOUNT_DELETION_NOT_AUTHORIZED', 'Confirm your identity again before deleting the account.');
    }
    const email = (optionalString(body, 'email', { max: 254 }) ?? '').toLowerCase();
    if (email !== user.email.toLowerCase()) throw badRequest('The email address does not match this account.', 'ACCOUNT_EMAIL_MISMATCH', { field: 'email' });
    if (optionalBoolean(body, 'deleteOwnedWorkspaces') !== true) {
      throw badRequest('Deleting the account deletes the workspaces you own.', 'VALIDATION_FAILED', { field: 'deleteOwnedWorkspaces' });
    }
    const owned = db.transaction(() => {
      const ids = (
        db.prepare("SELECT workspace_id FROM workspaces_member WHERE user_id = ? AND role = 'OWNER'").all(user.id) as { workspace_id: string }[]
      ).map((row) => row.workspace_id);
      const remove = db.prepare('DELETE FROM workspaces_workspace WHERE id = ?');
      // The mails whose links and codes die with the account go too.
      const tokens = [
        ...invitationTokenHashes(db, ids),
        ...(db.prepare('SELECT token_hash FROM auth_email_tokens WHERE user_id = ?').all(user.id) as { token_hash: string }[]).map((r) => r.token_hash),
        ...(db.prepare('SELECT code_hash FROM account_deletion_checks WHERE user_id = ? AND code_hash IS NOT NULL').all(user.id) as { code_hash: string }[]).map(
          (r) => r.code_hash,
        ),
      ];
      for (const id of ids) remove.run(id);
      removeSupportFilesOf(services, user.id);
      db.prepare('DELETE FROM auth_users WHERE id = ?').run(user.id);
      services.outbox.forget(tokens);
      return ids;
    })();
    await removeWorkspaceDocuments(services, owned);
    checkpointAfterRemoval(db);
    return noContent();
  });
}
