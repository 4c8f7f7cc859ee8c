// Members, invitations, public read-only access, the AI module switches,
// the "hide AI box" preferences and the value format of a workspace. Every
// path checks the caller's membership and role here.

import { createHash } from 'node:crypto';
import { requireCaller } from '../access/caller.ts';
import { requireWorkspaceAccess } from '../access/workspaceAccess.ts';
import { randomToken, hashToken } from '../auth/secrets.ts';
import { HttpError, badRequest, notFound } from '../http/errors.ts';
import { asObject, normalizeEmail, optionalBoolean, requiredString } from '../http/input.ts';
import { created, noContent, ok, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import { mailSendLog } from '../mail/sendLimits.ts';
import { addMember, findMembership, setWorkspaceViewExtension, workspaceView, type MembershipRow } from '../workspaces/store.ts';
import {
  AI_COLUMNS,
  AI_CONSENT_DISCLOSURE_VERSION,
  HIDE_COLUMNS,
  INVITATION_TTL_MS,
  settingsOf,
  settingsView,
} from './store.ts';

interface InvitationRow {
  id: string;
  workspace_id: string;
  email: string;
  role: 'EDITOR' | 'VIEWER';
  can_access_fire: number;
  token_hash: string;
  created_at: number;
  expires_at: number;
}

const AI_PATHS: Record<string, { column: (typeof AI_COLUMNS)[keyof typeof AI_COLUMNS]; field: keyof typeof AI_COLUMNS; module: string }> = {
  'ai-settings': { column: 'ai_insights', field: 'aiInsightsEnabled', module: 'PORTFOLIO' },
  'ai-asset-analysis-settings': { column: 'ai_asset_analysis', field: 'aiAssetAnalysisEnabled', module: 'ASSETS' },
  'ai-benchmark-analysis-settings': { column: 'ai_benchmark_analysis', field: 'aiBenchmarkAnalysisEnabled', module: 'BENCHMARKS' },
  'ai-fire-analysis-settings': { column: 'ai_fire_analysis', field: 'aiFireAnalysisEnabled', module: 'FIRE' },
  'ai-account-chat-settings': { column: 'ai_account_chat', field: 'aiAccountChatEnabled', module: 'CHAT' },
};

const VALUE_FORMAT_FIELDS: Record<string, readonly string[]> = {
  numberStyle: ['LANGUAGE', 'SPACE_COMMA', 'COMMA_DOT', 'DOT_COMMA', 'APOSTROPHE_DOT', 'SPACE_DOT', 'PLAIN_COMMA', 'PLAIN_DOT'],
  currencyDisplay: ['CODE', 'SYMBOL'],
  currencyPosition: ['AFTER', 'BEFORE'],
};
const VALUE_FORMAT_DEFAULTS = { numberStyle: 'LANGUAGE', currencyDisplay: 'CODE', currencyPosition: 'AFTER' };

export function normalizeValueFormatBody(value: unknown): Record<string, string> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw badRequest('Invalid value format settings.', 'VALIDATION_FAILED');
  const result: Record<string, string> = { ...VALUE_FORMAT_DEFAULTS };
  for (const [key, raw] of Object.entries(value as Record<string, unknown>)) {
    const allowed = Object.hasOwn(VALUE_FORMAT_FIELDS, key) ? VALUE_FORMAT_FIELDS[key] : undefined;
    if (!allowed || typeof raw !== 'string' || !allowed.includes(raw)) throw badRequest('Invalid value format settings.', 'VALIDATION_FAILED', { field: key });
    result[key] = raw;
  }
  return result;
}

/** Settings of a Private Vault stay on its device, like the rest of its data. */
const INVITATIONS_WINDOW_MS = 60 * 60_000;
const INVITATIONS_PER_HOUR = 20;
const INVITATIONS_PER_ADDRESS_A_DAY = 3;

