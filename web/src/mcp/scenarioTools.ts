// The FIRE scenario tools of a paired AI application: each call reads the
// workspace's scenario settings fresh, applies the AI scenario rules, stores
// the whole new settings object through the bridge and answers with the
// scenario evaluated against the plan. Calls of one workspace run one after
// another, so two overlapping calls never write over each other.

import { runAiScenarioTool, type AiScenarioContext } from '../fire/aiScenarios';
import { queueScenarioCall } from '../fire/scenarioQueue';
import { normalizeScenarioSettings, type FireScenarioSettings } from '../fire/scenarios';
import type { LocalToolContext, LocalToolResult } from './toolContext';
import { CUSTOM_SCENARIO_LABEL, evaluateScenarios, planSaved } from './fireTools';
import type { FireProjectionRecord } from './fireProjection';
import { sanitizeToolOutput } from './sanitize';

type Rec = Record<string, unknown>;
const isRec = (value: unknown): value is Rec => value !== null && typeof value === 'object' && !Array.isArray(value);

export const WRITE_NOT_ALLOWED_MESSAGE =
  'The user has not allowed AI apps to create FIRE scenarios in this Private Vault. They can allow it in Brannoway: Settings → Security → Connected AI apps → Local connector.';
export const FIRE_PLAN_MISSING_MESSAGE = 'This Private Vault has no saved FIRE plan yet. Ask the user to set up the FIRE plan in Brannoway first.';
export const SCENARIO_SAVED_NOTE =
  'The scenario is saved and visible on the FIRE scenarios screen, marked as created by AI. monthsDifference is the scenario FIRE date minus the plan FIRE date; positive means later.';
export const SCENARIO_DELETED_NOTE = 'The scenario was deleted from the FIRE scenarios screen.';

const LANGUAGES = new Set(['en', 'pl', 'de', 'fr']);

export { queueScenarioCall };

function newId(): string {
  return globalThis.crypto.randomUUID();
}

function num(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : 0;
}

function ruleContext(tools: LocalToolContext, record: FireProjectionRecord, plan: Rec): AiScenarioContext {
  const { options } = tools;
  const language = options.language.slice(0, 2).toLowerCase();
  return {
    forecastStartMonth: record.projection.input.startDate.slice(0, 7),
    desiredMonthlySpending: num(plan.desiredMonthlySpending),
    properties: record.properties.filter(isRec).map((p) => ({
      id: String(p.id ?? ''),
      name: String(p.name ?? ''),
      countedInFireCapital: p.includeEquityInFire === true,
    })),
    language: LANGUAGES.has(language) ? language : 'en',
    baseCurrency: record.projection.input.baseCurrency ?? options.baseCurrency,
    marker: { kind: 'ai', source: 'local-mcp', client: options.clientName.trim() || 'AI app', at: options.now.toISOString() },
    newId,
  };
}

/** The answer of a stored change: the note, the plan's FIRE date and the scenario as now evaluated. */
function answer(record: FireProjectionRecord, settings: FireScenarioSettings, reference: string, deleted: boolean): Rec {
  const planFireDate = record.projection.result.fireDate?.slice(0, 7) ?? null;
  if (deleted) return { status: 'DELETED', note: SCENARIO_DELETED_NOTE, planFireDate, scenario: { aiScenarioRef: reference } };
  let scenario: Rec = { aiScenarioRef: reference };
  try {
    const entry = evaluateScenarios(record, settings).scenarios.find((s) => s.id === reference);
    if (entry) {
      scenario = {
        aiScenarioRef: reference,
        label: entry.label,
        assumptions: entry.assumptions,
        fireDate: entry.fireDate,
        monthsDifference: entry.monthsDifference,
        issue: entry.issue,
      };
    }
  } catch {
    // The change is stored; the answer then names only its reference.
  }
  return { status: 'SAVED', note: SCENARIO_SAVED_NOTE, planFireDate, scenario };
}

/** Runs one scenario tool; failures of the rules come back as tool failures, anything thrown is the caller's to report. */
export async function runScenarioTool(tools: LocalToolContext, name: string, args: Rec): Promise<LocalToolResult> {
  const write = tools.options.writeScenarioSettings;
  if (!write) return { ok: false, error: WRITE_NOT_ALLOWED_MESSAGE, code: 'WRITE_NOT_ALLOWED' };
  const record = await tools.fire();
  if (!planSaved(record.plan)) return { ok: false, error: FIRE_PLAN_MISSING_MESSAGE, code: 'FIRE_PLAN_MISSING' };
  const outcome = await queueScenarioCall(tools.options.workspaceId, async () => {
    const plan = await tools.options.read('/fire-plan');
    const current = isRec(plan) ? plan : {};
    const context = ruleContext(tools, record, current);
    const settings = normalizeScenarioSettings(current.scenarioSettings, CUSTOM_SCENARIO_LABEL, context.forecastStartMonth);
    const result = runAiScenarioTool(name, args, settings, context);
    if (result.ok) await write(result.settings);
    return result;
  });
  if (!outcome.ok) return { ok: false, error: outcome.error, code: outcome.code };
  return { ok: true, data: sanitizeToolOutput(answer(record, outcome.settings, outcome.reference, outcome.status === 'DELETED')), truncated: false };
}

export const SCENARIO_RUNNERS: Readonly<Record<string, (tools: LocalToolContext, args: Rec) => Promise<LocalToolResult>>> = {
  create_fire_scenario: (tools, args) => runScenarioTool(tools, 'create_fire_scenario', args),
  update_fire_scenario: (tools, args) => runScenarioTool(tools, 'update_fire_scenario', args),
  delete_fire_scenario: (tools, args) => runScenarioTool(tools, 'delete_fire_scenario', args),
};
