// Accounts: lookup, creation and the user record the web interface reads.

import { randomUUID } from 'node:crypto';
import type { Db } from '../db/database.ts';

export interface UserRow {
  id: string;
  email: string;
  display_name: string;
  password_hash: string | null;
  role: string;
  language: string;
  email_verified_at: number | null;
  email_verification_expires_at: number | null;
  totp_secret_sealed: string | null;
  totp_pending_secret_sealed: string | null;
  totp_enabled_at: number | null;
  totp_last_step: number | null;
  disabled_at: number | null;
  created_at: number;
}

export interface UserView {
  id: string;
  email: string;
  displayName: string;
  role: string;
  hasPassword: boolean;
  emailVerificationRequired: boolean;
  emailVerificationExpiresAt: string | null;
}

export const LANGUAGES = ['en', 'pl', 'de', 'fr'] as const;

/**
 * The account's system role, worked out on every request: an address on the
 * configured administrator list is `ADMIN` once it has been confirmed; any
 * other account, and the stored column whatever it says, is `USER`. No
 * request can grant the role.
 */
export function systemRole(row: Pick<UserRow, 'email' | 'email_verified_at'>, adminEmails: ReadonlySet<string>): 'ADMIN' | 'USER' {
  return row.email_verified_at !== null && adminEmails.has(row.email.trim().toLowerCase()) ? 'ADMIN' : 'USER';
}

export function userView(row: UserRow, adminEmails: ReadonlySet<string>): UserView {
  const required = row.email_verified_at === null;
  return {
    id: row.id,
    email: row.email,
    displayName: row.display_name,
    role: systemRole(row, adminEmails),
    hasPassword: row.password_hash !== null,
    emailVerificationRequired: required,
    emailVerificationExpiresAt:
      required && row.email_verification_expires_at !== null ? new Date(row.email_verification_expires_at).toISOString() : null,
  };
}

export function findUserById(db: Db, id: string): UserRow | undefined {
  return db.prepare('SELECT * FROM auth_users WHERE id = ?').get(id) as UserRow | undefined;
}

export function findUserByEmail(db: Db, email: string): UserRow | undefined {
  return db.prepare('SELECT * FROM auth_users WHERE email = ?').get(email) as UserRow | undefined;
}

export function createUser(
  db: Db,
  input: {
    email: string;
    displayName: string;
    passwordHash: string | null;
    role: string;
    language: string;
    emailVerifiedAt: number | null;
    emailVerificationExpiresAt: number | null;
    now: number;
  },
): UserRow {
  const id = randomUUID();
  db.prepare(
    `INSERT INTO auth_users (id, email, display_name, password_hash, role, language, email_verified_at,
       email_verification_expires_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  ).run(
    id,
    input.email,
    input.displayName,
    input.passwordHash,
    input.role,
    input.language,
    input.emailVerifiedAt,
    input.emailVerificationExpiresAt,
    input.now,
  );
  return findUserById(db, id)!;
}

export function languageOf(value: unknown, fallback = 'en'): string {
  return typeof value === 'string' && (LANGUAGES as readonly string[]).includes(value) ? value : fallback;
}
