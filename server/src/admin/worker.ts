// The stand-in's background worker: a job queue in SQLite, runs with their
// log entries, and issues raised by failed jobs. One job is known here:
// "daily-valuation-history", the local service's valuation-history rebuild on
// a CLOUD workspace's server-held document. Jobs run one at a time.

import { createHash, randomUUID } from 'node:crypto';
import { CRYPTO_SPOT } from '../../../web/src/market/calendar.ts';
import { addDays } from '../../../web/src/money/dates.ts';
import { historyInstruments } from '../../../web/src/vault/service/historyPrices.ts';
import { recalculationStatus } from '../../../web/src/vault/service/recalculation.ts';
import { requestHistoryRecalculation, runPrivateVaultHistoryWorker } from '../../../web/src/vault/service/history.ts';
import { applySchema, ensureColumn, type Db } from '../db/database.ts';
import { benchmarkSeries } from '../market-reference/history.ts';
import type { Services } from '../services.ts';
import { workspaceDocuments } from '../workspaces/documents.ts';
import { findWorkspace } from '../workspaces/store.ts';
import { SOURCE_HOST, type MarketDelivery } from './marketDelivery.ts';
import { ProviderFailure } from './requestAudit.ts';

/** Jobs an administrator may run for a workspace. */
export const WORKER_JOBS = ['daily-valuation-history'] as const;
/** Every job of the queue: the workspace job and the EOD refreshes of one listing. */
export type WorkerJob = (typeof WORKER_JOBS)[number] | 'refresh' | 'refresh-full' | 'reload-full';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS admin_worker_job (
  id TEXT PRIMARY KEY,
  job TEXT NOT NULL,
  domain TEXT NOT NULL,
  workspace_id TEXT,
  target TEXT,
  run_id TEXT NOT NULL,
  status TEXT NOT NULL,
  attempt_count INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  retry_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS admin_worker_run (
  id TEXT PRIMARY KEY,
  job TEXT NOT NULL,
  workspace_id TEXT,
  status TEXT NOT NULL,
  started_at INTEGER NOT NULL,
  finished_at INTEGER,
  summary TEXT,
  days_recalculated INTEGER NOT NULL DEFAULT 0,
  accounts_recalculated INTEGER NOT NULL DEFAULT 0,
  instruments_processed INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS admin_worker_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  run_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  level TEXT NOT NULL,
  message TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS admin_worker_log_run ON admin_worker_log(run_id, id);
CREATE TABLE IF NOT EXISTS admin_worker_issue (
  id TEXT PRIMARY KEY,
  status TEXT NOT NULL,
  target TEXT NOT NULL,
  operation TEXT NOT NULL,
  job TEXT NOT NULL,
  instrument_name TEXT,
  summary TEXT NOT NULL,
  code TEXT NOT NULL,
  workspace_id TEXT,
  failure_count INTEGER NOT NULL,
  first_occurred_at INTEGER NOT NULL,
  last_occurred_at INTEGER NOT NULL,
  UNIQUE (job, workspace_id, target, code)
);
CREATE TABLE IF NOT EXISTS admin_valuation_generation (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  started_at INTEGER NOT NULL,
  status TEXT NOT NULL,
  from_date TEXT NOT NULL,
  through_date TEXT NOT NULL,
  input_fingerprint TEXT NOT NULL,
  failure_code TEXT,
  published_at INTEGER
);`;

export interface RunRow {
  id: string;
  job: string;
  workspace_id: string | null;
  status: 'RUNNING' | 'COMPLETED' | 'FAILED';
  started_at: number;
  finished_at: number | null;
  summary: string | null;
  /** The result's code and its values (JSON), from which the console writes the result in its language; null on older rows. */
  summary_code: string | null;
  summary_params: string | null;
  days_recalculated: number;
  accounts_recalculated: number;
  instruments_processed: number;
}

/** A valuation-history rebuild of a workspace: "RUNNING", then "PUBLISHED" or "FAILED". */
export interface GenerationRow {
  id: string;
  run_id: string;
  workspace_id: string;
  started_at: number;
  status: 'RUNNING' | 'PUBLISHED' | 'FAILED';
  from_date: string;
  through_date: string;
  input_fingerprint: string;
  failure_code: string | null;
  published_at: number | null;
}

export interface IssueRow {
  id: string;
  status: 'OPEN' | 'RETRY_REQUESTED' | 'IGNORED' | 'RESOLVED';
  target: string;
  operation: string;
  job: string;
  instrument_name: string | null;
  summary: string;
  code: string;
  /** The values the code's text is filled with (JSON); null on older rows. */
  params: string | null;
  workspace_id: string | null;
  failure_count: number;
  first_occurred_at: number;
  last_occurred_at: number;
}

interface JobRow {
  id: string;
  job: WorkerJob;
  workspace_id: string | null;
  target: string | null;
  run_id: string;
  attempt_count: number;
}

type ResultParams = Record<string, string | number>;

class JobFailure extends Error {
  constructor(message: string, readonly issue: { target: string; instrumentName: string | null; code: string; params?: ResultParams }) {
    super(message);
  }
}

/** What a finished job answers: its sentence, and the code and values the console translates it by. */
interface JobResult {
  summary: string;
  code: string;
  params: ResultParams;
  days: number;
  accounts: number;
  instruments: number;
}

const DAY_MS = 86_400_000;
const daysBetween = (from: string, to: string) => Math.round((Date.parse(`${to}T00:00:00Z`) - Date.parse(`${from}T00:00:00Z`)) / DAY_MS) + 1;

export class Worker {
  private draining: Promise<void> | null = null;

  constructor(
    private readonly services: Services,
    private readonly delivery: MarketDelivery,
    /** Announces a listing's full history collected again on the change feed. */
    private readonly announceFullRefresh: (key: string) => void = () => {},
  ) {
    applySchema(services.db, SCHEMA);
    ensureColumn(services.db, 'admin_worker_run', 'summary_code', 'TEXT');
    ensureColumn(services.db, 'admin_worker_run', 'summary_params', 'TEXT');
    ensureColumn(services.db, 'admin_worker_issue', 'params', 'TEXT');
    // Jobs left running by a stopped stand-in are queued again.
    services.db.prepare("UPDATE admin_worker_job SET status = 'QUEUED' WHERE status = 'RUNNING'").run();
  }

  private get db(): Db {
    return this.services.db;
  }

  private now(): number {
    return this.services.clock.now();
  }

  log(runId: string, level: 'INFO' | 'WARN' | 'ERROR', message: string): void {
    this.db.prepare('INSERT INTO admin_worker_log (run_id, created_at, level, message) VALUES (?, ?, ?, ?)').run(runId, this.now(), level, message);
  }

  /** Queues a job with its run; the worker picks it up at once. */
  enqueue(job: WorkerJob, workspaceId: string | null, target: string | null = null): string {
    const now = this.now();
    const runId = randomUUID();
    this.db.transaction(() => {
      this.db.prepare("INSERT INTO admin_worker_run (id, job, workspace_id, status, started_at) VALUES (?, ?, ?, 'RUNNING', ?)").run(runId, job, workspaceId, now);
      this.db
        .prepare("INSERT INTO admin_worker_job (id, job, domain, workspace_id, target, run_id, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 'QUEUED', ?, ?)")
        .run(randomUUID(), job, job === 'daily-valuation-history' ? job : job === 'reload-full' ? 'benchmark-eod-sync' : 'market-quotes-eod', workspaceId, target, runId, now, now);
    })();
    void this.drain();
    return runId;
  }

  /** Runs queued jobs one after another; resolves when the queue is empty. */
  drain(): Promise<void> {
    if (this.draining) return this.draining;
    const flight = (async () => {
      for (;;) {
        const next = this.db.prepare("SELECT * FROM admin_worker_job WHERE status = 'QUEUED' ORDER BY created_at, rowid LIMIT 1").get() as JobRow | undefined;
        if (!next) return;
        await this.runJob(next);
      }
    })();
    this.draining = flight;
    // Forgotten only after it was registered, so a queue found empty at once does not leave it set.
    // A job queued while the last pass was ending is picked up by a new pass.
    const forget = () => {
      if (this.draining !== flight) return;
      this.draining = null;
      if (this.db.prepare("SELECT 1 FROM admin_worker_job WHERE status = 'QUEUED' LIMIT 1").get()) void this.drain();
    };
    flight.then(forget, forget);
    return flight;
  }

  private async runJob(job: JobRow): Promise<void> {
    this.db.prepare("UPDATE admin_worker_job SET status = 'RUNNING', attempt_count = attempt_count + 1, updated_at = ? WHERE id = ?").run(this.now(), job.id);
    try {
      const done: JobResult =
        job.job === 'daily-valuation-history'
          ? await this.valuationHistory(job.run_id, job.workspace_id)
          : job.job === 'reload-full'
            ? this.benchmarkReload(job.run_id, job.target)
            : this.eodRefresh(job.run_id, job.target, job.job === 'refresh-full');
      const now = this.now();
      this.db
        .prepare(
          "UPDATE admin_worker_run SET status = 'COMPLETED', finished_at = ?, summary = ?, summary_code = ?, summary_params = ?, days_recalculated = ?, accounts_recalculated = ?, instruments_processed = ? WHERE id = ?",
        )
        .run(now, done.summary, done.code, JSON.stringify(done.params), done.days, done.accounts, done.instruments, job.run_id);
      this.db.prepare("UPDATE admin_worker_job SET status = 'DONE', last_error = NULL, updated_at = ? WHERE id = ?").run(now, job.id);
      // A successful run settles what earlier runs of the job raised for the workspace.
      this.db
        .prepare("UPDATE admin_worker_issue SET status = 'RESOLVED' WHERE job = ? AND workspace_id IS ? AND (? IS NULL OR target = ?) AND status IN ('OPEN', 'RETRY_REQUESTED')")
        .run(job.job, job.workspace_id, job.target, job.target);
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      const now = this.now();
      this.log(job.run_id, 'ERROR', message);
      const issue = error instanceof JobFailure ? error.issue : { target: job.workspace_id ?? job.job, instrumentName: null, code: 'WORKER_JOB_FAILED' };
      const params = JSON.stringify(issue.params ?? {});
      this.db.prepare("UPDATE admin_worker_run SET status = 'FAILED', finished_at = ?, summary = ?, summary_code = ?, summary_params = ? WHERE id = ?").run(now, message, issue.code, params, job.run_id);
      // Persistent failures are not retried on their own: an administrator retries them.
      this.db.prepare("UPDATE admin_worker_job SET status = 'FAILED', last_error = ?, updated_at = ? WHERE id = ?").run(message, now, job.id);
      if (job.target && job.job === 'reload-full') this.delivery.setBenchmark(job.target, 'FAILED', message);
      if (job.target && job.job !== 'reload-full' && job.job !== 'daily-valuation-history') this.delivery.markDemand(job.target, 'FAILED', message, now, issue.code);
      this.db.prepare("UPDATE admin_valuation_generation SET status = 'FAILED', failure_code = ? WHERE run_id = ? AND status = 'RUNNING'").run(issue.code, job.run_id);
      this.db
        .prepare(
          `INSERT INTO admin_worker_issue (id, status, target, operation, job, instrument_name, summary, code, params, workspace_id, failure_count, first_occurred_at, last_occurred_at)
           VALUES (?, 'OPEN', ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)
           ON CONFLICT (job, workspace_id, target, code) DO UPDATE SET
             status = CASE WHEN admin_worker_issue.status = 'IGNORED' THEN 'IGNORED' ELSE 'OPEN' END,
             summary = excluded.summary, params = excluded.params, failure_count = admin_worker_issue.failure_count + 1, last_occurred_at = excluded.last_occurred_at`,
        )
        .run(randomUUID(), issue.target, job.job, job.job, issue.instrumentName, message, issue.code, params, job.workspace_id, now, now);
    }
  }

  private async valuationHistory(runId: string, workspaceId: string | null): Promise<JobResult> {
    const workspace = workspaceId ? findWorkspace(this.db, workspaceId) : undefined;
    if (!workspace || workspace.storage_mode !== 'CLOUD') throw new Error('The workspace is not a CLOUD workspace of this server.');
    const context = workspaceDocuments(this.services);
    if (!(await context.store.hasPrivateVault(workspace.id))) {
      this.log(runId, 'INFO', 'The workspace has no data yet; nothing to recalculate.');
      return { summary: 'Nothing to recalculate.', code: 'NOTHING_TO_RECALCULATE', params: {}, days: 0, accounts: 0, instruments: 0 };
    }
    const document = await context.store.readVault(workspace.id);
    const status = recalculationStatus(document, this.now());
    // A rebuild that has days to recalculate is one valuation generation over them.
    if (status.affectedFrom !== null) {
      const fingerprint = createHash('sha256').update(JSON.stringify([workspace.id, document.updatedAt ?? null, status.affectedFrom, status.targetDate])).digest('hex').slice(0, 16);
      this.db
        .prepare(
          "INSERT INTO admin_valuation_generation (id, run_id, workspace_id, started_at, status, from_date, through_date, input_fingerprint) VALUES (?, ?, ?, ?, 'RUNNING', ?, ?, ?)",
        )
        .run(randomUUID(), runId, workspace.id, this.now(), status.affectedFrom, status.targetDate, fingerprint);
    }
    const accounts = Array.isArray(document.accounts) ? document.accounts.length : 0;
    const instruments = historyInstruments(document, status.affectedFrom ?? status.targetDate).filter(
      (i) => i.exchangeCode !== 'CUSTOM' && i.exchangeCode !== 'PL_RETAIL' && i.exchangeCode !== '',
    );
    this.log(runId, 'INFO', `Valuation history of ${accounts} accounts and ${instruments.length} instruments.`);
    // The market history of each listing is asked of its source first; a source that cannot deliver ends the run.
    for (const instrument of instruments) {
      const listing = { exchangeCode: instrument.exchangeCode, ticker: instrument.ticker, currency: instrument.currency, category: instrument.exchangeCode === 'CRYPTO' ? CRYPTO_SPOT : 'STANDARD' };
      const unavailable = () =>
        new JobFailure(`The market history of ${instrument.ticker} (${instrument.exchangeCode}) could not be prepared.`, {
          target: this.delivery.keyOf(listing),
          instrumentName: instrument.ticker,
          code: 'MARKET_HISTORY_UNAVAILABLE',
          params: { ticker: instrument.ticker, exchange: instrument.exchangeCode },
        });
      if (!this.delivery.sourceOn(listing, 'EOD')) throw unavailable();
      try {
        this.delivery.fetchEod(listing, addDays(new Date(this.now()).toISOString().slice(0, 10), -1), this.now(), { origin: 'WORKER', operation: 'valuation-history', workspaceId: workspace.id, force: true });
      } catch (error) {
        if (error instanceof ProviderFailure) throw unavailable();
        throw error;
      }
    }
    const days = status.affectedFrom === null ? 0 : daysBetween(status.affectedFrom, status.targetDate);
    this.log(runId, 'INFO', `Progress 0/${days} days`);
    if (days > 0) {
      await requestHistoryRecalculation(context, workspace.id);
      await runPrivateVaultHistoryWorker(context, workspace.id);
      const after = recalculationStatus(await context.store.readVault(workspace.id), this.now());
      if (after.state !== 'READY') throw new Error('The valuation history could not be rebuilt; it stays due.');
    }
    this.db.prepare("UPDATE admin_valuation_generation SET status = 'PUBLISHED', published_at = ? WHERE run_id = ? AND status = 'RUNNING'").run(this.now(), runId);
    this.log(runId, 'INFO', `Progress ${days}/${days} days`);
    const summary = days === 0 ? 'The valuation history is up to date.' : `Recalculated ${days} days.`;
    this.log(runId, 'INFO', summary);
    return { summary, code: days === 0 ? 'HISTORY_UP_TO_DATE' : 'HISTORY_RECALCULATED', params: { count: days }, days, accounts, instruments: instruments.length };
  }

  /** Delivers a listing's EOD sessions through yesterday; the full refresh delivers its whole history anew. */
  private eodRefresh(runId: string, key: string | null, full: boolean): JobResult {
    const row = this.delivery.eodListings().find((l) => l.listing_key === key);
    if (!row) throw new Error('The listing is not in demand.');
    const listing = { exchangeCode: row.exchange_code, ticker: row.ticker, currency: row.currency, category: row.category };
    const unavailable = () =>
      new JobFailure(`The EOD quotes of ${row.ticker} (${row.exchange_code}) could not be fetched.`, {
        target: row.listing_key,
        instrumentName: row.ticker,
        code: 'EOD_SOURCE_UNAVAILABLE',
        params: { ticker: row.ticker, exchange: row.exchange_code },
      });
    if (!this.delivery.sourceOn(listing, 'EOD')) throw unavailable();
    const yesterday = addDays(new Date(this.now()).toISOString().slice(0, 10), -1);
    let through: string | null;
    try {
      // The refresh asks the source even when the newest session was delivered; a full one delivers the history anew.
      through = this.delivery.fetchEod(listing, yesterday, this.now(), { origin: 'WORKER', operation: full ? 'refresh-full' : 'refresh', force: true });
    } catch (error) {
      if (error instanceof ProviderFailure) throw unavailable();
      throw error;
    }
    this.delivery.markDemand(row.listing_key, 'READY', null, this.now());
    if (full) this.announceFullRefresh(row.listing_key);
    const summary = `${full ? 'Full EOD history' : 'EOD quotes'} of ${row.ticker} delivered through ${through}.`;
    this.log(runId, 'INFO', summary);
    return { summary, code: full ? 'EOD_FULL_HISTORY_DELIVERED' : 'EOD_QUOTES_DELIVERED', params: { ticker: row.ticker, through: through ?? '' }, days: 0, accounts: 0, instruments: 1 };
  }

  /** Loads a benchmark's whole series again from its first session. */
  private benchmarkReload(runId: string, code: string | null): JobResult {
    const row = this.delivery.benchmarks().find((b) => b.code === code);
    if (!row) throw new Error('The benchmark has no stored history.');
    this.delivery.setBenchmark(row.code, 'RUNNING', null);
    const fetch = () => benchmarkSeries(new URLSearchParams({ code: row.code, from: '1990-01-01', to: new Date(this.now()).toISOString().slice(0, 10) }), this.services.clock);
    const series = this.delivery.audit
      ? this.delivery.audit.run(
          { origin: 'WORKER', purpose: 'BENCHMARKS', provider: 'REFERENCE_BENCHMARKS', operation: 'reload-full', method: 'GET', host: SOURCE_HOST, path: `/benchmarks/${encodeURIComponent(row.code)}?from=1990-01-01`, target: row.code },
          fetch,
        )
      : fetch();
    const points = series.kind === 'json' ? ((series.data as { points?: unknown[] }).points ?? []) : [];
    this.delivery.setBenchmark(row.code, 'READY', null);
    const summary = `Reloaded ${points.length} sessions of ${row.code}.`;
    this.log(runId, 'INFO', summary);
    return { summary, code: 'BENCHMARK_RELOADED', params: { count: points.length, benchmark: row.code }, days: 0, accounts: 0, instruments: 1 };
  }

  run(id: string): RunRow | undefined {
    return this.db.prepare('SELECT * FROM admin_worker_run WHERE id = ?').get(id) as RunRow | undefined;
  }

  entries(runId: string) {
    return (this.db.prepare('SELECT created_at, level, message FROM admin_worker_log WHERE run_id = ? ORDER BY id').all(runId) as Array<{ created_at: number; level: string; message: string }>).map(
      (e) => ({ createdAt: new Date(e.created_at).toISOString(), level: e.level, message: e.message }),
    );
  }

  /** The newest valuation generations, newest first. */
  generations(): GenerationRow[] {
    return this.db.prepare('SELECT * FROM admin_valuation_generation ORDER BY started_at DESC, rowid DESC').all() as GenerationRow[];
  }

  issue(id: string): IssueRow | undefined {
    return this.db.prepare('SELECT * FROM admin_worker_issue WHERE id = ?').get(id) as IssueRow | undefined;
  }

  setIssueStatus(id: string, status: IssueRow['status']): void {
    this.db.prepare('UPDATE admin_worker_issue SET status = ? WHERE id = ?').run(status, id);
  }
}
