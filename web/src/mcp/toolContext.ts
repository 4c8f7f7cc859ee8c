// What the tool files share with the executor that composes them: the
// options of one executor, the shape of a tool result, the part of the
// executor a tool runs against, and the focus week of the portfolio analysis.
// The tool files import this module, never the executor.

import { zonedDate } from '../market/zoned';
import { DAY_MS } from '../money/dates';
import type { FireProjectionRecord } from './fireProjection';

export interface LocalWorkspaceToolsOptions {
  /** The local service's answer for a GET of the path in the paired workspace. */
  read(path: string): Promise<unknown>;
  workspaceId: string;
  /** The signed-in user's account record from the server (needs the network). */
  readAccountSettings?: () => Promise<unknown>;
  baseCurrency: string;
  timezone: string;
  now: Date;
  clientName: string;
  language: string;
  suggestHouseholdProfile(args: unknown): Promise<unknown>;
  fillHouseholdProfile(args: unknown): Promise<unknown>;
  /** Present only when the user allowed this connection to write FIRE scenarios. */
  writeScenarioSettings?: (settings: unknown) => Promise<unknown>;
}

export type LocalToolResult =
  | { ok: true; data: unknown; truncated: boolean }
  | { ok: false; error: string; code: string | null };

/** The part of the executor a tool runs against. */
export interface LocalToolContext {
  readonly options: LocalWorkspaceToolsOptions;
  /** The FIRE projection record, computed on first use and shared by every later use of the executor. */
  fire(): Promise<FireProjectionRecord>;
}

export interface AnalysisPeriods {
  /** Monday of the week of `now` in the time zone, as UTC midnight. */
  weekStart: Date;
  /** The Monday before `weekStart`: the first day of the last full week. */
  periodStart: Date;
  /** The Sunday before `weekStart`: the last day of the last full week. */
  periodEnd: Date;
}

/** The focus week of the portfolio analysis: the last full Monday-to-Sunday week before the calendar date of `now` in the zone. */
export function analysisPeriods(now: Date, timeZone: string): AnalysisPeriods {
  let day: string;
  try {
    day = zonedDate(now, timeZone);
  } catch {
    day = now.toISOString().slice(0, 10);
  }
  const midnight = Date.parse(`${day}T00:00:00.000Z`);
  const sinceMonday = (new Date(midnight).getUTCDay() + 6) % 7;
  const weekStart = midnight - sinceMonday * DAY_MS;
  return { weekStart: new Date(weekStart), periodStart: new Date(weekStart - 7 * DAY_MS), periodEnd: new Date(weekStart - DAY_MS) };
}
