// Worker paths: the console's overview with issues, manual runs and retries,
// and a CLOUD workspace's runs with their log entries.

import type { Db } from '../db/database.ts';
import { badRequest, notFound } from '../http/errors.ts';
import { asObject } from '../http/input.ts';
import { created, ok, type Router } from '../http/router.ts';
import type { WorkspaceDataHandler } from '../workspaces/dataGateway.ts';
import type { Services } from '../services.ts';
import { findWorkspace } from '../workspaces/store.ts';
import { requireAdmin } from './adminAccess.ts';
import { WORKER_JOBS, type IssueRow, type RunRow, type Worker, type WorkerJob } from './worker.ts';

const RUN_STATUSES = ['RUNNING', 'COMPLETED', 'FAILED'];
const iso = (ms: number | null) => (ms === null ? null : new Date(ms).toISOString());

function workspaceNames(db: Db) {
  const rows = db
    .prepare(
      `SELECT w.id, w.name, (SELECT u.email FROM workspaces_member m JOIN auth_users u ON u.id = m.user_id
         WHERE m.workspace_id = w.id AND m.role = 'OWNER' LIMIT 1) AS owner FROM workspaces_workspace w`,
    )
    .all() as Array<{ id: string; name: string; owner: string | null }>;
  return new Map(rows.map((r) => [r.id, r]));
}

/** The time range of the console's filters: `allTime`, or `from`/`to` instants. */
function timeRange(query: URLSearchParams): { from: number; to: number } {
  if (query.get('allTime') === 'true') return { from: -Infinity, to: Infinity };
  const parse = (name: string, fallback: number) => {
    const value = query.get(name);
    if (!value) return fallback;
    const ms = Date.parse(value);
    if (Number.isNaN(ms)) throw badRequest(`Send ${name} as an ISO 8601 instant.`, 'VALIDATION_FAILED', { field: name });
    return ms;
  };
  return { from: parse('from', -Infinity), to: parse('to', Infinity) };
}

/** Values stored as JSON beside a code; an older row has none. */
function storedParams(json: string | null): Record<string, string | number> {
  if (!json) return {};
  try {
    const value = JSON.parse(json) as unknown;
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, string | number>) : {};
  } catch {
    return {};
  }
}

function runView(run: RunRow, names: ReturnType<typeof workspaceNames>) {
  const workspace = run.workspace_id ? names.get(run.workspace_id) : undefined;
  return {
    id: run.id,
    startedAt: iso(run.started_at),
    job: run.job,
    workspaceId: run.workspace_id,
    workspaceName: workspace?.name ?? null,
    ownerEmail: workspace?.owner ?? null,
    status: run.status,
    durationMs: run.finished_at === null ? null : run.finished_at - run.started_at,
    daysRecalculated: run.days_recalculated,
    accountsRecalculated: run.accounts_recalculated,
    instrumentsProcessed: run.instruments_processed,
    summary: run.summary,
    summaryCode: run.summary_code,
    summaryParams: storedParams(run.summary_params),
  };
}

function issueView(issue: IssueRow, names: ReturnType<typeof workspaceNames>) {
  const workspace = issue.workspace_id ? names.get(issue.workspace_id) : undefined;
  return {
    id: issue.id,
    status: issue.status,
    target: issue.target,
    operation: issue.operation,
    job: issue.job,
    instrument: issue.instrument_name ? { name: issue.instrument_name } : null,
    summary: issue.summary,
    code: issue.code,
    params: storedParams(issue.params),
    workspaceName: workspace?.name ?? null,
    ownerEmail: workspace?.owner ?? null,
    failureCount: issue.failure_count,
    firstOccurredAt: iso(issue.first_occurred_at),
    lastOccurredAt: iso(issue.last_occurred_at),
  };
}

function cloudWorkspace(db: Db, id: string | undefined | null) {
  const workspace = id ? findWorkspace(db, id) : undefined;
  if (!workspace) throw notFound('Workspace not found.', 'WORKSPACE_NOT_FOUND');
  if (workspace.storage_mode !== 'CLOUD') throw badRequest('Worker processes run for CLOUD workspaces only.', 'WORKER_WORKSPACE_NOT_CLOUD');
  return workspace;
}

