// PDF reports of CLOUD workspaces: the report settings (schedules, contents,
// recipients), the archive of one report per type and period, generation off
// the request (GENERATING, then READY or FAILED), the download of the stored
// PDF, sending it to the caller through the outbox, and retrying. Reports are
// an administrator's tool: the caller must be a service administrator and a
// member of the workspace; changing settings and generating need a role
// other than VIEWER.

import { randomUUID } from 'node:crypto';
import { requireWorkspaceAccess, type WorkspaceAccess } from '../access/workspaceAccess.ts';
import { applySchema, type Db } from '../db/database.ts';
import { HttpError, badRequest, notFound } from '../http/errors.ts';
import { asObject } from '../http/input.ts';
import { ok, type Answer, type RequestContext, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import type { WorkspaceDataHandler } from '../workspaces/dataGateway.ts';
import { addressedWorkspace } from '../workspaces/dataGateway.ts';
import { reportContent, reportFileName, formatReportMoney, formatReportPercent, type ReportLanguage, type ReportType } from '../../../web/src/reports/content.ts';
import { periodAllowed } from '../../../web/src/reports/periods.ts';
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
);`;

const LANGUAGES = ['pl', 'en', 'de', 'fr'];
const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;
/** A report still generating after this long may be generated again. */
export const STALE_GENERATION_MS = 15 * 60_000;

interface Settings {
  language: ReportLanguage;
  includePortfolio: boolean;
  includeNetWorth: boolean;
  includeFire: boolean;
  monthlyEnabled: boolean;
  monthlyDay: number;
  monthlyTime: string;
  monthlyIncludePortfolio: boolean;
  monthlyIncludeNetWorth: boolean;
  monthlyIncludeFire: boolean;
  weeklyEnabled: boolean;
  weeklyDay: number;
  weeklyTime: string;
  weeklyIncludePortfolio: boolean;
  weeklyIncludeNetWorth: boolean;
  weeklyIncludeFire: boolean;
  recipientUserIds: string[];
}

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
  return {
    language: (LANGUAGES.includes(language) ? language : 'en') as ReportLanguage,
    includePortfolio: true,
    includeNetWorth: true,
    includeFire: true,
    monthlyEnabled: false,
    monthlyDay: 0,
    monthlyTime: '23:00',
    monthlyIncludePortfolio: true,
    monthlyIncludeNetWorth: true,
    monthlyIncludeFire: true,
    weeklyEnabled: false,
    weeklyDay: 1,
    weeklyTime: '23:00',
    weeklyIncludePortfolio: true,
    weeklyIncludeNetWorth: true,
    weeklyIncludeFire: true,
    recipientUserIds: [userId],
  };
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
  for (const kind of ['monthly', 'weekly'] as const) {
    if (!settings[`${kind}IncludePortfolio`] && !settings[`${kind}IncludeNetWorth`] && !settings[`${kind}IncludeFire`]) {
      throw badRequest('Select at least one report content.', 'VALIDATION_FAILED', { field: `${kind}Include` });
    }
  }
  if ((settings.monthlyEnabled || settings.weeklyEnabled) && settings.recipientUserIds.length === 0) {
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

export function registerReportRoutes(router: Router, services: Services, data: WorkspaceDataHandler): { settled(): Promise<void> } {
  const { db } = services;
  applySchema(db, SCHEMA);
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

  /** Builds the report's PDF from the workspace's data, off the request that asked for it. */
  const generate = (ctx: RequestContext, workspaceId: string, granted: WorkspaceAccess, row: ReportRow, settings: Settings) => {
    const prefix = row.report_type === 'WEEKLY' ? 'weekly' : 'monthly';
    const request = {
      type: row.report_type,
      period: row.period,
      language: row.language,
      includePortfolio: settings[`${prefix}IncludePortfolio`],
      includeNetWorth: settings[`${prefix}IncludeNetWorth`],
      includeFire: settings[`${prefix}IncludeFire`],
    };
    const read = async (path: string) => dataOf(await data({ ctx, workspaceId, method: 'GET', path, access: granted }));
    const work = (async () => {
      try {
        const [summary, history, firePlan] = await Promise.all([
          request.includePortfolio ? read('/dashboard/summary') : null,
          request.includeNetWorth ? read('/net-worth/history') : null,
          request.includeFire ? read('/fire-plan') : null,
        ]);
        const content = reportContent(request, { summary, history, firePlan });
        if (!content) throw new Error('The report period is not valid.');
        const pdf = writeTextPdf(pageLines(content, granted.membership.base_currency || 'PLN', row.language));
        db.prepare("UPDATE reports_report SET status = 'READY', pdf = ?, updated_at = ? WHERE id = ? AND updated_at = ?").run(pdf, services.clock.now(), row.id, row.updated_at);
      } catch (error) {
        services.log(`[stand-in] report ${row.id} failed: ${error instanceof Error ? error.message : String(error)}`);
        db.prepare("UPDATE reports_report SET status = 'FAILED', updated_at = ? WHERE id = ? AND updated_at = ?").run(services.clock.now(), row.id, row.updated_at);
      }
    })();
    running.add(work);
    void work.finally(() => running.delete(work));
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
    const prefix = type === 'WEEKLY' ? 'weekly' : 'monthly';
    if (!settings[`${prefix}IncludePortfolio`] && !settings[`${prefix}IncludeNetWorth`] && !settings[`${prefix}IncludeFire`]) {
      throw badRequest('Select at least one report content.', 'VALIDATION_FAILED', { field: `${prefix}Include` });
    }
    const now = services.clock.now();
    // One current report per type and period: generating again replaces it.
    db.prepare(
      `INSERT INTO reports_report (id, workspace_id, report_type, period, language, source, status, pdf, created_at, updated_at, delivered_at, delivery_error_code)
       VALUES (?, ?, ?, ?, ?, 'MANUAL', 'GENERATING', NULL, ?, ?, NULL, NULL)
       ON CONFLICT (workspace_id, report_type, period) DO UPDATE SET language = excluded.language, source = 'MANUAL', status = 'GENERATING', pdf = NULL,
         created_at = excluded.created_at, updated_at = excluded.updated_at, delivered_at = NULL, delivery_error_code = NULL`,
    ).run(randomUUID(), workspaceId, type, period, settings.language, now, now);
    const row = db.prepare('SELECT * FROM reports_report WHERE workspace_id = ? AND report_type = ? AND period = ?').get(workspaceId, type, period) as ReportRow;
    generate(ctx, workspaceId, granted, row, settings);
    return ok(reportView(row));
  });

  router.get('/reports/:id/download', (ctx) => {
    const { workspaceId } = access(ctx, 'read');
    const row = findReport(workspaceId, ctx.params.id);
    if (row.status !== 'READY' || !row.pdf) throw new HttpError(409, 'REPORT_NOT_READY', 'The report is not ready yet.');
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
    const link = `${services.config.publicOrigin}/reports`;
    services.outbox.send({
      to: granted.caller.user.email,
      subject: `Brannoway report ${row.period}`,
      text: `Your ${row.report_type === 'WEEKLY' ? 'weekly' : 'monthly'} report for ${row.period} (${reportFileName(row.report_type, row.period)}, ${row.pdf.length} bytes) is ready: ${link}`,
      links: [link],
    });
    db.prepare('UPDATE reports_report SET delivered_at = ?, delivery_error_code = NULL WHERE id = ?').run(services.clock.now(), row.id);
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
    db.prepare("UPDATE reports_report SET status = 'GENERATING', pdf = NULL, updated_at = ?, delivered_at = NULL, delivery_error_code = NULL WHERE id = ?").run(now, row.id);
    const fresh = findReport(workspaceId, row.id);
    generate(ctx, workspaceId, granted, fresh, settingsOf(workspaceId, granted));
    return ok(reportView(fresh));
  });

  return {
    async settled() {
      while (running.size > 0) await Promise.all([...running]);
    },
  };
}
