// Per-table column settings: which columns show and in which order, kept on
// the device under a preference key (so only with preference consent).

import { readPreference, writePreference } from '../platform/storage/consent';
import { PREFERENCE_PREFIXES } from '../platform/storage/storageKeys';

export interface TableColumn {
  id: string;
  label: string;
  /** A column that is not configurable is always shown. */
  configurable?: boolean;
  /** Kept last whatever the order says. */
  fixedAtEnd?: boolean;
}

export interface ColumnSettings {
  order: string[];
  hidden: string[];
  tickerTooltips: boolean;
}

export interface StoredColumnSettings {
  order?: unknown;
  hidden?: unknown;
  tickerTooltips?: unknown;
}

export function columnSettingsKey(storageKey: string): string {
  return `${PREFERENCE_PREFIXES.tableColumns}${storageKey}`;
}

/** The stored settings as an object, or null when absent or unreadable. */
export function parseStoredColumnSettings(text: string | null): StoredColumnSettings | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as StoredColumnSettings) : null;
  } catch {
    return null;
  }
}

function uniqueKnown(list: unknown, known: ReadonlySet<string>): string[] | null {
  if (!Array.isArray(list)) return null;
  const seen = new Set<string>();
  for (const item of list) if (typeof item === 'string' && known.has(item) && !seen.has(item)) seen.add(item);
  return [...seen];
}

/**
 * Settings fitted to the table's current columns: unknown and repeated ids
 * dropped, new columns appended, columns fixed at the end moved there, never
 * every configurable column hidden.
 */
export function normalizeColumnSettings(
  stored: StoredColumnSettings | null,
  columns: readonly TableColumn[],
  defaultOrder?: readonly string[],
  defaultVisible?: readonly string[],
): ColumnSettings {
  const ids = columns.map((column) => column.id);
  const known = new Set(ids);
  const rank = (id: string) => {
    const at = defaultOrder ? defaultOrder.indexOf(id) : -1;
    return at >= 0 ? at : 100;
  };
  let order = uniqueKnown(stored?.order, known);
  if (order === null) order = [...ids].map((id, index) => ({ id, index })).sort((a, b) => rank(a.id) - rank(b.id) || a.index - b.index).map((entry) => entry.id);
  for (const id of ids) if (!order.includes(id)) order.push(id);
  const atEnd = new Set(columns.filter((column) => column.fixedAtEnd).map((column) => column.id));
  order = [...order.filter((id) => !atEnd.has(id)), ...order.filter((id) => atEnd.has(id))];

  const configurable = new Set(columns.filter((column) => column.configurable !== false).map((column) => column.id));
  let hidden = uniqueKnown(stored?.hidden, known);
  if (hidden === null) hidden = defaultVisible ? ids.filter((id) => !defaultVisible.includes(id)) : [];
  hidden = hidden.filter((id) => configurable.has(id));
  if (configurable.size > 0 && hidden.length >= configurable.size) hidden = hidden.slice(0, -1);

  const tickerTooltips = typeof stored?.tickerTooltips === 'boolean' ? stored.tickerTooltips : true;
  return { order, hidden, tickerTooltips };
}

export function readColumnSettings(
  storageKey: string,
  columns: readonly TableColumn[],
  defaultOrder?: readonly string[],
  defaultVisible?: readonly string[],
): ColumnSettings {
  const stored = parseStoredColumnSettings(readPreference(columnSettingsKey(storageKey)));
  return normalizeColumnSettings(stored, columns, defaultOrder, defaultVisible);
}

export function writeColumnSettings(storageKey: string, settings: ColumnSettings): void {
  writePreference(columnSettingsKey(storageKey), JSON.stringify(settings));
}

/** Ids of the shown columns in display order. */
export function visibleColumnIds(settings: ColumnSettings): string[] {
  const hidden = new Set(settings.hidden);
  return settings.order.filter((id) => !hidden.has(id));
}

/** Moves `dragged` before or after `target`. */
export function moveColumn(order: readonly string[], dragged: string, target: string, position: 'before' | 'after'): string[] {
  if (dragged === target) return [...order];
  const without = order.filter((id) => id !== dragged);
  const at = without.indexOf(target);
  if (at < 0) return [...order];
  without.splice(position === 'before' ? at : at + 1, 0, dragged);
  return without;
}
