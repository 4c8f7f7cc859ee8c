// The FIRE plan along time: chart rows of history and forecast, the annual
// timeline with its milestones, its CSV export, the life-on-FIRE start and
// the change columns of the FIRE date history.

import type { FireProjectionRow } from './engine/types';
import { monthIndexOf, monthText } from './engine/util';

export type FireValueMode = 'TODAY_PURCHASING_POWER' | 'FUTURE_NOMINAL_VALUE';

export interface FireChartRow {
  date: string;
  status: 'History' | 'Forecast';
  value: number;
  contributions: number;
  contributionsToday: number;
  actualContributions: number | null;
  actualContributionsMonth: number | null;
  surplus: number;
  rentalIncome: number;
  rentalIncomeToday: number;
  additionalIncome: number;
  additionalIncomeToday: number;
  monthlyIncome: number;
  inflationFactor: number;
  fireEligible: boolean;
}

/** Forecast rows of a projection: the FIRE month alone is eligible. */
export function forecastChartRows(rows: readonly FireProjectionRow[], fireMonthIndex: number | null): FireChartRow[] {
  return rows.map((row, index) => ({
    date: row.date,
    status: 'Forecast',
    value: row.value,
    contributions: row.contributions,
    contributionsToday: row.contributionsToday,
    actualContributions: null,
    actualContributionsMonth: null,
    surplus: row.surplus,
    rentalIncome: row.externalIncome - row.recurringIncome,
    rentalIncomeToday: row.externalIncomeToday - row.recurringIncomeToday,
    additionalIncome: row.recurringIncome,
    additionalIncomeToday: row.recurringIncomeToday,
    monthlyIncome: row.monthlyIncome,
    inflationFactor: row.inflationFactor,
    fireEligible: index === fireMonthIndex,
  }));
}

export interface FireHistoryPointLike {
  date: string;
  accountValueBase?: number | string | null;
  netDepositsBase?: number | string | null;
  actualContributionsBase?: number | string | null;
  actualContributionsMonthBase?: number | string | null;
}

const num = (value: unknown): number | null => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : null;
};

/** History rows from the summary chart: the last point of each month. */
export function historyChartRows(points: readonly FireHistoryPointLike[], withdrawalRatePercent: number, currentMonthRent = 0, today = new Date().toISOString().slice(0, 10)): FireChartRow[] {
  const lastOfMonth = new Map<string, FireHistoryPointLike>();
  for (const point of [...points].filter((p) => typeof p?.date === 'string').sort((a, b) => a.date.localeCompare(b.date))) {
    lastOfMonth.set(point.date.slice(0, 7), point);
  }
  return [...lastOfMonth.values()].map((point) => {
    const value = num(point.accountValueBase) ?? 0;
    const deposits = num(point.netDepositsBase) ?? 0;
    const rent = point.date.slice(0, 7) === today.slice(0, 7) ? currentMonthRent : 0;
    return {
      date: point.date,
      status: 'History',
      value,
      contributions: deposits,
      contributionsToday: deposits,
      actualContributions: num(point.actualContributionsBase) ?? deposits,
      actualContributionsMonth: num(point.actualContributionsMonthBase),
      surplus: 0,
      rentalIncome: rent,
      rentalIncomeToday: rent,
      additionalIncome: 0,
      additionalIncomeToday: 0,
      monthlyIncome: value * withdrawalRatePercent / 1200 + rent,
      inflationFactor: 1,
      fireEligible: false,
    };
  });
}

/** An amount of a row in the value mode: forecast amounts divided by their inflation factor in today's money. */
export function rowAmount(row: FireChartRow, field: 'value' | 'monthlyIncome' | 'rentalIncome' | 'additionalIncome' | 'contributions', mode: FireValueMode): number {
  if (mode !== 'TODAY_PURCHASING_POWER' || row.status === 'History') return row[field];
  if (field === 'contributions') return row.contributionsToday;
  if (field === 'rentalIncome') return row.rentalIncomeToday;
  if (field === 'additionalIncome') return row.additionalIncomeToday;
  return row.inflationFactor > 0 ? row[field] / row.inflationFactor : row[field];
}

