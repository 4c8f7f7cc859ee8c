// "What if" scenarios written by AI next to the user's FIRE plan: checking the
// requested assumption changes, turning them into the plan's scenario
// settings, and changing or deleting only what AI created. Pure: the caller
// reads the settings fresh, stores the result, and evaluates it.

import { formatNumber } from '../money/formatters';
import { DEFAULT_VALUE_FORMAT } from '../money/valueFormat';
import { COMPOSITE_SCENARIO_PREFIX, CUSTOM_SCENARIO_PREFIX, cutLabel, FIRE_SCENARIO_CATALOGUE, type FireCompositeScenario, type FireCustomScenario, type FireScenarioAuthor, type FireScenarioSettings } from './scenarios';

export const AI_SCENARIO_LIMIT = 30;
export const AI_SCENARIO_CHANGES_LIMIT = 6;
export const AI_SCENARIO_LABEL_LIMIT = 80;
export const SCENARIO_SETTINGS_TEXT_LIMIT = 50_000;

export const AI_CHANGE_TYPES = [
  'CONTRIBUTIONS',
  'RETURN',
  'INFLATION',
  'CONTRIBUTION_PERIOD',
  'CONTRIBUTION_PAUSE',
  'ADDITIONAL_CONTRIBUTIONS',
  'PROPERTY_SALE',
  'MONTHLY_WITHDRAWAL',
] as const;
export type AiChangeType = (typeof AI_CHANGE_TYPES)[number];
export type AiScenarioTool = 'create_fire_scenario' | 'update_fire_scenario' | 'delete_fire_scenario';

export type AiScenarioCode =
  | 'INVALID_SCENARIO'
  | 'PROPERTY_NOT_FOUND'
  | 'PROPERTY_IN_FIRE_CAPITAL'
  | 'NOT_CREATED_BY_AI'
  | 'SCENARIO_NOT_FOUND'
  | 'AI_SCENARIO_LIMIT'
  | 'SCENARIOS_TOO_LARGE'
  | 'UNKNOWN_TOOL';

export interface AiScenarioFailure {
  ok: false;
  code: AiScenarioCode;
  error: string;
}

export interface AiChange {
  type: AiChangeType;
  value: number | null;
  monthlyAmount: number | null;
  startMonth: string | null;
  durationMonths: number | null;
  propertyName: string | null;
  propertyId: string | null;
  saleMonth: string | null;
  netProceeds: number | null;
  label: string | null;
}

export interface AiScenarioProperty {
  id: string;
  name: string;
  countedInFireCapital: boolean;
}

export interface AiScenarioContext {
  /** YYYY-MM: the forecast's first month. */
  forecastStartMonth: string;
  desiredMonthlySpending: number;
  properties: readonly AiScenarioProperty[];
  language: string;
  baseCurrency: string;
  /** Who writes: "local-mcp", "mcp" or "chat", the client's name, and the request's instant. */
  marker: FireScenarioAuthor;
  newId: () => string;
}

export type AiScenarioResult =
  | { ok: true; settings: FireScenarioSettings; reference: string; status: 'SAVED' | 'DELETED' }
  | AiScenarioFailure;

const fail = (error: string, code: AiScenarioCode = 'INVALID_SCENARIO'): AiScenarioFailure => ({ ok: false, code, error });
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const round2 = (value: number) => Math.round(value * 100) / 100;

