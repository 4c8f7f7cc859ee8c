// PDF reports of CLOUD workspaces: the report settings (schedules, contents,
// recipients), the archive of one report per type and period, generation off
// the request (GENERATING, then READY or FAILED), the download of the stored
// PDF, sending it to the caller through the outbox, and retrying. Reports are
// an administrator's tool: the caller must be a service administrator and a
// member of the workspace; changing settings and generating need a role
// other than VIEWER. The schedules run here as well: at each enabled
// schedule's local day and time the report of the period just completed is
// generated and mailed to the recipients, once per schedule and period.

import { randomUUID } from 'node:crypto';
import { IncomingMessage } from 'node:http';
import { Socket } from 'node:net';
import { requireWorkspaceAccess, type WorkspaceAccess } from '../access/workspaceAccess.ts';
import { applySchema, ensureColumn, type Db } from '../db/database.ts';
import { HttpError, badRequest, notFound } from '../http/errors.ts';
import { asObject } from '../http/input.ts';
import { ok, type Answer, type RequestContext, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import type { WorkspaceDataHandler } from '../workspaces/dataGateway.ts';
import { addressedWorkspace } from '../workspaces/dataGateway.ts';
import { reportContent, reportFileName, formatReportMoney, formatReportPercent, type ReportLanguage, type ReportType } from '../../../web/src/reports/content.ts';
import { defaultPeriods, periodAllowed } from '../../../web/src/reports/periods.ts';
import { contentsOf, defaultSettings, hasContent, settingsProblem, STALE_REPORT_MS, type ReportSettings } from '../../../web/src/reports/settings.ts';
import { addDays } from '../../../web/src/money/dates.ts';
import { findUserById } from '../auth/users.ts';
import { findMembership } from '../workspaces/store.ts';
import { writeTextPdf, type TextLine } from './textPdf.ts';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS reports_settings (
  workspace_id TEXT PRIMARY KEY REFERENCES workspaces_workspace(id) ON DELETE CASCADE,
  settings_json TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS reports_report (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces_workspace(id) ON DELETE CASCADE,
  report_type TEXT NOT NULL,
  period TEXT NOT NULL,
  language TEXT NOT NULL,
  source TEXT NOT NULL,
  status TEXT NOT NULL,
  pdf BLOB,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  delivered_at INTEGER,
  delivery_error_code TEXT,
  UNIQUE (workspace_id, report_type, period)
);
CREATE TABLE IF NOT EXISTS reports_schedule_run (
  workspace_id TEXT NOT NULL REFERENCES workspaces_workspace(id) ON DELETE CASCADE,
  schedule TEXT NOT NULL,
  period TEXT NOT NULL,
  ran_at INTEGER NOT NULL,
  PRIMARY KEY (workspace_id, schedule, period)
);`;

const LANGUAGES = ['pl', 'en', 'de', 'fr'];
const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;
/** A report still generating after this long may be generated again. */
export const STALE_GENERATION_MS = STALE_REPORT_MS;

/** The stored settings: what the pages hold, without the answer's recipients and workspace facts. */
type Settings = Omit<ReportSettings, 'currency' | 'timezone' | 'recipients'>;

interface ReportRow {
  id: string;
  workspace_id: string;
  report_type: ReportType;
  period: string;
  language: ReportLanguage;
  source: string;
  status: string;
  pdf: Buffer | null;
  created_at: number;
  updated_at: number;
  delivered_at: number | null;
  delivery_error_code: string | null;
  /** Whether the PDF holds the FIRE page; null for reports made before this was recorded (counted as holding it). */
  includes_fire: number | null;
}

interface Member {
  userId: string;
  displayName: string;
  email: string;
}

function members(db: Db, workspaceId: string): Member[] {
  const rows = db
    .prepare(
      `SELECT u.id, u.display_name, u.email FROM workspaces_member m JOIN auth_users u ON u.id = m.user_id
       WHERE m.workspace_id = ? AND u.disabled_at IS NULL ORDER BY m.created_at`,
    )
    .all(workspaceId) as Array<{ id: string; display_name: string; email: string }>;
  return rows.map((r) => ({ userId: r.id, displayName: r.display_name, email: r.email }));
}

function defaults(language: string, userId: string): Settings {
  return defaultSettings((LANGUAGES.includes(language) ? language : 'en') as ReportLanguage, userId);
}

const bool = (body: Record<string, unknown>, key: string): boolean => {
  const value = body[key];
  if (typeof value !== 'boolean') throw badRequest(`${key} must be true or false.`, 'VALIDATION_FAILED', { field: key });
  return value;
};
const integer = (body: Record<string, unknown>, key: string, min: number, max: number): number => {
  const value = body[key];
  if (typeof value !== 'number' || !Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`${key} must be a whole number from ${min} to ${max}.`, 'VALIDATION_FAILED', { field: key });
  }
  return value;
};
const time = (body: Record<string, unknown>, key: string): string => {
  const value = body[key];
  if (typeof value !== 'string' || !TIME.test(value)) throw badRequest(`${key} must be a time HH:MM.`, 'VALIDATION_FAILED', { field: key });
  return value;
};

function parseSettings(raw: unknown, workspaceMembers: Member[]): Settings {
  const body = asObject(raw);
  const language = body.language;
  if (typeof language !== 'string' || !LANGUAGES.includes(language)) throw badRequest('Select a report language.', 'VALIDATION_FAILED', { field: 'language' });
  const ids = body.recipientUserIds;
  if (!Array.isArray(ids) || ids.some((id) => typeof id !== 'string' || !workspaceMembers.some((m) => m.userId === id))) {
    throw badRequest('Select recipients among the active workspace members.', 'VALIDATION_FAILED', { field: 'recipientUserIds' });
  }
  const settings: Settings = {
    language: language as ReportLanguage,
    includePortfolio: bool(body, 'includePortfolio'),
    includeNetWorth: bool(body, 'includeNetWorth'),
    includeFire: bool(body, 'includeFire'),
    monthlyEnabled: bool(body, 'monthlyEnabled'),
    monthlyDay: integer(body, 'monthlyDay', 0, 31),
    monthlyTime: time(body, 'monthlyTime'),
    monthlyIncludePortfolio: bool(body, 'monthlyIncludePortfolio'),
    monthlyIncludeNetWorth: bool(body, 'monthlyIncludeNetWorth'),
    monthlyIncludeFire: bool(body, 'monthlyIncludeFire'),
    weeklyEnabled: bool(body, 'weeklyEnabled'),
    weeklyDay: integer(body, 'weeklyDay', 1, 7),
    weeklyTime: time(body, 'weeklyTime'),
    weeklyIncludePortfolio: bool(body, 'weeklyIncludePortfolio'),
    weeklyIncludeNetWorth: bool(body, 'weeklyIncludeNetWorth'),
    weeklyIncludeFire: bool(body, 'weeklyIncludeFire'),
    recipientUserIds: [...new Set(ids as string[])],
  };
  for (const type of ['MONTHLY', 'WEEKLY'] as const) {
    if (!hasContent(settings, type)) {
      throw badRequest('Select at least one report content.', 'VALIDATION_FAILED', { field: `${type.toLowerCase()}Include` });
    }
  }
  if (settingsProblem(settings) === 'recipient') {
    throw badRequest('Select a recipient before enabling email delivery.', 'REPORT_NO_RECIPIENTS');
  }
  return settings;
}

function reportView(row: ReportRow) {
  const iso = (ms: number | null) => (ms === null ? null : new Date(ms).toISOString());
  return {
    id: row.id,
    reportType: row.report_type,
    month: row.period,
    language: row.language,
    source: row.source,
    status: row.status,
    createdAt: iso(row.created_at),
    updatedAt: iso(row.updated_at),
    deliveredAt: iso(row.delivered_at),
    deliveryErrorCode: row.delivery_error_code,
  };
}

/** The local calendar date and "HH:MM" time of an instant in the time zone. */
function localTime(instant: number, timeZone: string): { date: string; time: string } {
  const parts = new Intl.DateTimeFormat('en-CA', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).formatToParts(instant);
  const get = (type: string) => parts.find((p) => p.type === type)?.value ?? '';
  return { date: `${get('year')}-${get('month')}-${get('day')}`, time: `${get('hour')}:${get('minute')}` };
}

const lastDayOfMonth = (date: string) => addDays(`${addDays(`${date.slice(0, 7)}-28`, 4).slice(0, 7)}-01`, -1);

/**
 * The latest local date on which the schedule falls on or before the local
 * day and time `now`. A monthly day past the month's end (or 0) is its last day.
 */
function lastOccurrence(kind: 'monthly' | 'weekly', settings: Settings, now: { date: string; time: string }): string {
  const time = settings[`${kind}Time`];
  let date: string;
  if (kind === 'monthly') {
    const dayIn = (anyDay: string) => {
      const last = lastDayOfMonth(anyDay);
      const day = settings.monthlyDay === 0 ? Number(last.slice(8)) : Math.min(settings.monthlyDay, Number(last.slice(8)));
      return `${anyDay.slice(0, 8)}${String(day).padStart(2, '0')}`;
    };
    date = dayIn(now.date);
    if (`${date} ${time}` > `${now.date} ${now.time}`) date = dayIn(addDays(`${now.date.slice(0, 8)}01`, -1));
  } else {
    const weekday = ((new Date(`${now.date}T00:00:00Z`).getUTCDay() + 6) % 7) + 1;
    date = addDays(now.date, -((weekday - settings.weeklyDay + 7) % 7));
    if (`${date} ${time}` > `${now.date} ${now.time}`) date = addDays(date, -7);
  }
  return date;
}

/**
 * The period a schedule's run on `date` reports: the month or ISO week
 * completed by the end of that day (so a run on a month's last day covers
 * that month, a run on another day the month before).
 */
const scheduledPeriod = (kind: 'monthly' | 'weekly', date: string) => defaultPeriods(addDays(date, 1))[kind === 'monthly' ? 'month' : 'week'];

/** A context for the data reads of a scheduled run, which has no request of its own. */
function scheduleContext(origin: string): RequestContext {
  return {
    req: new IncomingMessage(new Socket()),
    method: 'GET',
    path: '/reports',
    query: new URLSearchParams(),
    params: {},
    headers: {},
    cookies: new Map(),
    origin,
    secure: false,
    json: async () => null,
    rawBody: async () => Buffer.alloc(0),
    setCookie: () => {},
    clearCookie: () => {},
    locals: new Map(),
    header: () => undefined,
  };
}

const dataOf = (answer: Answer | null): any => (answer && answer.kind === 'json' ? answer.data : null);

/** The lines of a server report page, laid out on A4 in points. */
function pageLines(content: NonNullable<ReturnType<typeof reportContent>>, currency: string, language: ReportLanguage): TextLine[][] {
  return content.pages.map((page) => {
    const lines: TextLine[] = [
      { text: 'Brannoway', size: 22, bold: true, x: 60, y: 60 },
      { text: content.subtitle, size: 11, x: 36, y: 100 },
      { text: page.title, size: 24, bold: true, x: 36, y: 134 },
    ];
    page.metrics.forEach((m, i) => {
      const x = i % 2 === 0 ? 50 : 300;
      const y = 190 + Math.floor(i / 2) * 80;
      lines.push({ text: m.label, size: 10, x, y });
      lines.push({ text: m.percent ? formatReportPercent(m.value, language) : formatReportMoney(m.value, currency, language), size: 16, bold: true, x, y: y + 24 });
    });
    if (page.kind === 'portfolio') {
      lines.push({ text: page.accountsTitle, size: 14, bold: true, x: 50, y: 320 });
      page.accounts.forEach((account, i) => {
        lines.push({ text: account.name, size: 11, x: 50, y: 350 + 23 * i });
        lines.push({ text: formatReportMoney(account.value, currency, language), size: 11, x: 545, y: 350 + 23 * i, align: 'right' });
      });
    }
    return lines;
  });
}

export interface ReportSchedules {
  /** Runs the schedules that are due and not yet run; answers how many ran. */
  runDue(): Promise<number>;
  /** Resolves once no report is being generated or delivered. */
  settled(): Promise<void>;
}

export function registerReportRoutes(router: Router, services: Services, data: WorkspaceDataHandler): ReportSchedules {
  const { db } = services;
  applySchema(db, SCHEMA);
  ensureColumn(db, 'reports_report', 'includes_fire', 'INTEGER');
  // A scheduled run is claimed, then done once its report was mailed or its delivery error recorded.
  // Claims made before this was recorded were recorded only as they ran: they count as done.
  if (!(db.prepare("SELECT 1 FROM pragma_table_info('reports_schedule_run') WHERE name = 'done_at'").get())) {
    db.exec('ALTER TABLE reports_schedule_run ADD COLUMN done_at INTEGER');
    db.prepare('UPDATE reports_schedule_run SET done_at = ran_at').run();
  }
  // Nothing generates across a restart: what was left generating has failed (and may be retried at once).
  db.prepare("UPDATE reports_report SET status = 'FAILED', updated_at = ? WHERE status = 'GENERATING'").run(services.clock.now());
  const running = new Set<Promise<void>>();

  /** The caller's access: a service administrator, a member of the CLOUD workspace with the role needed. */
  const access = (ctx: RequestContext, need: 'read' | 'write'): { workspaceId: string; access: WorkspaceAccess } => {
    const workspaceId = addressedWorkspace(ctx);
    if (!workspaceId) throw badRequest('Select a workspace.', 'WORKSPACE_REQUIRED');
    const granted = requireWorkspaceAccess(ctx, services, workspaceId, need);
    if (granted.caller.user.role !== 'ADMIN') throw new HttpError(403, 'FORBIDDEN', 'Reports are available to administrators only.');
    if (granted.membership.storage_mode !== 'CLOUD') throw notFound('Reports of a Private Vault workspace are made on the device.');
    return { workspaceId, access: granted };
  };

  const settingsOf = (workspaceId: string, granted: WorkspaceAccess): Settings => {
    const row = db.prepare('SELECT settings_json FROM reports_settings WHERE workspace_id = ?').get(workspaceId) as { settings_json: string } | undefined;
    return row ? (JSON.parse(row.settings_json) as Settings) : defaults(granted.caller.user.language, granted.caller.user.id);
  };
  const settingsAnswer = (workspaceId: string, granted: WorkspaceAccess) => ({
    ...settingsOf(workspaceId, granted),
    currency: granted.membership.base_currency,
    timezone: granted.membership.timezone,
    recipients: members(db, workspaceId),
  });
  const findReport = (workspaceId: string, id: string): ReportRow => {
    const row = db.prepare('SELECT * FROM reports_report WHERE id = ? AND workspace_id = ?').get(id, workspaceId) as ReportRow | undefined;
    if (!row) throw notFound('Report not found.');
    return row;
  };

  const seesFire = (granted: WorkspaceAccess) => granted.membership.can_access_fire === 1;
  const fireDenied = () => new HttpError(403, 'WORKSPACE_ACCESS_DENIED', 'You do not have access to the FIRE plan of this workspace.');
  /** A report whose only content is the FIRE page is refused to a member without FIRE access. */
  const requireSomeContent = (granted: WorkspaceAccess, settings: Settings, type: ReportType) => {
    const contents = contentsOf(settings, type);
    if (!seesFire(granted) && !contents.includePortfolio && !contents.includeNetWorth) throw fireDenied();
  };
  /** A stored report holding the FIRE page (or made before that was recorded) leaves only with FIRE access. */
  const requireReadable = (granted: WorkspaceAccess, row: ReportRow) => {
    if (row.includes_fire !== 0 && !seesFire(granted)) throw fireDenied();
  };

  /** Builds the report's PDF from the workspace's data, off the request that asked for it. */
  const generate = (ctx: RequestContext, workspaceId: string, granted: WorkspaceAccess, row: ReportRow, settings: Settings) => {
    const contents = contentsOf(settings, row.report_type);
    const request = {
      type: row.report_type,
      period: row.period,
      language: row.language,
      includePortfolio: contents.includePortfolio,
      includeNetWorth: contents.includeNetWorth,
      // A member without FIRE access gets the report without its FIRE page.
      includeFire: contents.includeFire && seesFire(granted),
    };
    const read = async (path: string) => dataOf(await data({ ctx, workspaceId, method: 'GET', path, access: granted }));
    const work: Promise<void> = (async () => {
      try {
        const [summary, history, firePlan, accountHistory] = await Promise.all([
          request.includePortfolio ? read('/dashboard/summary') : null,
          request.includeNetWorth ? read('/net-worth/history') : null,
          request.includeFire ? read('/fire-plan') : null,
          request.includePortfolio ? read('/account-history?details=true') : null,
        ]);
        const content = reportContent(request, { summary, history, firePlan, accountHistory });
        if (!content) throw new Error('The report period is not valid.');
        const pdf = writeTextPdf(pageLines(content, granted.membership.base_currency || 'PLN', row.language));
        db.prepare("UPDATE reports_report SET status = 'READY', pdf = ?, includes_fire = ?, updated_at = ? WHERE id = ? AND updated_at = ?").run(
          pdf,
          request.includeFire ? 1 : 0,
          services.clock.now(),
          row.id,
          row.updated_at,
        );
      } catch (error) {
        services.log(`[stand-in] report ${row.id} failed: ${error instanceof Error ? error.message : String(error)}`);
        db.prepare("UPDATE reports_report SET status = 'FAILED', updated_at = ? WHERE id = ? AND updated_at = ?").run(services.clock.now(), row.id, row.updated_at);
      }
    })();
    running.add(work);
    void work.finally(() => running.delete(work));
    return work;
  };

  /** Makes the current report of the type and period GENERATING: one current report per type and period. */
  const startReport = (workspaceId: string, type: ReportType, period: string, language: ReportLanguage, source: 'MANUAL' | 'SCHEDULED'): ReportRow => {
    const now = services.clock.now();
    db.prepare(
      `INSERT INTO reports_report (id, workspace_id, report_type, period, language, source, status, pdf, created_at, updated_at, delivered_at, delivery_error_code)
       VALUES (?, ?, ?, ?, ?, ?, 'GENERATING', NULL, ?, ?, NULL, NULL)
       ON CONFLICT (workspace_id, report_type, period) DO UPDATE SET language = excluded.language, source = excluded.source, status = 'GENERATING', pdf = NULL,
         created_at = excluded.created_at, updated_at = excluded.updated_at, delivered_at = NULL, delivery_error_code = NULL`,
    ).run(randomUUID(), workspaceId, type, period, language, source, now, now);
    return db.prepare('SELECT * FROM reports_report WHERE workspace_id = ? AND report_type = ? AND period = ?').get(workspaceId, type, period) as ReportRow;
  };

  /** Mails a ready report, its PDF attached, to the addresses and records its delivery. */
  const mailReport = (row: ReportRow & { pdf: Buffer }, addresses: string[]) => {
    const link = `${services.config.publicOrigin}/reports`;
    const fileName = reportFileName(row.report_type, row.period);
    for (const to of addresses) {
      services.outbox.send({
        to,
        subject: `Brannoway report ${row.period}`,
        text: `Your ${row.report_type === 'WEEKLY' ? 'weekly' : 'monthly'} report for ${row.period} is attached (${fileName}). The report archive: ${link}`,
        links: [link],
        attachments: [{ fileName, mediaType: 'application/pdf', content: Buffer.from(row.pdf) }],
      });
    }
    db.prepare('UPDATE reports_report SET delivered_at = ?, delivery_error_code = NULL WHERE id = ?').run(services.clock.now(), row.id);
  };

  router.get('/reports/settings', (ctx) => {
    const { workspaceId, access: granted } = access(ctx, 'read');
    return ok(settingsAnswer(workspaceId, granted));
  });

  router.put('/reports/settings', async (ctx) => {
    const { workspaceId, access: granted } = access(ctx, 'write');
    const settings = parseSettings(await ctx.json(), members(db, workspaceId));
    db.prepare(
      `INSERT INTO reports_settings (workspace_id, settings_json, updated_at) VALUES (?, ?, ?)
       ON CONFLICT (workspace_id) DO UPDATE SET settings_json = excluded.settings_json, updated_at = excluded.updated_at`,
    ).run(workspaceId, JSON.stringify(settings), services.clock.now());
    return ok(settingsAnswer(workspaceId, granted));
  });

  router.get('/reports', (ctx) => {
    const { workspaceId } = access(ctx, 'read');
    const rows = db.prepare('SELECT * FROM reports_report WHERE workspace_id = ? ORDER BY updated_at DESC, period DESC').all(workspaceId) as ReportRow[];
    return ok(rows.map(reportView));
  });

  router.post('/reports', async (ctx) => {
    const { workspaceId, access: granted } = access(ctx, 'write');
    const body = asObject(await ctx.json());
    const type = body.type;
    if (type !== 'MONTHLY' && type !== 'WEEKLY') throw badRequest('Select a monthly or weekly report.', 'VALIDATION_FAILED', { field: 'type' });
    const period = typeof body.period === 'string' ? body.period : '';
    const today = new Date(services.clock.now()).toISOString().slice(0, 10);
    if (!periodAllowed(period, type, today)) throw badRequest('Select a completed period.', 'VALIDATION_FAILED', { field: 'period' });
    const settings = settingsOf(workspaceId, granted);
    if (!hasContent(settings, type)) {
      throw badRequest('Select at least one report content.', 'VALIDATION_FAILED', { field: `${type.toLowerCase()}Include` });
    }
    requireSomeContent(granted, settings, type);
    const row = startReport(workspaceId, type, period, settings.language, 'MANUAL');
    void generate(ctx, workspaceId, granted, row, settings);
    return ok(reportView(row));
  });

  router.get('/reports/:id/download', (ctx) => {
    const { workspaceId, access: granted } = access(ctx, 'read');
    const row = findReport(workspaceId, ctx.params.id);
    if (row.status !== 'READY' || !row.pdf) throw new HttpError(409, 'REPORT_NOT_READY', 'The report is not ready yet.');
    requireReadable(granted, row);
    return {
      kind: 'raw',
      status: 200,
      contentType: 'application/pdf',
      body: Buffer.from(row.pdf),
      cacheControl: 'no-store',
      headers: { 'Content-Disposition': `attachment; filename="${reportFileName(row.report_type, row.period)}"` },
    };
  });

  router.post('/reports/:id/send-to-me', (ctx) => {
    const { workspaceId, access: granted } = access(ctx, 'read');
    const row = findReport(workspaceId, ctx.params.id);
    if (row.status !== 'READY' || !row.pdf) throw new HttpError(409, 'REPORT_NOT_READY', 'The report is not ready yet.');
    requireReadable(granted, row);
    mailReport({ ...row, pdf: row.pdf }, [granted.caller.user.email]);
    return ok(reportView(findReport(workspaceId, row.id)));
  });

  router.post('/reports/:id/retry', (ctx) => {
    const { workspaceId, access: granted } = access(ctx, 'write');
    const row = findReport(workspaceId, ctx.params.id);
    const now = services.clock.now();
    // A ready report is generated again through POST /reports; a retry is for a failed or stuck generation.
    if (row.status === 'READY') throw new HttpError(409, 'REPORT_READY', 'The report is ready.');
    if (row.status !== 'FAILED' && now - row.updated_at <= STALE_GENERATION_MS) {
      throw new HttpError(409, 'REPORT_GENERATING', 'The report is still being generated.');
    }
    const settings = settingsOf(workspaceId, granted);
    requireSomeContent(granted, settings, row.report_type);
    db.prepare("UPDATE reports_report SET status = 'GENERATING', pdf = NULL, updated_at = ?, delivered_at = NULL, delivery_error_code = NULL WHERE id = ?").run(now, row.id);
    const fresh = findReport(workspaceId, row.id);
    void generate(ctx, workspaceId, granted, fresh, settings);
    return ok(reportView(fresh));
  });

  /** One scheduled run: generates the report of the period, then mails it to the recipients. */
  const runSchedule = async (workspaceId: string, kind: 'monthly' | 'weekly', period: string, settings: Settings) => {
    const owner = db.prepare("SELECT user_id FROM workspaces_member WHERE workspace_id = ? AND role = 'OWNER'").get(workspaceId) as { user_id: string } | undefined;
    const user = owner && findUserById(db, owner.user_id);
    const membership = owner && findMembership(db, workspaceId, owner.user_id);
    if (!user || !membership) throw new Error('the workspace has no owner');
    // The data is read through the owner's membership, read-only.
    const granted: WorkspaceAccess = {
      caller: { user, sessionId: 'report-schedule', claims: { sub: user.id, sid: 'report-schedule', iat: 0, exp: 0 } },
      membership: { ...membership, role: 'VIEWER' },
    };
    const row = startReport(workspaceId, kind === 'monthly' ? 'MONTHLY' : 'WEEKLY', period, settings.language, 'SCHEDULED');
    await generate(scheduleContext(services.config.publicOrigin), workspaceId, granted, row, settings);
    // A manual generation of the same period may have replaced it meanwhile.
    const done = db.prepare('SELECT * FROM reports_report WHERE id = ?').get(row.id) as ReportRow | undefined;
    if (!done || done.status !== 'READY' || !done.pdf || done.source !== 'SCHEDULED') return;
    const active = members(db, workspaceId);
    const withFire = new Set(
      (db.prepare('SELECT user_id FROM workspaces_member WHERE workspace_id = ? AND can_access_fire = 1').all(workspaceId) as Array<{ user_id: string }>).map((r) => r.user_id),
    );
    const addresses = settings.recipientUserIds
      .filter((id) => done.includes_fire === 0 || withFire.has(id))
      .flatMap((id) => active.filter((m) => m.userId === id).map((m) => m.email));
    const fail = (code: string) => db.prepare('UPDATE reports_report SET delivered_at = NULL, delivery_error_code = ? WHERE id = ?').run(code, done.id);
    if (addresses.length === 0) return void fail('REPORT_NO_RECIPIENTS');
    try {
      mailReport({ ...done, pdf: done.pdf }, addresses);
    } catch (error) {
      services.log(`[stand-in] report ${done.id} was not mailed: ${error instanceof Error ? error.message : String(error)}`);
      fail('EMAIL_DELIVERY_UNAVAILABLE');
    }
  };

  /** Runs a claimed schedule run and records it done; a failed run stays undone, to be run again at the next start. */
  const runClaimed = async (workspaceId: string, kind: 'monthly' | 'weekly', period: string, settings: Settings) => {
    await runSchedule(workspaceId, kind, period, settings);
    db.prepare('UPDATE reports_schedule_run SET done_at = ? WHERE workspace_id = ? AND schedule = ? AND period = ?').run(services.clock.now(), workspaceId, kind, period);
  };

  /** At start, the runs claimed but not done (the stand-in stopped meanwhile) run again: rather twice than never. */
  const rerunUndone = async () => {
    const undone = db
      .prepare(
        `SELECT r.workspace_id, r.schedule, r.period, s.settings_json FROM reports_schedule_run r
         JOIN reports_settings s ON s.workspace_id = r.workspace_id
         JOIN workspaces_workspace w ON w.id = r.workspace_id
         WHERE r.done_at IS NULL AND w.storage_mode = 'CLOUD'`,
      )
      .all() as Array<{ workspace_id: string; schedule: 'monthly' | 'weekly'; period: string; settings_json: string }>;
    for (const claim of undone) {
      try {
        await runClaimed(claim.workspace_id, claim.schedule, claim.period, JSON.parse(claim.settings_json) as Settings);
      } catch (error) {
        services.log(`[stand-in] ${claim.schedule} report schedule of ${claim.workspace_id} failed again: ${error instanceof Error ? error.message : String(error)}`);
      }
    }
  };
  const rerun = rerunUndone();
  running.add(rerun);
  void rerun.finally(() => running.delete(rerun));

  let checking: Promise<number> | null = null;
  const checkSchedules = async (): Promise<number> => {
    const now = services.clock.now();
    const rows = db
      .prepare(
        `SELECT s.workspace_id, s.settings_json, s.updated_at, w.timezone FROM reports_settings s
         JOIN workspaces_workspace w ON w.id = s.workspace_id WHERE w.storage_mode = 'CLOUD'`,
      )
      .all() as Array<{ workspace_id: string; settings_json: string; updated_at: number; timezone: string }>;
    let ran = 0;
    for (const row of rows) {
      const settings = JSON.parse(row.settings_json) as Settings;
      for (const kind of ['monthly', 'weekly'] as const) {
        if (!settings[`${kind}Enabled`]) continue;
        try {
          const local = localTime(now, row.timezone);
          const date = lastOccurrence(kind, settings, local);
          // A run that fell due before the schedule was saved is not made up for.
          const saved = localTime(row.updated_at, row.timezone);
          if (`${date} ${settings[`${kind}Time`]}` < `${saved.date} ${saved.time}`) continue;
          const period = scheduledPeriod(kind, date);
          const claimed = db
            .prepare('INSERT OR IGNORE INTO reports_schedule_run (workspace_id, schedule, period, ran_at) VALUES (?, ?, ?, ?)')
            .run(row.workspace_id, kind, period, now);
          if (claimed.changes === 0) continue;
          ran += 1;
          await runClaimed(row.workspace_id, kind, period, settings);
        } catch (error) {
          services.log(`[stand-in] ${kind} report schedule of ${row.workspace_id} failed: ${error instanceof Error ? error.message : String(error)}`);
        }
      }
    }
    return ran;
  };

  return {
    runDue() {
      if (checking) return checking;
      const flight = checkSchedules().finally(() => {
        checking = null;
      });
      checking = flight;
      const tracked = flight.then(() => undefined, () => undefined);
      running.add(tracked);
      void tracked.finally(() => running.delete(tracked));
      return flight;
    },
    async settled() {
      while (running.size > 0) await Promise.all([...running]);
    },
  };
}
