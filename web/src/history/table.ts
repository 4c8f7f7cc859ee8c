// Rules of the history table: the daily result of each stored valuation, the
// grouping by day, week or month, the range presets and the headline figures.

import { addMonthsClamped } from '../money/dates.ts';

export interface TableRow {
  date: string;
  accountValueBase?: string | null;
  netDepositsBase?: string | null;
  profitLossBase?: string | null;
  riskMetricsReliable?: boolean | null;
}

export interface DailyResult {
  flow: number | null;
  result: number | null;
}

const numeric = (value: unknown): number | null => {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
};

const ascending = <T extends { date: string }>(rows: readonly T[]) => [...rows].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));

/** Flow and result of each row against the previous stored row (by date, over all rows). */
export function dailyResults(rows: readonly TableRow[]): Map<string, DailyResult> {
  const out = new Map<string, DailyResult>();
  let previous: TableRow | null = null;
  for (const row of ascending(rows)) {
    let flow: number | null = null;
    let result: number | null = null;
    if (previous) {
      const value = numeric(row.accountValueBase);
      const net = numeric(row.netDepositsBase);
      const previousValue = numeric(previous.accountValueBase);
      const previousNet = numeric(previous.netDepositsBase);
      if (net !== null && previousNet !== null) flow = net - previousNet;
      const reliable = row.riskMetricsReliable !== false && previous.riskMetricsReliable !== false;
      if (reliable && flow !== null && value !== null && previousValue !== null) result = value - previousValue - flow;
    }
    out.set(row.date, { flow, result });
    previous = row;
  }
  return out;
}

export type TableGrouping = 'day' | 'week' | 'month';

function mondayOf(date: string): string {
  const ms = Date.parse(`${date}T00:00:00Z`);
  const weekday = (new Date(ms).getUTCDay() + 6) % 7;
  return new Date(ms - weekday * 86_400_000).toISOString().slice(0, 10);
}

/** The rows shown for a grouping, newest first: every row, or the newest of each Monday-based week or month. */
export function groupRows<T extends { date: string }>(rows: readonly T[], grouping: TableGrouping): T[] {
  const newestFirst = ascending(rows).reverse();
  if (grouping === 'day') return newestFirst;
  const seen = new Set<string>();
  return newestFirst.filter((row) => {
    const key = grouping === 'week' ? mondayOf(row.date) : row.date.slice(0, 7);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export type TablePreset = '1M' | '3M' | '1Y' | 'All';

/** The first date of a range preset counted back from today (local date text). */
export function presetFrom(preset: TablePreset, today: string): string | null {
  if (preset === 'All') return null;
  if (preset === '1M') {
    const ms = Date.parse(`${today}T00:00:00Z`) - 29 * 86_400_000;
    return new Date(ms).toISOString().slice(0, 10);
  }
  return addMonthsClamped(today, preset === '3M' ? -3 : -12);
}

/** Net deposits of the row minus those of the newest stored row dated before the first day of its month. */
export function depositsSinceLastMonth(rows: readonly TableRow[], row: TableRow): number | null {
  const monthStart = `${row.date.slice(0, 7)}-01`;
  const before = ascending(rows).filter((r) => r.date < monthStart).pop();
  const net = numeric(row.netDepositsBase);
  if (net === null) return null;
  const previous = before ? numeric(before.netDepositsBase) : 0;
  return previous === null ? null : net - previous;
}

/** Whether a date falls on a Saturday or Sunday. */
export function isWeekend(date: string): boolean {
  const day = new Date(Date.parse(`${date}T00:00:00Z`)).getUTCDay();
  return day === 0 || day === 6;
}