/** Control and layout characters become blanks, runs of blanks one, trimmed, 80 characters; empty is none. */
export function cleanScenarioLabel(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const cleaned = value
    .replace(/[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u2028-\u202e\u2066-\u2069]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  const cut = cutLabel(cleaned, AI_SCENARIO_LABEL_LIMIT).trim();
  return cut === '' ? null : cut;
}

const monthIndex = (month: string) => Number(month.slice(0, 4)) * 12 + Number(month.slice(5, 7)) - 1;

function checkMonth(value: unknown, field: string, start: string, fallback?: string): string | AiScenarioFailure {
  if (value === undefined || value === null || value === '') return fallback ?? fail(`${field} (YYYY-MM) is required.`);
  if (typeof value !== 'string' || !/^\d{4}-(0[1-9]|1[0-2])$/.test(value)) return fail(`${field} must be a month in the form YYYY-MM.`);
  if (monthIndex(value) < monthIndex(start)) return fail(`${field} cannot be before the forecast start month ${start}.`);
  if (monthIndex(value) - monthIndex(start) > 600) return fail(`${field} must be within 50 years.`);
  return value;
}

const VALUE_RULES: Partial<Record<AiChangeType, { min: number; max: number; unit: string }>> = {
  CONTRIBUTIONS: { min: -100, max: 500, unit: 'percent' },
  RETURN: { min: -20, max: 20, unit: 'percentage points' },
  INFLATION: { min: -20, max: 20, unit: 'percentage points' },
  CONTRIBUTION_PERIOD: { min: -99, max: 300, unit: 'percent' },
};

const isWhole = (value: unknown, min: number, max: number): value is number => typeof value === 'number' && Number.isInteger(value) && value >= min && value <= max;
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** One change checked and completed, or the first failure. */
export function checkAiChange(item: unknown, position: number, context: AiScenarioContext): AiChange | AiScenarioFailure {
  const p = `changes[${position}]`;
  if (!isRecord(item)) return fail(`${p} must be an object.`);
  if (!AI_CHANGE_TYPES.includes(item.type as AiChangeType)) return fail(`${p}.type must be one of ${AI_CHANGE_TYPES.join(', ')}.`);
  const type = item.type as AiChangeType;
  const change: AiChange = {
    type,
    value: null,
    monthlyAmount: null,
    startMonth: null,
    durationMonths: null,
    propertyName: null,
    propertyId: null,
    saleMonth: null,
    netProceeds: null,
    label: cleanScenarioLabel(item.label),
  };
  const start = context.forecastStartMonth;
  const rule = VALUE_RULES[type];
  if (rule) {
    if (!finite(item.value) || item.value === 0) return fail(`${p}.value must be a non-zero number of ${rule.unit}.`);
    if (item.value < rule.min || item.value > rule.max) return fail(`${p}.value must be between ${rule.min} and ${rule.max} ${rule.unit}.`);
    change.value = round2(item.value);
    return change;
  }
  switch (type) {
    case 'CONTRIBUTION_PAUSE': {
      if (!isWhole(item.durationMonths, 1, 240)) return fail(`${p}.durationMonths must be a whole number of months from 1 to 240.`);
      const month = checkMonth(item.startMonth, `${p}.startMonth`, start, start);
      if (typeof month !== 'string') return month;
      return { ...change, durationMonths: item.durationMonths, startMonth: month };
    }
    case 'ADDITIONAL_CONTRIBUTIONS': {
      if (!finite(item.monthlyAmount) || item.monthlyAmount <= 0 || item.monthlyAmount > 1_000_000_000) return fail(`${p}.monthlyAmount must be a positive amount.`);
      let duration = 12;
      if (item.durationMonths !== undefined && item.durationMonths !== null) {
        if (!isWhole(item.durationMonths, 1, 600)) return fail(`${p}.durationMonths must be a whole number of months from 1 to 600.`);
        duration = item.durationMonths;
      }
      const month = checkMonth(item.startMonth, `${p}.startMonth`, start, start);
      if (typeof month !== 'string') return month;
      return { ...change, monthlyAmount: round2(item.monthlyAmount), durationMonths: duration, startMonth: month };
    }
    case 'PROPERTY_SALE': {
      const name = typeof item.propertyName === 'string' ? item.propertyName.trim() : '';
      if (name === '') return fail(`${p}.propertyName is required.`);
      const lower = name.toLowerCase();
      let candidates = context.properties.filter((property) => property.name.toLowerCase() === lower);
      if (candidates.length === 0) candidates = context.properties.filter((property) => property.name.toLowerCase().includes(lower));
      if (candidates.length > 1) return fail(`${p}.propertyName matches several properties: ${candidates.map((c) => c.name).join(', ')}. Use the exact name.`, 'PROPERTY_NOT_FOUND');
      if (candidates.length === 0) {
        return context.properties.length > 0
          ? fail(`${p}.propertyName matches no property. Properties: ${context.properties.slice(0, 20).map((c) => c.name).join(', ')}.`, 'PROPERTY_NOT_FOUND')
          : fail('This workspace has no investment properties to sell.', 'PROPERTY_NOT_FOUND');
      }
      const property = candidates[0];
      if (property.countedInFireCapital) return fail(`${property.name} is already counted in FIRE capital, so a sale scenario cannot be modelled for it.`, 'PROPERTY_IN_FIRE_CAPITAL');
      const month = checkMonth(item.saleMonth, `${p}.saleMonth`, start);
      if (typeof month !== 'string') return month;
      let proceeds: number | null = null;
      if (item.netProceeds !== undefined && item.netProceeds !== null) {
        if (!finite(item.netProceeds) || item.netProceeds < 0 || item.netProceeds > 100_000_000_000) return fail(`${p}.netProceeds must be zero or a positive amount, or null.`);
        proceeds = round2(item.netProceeds);
      }
      return { ...change, propertyName: property.name, propertyId: property.id, saleMonth: month, netProceeds: proceeds };
    }
    default: {
      if (!finite(item.monthlyAmount) || item.monthlyAmount <= 0 || item.monthlyAmount > 100_000_000) return fail(`${p}.monthlyAmount must be a positive amount.`);
      return { ...change, monthlyAmount: round2(item.monthlyAmount) };
    }
  }
}

export interface CheckedScenario {
  label: string | null;
  /** Null for a rename only. */
  changes: AiChange[] | null;
}

/** The label and changes checked (both required when creating). */
export function checkAiScenario(args: Record<string, unknown>, required: boolean, context: AiScenarioContext): CheckedScenario | AiScenarioFailure {
  const label = cleanScenarioLabel(args.label);
  if (label === null && required) return fail('label is required.');
  if (args.changes === undefined || args.changes === null) {
    if (required) return fail('changes must list at least one assumption change.');
    if (label === null) return fail('Pass a new label, new changes, or both.');
    return { label, changes: null };
  }
  if (!Array.isArray(args.changes) || args.changes.length < 1 || args.changes.length > AI_SCENARIO_CHANGES_LIMIT) {
    return fail(`changes must list 1–${AI_SCENARIO_CHANGES_LIMIT} assumption changes.`);
  }
  const changes: AiChange[] = [];
  for (let i = 0; i < args.changes.length; i += 1) {
    const change = checkAiChange(args.changes[i], i, context);
    if ('ok' in change) return change;
    changes.push(change);
  }
  if (changes.filter((c) => c.type === 'MONTHLY_WITHDRAWAL').length > 1) return fail('Use at most one MONTHLY_WITHDRAWAL change per scenario.');
  const sold = changes.filter((c) => c.type === 'PROPERTY_SALE').map((c) => c.propertyId);
  if (new Set(sold).size !== sold.length) return fail('Each property can be sold only once in a scenario.');
  return { label, changes };
}

// ---------------------------------------------------------------- labels of a composite's parts

const PART_WORDS: Record<string, Record<AiChangeType | 'months' | 'from' | 'pp', string>> = {
  en: { CONTRIBUTIONS: 'Contributions', RETURN: 'Return', INFLATION: 'Inflation', CONTRIBUTION_PERIOD: 'Contribution period', CONTRIBUTION_PAUSE: 'Contribution break', ADDITIONAL_CONTRIBUTIONS: 'Additional contributions', PROPERTY_SALE: 'Sell', MONTHLY_WITHDRAWAL: 'Monthly withdrawal', months: 'mo.', from: 'from', pp: 'pp' },
  pl: { CONTRIBUTIONS: 'Wpłaty', RETURN: 'Stopa zwrotu', INFLATION: 'Inflacja', CONTRIBUTION_PERIOD: 'Okres wpłat', CONTRIBUTION_PAUSE: 'Przerwa we wpłatach', ADDITIONAL_CONTRIBUTIONS: 'Dodatkowe wpłaty', PROPERTY_SALE: 'Sprzedaż', MONTHLY_WITHDRAWAL: 'Miesięczna wypłata', months: 'mies.', from: 'od', pp: 'p.p.' },
  de: { CONTRIBUTIONS: 'Einzahlungen', RETURN: 'Rendite', INFLATION: 'Inflation', CONTRIBUTION_PERIOD: 'Einzahlungsdauer', CONTRIBUTION_PAUSE: 'Einzahlungspause', ADDITIONAL_CONTRIBUTIONS: 'Zusätzliche Einzahlungen', PROPERTY_SALE: 'Verkauf', MONTHLY_WITHDRAWAL: 'Monatliche Entnahme', months: 'Mon.', from: 'ab', pp: 'PP' },
  fr: { CONTRIBUTIONS: 'Versements', RETURN: 'Rendement', INFLATION: 'Inflation', CONTRIBUTION_PERIOD: 'Durée des versements', CONTRIBUTION_PAUSE: 'Pause des versements', ADDITIONAL_CONTRIBUTIONS: 'Versements supplémentaires', PROPERTY_SALE: 'Vente', MONTHLY_WITHDRAWAL: 'Retrait mensuel', months: 'mois', from: 'à partir de', pp: 'pp' },
};

/** A number in the language's own format (not the workspace's value format), at most 2 decimals, "−" for minus. */
function partNumber(value: number, language: string, signed: boolean): string {
  const text = formatNumber(value, language, { maximumFractionDigits: 2 }, DEFAULT_VALUE_FORMAT);
  return signed && value > 0 ? `+${text}` : text;
}

/** A part's label when it has none of its own. */
export function defaultPartLabel(change: AiChange, language: string, baseCurrency: string): string {
  const lang = PART_WORDS[language] ? language : 'en';
  const words = PART_WORDS[lang];
  const name = words[change.type];
  switch (change.type) {
    case 'CONTRIBUTIONS':
    case 'CONTRIBUTION_PERIOD':
      return `${name} ${partNumber(change.value ?? 0, lang, true)}%`;
    case 'RETURN':
    case 'INFLATION':
      return `${name} ${partNumber(change.value ?? 0, lang, true)} ${words.pp}`;
    case 'CONTRIBUTION_PAUSE':
      return `${name}: ${change.durationMonths} ${words.months} ${words.from} ${change.startMonth}`;
    case 'ADDITIONAL_CONTRIBUTIONS':
      return `${name}: ${partNumber(change.monthlyAmount ?? 0, lang, false)} ${baseCurrency} × ${change.durationMonths} ${words.months}`;
    case 'PROPERTY_SALE':
      return cutLabel(`${name}: ${change.propertyName} (${change.saleMonth})`, AI_SCENARIO_LABEL_LIMIT);
    case 'MONTHLY_WITHDRAWAL':
      return `${name}: ${partNumber(change.monthlyAmount ?? 0, lang, false)} ${baseCurrency}`;
  }
}

// ---------------------------------------------------------------- building and removing

/** The stored custom scenario of one change. */
export function customScenarioOf(change: AiChange, id: string, label: string, context: AiScenarioContext): FireCustomScenario {
  const scenario: FireCustomScenario = {
    id,
    label,
    requiredMonthlyIncome: Math.max(0, round2(context.desiredMonthlySpending)),
    scenarioType: 'custom-income',
    createdBy: context.marker,
  };
  const v = change.value ?? 0;
  switch (change.type) {
    case 'CONTRIBUTIONS':
      return { ...scenario, scenarioType: v > 0 ? 'higher-contributions' : 'lower-contributions', scenarioValue: Math.abs(v) };
    case 'RETURN':
      return { ...scenario, scenarioType: v > 0 ? 'higher-return' : 'lower-return', scenarioValue: Math.abs(v) };
    case 'INFLATION':
      return { ...scenario, scenarioType: v > 0 ? 'higher-inflation' : 'lower-inflation', scenarioValue: Math.abs(v) };
    case 'CONTRIBUTION_PERIOD':
      return v > 0 ? { ...scenario, scenarioType: 'extended-contributions', scenarioValue: v } : { ...scenario, scenarioType: 'shorter-contributions', scenarioValue: 100 + v };
    case 'CONTRIBUTION_PAUSE':
      return { ...scenario, scenarioType: 'contribution-pause', scenarioValue: change.durationMonths ?? 0, pauseStartMonth: change.startMonth ?? context.forecastStartMonth };
    case 'ADDITIONAL_CONTRIBUTIONS':
      return {
        ...scenario,
        scenarioType: 'additional-contributions',
        scenarioValue: change.monthlyAmount ?? 0,
        additionalContributions: [{ id: context.newId(), startMonth: change.startMonth ?? context.forecastStartMonth, durationMonths: change.durationMonths ?? 12, monthlyAmount: change.monthlyAmount ?? 0 }],
      };
    case 'PROPERTY_SALE':
      return {
        ...scenario,
        scenarioType: 'property-sale',
        propertySales: [{ id: context.newId(), propertyId: change.propertyId ?? '', saleMonth: change.saleMonth ?? '', netProceedsOverride: change.netProceeds }],
      };
    case 'MONTHLY_WITHDRAWAL':
      return { ...scenario, requiredMonthlyIncome: change.monthlyAmount ?? 0 };
  }
}

const createdByAi = (item: { createdBy?: unknown }) => isRecord(item.createdBy) && item.createdBy.kind === 'ai' && typeof item.createdBy.source === 'string';

/** The references of scenarios created by AI: AI composites, and AI custom scenarios outside any composite. */
export function aiScenarioReferences(settings: FireScenarioSettings): string[] {
  const inComposite = new Set(settings.compositeScenarios.flatMap((c) => c.scenarioIds));
  const refs: string[] = [];
  for (const custom of settings.customIncomeScenarios) {
    const ref = `${CUSTOM_SCENARIO_PREFIX}${custom.id}`;
    if (createdByAi(custom) && !inComposite.has(ref)) refs.push(ref);
  }
  for (const composite of settings.compositeScenarios) if (createdByAi(composite)) refs.push(`${COMPOSITE_SCENARIO_PREFIX}${composite.id}`);
  return refs;
}

interface Built {
  customs: FireCustomScenario[];
  composite: FireCompositeScenario | null;
  reference: string;
}

function build(label: string, changes: AiChange[], context: AiScenarioContext, reuse: { customId?: string; compositeId?: string }): Built {
  if (changes.length === 1) {
    const id = reuse.customId ?? context.newId();
    return { customs: [customScenarioOf(changes[0], id, label, context)], composite: null, reference: `${CUSTOM_SCENARIO_PREFIX}${id}` };
  }
  const customs = changes.map((change) => customScenarioOf(change, context.newId(), change.label ?? defaultPartLabel(change, context.language, context.baseCurrency), context));
  const id = reuse.compositeId ?? context.newId();
  const composite: FireCompositeScenario = { id, label, scenarioIds: customs.map((c) => `${CUSTOM_SCENARIO_PREFIX}${c.id}`), createdBy: context.marker };
  return { customs, composite, reference: `${COMPOSITE_SCENARIO_PREFIX}${id}` };
}

function removeScenario(settings: FireScenarioSettings, reference: string): FireScenarioSettings {
  const composite = reference.startsWith(COMPOSITE_SCENARIO_PREFIX) ? settings.compositeScenarios.find((c) => `${COMPOSITE_SCENARIO_PREFIX}${c.id}` === reference) : undefined;
  const parts = composite ? composite.scenarioIds : [reference];
  const removedCustoms = new Set(
    settings.customIncomeScenarios.filter((c) => parts.includes(`${CUSTOM_SCENARIO_PREFIX}${c.id}`) && createdByAi(c)).map((c) => `${CUSTOM_SCENARIO_PREFIX}${c.id}`),
  );
  const gone = new Set([reference, ...removedCustoms]);
  const labels: Record<string, string> = {};
  for (const [key, value] of Object.entries(settings.scenarioLabels)) if (!gone.has(key)) labels[key] = value;
  return {
    ...settings,
    customIncomeScenarios: settings.customIncomeScenarios.filter((c) => !removedCustoms.has(`${CUSTOM_SCENARIO_PREFIX}${c.id}`)),
    compositeScenarios: composite ? settings.compositeScenarios.filter((c) => c !== composite) : settings.compositeScenarios,
    scenarioLabels: labels,
    scenarioOrder: settings.scenarioOrder.filter((id) => !gone.has(id)),
  };
}

function checkReference(args: Record<string, unknown>, settings: FireScenarioSettings): string | AiScenarioFailure {
  if (typeof args.scenarioRef !== 'string' || args.scenarioRef.trim() === '') return fail('scenarioRef is required.');
  const reference = args.scenarioRef.trim();
  if (aiScenarioReferences(settings).includes(reference)) return reference;
  const usersOwn =
    (FIRE_SCENARIO_CATALOGUE as readonly string[]).includes(reference) ||
    settings.customIncomeScenarios.some((c) => `${CUSTOM_SCENARIO_PREFIX}${c.id}` === reference && !createdByAi(c)) ||
    settings.compositeScenarios.some((c) => `${COMPOSITE_SCENARIO_PREFIX}${c.id}` === reference && !createdByAi(c));
  if (usersOwn) {
    return fail('This scenario was created by the user, so AI cannot change or delete it. The user can edit it on the FIRE scenarios screen.', 'NOT_CREATED_BY_AI');
  }
  return fail('No scenario created by AI has this aiScenarioRef. Call get_fire_scenarios for current references.', 'SCENARIO_NOT_FOUND');
}

function sized(result: Extract<AiScenarioResult, { ok: true }>): AiScenarioResult {
  return JSON.stringify(result.settings).length > SCENARIO_SETTINGS_TEXT_LIMIT
    ? fail('FIRE scenarios are too large to save. Delete some scenarios first.', 'SCENARIOS_TOO_LARGE')
    : result;
}

/** Runs one scenario tool over the current settings; nothing is to be stored after a failure. */
export function runAiScenarioTool(tool: string, rawArgs: unknown, settings: FireScenarioSettings, context: AiScenarioContext): AiScenarioResult {
  const args = isRecord(rawArgs) ? rawArgs : {};
  if (tool === 'create_fire_scenario') {
    const checked = checkAiScenario(args, true, context);
    if ('ok' in checked) return checked;
    if (aiScenarioReferences(settings).length >= AI_SCENARIO_LIMIT) {
      return fail(`This workspace already has ${AI_SCENARIO_LIMIT} scenarios created by AI. Delete some before creating new ones.`, 'AI_SCENARIO_LIMIT');
    }
    const built = build(checked.label as string, checked.changes as AiChange[], context, {});
    return sized({
      ok: true,
      status: 'SAVED',
      reference: built.reference,
      settings: {
        ...settings,
        customIncomeScenarios: [...settings.customIncomeScenarios, ...built.customs],
        compositeScenarios: built.composite ? [...settings.compositeScenarios, built.composite] : settings.compositeScenarios,
        scenarioOrder: settings.scenarioOrder.length > 0 ? [...settings.scenarioOrder, built.reference] : settings.scenarioOrder,
      },
    });
  }
  if (tool === 'update_fire_scenario') {
    const checked = checkAiScenario(args, false, context);
    if ('ok' in checked) return checked;
    const reference = checkReference(args, settings);
    if (typeof reference !== 'string') return reference;
    const labels = { ...settings.scenarioLabels };
    delete labels[reference];
    const current: FireScenarioSettings = { ...settings, scenarioLabels: labels };
    const isComposite = reference.startsWith(COMPOSITE_SCENARIO_PREFIX);
    const oldId = reference.slice(isComposite ? COMPOSITE_SCENARIO_PREFIX.length : CUSTOM_SCENARIO_PREFIX.length);
    if (checked.changes === null) {
      const label = checked.label as string;
      return sized({
        ok: true,
        status: 'SAVED',
        reference,
        settings: isComposite
          ? { ...current, compositeScenarios: current.compositeScenarios.map((c) => (c.id === oldId ? { ...c, label, createdBy: context.marker } : c)) }
          : { ...current, customIncomeScenarios: current.customIncomeScenarios.map((c) => (c.id === oldId ? { ...c, label, createdBy: context.marker } : c)) },
      });
    }
    const oldLabel = isComposite ? current.compositeScenarios.find((c) => c.id === oldId)?.label : current.customIncomeScenarios.find((c) => c.id === oldId)?.label;
    const label = checked.label ?? cleanScenarioLabel(oldLabel) ?? 'AI';
    const removed = removeScenario(current, reference);
    const built = build(label, checked.changes, context, isComposite ? { compositeId: oldId } : { customId: oldId });
    const at = settings.scenarioOrder.indexOf(reference);
    let order = removed.scenarioOrder;
    if (at >= 0) {
      const before = settings.scenarioOrder.slice(0, at).filter((id) => removed.scenarioOrder.includes(id));
      order = [...before, built.reference, ...removed.scenarioOrder.slice(before.length)];
    }
    return sized({
      ok: true,
      status: 'SAVED',
      reference: built.reference,
      settings: {
        ...removed,
        customIncomeScenarios: [...removed.customIncomeScenarios, ...built.customs],
        compositeScenarios: built.composite ? [...removed.compositeScenarios, built.composite] : removed.compositeScenarios,
        scenarioOrder: order,
      },
    });
  }
  if (tool === 'delete_fire_scenario') {
    const reference = checkReference(args, settings);
    if (typeof reference !== 'string') return reference;
    return sized({ ok: true, status: 'DELETED', reference, settings: removeScenario(settings, reference) });
  }
  return fail(`Unknown tool ${tool}.`, 'UNKNOWN_TOOL');
}
