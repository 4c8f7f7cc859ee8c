// The console's account overview, read from the stand-in's account, session,
// sign-in method and workspace tables.

import type { Db } from '../db/database.ts';
import { systemRole } from '../auth/users.ts';

const DAY = 24 * 3600 * 1000;
/** The most rows one answer lists, newest accounts first. */
export const USERS_LIMIT = 200;

interface Row {
  id: string;
  email: string;
  display_name: string;
  password_hash: string | null;
  email_verified_at: number | null;
  disabled_at: number | null;
  totp_enabled_at: number | null;
  created_at: number;
  last_active: number | null;
  workspaces: number;
  owned: number;
}

export interface UserFilters {
  search: string;
  verification: 'VERIFIED' | 'UNVERIFIED' | null;
  status: 'ACTIVE' | 'DISABLED' | null;
}

function rows(db: Db): Row[] {
  return db
    .prepare(
      `SELECT u.id, u.email, u.display_name, u.password_hash, u.email_verified_at, u.disabled_at, u.totp_enabled_at, u.created_at,
         (SELECT MAX(COALESCE(s.rotated_at, s.created_at)) FROM auth_sessions s WHERE s.user_id = u.id) AS last_active,
         (SELECT COUNT(*) FROM workspaces_member m WHERE m.user_id = u.id) AS workspaces,
         (SELECT COUNT(*) FROM workspaces_member m WHERE m.user_id = u.id AND m.role = 'OWNER') AS owned
       FROM auth_users u ORDER BY u.created_at DESC, u.email`,
    )
    .all() as Row[];
}

function loginMethods(db: Db, row: Row): string[] {
  const methods = row.password_hash !== null ? ['EMAIL'] : [];
  const providers = db.prepare('SELECT provider FROM auth_oauth_identities WHERE user_id = ? ORDER BY provider').all(row.id) as Array<{ provider: string }>;
  return [...methods, ...providers.map((p) => p.provider.toUpperCase())];
}

/** Customer accounts: every account whose address is not an administrator's. */
export function customerCount(db: Db, adminEmails: ReadonlySet<string>): number {
  return rows(db).filter((r) => systemRole(r, adminEmails) !== 'ADMIN').length;
}

export function usersOverview(db: Db, adminEmails: ReadonlySet<string>, filters: UserFilters, now: number) {
  const all = rows(db);
  const lastActive = (r: Row) => r.last_active;
  const customers = all.filter((r) => systemRole(r, adminEmails) !== 'ADMIN');
  const verified = customers.filter((r) => r.email_verified_at !== null).length;
  const unverified = customers.filter((r) => r.email_verified_at === null);
  const totals = {
    accounts: customers.length,
    verified,
    verificationRate: customers.length === 0 ? 0 : Math.round((verified / customers.length) * 1000) / 10,
    unverified: unverified.length,
    active: unverified.filter((r) => r.disabled_at === null).length,
    disabled: unverified.filter((r) => r.disabled_at !== null).length,
    registeredLast30Days: customers.filter((r) => r.created_at >= now - 30 * DAY).length,
    activeLast30Days: customers.filter((r) => (lastActive(r) ?? -Infinity) >= now - 30 * DAY).length,
    payingCustomers: null,
  };
  const needle = filters.search.trim().toLocaleLowerCase();
  const matching = all.filter(
    (r) =>
      (needle === '' || r.email.toLocaleLowerCase().includes(needle) || r.display_name.toLocaleLowerCase().includes(needle)) &&
      (filters.verification === null || (filters.verification === 'VERIFIED') === (r.email_verified_at !== null)) &&
      (filters.status === null || (filters.status === 'DISABLED') === (r.disabled_at !== null)),
  );
  const iso = (ms: number | null) => (ms === null ? null : new Date(ms).toISOString());
  return {
    totals,
    billing: { available: false },
    users: matching.slice(0, USERS_LIMIT).map((r) => ({
      id: r.id,
      displayName: r.display_name,
      email: r.email,
      role: systemRole(r, adminEmails),
      createdAt: iso(r.created_at),
      inactiveDays: r.last_active === null ? null : Math.max(0, Math.floor((now - r.last_active) / DAY)),
      lastActiveAt: iso(r.last_active),
      emailVerifiedAt: iso(r.email_verified_at),
      status: r.disabled_at === null ? 'ACTIVE' : 'DISABLED',
      loginMethods: loginMethods(db, r),
      workspaceCount: r.workspaces,
      ownedWorkspaceCount: r.owned,
      twoFactorEnabled: r.totp_enabled_at !== null,
    })),
    matching: matching.length,
    limit: USERS_LIMIT,
  };
}

export function workspaceFilters(db: Db) {
  return {
    workspaces: db
      .prepare(
        `SELECT w.id, w.name, (SELECT u.email FROM workspaces_member m JOIN auth_users u ON u.id = m.user_id
            WHERE m.workspace_id = w.id AND m.role = 'OWNER' LIMIT 1) AS ownerEmail
         FROM workspaces_workspace w ORDER BY w.name, w.id`,
      )
      .all() as Array<{ id: string; name: string; ownerEmail: string | null }>,
  };
}
