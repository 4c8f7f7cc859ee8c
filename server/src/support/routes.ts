// Support tickets: customers write from their account (optionally with a
// screenshot and an import file sample), follow the conversation and read the
// public roadmap; administrators answer, classify and publish tickets. Only
// the ticket's owner or an administrator reads a ticket. Tickets are user
// data: no path takes the workspace header.

import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { requireCaller, type Caller } from '../access/caller.ts';
import { applySchema } from '../db/database.ts';
import { HttpError, badRequest } from '../http/errors.ts';
import { asObject } from '../http/input.ts';
import { created, ok, readBody, type Answer, type RequestContext, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import { findMembership } from '../workspaces/store.ts';

export const CATEGORIES = ['BUG', 'FEATURE_REQUEST', 'QUESTION', 'FEEDBACK'] as const;
export const STATUSES = ['AWAITING_ADMIN', 'AWAITING_CUSTOMER', 'ACCEPTED', 'IN_PROGRESS', 'DEPLOYED', 'REJECTED', 'DUPLICATE', 'CLOSED'] as const;
export const ROADMAP_STATUSES: readonly string[] = ['ACCEPTED', 'IN_PROGRESS', 'DEPLOYED'];
const PLATFORMS = ['WEB', 'MACOS_APP'];

export const MAX_FILE_BYTES = 5 * 1024 * 1024;
/** Two files and the text fields. */
const CREATE_BODY_LIMIT = 2 * MAX_FILE_BYTES + 256 * 1024;
export const TICKETS_PER_HOUR = 5;
export const MESSAGES_PER_HOUR = 30;
const HOUR_MS = 3600_000;
const MAX_SUBJECT = 160;
const MAX_MESSAGE = 5000;

/** While this file exists in the data folder, the file scanner is unavailable and optional files are refused. */
export const SCANNER_UNAVAILABLE_SWITCH = 'support-scanner-unavailable';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS support_ticket (
  id TEXT PRIMARY KEY,
  number INTEGER NOT NULL UNIQUE,
  user_id TEXT NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
  workspace_id TEXT,
  workspace_name TEXT,
  subject TEXT NOT NULL,
  category TEXT NOT NULL,
  status TEXT NOT NULL,
  page_path TEXT,
  app_version TEXT,
  client_platform TEXT,
  published INTEGER NOT NULL DEFAULT 0,
  roadmap_title TEXT,
  roadmap_summary TEXT,
  release_version TEXT,
  customer_unread INTEGER NOT NULL DEFAULT 0,
  admin_unread INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  last_message_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS support_ticket_user ON support_ticket(user_id);
CREATE TABLE IF NOT EXISTS support_message (
  id TEXT PRIMARY KEY,
  ticket_id TEXT NOT NULL REFERENCES support_ticket(id) ON DELETE CASCADE,
  author_user_id TEXT,
  sender_kind TEXT NOT NULL,
  author_name TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS support_message_ticket ON support_message(ticket_id, created_at);
CREATE TABLE IF NOT EXISTS support_file (
  id TEXT PRIMARY KEY,
  ticket_id TEXT NOT NULL REFERENCES support_ticket(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  filename TEXT NOT NULL,
  stored_name TEXT NOT NULL,
  content_type TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
`;

interface TicketRow {
  id: string;
  number: number;
  user_id: string;
  workspace_id: string | null;
  workspace_name: string | null;
  subject: string;
  category: string;
  status: string;
  page_path: string | null;
  app_version: string | null;
  client_platform: string | null;
  published: number;
  roadmap_title: string | null;
  roadmap_summary: string | null;
  release_version: string | null;
  customer_unread: number;
  admin_unread: number;
  created_at: number;
  last_message_at: number;
}

interface MessageRow {
  id: string;
  sender_kind: string;
  author_name: string;
  body: string;
  created_at: number;
}

interface FileRow {
  id: string;
  kind: 'ATTACHMENT' | 'SAMPLE';
  filename: string;
  stored_name: string;
  content_type: string;
}

const notFoundTicket = () => new HttpError(404, 'SUPPORT_TICKET_NOT_FOUND', 'The request was not found.');
const emptyMessage = () => new HttpError(400, 'SUPPORT_MESSAGE_EMPTY', 'Enter a message before sending.');

export function applySupportSchema(services: Services): void {
  applySchema(services.db, SCHEMA);
}

// ------------------------------------------------------------------ file checks

const startsWith = (bytes: Buffer, signature: number[], offset = 0) => signature.every((b, i) => bytes[offset + i] === b);

/** The media type of a screenshot judged by its content: PNG, JPEG or WebP; null otherwise. */
export function screenshotType(bytes: Buffer): string | null {
  if (startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'image/png';
  if (startsWith(bytes, [0xff, 0xd8, 0xff])) return 'image/jpeg';
  if (bytes.length >= 12 && bytes.toString('latin1', 0, 4) === 'RIFF' && bytes.toString('latin1', 8, 12) === 'WEBP') return 'image/webp';
  return null;
}

/** The media type of an import sample judged by its content: an XLSX workbook or CSV text; null otherwise. */
export function sampleType(bytes: Buffer): string | null {
  if (startsWith(bytes, [0x50, 0x4b, 0x03, 0x04])) {
    // A workbook's package names its parts in the zip directory.
    const names = bytes.toString('latin1');
    return names.includes('[Content_Types].xml') && names.includes('xl/') ? 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' : null;
  }
  if (bytes.length === 0 || bytes.includes(0)) return null;
  const text = new TextDecoder('utf-8', { fatal: false }).decode(bytes);
  if (text.includes('\uFFFD')) return null;
  return /[,;\t]/.test(text) || text.includes('\n') ? 'text/csv' : null;
}

/** The extensions of the types files are judged to be; the first is appended to a name lacking all of them. */
const EXTENSIONS: Record<string, readonly string[]> = {
  'image/png': ['.png'],
  'image/jpeg': ['.jpg', '.jpeg'],
  'image/webp': ['.webp'],
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet': ['.xlsx'],
  'text/csv': ['.csv'],
};

/**
 * A file name safe to show, to save and to send in a header: no path, no
 * control, quote or format characters (such as right-to-left overrides), and
 * ending in the extension of the type its content was judged to be, so a
 * saved copy opens as what it is.
 */
export function cleanFilename(name: string, fallback: string, contentType: string): string {
  const base = name.split(/[\\/]/).pop() ?? '';
  let cleaned = base.replace(/[\u0000-\u001f\u007f"\\]|\p{Cf}/gu, '').trim().slice(0, 200) || fallback;
  const extensions = EXTENSIONS[contentType] ?? [];
  if (extensions.length > 0 && !extensions.some((ext) => cleaned.toLowerCase().endsWith(ext))) cleaned += extensions[0];
  return cleaned;
}

/** RFC 5987 value characters: everything but attr-char is percent-encoded. */
function extValue(text: string): string {
  let out = '';
  for (const byte of Buffer.from(text, 'utf8')) {
    const ch = String.fromCharCode(byte);
    out += /[A-Za-z0-9!#$&+\-.^_`|~]/.test(ch) ? ch : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return out;
}

/** Removes the stored files of a user's tickets, before the rows go with the account. */
export function removeSupportFilesOf(services: Services, userId: string): void {
  const filesDir = join(services.config.dataDir, 'support-files');
  const names = services.db
    .prepare('SELECT f.stored_name FROM support_file f JOIN support_ticket t ON t.id = f.ticket_id WHERE t.user_id = ?')
    .all(userId) as { stored_name: string }[];
  for (const { stored_name } of names) rmSync(join(filesDir, stored_name), { force: true });
}

/**
 * Removes stored files that no ticket lists any more (a deleted account's
 * tickets go with its row; their files are removed at the next start).
 */
function removeUnlistedFiles(services: Services, filesDir: string): void {
  if (!existsSync(filesDir)) return;
  const listed = new Set((services.db.prepare('SELECT stored_name FROM support_file').all() as { stored_name: string }[]).map((row) => row.stored_name));
  for (const name of readdirSync(filesDir)) {
    if (!listed.has(name)) rmSync(join(filesDir, name), { force: true });
  }
}

function contentDisposition(filename: string): string {
  return `attachment; filename="${filename.replace(/[^\x20-\x7e]/g, '_')}"; filename*=UTF-8''${extValue(filename)}`;
}

// ------------------------------------------------------------------ views

export function registerSupportRoutes(router: Router, services: Services): void {
  const { db } = services;
  applySupportSchema(services);
  const filesDir = join(services.config.dataDir, 'support-files');
  removeUnlistedFiles(services, filesDir);
  const now = () => services.clock.now();
  const iso = (ms: number) => new Date(ms).toISOString();

  const getTicket = (id: string) => db.prepare('SELECT * FROM support_ticket WHERE id = ?').get(id) as TicketRow | undefined;
  const messagesOf = (id: string) =>
    db.prepare('SELECT id, sender_kind, author_name, body, created_at FROM support_message WHERE ticket_id = ? ORDER BY created_at, rowid').all(id) as MessageRow[];
  const filesOf = (id: string) => db.prepare('SELECT * FROM support_file WHERE ticket_id = ? ORDER BY created_at, rowid').all(id) as FileRow[];
  const lastMessage = (id: string) =>
    db.prepare('SELECT body FROM support_message WHERE ticket_id = ? ORDER BY created_at DESC, rowid DESC LIMIT 1').get(id) as { body: string } | undefined;
  const customerOf = (userId: string) =>
    db.prepare('SELECT display_name, email FROM auth_users WHERE id = ?').get(userId) as { display_name: string; email: string } | undefined;

  const summary = (row: TicketRow, admin: boolean) => {
    const last = lastMessage(row.id);
    const view: Record<string, unknown> = {
      id: row.id,
      number: row.number,
      subject: row.subject,
      category: row.category,
      status: row.status,
      unread: (admin ? row.admin_unread : row.customer_unread) === 1,
      workspace: row.workspace_name !== null ? { name: row.workspace_name } : undefined,
      lastMessage: last ? { body: last.body } : undefined,
      lastMessageAt: iso(row.last_message_at),
    };
    if (admin) {
      const customer = customerOf(row.user_id);
      view.customer = customer ? { displayName: customer.display_name, email: customer.email } : undefined;
    }
    return view;
  };

  const detail = (row: TicketRow, admin: boolean, uploadWarning?: string) => {
    const files = filesOf(row.id);
    const sample = files.find((file) => file.kind === 'SAMPLE');
    const view: Record<string, unknown> = {
      ...summary(row, admin),
      messages: messagesOf(row.id).map((m) => ({
        id: m.id,
        senderKind: m.sender_kind,
        authorNameSnapshot: m.author_name,
        createdAt: iso(m.created_at),
        body: m.body,
      })),
      importSample: sample ? { filename: sample.filename } : undefined,
      attachments: files.filter((file) => file.kind === 'ATTACHMENT').map((file) => ({ id: file.id, filename: file.filename })),
      pagePath: row.page_path,
      appVersion: row.app_version,
      clientPlatform: row.client_platform,
    };
    if (uploadWarning) view.uploadWarning = uploadWarning;
    if (admin) {
      view.publishedInRoadmap = row.published === 1;
      view.roadmapTitle = row.roadmap_title;
      view.roadmapSummary = row.roadmap_summary;
      view.releaseVersion = row.release_version;
    }
    return view;
  };

  // ------------------------------------------------------------------ access

  const requireAdmin = (ctx: RequestContext): Caller => {
    const caller = requireCaller(ctx, services);
    if (caller.user.role !== 'ADMIN') throw new HttpError(403, 'FORBIDDEN', 'Only administrators can do this.');
    return caller;
  };

  /** The caller's own ticket; another user's ticket reads as missing. */
  const ownTicket = (ctx: RequestContext, caller: Caller): TicketRow => {
    const row = getTicket(ctx.params.id ?? '');
    if (!row || row.user_id !== caller.user.id) throw notFoundTicket();
    return row;
  };

  const anyTicket = (ctx: RequestContext): TicketRow => {
    const row = getTicket(ctx.params.id ?? '');
    if (!row) throw notFoundTicket();
    return row;
  };

  // ------------------------------------------------------------------ writes

  const messagesInLastHour = (userId: string) =>
    (db
      .prepare("SELECT COUNT(*) AS n FROM support_message WHERE author_user_id = ? AND sender_kind = 'CUSTOMER' AND created_at > ?")
      .get(userId, now() - HOUR_MS) as { n: number }).n;

  const messageText = (value: unknown): string => {
    if (typeof value !== 'string' || value.trim() === '') throw emptyMessage();
    if (value.length > MAX_MESSAGE) throw badRequest(`The message can have at most ${MAX_MESSAGE} characters.`, 'VALIDATION_FAILED', { field: 'message' });
    return value;
  };

  const addMessage = (ticket: TicketRow, caller: Caller, kind: 'CUSTOMER' | 'ADMIN', body: string) => {
    const at = now();
    db.prepare('INSERT INTO support_message (id, ticket_id, author_user_id, sender_kind, author_name, body, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)').run(
      randomUUID(),
      ticket.id,
      caller.user.id,
      kind,
      caller.user.display_name || caller.user.email,
      body,
      at,
    );
    return at;
  };

  const storeFile = (ticketId: string, kind: 'ATTACHMENT' | 'SAMPLE', filename: string, bytes: Buffer, contentType: string) => {
    mkdirSync(filesDir, { recursive: true, mode: 0o700 });
    const storedName = randomUUID();
    writeFileSync(join(filesDir, storedName), bytes, { mode: 0o600 });
    db.prepare('INSERT INTO support_file (id, ticket_id, kind, filename, stored_name, content_type, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)').run(
      randomUUID(),
      ticketId,
      kind,
      filename,
      storedName,
      contentType,
      now(),
    );
  };

  const sendStoredFile = (file: FileRow): Answer => ({
    kind: 'raw',
    status: 200,
    contentType: file.content_type,
    body: readFileSync(join(filesDir, file.stored_name)),
    // Rows stored before names were judged get the same treatment here.
    headers: { 'Content-Disposition': contentDisposition(cleanFilename(file.filename, 'file', file.content_type)) },
  });

  const readForm = async (ctx: RequestContext): Promise<FormData> => {
    const type = ctx.header('content-type') ?? '';
    if (!/^multipart\/form-data\b/i.test(type)) throw badRequest('Send the ticket as a multipart form.', 'VALIDATION_FAILED');
    const body = await readBody(ctx.req, CREATE_BODY_LIMIT, 'The files are too large.');
    try {
      return await new Response(body, { headers: { 'content-type': type } }).formData();
    } catch {
      throw badRequest('The form could not be read.', 'VALIDATION_FAILED');
    }
  };

  const formText = (form: FormData, field: string): string | null => {
    const value = form.get(field);
    return typeof value === 'string' ? value : null;
  };

  /** A chosen file of the form, checked by size and content; null when none was sent. */
  const formFile = async (form: FormData, field: string, judge: (bytes: Buffer) => string | null, refusal: string) => {
    const value = form.get(field);
    if (value === null || typeof value === 'string') return null;
    if (value.size > MAX_FILE_BYTES) throw badRequest('Files can be at most 5 MB.', 'VALIDATION_FAILED', { field });
    const bytes = Buffer.from(await value.arrayBuffer());
    const contentType = judge(bytes);
    if (!contentType) throw badRequest(refusal, 'VALIDATION_FAILED', { field });
    return { bytes, contentType, filename: cleanFilename(value.name, field, contentType) };
  };

  // ------------------------------------------------------------------ customer paths

  router.get('/support/tickets', (ctx) => {
    const caller = requireCaller(ctx, services);
    const rows = db.prepare('SELECT * FROM support_ticket WHERE user_id = ? ORDER BY last_message_at DESC, number DESC').all(caller.user.id) as TicketRow[];
    return ok(rows.map((row) => summary(row, false)));
  });

  router.get('/support/tickets/roadmap', (ctx) => {
    requireCaller(ctx, services);
    const rows = db
      .prepare(`SELECT * FROM support_ticket WHERE published = 1 AND status IN ('ACCEPTED', 'IN_PROGRESS', 'DEPLOYED') ORDER BY number DESC`)
      .all() as TicketRow[];
    return ok(
      rows.map((row) => ({
        number: row.number,
        category: row.category,
        status: row.status,
        releaseVersion: row.release_version ?? undefined,
        roadmapTitle: row.roadmap_title,
        roadmapSummary: row.roadmap_summary ?? undefined,
      })),
    );
  });

  router.get('/support/tickets/unread-count', (ctx) => {
    const caller = requireCaller(ctx, services);
    const { n } = db.prepare('SELECT COUNT(*) AS n FROM support_ticket WHERE user_id = ? AND customer_unread = 1').get(caller.user.id) as { n: number };
    return ok({ count: n });
  });

  router.get('/support/tickets/:id', (ctx) => {
    const caller = requireCaller(ctx, services);
    const row = ownTicket(ctx, caller);
    db.prepare('UPDATE support_ticket SET customer_unread = 0 WHERE id = ?').run(row.id);
    return ok(detail(getTicket(row.id)!, false));
  });

  router.post('/support/tickets', async (ctx) => {
    const caller = requireCaller(ctx, services);
    const form = await readForm(ctx);
    const category = formText(form, 'category');
    if (!category || !(CATEGORIES as readonly string[]).includes(category)) throw badRequest('Choose a category.', 'VALIDATION_FAILED', { field: 'category' });
    const subject = (formText(form, 'subject') ?? '').trim();
    if (subject === '') throw badRequest('Enter a subject.', 'VALIDATION_FAILED', { field: 'subject' });
    if (subject.length > MAX_SUBJECT) throw badRequest(`The subject can have at most ${MAX_SUBJECT} characters.`, 'VALIDATION_FAILED', { field: 'subject' });
    const message = messageText(formText(form, 'message'));
    const workspaceId = formText(form, 'workspaceId');
    let workspaceName: string | null = null;
    if (workspaceId) {
      const membership = findMembership(db, workspaceId, caller.user.id);
      if (!membership) throw new HttpError(400, 'SUPPORT_WORKSPACE_INVALID', 'The selected workspace is unavailable.');
      workspaceName = membership.name;
    }
    const pagePath = formText(form, 'pagePath');
    const appVersion = formText(form, 'appVersion');
    const platform = formText(form, 'clientPlatform');
    const { n: recent } = db.prepare('SELECT COUNT(*) AS n FROM support_ticket WHERE user_id = ? AND created_at > ?').get(caller.user.id, now() - HOUR_MS) as { n: number };
    if (recent >= TICKETS_PER_HOUR) throw new HttpError(429, 'SUPPORT_TICKET_RATE_LIMITED', 'You have created several requests recently. Try again in an hour.');

    const scannerUp = !existsSync(join(services.config.dataDir, SCANNER_UNAVAILABLE_SWITCH));
    const attachment = await formFile(form, 'attachment', screenshotType, 'The screenshot must be a PNG, JPEG or WebP image.');
    const sample = await formFile(form, 'sample', sampleType, 'The import sample must be a CSV or XLSX file.');
    const uploadWarning = !scannerUp && (attachment || sample) ? 'SCANNER_UNAVAILABLE' : undefined;

    const id = randomUUID();
    const at = now();
    db.transaction(() => {
      const { next } = db.prepare('SELECT COALESCE(MAX(number), 0) + 1 AS next FROM support_ticket').get() as { next: number };
      db.prepare(
        `INSERT INTO support_ticket (id, number, user_id, workspace_id, workspace_name, subject, category, status, page_path, app_version, client_platform,
          customer_unread, admin_unread, created_at, last_message_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'AWAITING_ADMIN', ?, ?, ?, 0, 1, ?, ?)`,
      ).run(
        id,
        next,
        caller.user.id,
        workspaceId || null,
        workspaceName,
        subject,
        category,
        pagePath ? pagePath.slice(0, 500) : null,
        appVersion ? appVersion.slice(0, 64) : null,
        platform && PLATFORMS.includes(platform) ? platform : null,
        at,
        at,
      );
      db.prepare('INSERT INTO support_message (id, ticket_id, author_user_id, sender_kind, author_name, body, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)').run(
        randomUUID(),
        id,
        caller.user.id,
        'CUSTOMER',
        caller.user.display_name || caller.user.email,
        message,
        at,
      );
      if (scannerUp && attachment) storeFile(id, 'ATTACHMENT', attachment.filename, attachment.bytes, attachment.contentType);
      if (scannerUp && sample) storeFile(id, 'SAMPLE', sample.filename, sample.bytes, sample.contentType);
    })();
    return created(detail(getTicket(id)!, false, uploadWarning));
  });

  router.post('/support/tickets/:id/messages', async (ctx) => {
    const caller = requireCaller(ctx, services);
    const row = ownTicket(ctx, caller);
    const body = messageText(asObject(await ctx.json()).message);
    if (messagesInLastHour(caller.user.id) >= MESSAGES_PER_HOUR) {
      throw new HttpError(429, 'SUPPORT_MESSAGE_RATE_LIMITED', 'You have sent several messages recently. Try again in an hour.');
    }
    const at = addMessage(row, caller, 'CUSTOMER', body);
    // A customer's reply awaits support, and reopens a closed ticket.
    const status = ['AWAITING_CUSTOMER', 'CLOSED'].includes(row.status) ? 'AWAITING_ADMIN' : row.status;
    db.prepare('UPDATE support_ticket SET status = ?, admin_unread = 1, customer_unread = 0, last_message_at = ? WHERE id = ?').run(status, at, row.id);
    return ok(detail(getTicket(row.id)!, false));
  });

  router.patch('/support/tickets/:id/close', (ctx) => {
    const caller = requireCaller(ctx, services);
    const row = ownTicket(ctx, caller);
    db.prepare("UPDATE support_ticket SET status = 'CLOSED', published = 0 WHERE id = ?").run(row.id);
    return ok(detail(getTicket(row.id)!, false));
  });

  router.get('/support/tickets/:id/attachments/:attachmentId', (ctx) => {
    const caller = requireCaller(ctx, services);
    const row = ownTicket(ctx, caller);
    const file = filesOf(row.id).find((f) => f.kind === 'ATTACHMENT' && f.id === ctx.params.attachmentId);
    if (!file) throw notFoundTicket();
    return sendStoredFile(file);
  });

  // ------------------------------------------------------------------ administrator paths

  router.get('/admin/support/tickets', (ctx) => {
    requireAdmin(ctx);
    const where: string[] = [];
    const args: unknown[] = [];
    const status = ctx.query.get('status');
    if (status) {
      if (!(STATUSES as readonly string[]).includes(status)) throw badRequest('Unknown status.', 'VALIDATION_FAILED', { field: 'status' });
      where.push('t.status = ?');
      args.push(status);
    }
    const category = ctx.query.get('category');
    if (category) {
      if (!(CATEGORIES as readonly string[]).includes(category)) throw badRequest('Unknown category.', 'VALIDATION_FAILED', { field: 'category' });
      where.push('t.category = ?');
      args.push(category);
    }
    const search = (ctx.query.get('search') ?? '').trim().slice(0, 200);
    if (search) {
      const like = `%${search.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
      const number = /^#?(\d+)$/.exec(search);
      where.push(
        `(t.number = ? OR u.email LIKE ? ESCAPE '\\' OR u.display_name LIKE ? ESCAPE '\\' OR t.subject LIKE ? ESCAPE '\\'
          OR EXISTS (SELECT 1 FROM support_message m WHERE m.ticket_id = t.id AND m.body LIKE ? ESCAPE '\\'))`,
      );
      args.push(number ? Number(number[1]) : -1, like, like, like, like);
    }
    const rows = db
      .prepare(
        `SELECT t.* FROM support_ticket t JOIN auth_users u ON u.id = t.user_id ${where.length ? `WHERE ${where.join(' AND ')}` : ''}
         ORDER BY t.admin_unread DESC, t.last_message_at DESC LIMIT 500`,
      )
      .all(...args) as TicketRow[];
    return ok(rows.map((row) => summary(row, true)));
  });

  router.get('/admin/support/tickets/unread-count', (ctx) => {
    requireAdmin(ctx);
    const { n } = db.prepare('SELECT COUNT(*) AS n FROM support_ticket WHERE admin_unread = 1').get() as { n: number };
    return ok({ count: n });
  });

  router.get('/admin/support/tickets/:id', (ctx) => {
    requireAdmin(ctx);
    const row = anyTicket(ctx);
    db.prepare('UPDATE support_ticket SET admin_unread = 0 WHERE id = ?').run(row.id);
    return ok(detail(getTicket(row.id)!, true));
  });

  router.patch('/admin/support/tickets/:id', async (ctx) => {
    requireAdmin(ctx);
    const row = anyTicket(ctx);
    const body = asObject(await ctx.json());
    const status = body.status;
    if (typeof status !== 'string' || !(STATUSES as readonly string[]).includes(status)) throw badRequest('Unknown status.', 'VALIDATION_FAILED', { field: 'status' });
    const published = body.publishedInRoadmap === true;
    const text = (field: string, max: number): string | null => {
      const value = body[field];
      if (value === undefined || value === null) return null;
      if (typeof value !== 'string' || value.length > max) throw badRequest(`Invalid ${field}.`, 'VALIDATION_FAILED', { field });
      return value.trim() || null;
    };
    const title = text('roadmapTitle', MAX_SUBJECT);
    const summaryText = text('roadmapSummary', 2000);
    const release = text('releaseVersion', 64);
    if (published && (!ROADMAP_STATUSES.includes(status) || !title)) {
      throw new HttpError(400, 'SUPPORT_ROADMAP_INVALID', 'Select Accepted, In progress or Deployed and provide a public roadmap title.');
    }
    const changed = status !== row.status;
    db.prepare(
      'UPDATE support_ticket SET status = ?, published = ?, roadmap_title = ?, roadmap_summary = ?, release_version = ?, customer_unread = CASE WHEN ? THEN 1 ELSE customer_unread END WHERE id = ?',
    ).run(status, published ? 1 : 0, title, summaryText, release, changed ? 1 : 0, row.id);
    return ok(detail(getTicket(row.id)!, true));
  });

  router.post('/admin/support/tickets/:id/messages', async (ctx) => {
    const caller = requireAdmin(ctx);
    const row = anyTicket(ctx);
    const body = messageText(asObject(await ctx.json()).message);
    const at = addMessage(row, caller, 'ADMIN', body);
    // A support reply awaits the customer; a ticket in the workflow keeps its status.
    const status = ['AWAITING_ADMIN', 'CLOSED'].includes(row.status) ? 'AWAITING_CUSTOMER' : row.status;
    db.prepare('UPDATE support_ticket SET status = ?, customer_unread = 1, admin_unread = 0, last_message_at = ? WHERE id = ?').run(status, at, row.id);
    return ok(detail(getTicket(row.id)!, true));
  });

  router.get('/admin/support/tickets/:id/import-sample', (ctx) => {
    requireAdmin(ctx);
    const row = anyTicket(ctx);
    const file = filesOf(row.id).find((f) => f.kind === 'SAMPLE');
    if (!file) throw notFoundTicket();
    return sendStoredFile(file);
  });

  router.get('/admin/support/tickets/:id/attachments/:attachmentId', (ctx) => {
    requireAdmin(ctx);
    const row = anyTicket(ctx);
    const file = filesOf(row.id).find((f) => f.kind === 'ATTACHMENT' && f.id === ctx.params.attachmentId);
    if (!file) throw notFoundTicket();
    return sendStoredFile(file);
  });
}
