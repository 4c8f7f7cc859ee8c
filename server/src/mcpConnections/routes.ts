// The online connector's user side: AI app connections to online workspaces,
// their access log, and the authorisation requests that the consent page
// answers. An AI app opens a request through the start path; the signed-in
// user approves it for one online workspace (as owner or administrator) or
// denies it, and the app is sent back with a one-time code or an error.

import { randomBytes, randomUUID } from 'node:crypto';
import { requireCaller } from '../access/caller.ts';
import { hashToken } from '../auth/secrets.ts';
import { applySchema, type Db } from '../db/database.ts';
import { HttpError, badRequest, forbidden, notFound } from '../http/errors.ts';
import { asObject, optionalBoolean, optionalString, requiredString } from '../http/input.ts';
import { created, noContent, ok, type RequestContext, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';

export const MCP_CONSENT_VERSION = '2026-12-online.v1';
export const REQUEST_TTL_MS = 10 * 60 * 1000;
export const CODE_TTL_MS = 60 * 1000;
export const LOG_RETENTION_MS = 90 * 24 * 3600 * 1000;
const REQUEST_ID = /^[A-Za-z0-9_-]{20,100}$/;

const SCHEMA = `
CREATE TABLE IF NOT EXISTS mcp_connections_request (
  id TEXT PRIMARY KEY,
  client_name TEXT NOT NULL,
  verified_domain TEXT,
  redirect_uri TEXT NOT NULL,
  state TEXT,
  consent_version TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at INTEGER
);
CREATE TABLE IF NOT EXISTS mcp_connections_connection (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
  workspace_id TEXT NOT NULL REFERENCES workspaces_workspace(id) ON DELETE CASCADE,
  client_name TEXT NOT NULL,
  verified_domain TEXT,
  can_write_scenarios INTEGER NOT NULL,
  connected_at INTEGER NOT NULL,
  last_used_at INTEGER,
  revoked_at INTEGER
);
CREATE INDEX IF NOT EXISTS mcp_connections_connection_user ON mcp_connections_connection(user_id);
CREATE TABLE IF NOT EXISTS mcp_connections_code (
  code_hash TEXT PRIMARY KEY,
  connection_id TEXT NOT NULL REFERENCES mcp_connections_connection(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS mcp_connections_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
  at INTEGER NOT NULL,
  client_name TEXT NOT NULL,
  workspace_name TEXT NOT NULL,
  event TEXT NOT NULL,
  tool_name TEXT,
  success INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS mcp_connections_log_user ON mcp_connections_log(user_id, at);
`;

export function applyMcpConnectionSchema(db: Db): void {
  applySchema(db, SCHEMA);
}

interface RequestRow {
  id: string;
  client_name: string;
  verified_domain: string | null;
  redirect_uri: string;
  state: string | null;
  consent_version: string;
  expires_at: number;
  used_at: number | null;
}

interface ConnectionRow {
  id: string;
  client_name: string;
  verified_domain: string | null;
  can_write_scenarios: number;
  connected_at: number;
  last_used_at: number | null;
  workspace_name: string;
}

const iso = (ms: number | null) => (ms === null ? null : new Date(ms).toISOString());

/** An absolute http(s) address without credentials, else a 400 answer. */
function redirectAddress(value: string): URL {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw badRequest('The redirect address is not a valid address.', 'VALIDATION_FAILED', { field: 'redirectUri' });
  }
  if ((url.protocol !== 'https:' && url.protocol !== 'http:') || url.username || url.password) {
    throw badRequest('The redirect address must be an http or https address.', 'VALIDATION_FAILED', { field: 'redirectUri' });
  }
  // Plain http only returns to an app on this computer.
  if (url.protocol === 'http:' && !LOOPBACK_HOSTS.has(url.hostname)) {
    throw badRequest('A plain http redirect address must point to this computer.', 'VALIDATION_FAILED', { field: 'redirectUri' });
  }
  return url;
}

const LOOPBACK_HOSTS = new Set(['127.0.0.1', '[::1]', 'localhost']);
/** Open requests the stand-in keeps at most; more wait until some are used or expire. */
export const OPEN_REQUEST_LIMIT = 1000;

function withQuery(base: string, values: Record<string, string | null>): string {
  const url = new URL(base);
  for (const [name, value] of Object.entries(values)) if (value !== null) url.searchParams.set(name, value);
  return url.toString();
}

/** The stand-in's own origin: the configured public origin, else the address the caller used. */
function ownOrigin(ctx: RequestContext): string {
  if (ctx.origin) return ctx.origin.replace(/\/+$/, '');
  return `http://${ctx.header('host') ?? '127.0.0.1'}`;
}