export interface FireBenchmarkLevel { id: string; amount: number }

export type TimelineRowKind = 'today' | 'fire' | 'annual' | 'milestone' | 'month';

export interface TimelineRow {
  row: FireChartRow;
  /** The date shown: "YYYY-MM-DD". Annual rows read 1 January of the next year. */
  label: string;
  kind: TimelineRowKind;
  milestones: string[];
}

export interface TimelineOptions {
  showHistory: boolean;
  annual: boolean;
  mode: FireValueMode;
  benchmarks: readonly FireBenchmarkLevel[];
  /** The current year; December forecast rows before it are left out. */
  currentYear?: number;
}

function monthStartLabel(date: string): string {
  return `${date.slice(0, 7)}-01`;
}

/**
 * The rows of the timeline. The annual view keeps December rows (shown as
 * 1 January of the next year), today's row, the FIRE row and each row where
 * the monthly income first reaches a benchmark.
 */
export function timelineRows(history: readonly FireChartRow[], forecast: readonly FireChartRow[], options: TimelineOptions): TimelineRow[] {
  const shownHistory = options.showHistory ? history : history.slice(-1);
  const all = [...shownHistory, ...forecast];
  const todayRow = history.length > 0 ? history[history.length - 1] : null;
  const milestones = new Map<FireChartRow, string[]>();
  const reached = new Set<string>();
  for (const row of [...history, ...forecast]) {
    const income = rowAmount(row, 'monthlyIncome', options.mode);
    for (const benchmark of options.benchmarks) {
      if (reached.has(benchmark.id) || !(income >= benchmark.amount)) continue;
      reached.add(benchmark.id);
      if (!all.includes(row)) continue;
      milestones.set(row, [...(milestones.get(row) ?? []), benchmark.id]);
    }
  }
  const currentYear = options.currentYear ?? new Date().getFullYear();
  const out: TimelineRow[] = [];
  for (const row of all) {
    const list = milestones.get(row) ?? [];
    const fire = row.fireEligible;
    const today = row === todayRow;
    const december = row.date.slice(5, 7) === '12' && (row.status === 'History' || Number(row.date.slice(0, 4)) >= currentYear);
    if (!options.annual) {
      out.push({ row, label: row.date.slice(0, 10), kind: fire ? 'fire' : today ? 'today' : 'month', milestones: list });
      continue;
    }
    if (fire || today) {
      out.push({ row, label: row.date.slice(0, 10), kind: fire ? 'fire' : 'today', milestones: list });
    } else if (december) {
      const year = Number(row.date.slice(0, 4)) + 1;
      out.push({ row, label: `${String(year).padStart(4, '0')}-01-01`, kind: 'annual', milestones: list });
    } else if (list.length > 0) {
      out.push({ row, label: monthStartLabel(row.date), kind: 'milestone', milestones: list });
    }
  }
  return out;
}

/** The export file name of a currency's timeline. */
export function timelineCsvName(currency: string): string {
  return `fire-timeline-${currency}.csv`;
}

function csvField(value: string | number | null | undefined): string {
  const text = value === null || value === undefined ? '' : typeof value === 'number' ? (Number.isFinite(value) ? String(value) : '') : value;
  return `"${text.replace(/"/g, '""')}"`;
}

/** UTF-8 text with a byte-order mark, CR LF lines, ";" between double-quoted fields. */
export function timelineCsv(headers: readonly string[], lines: ReadonlyArray<ReadonlyArray<string | number | null | undefined>>): string {
  return `\uFEFF${[headers, ...lines].map((line) => line.map(csvField).join(';')).join('\r\n')}\r\n`;
}

/** The milestone cell: the FIRE mark and the reached benchmarks joined by " · ". */
export function milestoneText(parts: readonly string[]): string {
  return parts.join(' · ');
}

