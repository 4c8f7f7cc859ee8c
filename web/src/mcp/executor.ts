// Runs the MCP tools that need the paired Private Vault workspace, one
// executor per tool call: dispatch and error rules, the sanitiser and size cap
// of read results, the household profile and the shared FIRE projection.

import { normalizeHouseholdProfile, type HouseholdProfile } from '../fire/household/profile';
import { zonedDate } from '../market/zoned';
import { DAY_MS } from '../money/dates';
import { HOUSEHOLD_TOOL_NAMES, READ_TOOL_NAMES, SCENARIO_TOOL_NAMES } from './catalogue';
import { buildLocalFireProjection, type FireProjectionRecord } from './fireProjection';
import { LocalToolUnavailableError } from './errors';
import { FIRE_RUNNERS } from './fireTools';
import { HOUSEHOLD_RUNNERS } from './householdTools';
import { getPortfolioAnalysis } from './portfolioAnalysis';
import { READ_RUNNERS } from './readTools';
import { capToolOutput, DEFAULT_MAX_RESULT_CHARS, sanitizeToolOutput } from './sanitize';
import { SCENARIO_RUNNERS } from './scenarioTools';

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

export { LocalToolUnavailableError };

export const LOCAL_UNSUPPORTED_TOOLS: Readonly<Record<string, { code: string; message: string }>> = {
  get_corporate_actions: {
    code: 'NOT_IN_PRIVATE_VAULT',
    message:
      'Corporate actions are not tracked in Private Vault workspaces, so this tool has no data here. Splits, mergers and similar events are recorded as ordinary transactions in a Private Vault; use search_transactions instead.',
  },
};

export const READ_FAILURE_MESSAGE = 'This data is currently unavailable in Private Vault.';
export const HOUSEHOLD_FAILURE_MESSAGE = 'The household profile is currently unavailable in Private Vault.';
export const SCENARIO_FAILURE_MESSAGE = 'The FIRE scenario could not be saved in Private Vault. Try again.';

/** The read tools that compute their answers rather than reshape single records. */
const COMPUTED_RUNNERS: Readonly<Record<string, (tools: LocalWorkspaceTools, args: Record<string, unknown>) => Promise<unknown>>> = {
  ...FIRE_RUNNERS,
  get_portfolio_analysis: (tools) => getPortfolioAnalysis(tools),
};

const failure = (error: string, code: string | null): LocalToolResult => ({ ok: false, error, code });

export class LocalWorkspaceTools {
  private projection: Promise<FireProjectionRecord> | null = null;

  constructor(readonly options: LocalWorkspaceToolsOptions) {}

  /** The tool result of one call; never throws. */
  async executeStructured(name: string, args: unknown, maxChars: number = DEFAULT_MAX_RESULT_CHARS): Promise<LocalToolResult> {
    const input = args !== null && typeof args === 'object' && !Array.isArray(args) ? (args as Record<string, unknown>) : {};
    if (SCENARIO_TOOL_NAMES.has(name)) {
      try {
        return await SCENARIO_RUNNERS[name](this, input);
      } catch {
        return failure(SCENARIO_FAILURE_MESSAGE, null);
      }
    }
    if (HOUSEHOLD_TOOL_NAMES.has(name)) {
      try {
        return await HOUSEHOLD_RUNNERS[name](this, input);
      } catch {
        return failure(HOUSEHOLD_FAILURE_MESSAGE, null);
      }
    }
    if (!READ_TOOL_NAMES.has(name)) return failure(`Unknown tool ${name}.`, 'UNKNOWN_TOOL');
    const unsupported = LOCAL_UNSUPPORTED_TOOLS[name];
    if (unsupported) return failure(unsupported.message, unsupported.code);
    try {
      const runner = READ_RUNNERS[name] ?? COMPUTED_RUNNERS[name];
      const output = await runner(this, input);
      return capToolOutput(sanitizeToolOutput(output), maxChars);
    } catch (error) {
      if (error instanceof LocalToolUnavailableError) return failure(error.message, error.code);
      return failure(READ_FAILURE_MESSAGE, null);
    }
  }

  /** The normalised household profile, or null when it cannot be read. */
  async householdProfile(): Promise<HouseholdProfile | null> {
    try {
      return normalizeHouseholdProfile(await this.options.read('/household-profile'));
    } catch {
      return null;
    }
  }

  /** The FIRE projection record, computed on first use and shared by every later use of this executor. */
  fire(): Promise<FireProjectionRecord> {
    this.projection ??= buildLocalFireProjection({
      read: (path) => this.options.read(path),
      baseCurrency: this.options.baseCurrency,
      now: this.options.now,
    });
    return this.projection;
  }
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
