// Runs the MCP tools that need the paired Private Vault workspace, one
// executor per tool call: dispatch and error rules, the sanitiser and size cap
// of read results, the household profile and the shared FIRE projection.

import { normalizeHouseholdProfile, type HouseholdProfile } from '../fire/household/profile';
import { HOUSEHOLD_TOOL_NAMES, READ_TOOL_NAMES, SCENARIO_TOOL_NAMES } from './catalogue';
import { buildLocalFireProjection, type FireProjectionRecord } from './fireProjection';
import { LocalToolUnavailableError } from './errors';
import { FIRE_RUNNERS } from './fireTools';
import { HOUSEHOLD_RUNNERS } from './householdTools';
import { getPortfolioAnalysis } from './portfolioAnalysis';
import { READ_RUNNERS } from './readTools';
import { capToolOutput, DEFAULT_MAX_RESULT_CHARS, sanitizeToolOutput } from './sanitize';
import { SCENARIO_RUNNERS } from './scenarioTools';
import type { LocalToolContext, LocalToolResult, LocalWorkspaceToolsOptions } from './toolContext';

export { analysisPeriods, type AnalysisPeriods, type LocalToolResult, type LocalWorkspaceToolsOptions } from './toolContext';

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

export class LocalWorkspaceTools implements LocalToolContext {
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