/** How many pipeline events the console lists. */
const PIPELINE_ROWS = 30;

export function registerWorkerRoutes(router: Router, services: Services, worker: Worker): void {
  const { db } = services;

  router.get('/admin/workers', (ctx) => {
    requireAdmin(ctx, services);
    const q = ctx.query;
    const { from, to } = timeRange(q);
    const workspaceId = q.get('workspaceId') || null;
    const email = (q.get('userEmail') ?? '').trim().toLowerCase();
    const runStatus = q.get('runStatus') || null;
    if (runStatus && !RUN_STATUSES.includes(runStatus)) throw badRequest('Unknown run status.', 'VALIDATION_FAILED', { field: 'runStatus' });
    const names = workspaceNames(db);
    const inScope = (wid: string | null) =>
      (workspaceId === null || wid === workspaceId) && (email === '' || ((wid && names.get(wid)?.owner) ?? '').toLowerCase().includes(email));
    const allRuns = (db.prepare('SELECT * FROM admin_worker_run ORDER BY started_at DESC, rowid DESC').all() as RunRow[]).filter(
      (r) => r.started_at >= from && r.started_at <= to && inScope(r.workspace_id),
    );
    const runs = allRuns.filter((r) => runStatus === null || r.status === runStatus);
    // A job's last error is its run's failure: the run holds the code and values it is written by.
    const jobs = db
      .prepare(
        `SELECT j.*, r.summary_code AS last_error_code, r.summary_params AS last_error_params
           FROM admin_worker_job j LEFT JOIN admin_worker_run r ON j.last_error <> '' AND r.id = j.run_id
          ORDER BY j.updated_at DESC, j.rowid DESC`,
      )
      .all() as Array<Record<string, any>>;
    const outbox = new Map<string, number>();
    for (const job of jobs) outbox.set(job.status, (outbox.get(job.status) ?? 0) + 1);
    const issues = (db.prepare('SELECT * FROM admin_worker_issue ORDER BY last_occurred_at DESC').all() as IssueRow[]).filter((i) => inScope(i.workspace_id));
    const sum = (key: keyof RunRow) => allRuns.reduce((n, r) => n + Number(r[key]), 0);
    return ok({
      totals: {
        runs: allRuns.length,
        running: allRuns.filter((r) => r.status === 'RUNNING').length,
        completed: allRuns.filter((r) => r.status === 'COMPLETED').length,
        failed: allRuns.filter((r) => r.status === 'FAILED').length,
        daysRecalculated: sum('days_recalculated'),
        accountsRecalculated: sum('accounts_recalculated'),
        instrumentsProcessed: sum('instruments_processed'),
      },
      marketPipeline: {
        outbox: [...outbox.entries()].map(([status, count]) => ({ status, count })),
        jobs: jobs
          .filter((j) => inScope(j.workspace_id))
          .map((j) => ({
            id: j.id,
            domain: j.domain,
            status: j.status,
            attemptCount: j.attempt_count,
            updatedAt: iso(j.updated_at),
            lastError: j.last_error,
            lastErrorCode: j.last_error_code ?? null,
            lastErrorParams: storedParams(j.last_error_params ?? null),
            retryAt: iso(j.retry_at),
          })),
        // Each queued job is one pipeline event: its stage, state, target and attempts, newest first.
        events: jobs
          .filter((j) => inScope(j.workspace_id))
          .slice(0, PIPELINE_ROWS)
          .map((j) => ({
            id: j.id,
            createdAt: iso(j.created_at),
            stage: j.domain,
            state: j.status,
            publicKey: j.target,
            revision: j.attempt_count,
            latencyMs: j.status === 'DONE' || j.status === 'FAILED' ? j.updated_at - j.created_at : null,
          })),
        generations: worker
          .generations()
          .filter((g) => inScope(g.workspace_id))
          .slice(0, PIPELINE_ROWS)
          .map((g) => ({
            id: g.id,
            startedAt: iso(g.started_at),
            status: g.status,
            marketRevision: null,
            from: g.from_date,
            through: g.through_date,
            failureCode: g.failure_code,
            publishedAt: iso(g.published_at),
            inputFingerprint: g.input_fingerprint,
          })),
      },
      issues: issues.map((i) => issueView(i, names)),
      issueTotals: { open: issues.filter((i) => i.status === 'OPEN').length, retryRequested: issues.filter((i) => i.status === 'RETRY_REQUESTED').length },
      runs: runs.map((r) => runView(r, names)),
    });
  });

  router.post('/admin/workers/run', async (ctx) => {
    requireAdmin(ctx, services);
    const body = asObject(await ctx.json());
    const job = body.job;
    if (typeof job !== 'string' || !(WORKER_JOBS as readonly string[]).includes(job)) throw badRequest('Unknown worker process.', 'VALIDATION_FAILED', { field: 'job' });
    const workspaceId = typeof body.workspaceId === 'string' ? body.workspaceId : ctx.header('x-workspace-id');
    const workspace = cloudWorkspace(db, workspaceId);
    return created({ runId: worker.enqueue(job as WorkerJob, workspace.id) });
  });

  router.post('/admin/workers/:id/retry', (ctx) => {
    requireAdmin(ctx, services);
    const run = worker.run(ctx.params.id);
    if (!run) throw notFound('Worker run not found.', 'WORKER_RUN_NOT_FOUND');
    if (run.status !== 'FAILED' || !run.workspace_id) throw badRequest('Only a failed run of a workspace can be restarted.', 'WORKER_RUN_NOT_RESTARTABLE');
    return created({ runId: worker.enqueue(run.job as WorkerJob, run.workspace_id) });
  });

  router.post('/admin/worker-issues/:id/retry', (ctx) => {
    requireAdmin(ctx, services);
    const issue = worker.issue(ctx.params.id);
    if (!issue) throw notFound('Worker issue not found.', 'WORKER_ISSUE_NOT_FOUND');
    if (issue.status === 'RESOLVED' || issue.status === 'RETRY_REQUESTED') throw badRequest('This issue has no retry to request.', 'WORKER_ISSUE_NOT_RETRYABLE');
    worker.setIssueStatus(issue.id, 'RETRY_REQUESTED');
    return created({ runId: worker.enqueue(issue.job as WorkerJob, issue.workspace_id) });
  });

  router.patch('/admin/worker-issues/:id/status', async (ctx) => {
    requireAdmin(ctx, services);
    const issue = worker.issue(ctx.params.id);
    if (!issue) throw notFound('Worker issue not found.', 'WORKER_ISSUE_NOT_FOUND');
    const status = asObject(await ctx.json()).status;
    if (status !== 'IGNORED' && status !== 'OPEN') throw badRequest('Send status IGNORED or OPEN.', 'VALIDATION_FAILED', { field: 'status' });
    worker.setIssueStatus(issue.id, status);
    return ok({ id: issue.id, status });
  });
}

/**
 * A CLOUD workspace's runs with their log entries, for its members: answered
 * in the workspace data chain (after the gateway's membership checks) ahead
 * of the local service, whose own list is empty.
 */
export function workerRunsHandler(db: Db, worker: Worker): WorkspaceDataHandler {
  return async ({ ctx, method, workspaceId, access }) => {
    if (method !== 'GET' || ctx.path !== '/worker-runs' || access.membership.storage_mode !== 'CLOUD') return null;
    const status = ctx.query.get('status') || null;
    if (status && !RUN_STATUSES.includes(status)) throw badRequest('Unknown run status.', 'VALIDATION_FAILED', { field: 'status' });
    const runs = db.prepare('SELECT * FROM admin_worker_run WHERE workspace_id = ? ORDER BY started_at DESC, rowid DESC LIMIT 200').all(workspaceId) as RunRow[];
    return ok(
      runs
        .filter((r) => status === null || r.status === status)
        .map((r) => ({ id: r.id, job: r.job, startedAt: iso(r.started_at), status: r.status, summary: r.summary, summaryCode: r.summary_code, summaryParams: storedParams(r.summary_params), workspaceId: r.workspace_id, entries: worker.entries(r.id) })),
    );
  };
}
