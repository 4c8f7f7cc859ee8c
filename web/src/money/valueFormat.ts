// The workspace's value format (number style, currency label and position) and
// the process-wide store that follows the selected workspace.

import { SELECTED_WORKSPACE_CHANGED_EVENT } from '../platform/selectedWorkspace';

export const NUMBER_STYLES = [
  'LANGUAGE',
  'SPACE_COMMA',
  'COMMA_DOT',
  'DOT_COMMA',
  'APOSTROPHE_DOT',
  'SPACE_DOT',
  'PLAIN_COMMA',
  'PLAIN_DOT',
] as const;
export const CURRENCY_DISPLAYS = ['CODE', 'SYMBOL'] as const;
export const CURRENCY_POSITIONS = ['AFTER', 'BEFORE'] as const;

export type NumberStyle = (typeof NUMBER_STYLES)[number];
export type CurrencyDisplay = (typeof CURRENCY_DISPLAYS)[number];
export type CurrencyPosition = (typeof CURRENCY_POSITIONS)[number];

export interface ValueFormatSettings {
  numberStyle: NumberStyle;
  currencyDisplay: CurrencyDisplay;
  currencyPosition: CurrencyPosition;
}

export const DEFAULT_VALUE_FORMAT: Readonly<ValueFormatSettings> = Object.freeze({
  numberStyle: 'LANGUAGE',
  currencyDisplay: 'CODE',
  currencyPosition: 'AFTER',
});

export const INVALID_VALUE_FORMAT_MESSAGE = 'Invalid value format settings.';

/** Group separator and decimal mark of every style other than LANGUAGE (null group: no grouping). */
export const NUMBER_STYLE_MARKS: Readonly<Record<Exclude<NumberStyle, 'LANGUAGE'>, { group: string | null; decimal: string }>> = {
  SPACE_COMMA: { group: ' ', decimal: ',' },
  COMMA_DOT: { group: ',', decimal: '.' },
  DOT_COMMA: { group: '.', decimal: ',' },
  APOSTROPHE_DOT: { group: "'", decimal: '.' },
  SPACE_DOT: { group: ' ', decimal: '.' },
  PLAIN_COMMA: { group: null, decimal: ',' },
  PLAIN_DOT: { group: null, decimal: '.' },
};

const FIELDS: Record<keyof ValueFormatSettings, readonly string[]> = {
  numberStyle: NUMBER_STYLES,
  currencyDisplay: CURRENCY_DISPLAYS,
  currencyPosition: CURRENCY_POSITIONS,
};

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/**
 * Validates settings from the server or a vault: null or missing gives the
 * defaults; otherwise a plain object with only the three fields, each one of its
 * values, merged over the defaults. Anything else throws.
 */
export function normalizeValueFormat(value: unknown): ValueFormatSettings {
  if (value === null || value === undefined) return { ...DEFAULT_VALUE_FORMAT };
  if (!isPlainObject(value)) throw new Error(INVALID_VALUE_FORMAT_MESSAGE);
  const result: ValueFormatSettings = { ...DEFAULT_VALUE_FORMAT };
  for (const [key, fieldValue] of Object.entries(value)) {
    if (!Object.prototype.hasOwnProperty.call(FIELDS, key)) throw new Error(INVALID_VALUE_FORMAT_MESSAGE);
    const field = key as keyof ValueFormatSettings;
    if (typeof fieldValue !== 'string' || !FIELDS[field].includes(fieldValue)) {
      throw new Error(INVALID_VALUE_FORMAT_MESSAGE);
    }
    (result as unknown as Record<string, string>)[field] = fieldValue;
  }
  return result;
}

export interface ValueFormatState {
  readonly workspaceId: string | null;
  readonly settings: Readonly<ValueFormatSettings>;
  readonly version: number;
}

let state: ValueFormatState = { workspaceId: null, settings: DEFAULT_VALUE_FORMAT, version: 0 };
const listeners = new Set<() => void>();

function store(workspaceId: string | null, settings: ValueFormatSettings): void {
  if (workspaceId === state.workspaceId && JSON.stringify(settings) === JSON.stringify(state.settings)) return;
  state = { workspaceId, settings: Object.freeze({ ...settings }), version: state.version + 1 };
  for (const listener of [...listeners]) listener();
}

/** Adopts a workspace's format (normalised first; invalid settings throw and keep the current format). */
export function setValueFormat(workspaceId: string | null, settings: unknown): void {
  store(workspaceId, normalizeValueFormat(settings));
}

/** Back to the defaults with no workspace. */
export function resetValueFormat(): void {
  store(null, { ...DEFAULT_VALUE_FORMAT });
}

export function getValueFormatState(): ValueFormatState {
  return state;
}

/** The current settings, read by every formatter. */
export function currentValueFormat(): Readonly<ValueFormatSettings> {
  return state.settings;
}

export function subscribeValueFormat(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

if (typeof window !== 'undefined') {
  window.addEventListener(SELECTED_WORKSPACE_CHANGED_EVENT, resetValueFormat);
}

export const valueFormatStore = {
  get: getValueFormatState,
  set: setValueFormat,
  reset: resetValueFormat,
  subscribe: subscribeValueFormat,
} as const;