/** The row the life-on-FIRE simulation starts from: the chosen month when it lies after the FIRE month. */
export function lifeOnFireStartIndex(rows: ReadonlyArray<{ date: string }>, fireMonthIndex: number | null, chosenMonth?: string | null): number | null {
  if (fireMonthIndex === null || fireMonthIndex < 0 || fireMonthIndex >= rows.length) return null;
  if (!chosenMonth) return fireMonthIndex;
  const chosen = rows.findIndex((row) => row.date.slice(0, 7) === chosenMonth.slice(0, 7));
  return chosen > fireMonthIndex ? chosen : fireMonthIndex;
}

// ---------------------------------------------------------------- FIRE date history

export interface FireDateHistoryEntry {
  snapshotMonth: string;
  snapshotDate: string;
  capital: number;
  modelVersion: string;
  inputHash: string;
  fireDate: string | null;
  monthsUntilFire: number | null;
  fireDateChangeMonths: number | null;
  fireDateChangeFromStartMonths: number | null;
}

export type FireDateHistoryPart = Omit<FireDateHistoryEntry, 'monthsUntilFire' | 'fireDateChangeMonths' | 'fireDateChangeFromStartMonths'> & {
  projectionStartDate?: string | null;
  monthsUntilFire?: number | null;
};

const monthOf = (date: string | null | undefined): number | null => (date ? monthIndexOf(date.slice(0, 7)) : null);

/** Sorts the entries by month and fills the months to FIRE and both change columns. */
export function completeDateHistory(parts: readonly FireDateHistoryPart[]): FireDateHistoryEntry[] {
  const sorted = [...parts].sort((a, b) => a.snapshotMonth.localeCompare(b.snapshotMonth));
  let first: number | null = null;
  let previous: number | null | undefined;
  return sorted.map((part, index) => {
    const fire = monthOf(part.fireDate);
    const start = monthOf(part.projectionStartDate ?? null);
    const monthsUntilFire = part.monthsUntilFire !== undefined && part.monthsUntilFire !== null ? part.monthsUntilFire
      : fire !== null && start !== null ? fire - start : null;
    if (first === null && fire !== null) first = fire;
    const change = index === 0 || previous === null || previous === undefined || fire === null ? null : fire - previous;
    previous = fire;
    const { projectionStartDate: _start, ...rest } = part;
    return {
      ...rest,
      monthsUntilFire,
      fireDateChangeMonths: change,
      fireDateChangeFromStartMonths: fire === null || first === null ? null : fire - first,
    };
  });
}

/** Axis of the history chart: a tick step by the range, bounds widened to whole steps. */
export function historyAxis(lowMonth: number, highMonth: number): { low: number; high: number; step: number } {
  const range = highMonth - lowMonth;
  const step = range > 36 ? 12 : range > 12 ? 6 : range > 3 ? 3 : 1;
  const low = Math.floor(lowMonth / step) * step;
  const high = Math.max(low + step, Math.ceil(highMonth / step) * step);
  return { low, high, step };
}

/**
 * Planned contributions of history rows: from the first phase's start month
 * on, the actual contributions before that month plus, for each phase begun,
 * its amount × the months elapsed in it; null before the first phase.
 */
export function historyPlannedContributions(
  rows: readonly FireChartRow[], phases: ReadonlyArray<{ fromMonth: string; toMonth: string; monthlyAmount: number | string }>,
): Array<number | null> {
  const valid = phases
    .map((p) => ({ from: monthIndexOf(p.fromMonth), to: monthIndexOf(p.toMonth), amount: Number(p.monthlyAmount) || 0 }))
    .filter((p): p is { from: number; to: number; amount: number } => p.from !== null && p.to !== null && p.to >= p.from)
    .sort((a, b) => a.from - b.from);
  if (valid.length === 0) return rows.map(() => null);
  const first = valid[0].from;
  const before = [...rows].filter((r) => (monthOf(r.date) ?? first) < first).pop();
  const base = before?.actualContributions ?? 0;
  return rows.map((row) => {
    const month = monthOf(row.date);
    if (month === null || month < first) return null;
    return valid.reduce((sum, p) => (month >= p.from ? sum + p.amount * (Math.min(month, p.to) - p.from + 1) : sum), base);
  });
}

