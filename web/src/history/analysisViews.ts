// State rules of the analysis page: the saved views, the range buttons, the
// stored page state, the account selection, settings changes and the CSV
// export of the analysed points.

import { addMonthsClamped, isIsoDate } from '../money/dates.ts';
import { DEFAULT_HISTORY_ANALYSIS_SETTINGS, normalizeHistoryAnalysisSettings, type HistoryAnalysisSettings } from '../transfers/historyInputs.ts';
import type { AnalysisPoint } from './analysis.ts';

export const MAX_SAVED_VIEWS = 20;
export const ANALYSIS_VIEWS = ['value', 'returns', 'flows', 'drawdown', 'risk', 'structure', 'accounts', 'benchmarks'] as const;
export type AnalysisView = (typeof ANALYSIS_VIEWS)[number];

export interface SavedView {
  name: string;
  config: HistoryAnalysisSettings;
  query: string;
}

export interface StoredAnalysisState {
  config: HistoryAnalysisSettings;
  presets: SavedView[];
}

/** The views after saving one: a view of the same trimmed name is replaced, the newest goes last, 20 are kept. */
export function saveView(views: readonly SavedView[], name: string, config: unknown, query: string): SavedView[] {
  const trimmed = name.trim();
  if (!trimmed) return [...views];
  const next = [...views.filter((view) => view.name.trim() !== trimmed), { name: trimmed, config: normalizeHistoryAnalysisSettings(config), query }];
  return next.slice(-MAX_SAVED_VIEWS);
}

/** The stored page state from its JSON text: unreadable text gives the defaults. */
export function readStoredState(text: string | null): StoredAnalysisState {
  const fallback: StoredAnalysisState = { config: normalizeHistoryAnalysisSettings({}), presets: [] };
  if (!text) return fallback;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return fallback;
  }
  if (typeof parsed !== 'object' || parsed === null) return fallback;
  const record = parsed as Record<string, unknown>;
  const presets = (Array.isArray(record.presets) ? record.presets : [])
    .filter((view): view is Record<string, unknown> => typeof view === 'object' && view !== null)
    .filter((view) => typeof view.name === 'string' && typeof view.query === 'string')
    .slice(-MAX_SAVED_VIEWS)
    .map((view) => ({ name: view.name as string, config: normalizeHistoryAnalysisSettings(view.config), query: view.query as string }));
  const { from: _from, to: _to, ...config } = normalizeHistoryAnalysisSettings(record.config);
  return { config, presets };
}

export type RangeButton = '1M' | '3M' | '6M' | 'YTD' | '1Y' | '3Y' | '5Y' | 'All';
export const RANGE_BUTTONS: readonly RangeButton[] = ['1M', '3M', '6M', 'YTD', '1Y', '3Y', '5Y', 'All'];
const MONTHS: Record<string, number> = { '1M': 1, '3M': 3, '6M': 6, '1Y': 12, '3Y': 36, '5Y': 60 };

/** The `from` a range button sets for a history ending on `lastDate` (null: no `from`). */
export function rangeButtonFrom(button: RangeButton, lastDate: string | null): string | null {
  if (button === 'All' || !lastDate || !isIsoDate(lastDate)) return null;
  if (button === 'YTD') return `${lastDate.slice(0, 4)}-01-01`;
  return addMonthsClamped(lastDate, -MONTHS[button]);
}

/** The settings a reset restores: defaults, keeping the reference rate. */
export function resetSettings(current: HistoryAnalysisSettings): HistoryAnalysisSettings {
  const next: HistoryAnalysisSettings = { ...DEFAULT_HISTORY_ANALYSIS_SETTINGS };
  if (current.riskFreeRate !== undefined) next.riskFreeRate = current.riskFreeRate;
  return next;
}

/** The settings after a change; a reference rate changed to undefined is taken away. */
export function changedSettings(current: HistoryAnalysisSettings, changes: Partial<HistoryAnalysisSettings>): HistoryAnalysisSettings {
  const merged: Record<string, unknown> = { ...current, ...changes };
  if ('riskFreeRate' in changes && changes.riskFreeRate === undefined) delete merged.riskFreeRate;
  return normalizeHistoryAnalysisSettings(merged);
}

/** The account ids of the `accounts` query value: trimmed, blanks left out, sorted. */
export const sortedIds = (text: string | null) =>
  (text ?? '')
    .split(',')
    .map((id) => id.trim())
    .filter(Boolean)
    .sort();

export interface PortfolioChoice {
  id: string;
  name: string;
  /** The portfolio's accounts among those given, sorted. */
  ids: string[];
}

/** The portfolios of the given accounts, in the order first met; an account outside a portfolio belongs to none; a portfolio without a name shows its id. */
export function portfolioChoices(accounts: ReadonlyArray<{ id: string; portfolioId?: string | null; portfolio?: { name: string } | null }>): PortfolioChoice[] {
  const map = new Map<string, PortfolioChoice>();
  for (const account of accounts) {
    if (!account.portfolioId) continue;
    const entry = map.get(account.portfolioId) ?? { id: account.portfolioId, name: account.portfolio?.name ?? account.portfolioId, ids: [] };
    entry.ids.push(account.id);
    map.set(account.portfolioId, entry);
  }
  return [...map.values()].map((p) => ({ ...p, ids: p.ids.sort() }));
}

/**
 * The `accounts` query value of a chosen set of accounts (`allIds` sorted): undefined leaves the
 * selection as it is (nothing chosen), null stands for all accounts, else the sorted ids once each.
 */
export function accountsQueryValue(ids: readonly string[], allIds: readonly string[]): string | null | undefined {
  const sorted = [...new Set(ids)].sort();
  if (sorted.length === 0) return undefined;
  return sorted.length === allIds.length && sorted.every((id, i) => id === allIds[i]) ? null : sorted.join(',');
}

export const CSV_COLUMNS = [
  'date',
  'value',
  'netDeposits',
  'cash',
  'profit',
  'twr',
  'index',
  'drawdown',
  'dailyReturn',
  'contributions',
  'withdrawals',
  'dividends',
  'interest',
  'costs',
  'commissions',
  'quality',
] as const;

export const CSV_FILE_NAME = 'tallowmere-history-analysis.csv';

export interface CsvHeader {
  currency: string;
  scope: unknown;
  from: string | null;
  to: string | null;
  config: HistoryAnalysisSettings;
}

const cell = (value: unknown) => (value === null || value === undefined || (typeof value === 'number' && !Number.isFinite(value)) ? '""' : JSON.stringify(value));

/** The CSV text of the points: byte-order mark, the JSON header line, the column names, one line per point. */
export function analysisCsv(header: CsvHeader, points: readonly AnalysisPoint[]): string {
  const lines = [`# ${JSON.stringify({ currency: header.currency, scope: header.scope, from: header.from, to: header.to, config: header.config })}`, CSV_COLUMNS.join(',')];
  for (const point of points) lines.push(CSV_COLUMNS.map((column) => cell(point[column])).join(','));
  return `\uFEFF${lines.join('\n')}\n`;
}