export function registerMcpConnectionRoutes(router: Router, services: Services): void {
  const { db } = services;
  applyMcpConnectionSchema(db);
  const now = () => services.clock.now();

  const openRequest = (id: string): RequestRow => {
    if (!REQUEST_ID.test(id)) throw notFound('This connection request is unavailable.');
    const row = db.prepare('SELECT * FROM mcp_connections_request WHERE id = ?').get(id) as RequestRow | undefined;
    if (!row || row.used_at !== null || row.expires_at <= now()) throw notFound('This connection request has expired or was already used.');
    return row;
  };
  /** Marks the request used; only one answer wins. */
  const useRequest = (id: string) => {
    const changed = db.prepare('UPDATE mcp_connections_request SET used_at = ? WHERE id = ? AND used_at IS NULL AND expires_at > ?').run(now(), id, now());
    if (Number(changed.changes) !== 1) throw notFound('This connection request has expired or was already used.');
  };
  const workspacesOf = (userId: string) =>
    db
      .prepare(
        `SELECT w.id, w.name, w.storage_mode, m.role FROM workspaces_workspace w JOIN workspaces_member m ON m.workspace_id = w.id
         WHERE m.user_id = ? ORDER BY w.name, w.id`,
      )
      .all(userId) as { id: string; name: string; storage_mode: string; role: string }[];
  const unavailableReason = (w: { storage_mode: string; role: string }) =>
    w.storage_mode !== 'CLOUD' ? 'PRIVATE_VAULT' : w.role !== 'OWNER' && w.role !== 'ADMIN' ? 'ROLE' : null;
  const log = (userId: string, clientName: string, workspaceName: string, event: string) =>
    db
      .prepare('INSERT INTO mcp_connections_log (user_id, at, client_name, workspace_name, event, tool_name, success) VALUES (?, ?, ?, ?, ?, NULL, 1)')
      .run(userId, now(), clientName, workspaceName, event);
  const activeConnections = (userId: string) =>
    db
      .prepare(
        `SELECT c.id, c.client_name, c.verified_domain, c.can_write_scenarios, c.connected_at, c.last_used_at, w.name AS workspace_name
         FROM mcp_connections_connection c JOIN workspaces_workspace w ON w.id = c.workspace_id
         WHERE c.user_id = ? AND c.revoked_at IS NULL ORDER BY c.connected_at DESC, c.id`,
      )
      .all(userId) as ConnectionRow[];
  const ownConnection = (userId: string, id: string): ConnectionRow => {
    const found = activeConnections(userId).find((c) => c.id === id);
    if (!found) throw notFound('This connection does not exist.');
    return found;
  };
  const revoke = (userId: string, connection: ConnectionRow) => {
    db.prepare('UPDATE mcp_connections_connection SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL').run(now(), connection.id);
    db.prepare('DELETE FROM mcp_connections_code WHERE connection_id = ?').run(connection.id);
    log(userId, connection.client_name, connection.workspace_name, 'REVOKED');
  };

  // Stands in for an AI app starting the authorisation: no sign-in, the user
  // decides on the consent page.
  router.post('/mcp-connections/authorization-requests', async (ctx) => {
    const body = asObject(await ctx.json());
    const clientName = requiredString(body, 'clientName', { max: 100 });
    const claimedDomain = optionalString(body, 'verifiedDomain', { max: 253 })?.toLowerCase() || null;
    const redirect = redirectAddress(requiredString(body, 'redirectUri', { max: 2000 }));
    // A domain is shown as the app's identity only when the app is sent back to it over https.
    const verifiedDomain = claimedDomain !== null && redirect.protocol === 'https:' && redirect.hostname === claimedDomain ? claimedDomain : null;
    const state = optionalString(body, 'state', { max: 500, trim: false });
    db.prepare('DELETE FROM mcp_connections_request WHERE used_at IS NOT NULL OR expires_at <= ?').run(now());
    const open = (db.prepare('SELECT COUNT(*) AS n FROM mcp_connections_request').get() as { n: number }).n;
    if (open >= OPEN_REQUEST_LIMIT) {
      throw new HttpError(429, 'MCP_REQUESTS_RATE_LIMITED', 'Too many open connection requests. Try again later.');
    }
    const id = randomBytes(32).toString('base64url');
    db.prepare(
      `INSERT INTO mcp_connections_request (id, client_name, verified_domain, redirect_uri, state, consent_version, created_at, expires_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
    ).run(id, clientName, verifiedDomain, redirect.toString(), state, MCP_CONSENT_VERSION, now(), now() + REQUEST_TTL_MS);
    return created({ requestId: id, authorizeUrl: `${ownOrigin(ctx)}/connect/authorize?request=${id}`, expiresAt: iso(now() + REQUEST_TTL_MS) });
  });

  router.get('/mcp-connections/authorization-requests/:id', (ctx) => {
    const { user } = requireCaller(ctx, services);
    const request = openRequest(ctx.params.id);
    return ok({
      client: {
        name: request.client_name,
        ...(request.verified_domain ? { verifiedDomain: request.verified_domain } : {}),
        redirectHost: new URL(request.redirect_uri).host,
      },
      workspaces: workspacesOf(user.id).map((w) => {
        const reason = unavailableReason(w);
        return { id: w.id, name: w.name, ...(reason ? { unavailableReason: reason } : {}) };
      }),
      consentVersion: request.consent_version,
    });
  });

  router.post('/mcp-connections/authorization-requests/:id/approve', async (ctx) => {
    const { user } = requireCaller(ctx, services);
    const request = openRequest(ctx.params.id);
    const body = asObject(await ctx.json());
    const workspaceId = requiredString(body, 'workspaceId');
    const consentVersion = requiredString(body, 'consentVersion');
    const allowScenarioWrite = optionalBoolean(body, 'allowScenarioWrite') ?? false;
    if (consentVersion !== request.consent_version) {
      throw badRequest('The consent text changed. Reload the page and read it again.', 'CONSENT_VERSION_MISMATCH', { field: 'consentVersion' });
    }
    const workspace = workspacesOf(user.id).find((w) => w.id === workspaceId);
    if (!workspace) throw notFound('This workspace does not exist.');
    const reason = unavailableReason(workspace);
    if (reason === 'PRIVATE_VAULT') throw forbidden('PRIVATE_VAULT', 'A Private Vault cannot be connected online. Use the local connector in the desktop app.');
    if (reason === 'ROLE') throw forbidden('ROLE', 'Only the owner or an administrator can connect this workspace.');
    const code = randomBytes(32).toString('base64url');
    const connectionId = randomUUID();
    db.transaction(() => {
      useRequest(request.id);
      db.prepare(
        `INSERT INTO mcp_connections_connection (id, user_id, workspace_id, client_name, verified_domain, can_write_scenarios, connected_at)
         VALUES (?, ?, ?, ?, ?, ?, ?)`,
      ).run(connectionId, user.id, workspace.id, request.client_name, request.verified_domain, allowScenarioWrite ? 1 : 0, now());
      db.prepare('INSERT INTO mcp_connections_code (code_hash, connection_id, expires_at) VALUES (?, ?, ?)').run(hashToken(code), connectionId, now() + CODE_TTL_MS);
      log(user.id, request.client_name, workspace.name, 'CONNECTED');
    })();
    return ok({ redirectUrl: withQuery(request.redirect_uri, { code, state: request.state }) });
  });

  router.post('/mcp-connections/authorization-requests/:id/deny', (ctx) => {
    requireCaller(ctx, services);
    const request = openRequest(ctx.params.id);
    useRequest(request.id);
    return ok({ redirectUrl: withQuery(request.redirect_uri, { error: 'access_denied', state: request.state }) });
  });

  router.get('/mcp-connections/status', (ctx) => {
    requireCaller(ctx, services);
    return ok({ serverUrl: `${ownOrigin(ctx)}/mcp` });
  });

  router.get('/mcp-connections', (ctx) => {
    const { user } = requireCaller(ctx, services);
    return ok(
      activeConnections(user.id).map((c) => ({
        id: c.id,
        clientName: c.client_name,
        canWriteScenarios: c.can_write_scenarios === 1,
        workspace: { name: c.workspace_name },
        ...(c.verified_domain ? { verifiedDomain: c.verified_domain } : {}),
        connectedAt: iso(c.connected_at),
        lastUsedAt: iso(c.last_used_at),
      })),
    );
  });

  router.get('/mcp-connections/access-log', (ctx) => {
    const { user } = requireCaller(ctx, services);
    const asked = Number(ctx.query.get('limit') ?? 50);
    const limit = Number.isInteger(asked) ? Math.min(Math.max(asked, 1), 200) : 50;
    const rows = db
      .prepare('SELECT * FROM mcp_connections_log WHERE user_id = ? AND at > ? ORDER BY at DESC, id DESC LIMIT ?')
      .all(user.id, now() - LOG_RETENTION_MS, limit) as {
      id: number;
      at: number;
      client_name: string;
      workspace_name: string;
      event: string;
      tool_name: string | null;
      success: number;
    }[];
    return ok({
      entries: rows.map((r) => ({
        id: String(r.id),
        at: iso(r.at),
        clientName: r.client_name,
        workspaceName: r.workspace_name,
        event: r.event,
        toolName: r.tool_name,
        success: r.success === 1,
      })),
    });
  });

  router.post('/mcp-connections/revoke-all', (ctx) => {
    const { user } = requireCaller(ctx, services);
    for (const connection of activeConnections(user.id)) revoke(user.id, connection);
    return noContent();
  });

  router.post('/mcp-connections/:id/read-only', (ctx) => {
    const { user } = requireCaller(ctx, services);
    const connection = ownConnection(user.id, ctx.params.id);
    db.prepare('UPDATE mcp_connections_connection SET can_write_scenarios = 0 WHERE id = ?').run(connection.id);
    return noContent();
  });

  router.delete('/mcp-connections/:id', (ctx) => {
    const { user } = requireCaller(ctx, services);
    revoke(user.id, ownConnection(user.id, ctx.params.id));
    return noContent();
  });
}
