// The audit of every request the stand-in makes to an outside provider: a
// market-data source fetch or an identity-provider code exchange is written
// as an attempt before it runs ("STARTED") and completed afterwards with its
// status, HTTP status and duration. Only the request's context is kept:
// never a code, token or key.

import { performance } from 'node:perf_hooks';
import { applySchema, ensureColumn, type Db } from '../db/database.ts';
import { HttpError } from '../http/errors.ts';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS admin_request_attempt (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  started_at INTEGER NOT NULL,
  completed_at INTEGER,
  origin TEXT NOT NULL,
  purpose TEXT NOT NULL,
  provider TEXT NOT NULL,
  operation TEXT NOT NULL,
  method TEXT NOT NULL,
  host TEXT NOT NULL,
  path TEXT NOT NULL,
  target TEXT,
  workspace_id TEXT,
  owner_user_id TEXT,
  status TEXT NOT NULL,
  status_code INTEGER,
  duration_ms INTEGER,
  error_message TEXT,
  error_code TEXT
);
CREATE INDEX IF NOT EXISTS admin_request_attempt_started ON admin_request_attempt(started_at);
CREATE INDEX IF NOT EXISTS admin_request_attempt_target ON admin_request_attempt(target, started_at);`;

export type RequestOrigin = 'API' | 'WORKER';

/** What the console groups requests by; each external data section shows one purpose. */
export const REQUEST_PURPOSES = [
  'MARKET_QUOTES_EOD',
  'MARKET_QUOTES_LIVE',
  'CRYPTO_MARKET_QUOTES_EOD',
  'CRYPTO_MARKET_QUOTES_MQL',
  'INSTRUMENT_NAMES',
  'CURRENCY_FX',
  'BENCHMARKS',
  'ETF_COMPOSITIONS',
  'AUTHENTICATION',
  'AI',
] as const;
export type RequestPurpose = (typeof REQUEST_PURPOSES)[number];

export interface AttemptInput {
  origin: RequestOrigin;
  purpose: RequestPurpose;
  provider: string;
  operation: string;
  method: string;
  host: string;
  path: string;
  target: string | null;
  workspaceId?: string | null;
  ownerUserId?: string | null;
}

export interface AttemptRow {
  id: number;
  started_at: number;
  completed_at: number | null;
  origin: RequestOrigin;
  purpose: RequestPurpose;
  provider: string;
  operation: string;
  method: string;
  host: string;
  path: string;
  target: string | null;
  workspace_id: string | null;
  owner_user_id: string | null;
  status: string;
  status_code: number | null;
  duration_ms: number | null;
  error_message: string | null;
  error_code: string | null;
}

/** A failed outside request: its audited status, HTTP status, message and the error code the console translates. */
export class ProviderFailure extends Error {
  constructor(message: string, readonly status = 'FAILED', readonly statusCode: number | null = 503, readonly code: string | null = null) {
    super(message);
  }
}

export class RequestAudit {
  constructor(private readonly db: Db, private readonly now: () => number) {
    applySchema(db, SCHEMA);
    ensureColumn(db, 'admin_request_attempt', 'error_code', 'TEXT');
  }

  /** Writes the attempt before the request runs; answers its id. */
  start(input: AttemptInput): number {
    const result = this.db
      .prepare(
        `INSERT INTO admin_request_attempt (started_at, origin, purpose, provider, operation, method, host, path, target, workspace_id, owner_user_id, status)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'STARTED')`,
      )
      .run(this.now(), input.origin, input.purpose, input.provider, input.operation, input.method, input.host, input.path, input.target, input.workspaceId ?? null, input.ownerUserId ?? null);
    return Number(result.lastInsertRowid);
  }

  complete(id: number, outcome: { status: string; statusCode: number | null; durationMs: number; errorMessage?: string | null; errorCode?: string | null }): void {
    this.db
      .prepare('UPDATE admin_request_attempt SET completed_at = ?, status = ?, status_code = ?, duration_ms = ?, error_message = ?, error_code = ? WHERE id = ?')
      .run(this.now(), outcome.status, outcome.statusCode, Math.max(0, Math.round(outcome.durationMs)), outcome.errorMessage ?? null, outcome.errorCode ?? null, id);
  }

  /**
   * Runs one outside request under audit. A `ProviderFailure` (or any other
   * error) completes the attempt as failed and is thrown on.
   */
  run<T>(input: AttemptInput, request: () => T, statusCode: (value: T) => number = () => 200): T {
    const id = this.start(input);
    const began = performance.now();
    try {
      const value = request();
      this.complete(id, { status: 'SUCCEEDED', statusCode: statusCode(value), durationMs: performance.now() - began });
      return value;
    } catch (error) {
      const failure = error instanceof ProviderFailure ? error : null;
      this.complete(id, {
        status: failure?.status ?? 'FAILED',
        statusCode: failure ? failure.statusCode : error instanceof HttpError ? error.status : null,
        durationMs: performance.now() - began,
        errorMessage: error instanceof Error ? error.message : String(error),
        errorCode: failure ? failure.code : error instanceof HttpError ? error.code : null,
      });
      throw error;
    }
  }

  /** Attempts of the purposes started within the range, newest first. */
  attempts(purposes: readonly string[], from: number, to: number): AttemptRow[] {
    if (purposes.length === 0) return [];
    const lowest = Number.isFinite(from) ? from : -8.64e15;
    const highest = Number.isFinite(to) ? to : 8.64e15;
    return this.db
      .prepare(
        `SELECT * FROM admin_request_attempt WHERE purpose IN (${purposes.map(() => '?').join(', ')}) AND started_at >= ? AND started_at <= ?
         ORDER BY started_at DESC, id DESC`,
      )
      .all(...purposes, lowest, highest) as AttemptRow[];
  }

  /** The newest attempt of the purposes for a target. */
  latestFor(target: string, purposes: readonly string[]): AttemptRow | undefined {
    return this.db
      .prepare(
        `SELECT * FROM admin_request_attempt WHERE target = ? AND purpose IN (${purposes.map(() => '?').join(', ')}) ORDER BY started_at DESC, id DESC LIMIT 1`,
      )
      .get(target, ...purposes) as AttemptRow | undefined;
  }
}
