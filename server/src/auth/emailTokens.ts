// Single-use links sent by e-mail: address confirmation and password reset.

import type { Services } from '../services.ts';
import { hashToken, randomToken } from './secrets.ts';

export type EmailTokenPurpose = 'verify-email' | 'reset-password';

export const EMAIL_VERIFICATION_WINDOW_MS = 7 * 24 * 3600 * 1000;
export const PASSWORD_RESET_TTL_MS = 60 * 60 * 1000;

export function issueEmailToken(services: Services, userId: string, purpose: EmailTokenPurpose, ttlMs: number): string {
  const now = services.clock.now();
  // Only the newest link of a kind works; the mails of the older ones go.
  const replaced = services.db
    .prepare('UPDATE auth_email_tokens SET used_at = ? WHERE user_id = ? AND purpose = ? AND used_at IS NULL RETURNING token_hash')
    .all(now, userId, purpose) as { token_hash: string }[];
  services.outbox.forget(replaced.map((row) => row.token_hash));
  const token = randomToken();
  services.db
    .prepare('INSERT INTO auth_email_tokens (token_hash, user_id, purpose, expires_at) VALUES (?, ?, ?, ?)')
    .run(hashToken(token), userId, purpose, now + ttlMs);
  return token;
}

export type EmailTokenCheck = { kind: 'ok'; userId: string } | { kind: 'invalid' } | { kind: 'expired' };

/** Uses a link's token once. */
export function consumeEmailToken(services: Services, token: string, purpose: EmailTokenPurpose): EmailTokenCheck {
  const now = services.clock.now();
  const row = services.db
    .prepare('SELECT user_id, purpose, expires_at, used_at FROM auth_email_tokens WHERE token_hash = ?')
    .get(hashToken(token)) as { user_id: string; purpose: string; expires_at: number; used_at: number | null } | undefined;
  if (!row || row.purpose !== purpose || row.used_at !== null) return { kind: 'invalid' };
  if (row.expires_at <= now) {
    services.outbox.forget([hashToken(token)]);
    return { kind: 'expired' };
  }
  const used = services.db
    .prepare('UPDATE auth_email_tokens SET used_at = ? WHERE token_hash = ? AND used_at IS NULL')
    .run(now, hashToken(token));
  services.outbox.forget([hashToken(token)]);
  return used.changes === 1 ? { kind: 'ok', userId: row.user_id } : { kind: 'invalid' };
}

export function verificationLink(services: Services, token: string): string {
  return `${services.config.publicOrigin}/verify-email?token=${encodeURIComponent(token)}`;
}

export function resetLink(services: Services, token: string): string {
  return `${services.config.publicOrigin}/reset-password?token=${encodeURIComponent(token)}`;
}

export function sendVerificationMail(services: Services, to: string, displayName: string, token: string, expiresAt: number): void {
  const link = verificationLink(services, token);
  services.outbox.send({
    token: { hash: hashToken(token), expiresAt },
    to,
    subject: 'Confirm your email address',
    text:
      `Hello ${displayName},\n\nConfirm your email address for Brannoway by opening this link:\n${link}\n\n` +
      `Confirm it by ${new Date(expiresAt).toISOString()} to keep your account active.\n`,
    links: [link],
  });
}

export function sendResetMail(services: Services, to: string, token: string): void {
  const link = resetLink(services, token);
  services.outbox.send({
    token: { hash: hashToken(token), expiresAt: services.clock.now() + PASSWORD_RESET_TTL_MS },
    to,
    subject: 'Reset your Brannoway password',
    text: `Someone asked to reset the password of this Brannoway account.\n\nOpen this link within one hour to choose a new password:\n${link}\n\nIf it was not you, ignore this message.\n`,
    links: [link],
  });
}
