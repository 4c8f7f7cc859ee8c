// Two-factor sign-in: TOTP secrets (sealed at rest), single-use recovery
// codes, sign-in challenges and remembered ("trusted") devices.

import { randomBytes } from 'node:crypto';
import type { Db } from '../db/database.ts';
import type { RequestContext } from '../http/router.ts';
import type { Services } from '../services.ts';
import { hashToken, openSecret, randomToken } from './secrets.ts';
import { matchTotp } from './totp.ts';
import { AUTH_COOKIE_PATH, TRUSTED_DEVICE_COOKIE } from './sessionAnswer.ts';
import type { UserRow } from './users.ts';

export const RECOVERY_CODE_COUNT = 10;
export const CHALLENGE_TTL_MS = 10 * 60 * 1000;
export const CHALLENGE_MAX_ATTEMPTS = 5;
export const TRUSTED_DEVICE_TTL_MS = 30 * 24 * 3600 * 1000;

const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

function recoveryCode(): string {
  const bytes = randomBytes(10);
  let text = '';
  for (const b of bytes) text += CODE_ALPHABET[b % CODE_ALPHABET.length];
  return `${text.slice(0, 5)}-${text.slice(5)}`;
}

const normalizeRecoveryCode = (code: string) => code.toUpperCase().replace(/[\s-]/g, '');

export function twoFactorEnabled(user: UserRow): boolean {
  return user.totp_enabled_at !== null && user.totp_secret_sealed !== null;
}

/** Creates fresh recovery codes (replacing older ones) and answers them in the clear, once. */
export function issueRecoveryCodes(db: Db, userId: string): string[] {
  const codes = Array.from({ length: RECOVERY_CODE_COUNT }, recoveryCode);
  db.prepare('DELETE FROM auth_recovery_codes WHERE user_id = ?').run(userId);
  const insert = db.prepare('INSERT INTO auth_recovery_codes (user_id, code_hash) VALUES (?, ?)');
  for (const code of codes) insert.run(userId, hashToken(normalizeRecoveryCode(code)));
  return codes;
}

export function remainingRecoveryCodes(db: Db, userId: string): number {
  const row = db.prepare('SELECT COUNT(*) AS n FROM auth_recovery_codes WHERE user_id = ? AND used_at IS NULL').get(userId) as {
    n: number;
  };
  return row.n;
}

/**
 * Checks a code typed by the user: six digits are a TOTP code (usable once),
 * anything else a recovery code (usable once). Returns true when accepted.
 */
export function acceptSecondFactor(services: Services, user: UserRow, typed: string): boolean {
  const code = typed.trim().replace(/\s/g, '');
  const now = services.clock.now();
  const { db } = services;
  if (/^\d{6}$/.test(code)) {
    if (!user.totp_secret_sealed) return false;
    const secret = openSecret(services.secrets.dataKey, user.totp_secret_sealed);
    const step = matchTotp(secret, code, now, user.totp_last_step);
    if (step === null) return false;
    const changed = db
      .prepare('UPDATE auth_users SET totp_last_step = ? WHERE id = ? AND (totp_last_step IS NULL OR totp_last_step < ?)')
      .run(step, user.id, step);
    return changed.changes === 1;
  }
  const normalized = normalizeRecoveryCode(code);
  if (normalized.length < 6 || normalized.length > 24) return false;
  const used = db
    .prepare('UPDATE auth_recovery_codes SET used_at = ? WHERE user_id = ? AND code_hash = ? AND used_at IS NULL')
    .run(now, user.id, hashToken(normalized));
  return used.changes === 1;
}

export function createChallenge(services: Services, userId: string, client: string, returnTo: string | null): string {
  const token = randomToken();
  services.db
    .prepare('INSERT INTO auth_two_factor_challenges (token_hash, user_id, client, return_to, expires_at) VALUES (?, ?, ?, ?, ?)')
    .run(hashToken(token), userId, client, returnTo, services.clock.now() + CHALLENGE_TTL_MS);
  return token;
}

export interface ChallengeRow {
  token_hash: string;
  user_id: string;
  client: string;
  return_to: string | null;
  attempts: number;
  expires_at: number;
  used_at: number | null;
}

export function findOpenChallenge(services: Services, token: string): ChallengeRow | null {
  const row = services.db.prepare('SELECT * FROM auth_two_factor_challenges WHERE token_hash = ?').get(hashToken(token)) as
    | ChallengeRow
    | undefined;
  if (!row || row.used_at !== null || row.expires_at <= services.clock.now() || row.attempts >= CHALLENGE_MAX_ATTEMPTS) {
    return null;
  }
  return row;
}

export function recordChallengeAttempt(services: Services, row: ChallengeRow, success: boolean): void {
  if (success) {
    services.db.prepare('UPDATE auth_two_factor_challenges SET used_at = ? WHERE token_hash = ?').run(services.clock.now(), row.token_hash);
  } else {
    services.db.prepare('UPDATE auth_two_factor_challenges SET attempts = attempts + 1 WHERE token_hash = ?').run(row.token_hash);
  }
}

export function isTrustedDevice(ctx: RequestContext, services: Services, userId: string): boolean {
  const token = ctx.cookies.get(TRUSTED_DEVICE_COOKIE);
  if (!token) return false;
  const row = services.db.prepare('SELECT user_id, expires_at FROM auth_trusted_devices WHERE token_hash = ?').get(hashToken(token)) as
    | { user_id: string; expires_at: number }
    | undefined;
  return !!row && row.user_id === userId && row.expires_at > services.clock.now();
}

export function trustDevice(ctx: RequestContext, services: Services, userId: string): void {
  const token = randomToken();
  services.db
    .prepare('INSERT INTO auth_trusted_devices (token_hash, user_id, expires_at) VALUES (?, ?, ?)')
    .run(hashToken(token), userId, services.clock.now() + TRUSTED_DEVICE_TTL_MS);
  ctx.setCookie(TRUSTED_DEVICE_COOKIE, token, {
    path: AUTH_COOKIE_PATH,
    maxAgeSeconds: TRUSTED_DEVICE_TTL_MS / 1000,
    httpOnly: true,
    sameSite: 'Lax',
  });
}

export function forgetTrustedDevices(db: Db, userId: string): void {
  db.prepare('DELETE FROM auth_trusted_devices WHERE user_id = ?').run(userId);
}