const refusePrivate = (membership: MembershipRow) => {
  if (membership.storage_mode === 'PRIVATE') {
    throw new HttpError(403, 'PRIVATE_WORKSPACE_DATA_REFUSED', 'This workspace is a Private Vault: its data stays on the device and is not accepted by the server.');
  }
};

const requireCloud = (membership: MembershipRow) => {
  if (membership.storage_mode !== 'CLOUD') {
    throw new HttpError(409, 'WORKSPACE_NOT_CLOUD', 'This setting is available only for workspaces stored in Brannoway Cloud.');
  }
};

function invitationView(row: InvitationRow) {
  return { id: row.id, email: row.email, role: row.role, canAccessFire: row.can_access_fire === 1, expiresAt: new Date(row.expires_at).toISOString() };
}

function memberRole(value: unknown): 'EDITOR' | 'VIEWER' {
  if (value === 'EDITOR' || value === 'VIEWER') return value;
  throw badRequest('The access level must be EDITOR or VIEWER.', 'VALIDATION_FAILED', { field: 'role' });
}

export function registerSharingRoutes(router: Router, services: Services): void {
  const invitationMails = mailSendLog(services.db, () => services.clock.now());
  const { db } = services;
  setWorkspaceViewExtension((row) => settingsView(settingsOf(db, row.id)));

  const openInvitationByToken = (token: string): InvitationRow => {
    const row = db.prepare('SELECT * FROM sharing_invitation WHERE token_hash = ?').get(hashToken(token)) as InvitationRow | undefined;
    if (!row || row.expires_at <= services.clock.now()) throw notFound('This invitation is no longer valid.', 'INVITATION_NOT_FOUND');
    return row;
  };
  /** An invitation is opened only by the account of the e-mail it was sent to. */
  const requireInvitee = (ctx: Parameters<typeof requireCaller>[0], row: InvitationRow) => {
    const { user } = requireCaller(ctx, services);
    if (user.email.toLowerCase() !== row.email) {
      throw new HttpError(403, 'INVITATION_EMAIL_MISMATCH', 'This invitation was sent to another email address.');
    }
    return user;
  };
  const acceptInvitation = (row: InvitationRow, userId: string) => {
    const existing = findMembership(db, row.workspace_id, userId);
    db.transaction(() => {
      if (!existing) addMember(db, row.workspace_id, userId, row.role, row.can_access_fire === 1, services.clock.now());
      db.prepare('DELETE FROM sharing_invitation WHERE id = ?').run(row.id);
    })();
    services.outbox.forget([row.token_hash]);
    return workspaceView(findMembership(db, row.workspace_id, userId)!);
  };
  const workspaceName = (id: string) => (db.prepare('SELECT name FROM workspaces_workspace WHERE id = ?').get(id) as { name: string } | undefined)?.name ?? '';

  // Invitations are listed, accepted and rejected by id only for a confirmed
  // address: anyone can register an address unconfirmed. The token road stays
  // open, since the token itself came by mail to that address.
  router.get('/workspaces/pending-invitations', (ctx) => {
    const { user } = requireCaller(ctx, services);
    if (user.email_verified_at === null) return ok([]);
    const rows = db
      .prepare('SELECT * FROM sharing_invitation WHERE email = ? AND expires_at > ? ORDER BY created_at')
      .all(user.email.toLowerCase(), services.clock.now()) as InvitationRow[];
    return ok(rows.map((row) => ({ ...invitationView(row), workspace: { name: workspaceName(row.workspace_id) } })));
  });

  const pendingFor = (ctx: Parameters<typeof requireCaller>[0], id: string) => {
    const { user } = requireCaller(ctx, services);
    const row =
      user.email_verified_at === null
        ? undefined
        : (db
            .prepare('SELECT * FROM sharing_invitation WHERE id = ? AND email = ? AND expires_at > ?')
            .get(id, user.email.toLowerCase(), services.clock.now()) as InvitationRow | undefined);
    if (!row) throw notFound('This invitation is no longer valid.', 'INVITATION_NOT_FOUND');
    return { user, row };
  };
  router.post('/workspaces/pending-invitations/:id/accept', (ctx) => {
    const { user, row } = pendingFor(ctx, ctx.params.id);
    return ok(acceptInvitation(row, user.id));
  });
  router.post('/workspaces/pending-invitations/:id/reject', (ctx) => {
    const { row } = pendingFor(ctx, ctx.params.id);
    db.prepare('DELETE FROM sharing_invitation WHERE id = ?').run(row.id);
    services.outbox.forget([row.token_hash]);
    return noContent();
  });

  router.get('/workspaces/invitations/:token', (ctx) => {
    const row = openInvitationByToken(ctx.params.token);
    requireInvitee(ctx, row);
    return ok({ workspace: { name: workspaceName(row.workspace_id) }, role: row.role, canAccessFire: row.can_access_fire === 1, expiresAt: new Date(row.expires_at).toISOString() });
  });
  router.post('/workspaces/invitations/:token/accept', (ctx) => {
    const row = openInvitationByToken(ctx.params.token);
    const user = requireInvitee(ctx, row);
    return ok(acceptInvitation(row, user.id));
  });
  router.post('/workspaces/invitations/:token/reject', (ctx) => {
    const row = openInvitationByToken(ctx.params.token);
    requireInvitee(ctx, row);
    db.prepare('DELETE FROM sharing_invitation WHERE id = ?').run(row.id);
    services.outbox.forget([row.token_hash]);
    return noContent();
  });

  router.get('/workspaces/:id/members', (ctx) => {
    const { membership } = requireWorkspaceAccess(ctx, services, ctx.params.id, 'manage');
    // A Private Vault is not shared: its registration has no member list to manage.
    refusePrivate(membership);
    const members = db
      .prepare(
        `SELECT m.id, m.role, m.can_access_fire, u.display_name, u.email FROM workspaces_member m
         JOIN auth_users u ON u.id = m.user_id WHERE m.workspace_id = ? ORDER BY m.created_at`,
      )
      .all(ctx.params.id) as { id: string; role: string; can_access_fire: number; display_name: string; email: string }[];
    const invitations = db
      .prepare('SELECT * FROM sharing_invitation WHERE workspace_id = ? AND expires_at > ? ORDER BY created_at')
      .all(ctx.params.id, services.clock.now()) as InvitationRow[];
    return ok({
      members: members.map((m) => ({ id: m.id, role: m.role, canAccessFire: m.can_access_fire === 1, user: { displayName: m.display_name, email: m.email } })),
      invitations: invitations.map(invitationView),
    });
  });

  router.post('/workspaces/:id/invitations', async (ctx) => {
    const { caller, membership } = requireWorkspaceAccess(ctx, services, ctx.params.id, 'manage');
    requireCloud(membership);
    // Invitations are mail to outside addresses: only a confirmed account sends them.
    if (caller.user.email_verified_at === null) {
      throw new HttpError(403, 'EMAIL_NOT_CONFIRMED', 'Confirm your email address before inviting others.');
    }
    const body = asObject(await ctx.json());
    const email = normalizeEmail(requiredString(body, 'email', { max: 254 }));
    const role = memberRole(body.role ?? 'VIEWER');
    const canAccessFire = optionalBoolean(body, 'canAccessFire') ?? false;
    const already = db
      .prepare('SELECT 1 FROM workspaces_member m JOIN auth_users u ON u.id = m.user_id WHERE m.workspace_id = ? AND lower(u.email) = ?')
      .get(ctx.params.id, email);
    if (already) throw new HttpError(409, 'ALREADY_MEMBER', 'This person already has access to the workspace.');
    if (
      invitationMails.count('invitation', INVITATIONS_WINDOW_MS, { sender: caller.user.id }) >= INVITATIONS_PER_HOUR ||
      invitationMails.count('invitation', 24 * 60 * 60_000, { sender: caller.user.id, recipient: email }) >= INVITATIONS_PER_ADDRESS_A_DAY
    ) {
      throw new HttpError(429, 'INVITATION_RATE_LIMITED', 'You have sent many invitations recently. Try again later.');
    }
    const token = randomToken(32);
    const now = services.clock.now();
    const id = createHash('sha256').update(`${token}:id`).digest('hex').slice(0, 32);
    db.prepare(
      'INSERT INTO sharing_invitation (id, workspace_id, email, role, can_access_fire, token_hash, invited_by, created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    ).run(id, ctx.params.id, email, role, canAccessFire ? 1 : 0, hashToken(token), caller.user.id, now, now + INVITATION_TTL_MS);
    const invitationPath = `/invitations/${token}`;
    const link = `${services.config.publicOrigin}${invitationPath}`;
    services.outbox.send({
      token: { hash: hashToken(token), expiresAt: now + INVITATION_TTL_MS },
      to: email,
      subject: `Invitation to ${membership.name}`,
      text: `${caller.user.display_name} invited you to the Brannoway workspace "${membership.name}".\n\nOpen this link with the account of this email address within 7 days:\n${link}\n`,
      links: [link],
    });
    invitationMails.record('invitation', caller.user.id, email);
    return created({ id, invitationPath, expiresAt: new Date(now + INVITATION_TTL_MS).toISOString() });
  });

  router.delete('/workspaces/:id/invitations/:invitationId', (ctx) => {
    requireWorkspaceAccess(ctx, services, ctx.params.id, 'manage');
    const removed = db
      .prepare('DELETE FROM sharing_invitation WHERE id = ? AND workspace_id = ? RETURNING token_hash')
      .all(ctx.params.invitationId, ctx.params.id) as { token_hash: string }[];
    if (removed.length === 0) throw notFound('This invitation no longer exists.', 'INVITATION_NOT_FOUND');
    services.outbox.forget(removed.map((row) => row.token_hash));
    return noContent();
  });

  const changeableMember = (workspaceId: string, memberId: string) => {
    const row = db.prepare('SELECT id, role FROM workspaces_member WHERE id = ? AND workspace_id = ?').get(memberId, workspaceId) as { id: string; role: string } | undefined;
    if (!row) throw notFound('This member no longer exists.', 'MEMBER_NOT_FOUND');
    if (row.role === 'OWNER' || row.role === 'ADMIN') throw new HttpError(403, 'WORKSPACE_PERMISSION_DENIED', 'Owners and administrators cannot be changed here.');
    return row;
  };
  router.patch('/workspaces/:id/members/:memberId', async (ctx) => {
    requireWorkspaceAccess(ctx, services, ctx.params.id, 'manage');
    const member = changeableMember(ctx.params.id, ctx.params.memberId);
    const body = asObject(await ctx.json());
    const role = memberRole(body.role);
    const canAccessFire = optionalBoolean(body, 'canAccessFire');
    if (canAccessFire === null) throw badRequest('The field "canAccessFire" is required.', 'VALIDATION_FAILED', { field: 'canAccessFire' });
    db.prepare('UPDATE workspaces_member SET role = ?, can_access_fire = ? WHERE id = ?').run(role, canAccessFire ? 1 : 0, member.id);
    return ok({ id: member.id, role, canAccessFire });
  });
  router.delete('/workspaces/:id/members/:memberId', (ctx) => {
    requireWorkspaceAccess(ctx, services, ctx.params.id, 'manage');
    const member = changeableMember(ctx.params.id, ctx.params.memberId);
    db.prepare('DELETE FROM workspaces_member WHERE id = ?').run(member.id);
    return noContent();
  });

  router.patch('/workspaces/:id/public-access', async (ctx) => {
    const { membership } = requireWorkspaceAccess(ctx, services, ctx.params.id, 'manage');
    requireCloud(membership);
    const body = asObject(await ctx.json());
    const flag = (field: string) => {
      const value = optionalBoolean(body, field);
      if (value === null) throw badRequest(`The field "${field}" is required.`, 'VALIDATION_FAILED', { field });
      return value ? 1 : 0;
    };
    const isPublic = flag('isPublic');
    const current = settingsOf(db, ctx.params.id);
    const slug = current.public_slug ?? randomToken(12);
    db.prepare(
      `UPDATE sharing_workspace_settings SET is_public = ?, public_slug = ?, public_accounts = ?, public_fire = ?, public_history = ?, public_transactions = ?
       WHERE workspace_id = ?`,
    ).run(isPublic, slug, flag('accounts'), flag('fire'), flag('history'), flag('transactions'), ctx.params.id);
    return ok(settingsView(settingsOf(db, ctx.params.id)));
  });

  for (const [segment, info] of Object.entries(AI_PATHS)) {
    router.patch(`/workspaces/:id/${segment}`, async (ctx) => {
      const { caller, membership } = requireWorkspaceAccess(ctx, services, ctx.params.id, 'manage');
      requireCloud(membership);
      const body = asObject(await ctx.json());
      const enabled = optionalBoolean(body, 'enabled');
      if (enabled === null) throw badRequest('The field "enabled" is required.', 'VALIDATION_FAILED', { field: 'enabled' });
      if (enabled) {
        if (body.consentVersion !== AI_CONSENT_DISCLOSURE_VERSION) {
          throw badRequest('Consent to the current data-processing disclosure is required.', 'AI_CONSENT_REQUIRED', { field: 'consentVersion' });
        }
        db.prepare('INSERT INTO sharing_ai_consent (workspace_id, user_id, module, version, given_at) VALUES (?, ?, ?, ?, ?)').run(
          ctx.params.id,
          caller.user.id,
          info.module,
          AI_CONSENT_DISCLOSURE_VERSION,
          services.clock.now(),
        );
      }
      settingsOf(db, ctx.params.id);
      db.prepare(`UPDATE sharing_workspace_settings SET ${info.column} = ? WHERE workspace_id = ?`).run(enabled ? 1 : 0, ctx.params.id);
      return ok({ [info.field]: enabled });
    });
  }

  router.patch('/workspaces/:id/ai-invitation-preferences', async (ctx) => {
    const { membership } = requireWorkspaceAccess(ctx, services, ctx.params.id, 'write');
    refusePrivate(membership);
    const body = asObject(await ctx.json());
    const fields = Object.keys(body).filter((key) => Object.hasOwn(HIDE_COLUMNS, key)) as (keyof typeof HIDE_COLUMNS)[];
    if (fields.length !== 1 || Object.keys(body).length !== 1) throw badRequest('Send exactly one invitation preference.', 'VALIDATION_FAILED');
    const field = fields[0]!;
    const value = optionalBoolean(body, field);
    if (value === null) throw badRequest(`The field "${field}" is required.`, 'VALIDATION_FAILED', { field });
    settingsOf(db, ctx.params.id);
    db.prepare(`UPDATE sharing_workspace_settings SET ${HIDE_COLUMNS[field]} = ? WHERE workspace_id = ?`).run(value ? 1 : 0, ctx.params.id);
    return ok({ [field]: value });
  });

  router.get('/workspaces/:id/value-format', (ctx) => {
    const { membership } = requireWorkspaceAccess(ctx, services, ctx.params.id, 'read');
    let stored: unknown = null;
    try {
      stored = membership.value_format_settings ? JSON.parse(membership.value_format_settings) : null;
    } catch {
      stored = null;
    }
    return ok(stored ? normalizeValueFormatBody(stored) : { ...VALUE_FORMAT_DEFAULTS });
  });
  router.patch('/workspaces/:id/value-format', async (ctx) => {
    const { membership } = requireWorkspaceAccess(ctx, services, ctx.params.id, 'manage');
    refusePrivate(membership);
    const settings = normalizeValueFormatBody(await ctx.json());
    db.prepare('UPDATE workspaces_workspace SET value_format_settings = ? WHERE id = ?').run(JSON.stringify(settings), ctx.params.id);
    return ok(settings);
  });
}