// ---------------------------------------------------------------- date history jobs

export interface HistoryNetWorthRow {
  date: string;
  netWorthBase?: number | string | null;
  valuationQuality?: string | null;
  investmentAccounts?: Array<{ accountId: string; valueBase?: number | string | null }> | null;
}

export interface HistoryContributionRow { date: string; netDepositsBase?: number | string | null }

export interface HistoryBookAccount {
  accountId: string;
  accountName?: string;
  accountType: string;
  value: number;
  [extra: string]: unknown;
}

export interface HistoryMonthJob {
  snapshotMonth: string;
  snapshotDate: string;
  startDate: string;
  currentValue: number;
  currentContributions: number;
  book: HistoryBookAccount[];
  factsRevision: string;
}

function lastOnOrBefore<T extends { date: string }>(rows: readonly T[], date: string): T | undefined {
  let found: T | undefined;
  for (const row of rows) if (row.date.slice(0, 10) <= date.slice(0, 10) && (!found || row.date >= found.date)) found = row;
  return found;
}

/**
 * The past months of the FIRE date history: the last net-worth row of each
 * month before the projection's start month, each with the balances of that
 * month in the current account book (no basis, no lots, only earlier
 * contribution years, no contribution amounts or PPK shares). Null when a row
 * lacks its account balances.
 */
export function dateHistoryMonths(request: {
  netWorthRows: readonly HistoryNetWorthRow[];
  accountHistoryRows: readonly HistoryContributionRow[];
  summaryHistoryRows: readonly HistoryContributionRow[];
  book: readonly HistoryBookAccount[];
  projectionStartMonth: string;
}): HistoryMonthJob[] | null {
  const start = monthIndexOf(request.projectionStartMonth);
  const lastOfMonth = new Map<string, HistoryNetWorthRow>();
  for (const row of [...request.netWorthRows].filter((r) => typeof r?.date === 'string').sort((a, b) => a.date.localeCompare(b.date))) {
    const month = monthIndexOf(row.date.slice(0, 7));
    if (month === null || start === null || month >= start) continue;
    lastOfMonth.set(row.date.slice(0, 7), row);
  }
  const rows = [...lastOfMonth.values()];
  if (rows.some((row) => !Array.isArray(row.investmentAccounts))) return null;
  return rows.map((row) => {
    const month = monthIndexOf(row.date.slice(0, 7)) as number;
    const year = Number(row.date.slice(0, 4));
    const values = new Map((row.investmentAccounts ?? []).map((a) => [a.accountId, num(a.valueBase) ?? 0]));
    const known = new Set(request.book.map((a) => a.accountId));
    const book: HistoryBookAccount[] = request.book.map((account) => {
      const { taxLots: _lots, contributionAmountsByYear: _amounts, ppkEmployerShare: _employer, ppkStateShare: _state, ...rest } = account as HistoryBookAccount & Record<string, unknown>;
      const years = Array.isArray(account.contributionYears) ? (account.contributionYears as number[]).filter((y) => y < year) : [];
      return { ...rest, value: values.get(account.accountId) ?? 0, taxBasis: null, taxBasisQuality: 'MISSING', contributionYears: years };
    });
    for (const [accountId, value] of values) {
      if (!known.has(accountId)) book.push({ accountId, accountType: 'OTHER', value, taxBasis: null, taxBasisQuality: 'MISSING', contributionYears: [] });
    }
    const deposits = lastOnOrBefore(request.accountHistoryRows, row.date);
    const fallback = lastOnOrBefore(request.summaryHistoryRows, row.date);
    const next = monthText(month + 1);
    return {
      snapshotMonth: row.date.slice(0, 7),
      snapshotDate: row.date.slice(0, 10),
      startDate: `${next}-01`,
      currentValue: num(row.netWorthBase) ?? 0,
      currentContributions: num(deposits?.netDepositsBase) ?? num(fallback?.netDepositsBase) ?? 0,
      book,
      factsRevision: `fire-history:${row.date.slice(0, 10)}:${row.valuationQuality ?? 'COMPLETE'}`,
    };
  });
}
