// The net-worth history as the pages read it: rows filtered by category,
// periods by frequency, the chart's domains and the CSV export.

import type { NetWorthGroup } from './balanceSheet';
import { dateLocale } from '../platform/languages';

export interface HistoryRow {
  date: string;
  netWorthBase: string | number;
  investmentsBase: string | number;
  cashAndSavingsBase: string | number;
  realEstateBase: string | number;
  otherAssetsBase: string | number;
  liabilitiesBase: string | number;
  valuationQuality?: string | null;
}

export interface HistoryPoint {
  date: string;
  netWorth: number;
  investments: number;
  cashAndSavings: number;
  realEstate: number;
  otherAssets: number;
  /** Always positive, as the server sends it. */
  liabilities: number;
  quality: string | null;
}

export type Frequency = 'MONTHLY' | 'QUARTERLY' | 'YEARLY' | 'DAILY';

export interface PeriodRow extends HistoryPoint {
  /** Year, year and quarter, or year and month (1-based), by frequency. */
  period: { year: number; quarter?: number; month?: number; day?: number };
  change: number | null;
}

const num = (value: unknown): number => {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
};

export function toPoint(row: HistoryRow): HistoryPoint {
  return {
    date: String(row.date).slice(0, 10),
    netWorth: num(row.netWorthBase),
    investments: num(row.investmentsBase),
    cashAndSavings: num(row.cashAndSavingsBase),
    realEstate: num(row.realEstateBase),
    otherAssets: num(row.otherAssetsBase),
    liabilities: Math.abs(num(row.liabilitiesBase)),
    quality: row.valuationQuality ?? null,
  };
}

const GROUP_FIELD: Record<NetWorthGroup, keyof HistoryPoint> = {
  INVESTMENTS: 'investments',
  CASH_AND_SAVINGS: 'cashAndSavings',
  REAL_ESTATE: 'realEstate',
  OTHER_ASSETS: 'otherAssets',
  LIABILITIES: 'liabilities',
};

/** With a category, only that group's value stays in each row and net worth is recomputed. */
export function filterHistory(points: readonly HistoryPoint[], group: NetWorthGroup | null): HistoryPoint[] {
  if (group === null) return [...points];
  const field = GROUP_FIELD[group];
  return points.map((p) => {
    const next: HistoryPoint = { ...p, investments: 0, cashAndSavings: 0, realEstate: 0, otherAssets: 0, liabilities: 0 };
    (next[field] as number) = p[field] as number;
    next.netWorth = next.investments + next.cashAndSavings + next.realEstate + next.otherAssets - next.liabilities;
    return next;
  });
}

function periodOf(date: string, frequency: Frequency): PeriodRow['period'] {
  const year = Number(date.slice(0, 4));
  const month = Number(date.slice(5, 7));
  if (frequency === 'YEARLY') return { year };
  if (frequency === 'QUARTERLY') return { year, quarter: Math.ceil(month / 3) };
  if (frequency === 'MONTHLY') return { year, month };
  return { year, month, day: Number(date.slice(8, 10)) };
}

const periodKey = (p: PeriodRow['period']) => `${p.year}-${p.quarter ?? ''}-${p.month ?? ''}-${p.day ?? ''}`;

/**
 * The rows between `from` and `to` (inclusive, either may be null), sorted by
 * date and bucketed by the frequency: the last row of each bucket is kept,
 * with its change to the previous kept row.
 */
export function bucketHistory(points: readonly HistoryPoint[], frequency: Frequency, from: string | null = null, to: string | null = null): PeriodRow[] {
  const inRange = points
    .filter((p) => (from === null || p.date >= from) && (to === null || p.date <= to))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  const kept: PeriodRow[] = [];
  for (const point of inRange) {
    const period = periodOf(point.date, frequency);
    const last = kept[kept.length - 1];
    const row = { ...point, period, change: null };
    if (last && periodKey(last.period) === periodKey(period)) kept[kept.length - 1] = row;
    else kept.push(row);
  }
  for (let i = 1; i < kept.length; i += 1) kept[i].change = kept[i].netWorth - kept[i - 1].netWorth;
  return kept;
}

/** "2025", "Q1 2025", or the short month and year in the locale. */
export function periodLabel(row: PeriodRow, locale: string): string {
  const { year, quarter, month, day } = row.period;
  if (quarter !== undefined) return `Q${quarter} ${year}`;
  if (month === undefined) return String(year);
  const date = new Date(Date.UTC(year, month - 1, day ?? 1));
  if (day !== undefined) return new Intl.DateTimeFormat(dateLocale(locale), { day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC' }).format(date);
  return new Intl.DateTimeFormat(dateLocale(locale), { month: 'short', year: 'numeric', timeZone: 'UTC' }).format(date);
}

/** The compact chart's domain: min − p to max + p with p = max(10 % of the range, 1 % of |max|, 1), ticks at min, middle and max. */
export function compactDomain(values: readonly number[]): { minimum: number; maximum: number; ticks: number[] } {
  const finite = values.filter((v) => Number.isFinite(v));
  if (finite.length === 0) return { minimum: 0, maximum: 1, ticks: [0, 0.5, 1] };
  const min = Math.min(...finite);
  const max = Math.max(...finite);
  const pad = Math.max((max - min) * 0.1, Math.abs(max) * 0.01, 1);
  const minimum = min - pad;
  const maximum = max + pad;
  return { minimum, maximum, ticks: [minimum, (minimum + maximum) / 2, maximum] };
}

/** Whether any row is an estimate, and whether any has a provisional quality. */
export function historyNotices(points: readonly HistoryPoint[]): { estimated: boolean; provisional: boolean } {
  let estimated = false;
  let provisional = false;
  for (const p of points) {
    if (p.quality === 'ESTIMATED') estimated = true;
    else if (p.quality !== null && p.quality !== 'MARKET' && p.quality !== 'COMPLETE') provisional = true;
  }
  return { estimated, provisional };
}

export interface CsvHeaders {
  period: string;
  netWorth: string;
  change: string;
  investments: string;
  balanceAccounts: string;
  realEstate: string;
  otherAssets: string;
  liabilities: string;
}

const quote = (field: string) => `"${field.replace(/"/g, '""')}"`;
const plain = (value: number) => String(Math.round(value * 100) / 100);

/**
 * The CSV of the kept rows, newest first: a byte-order mark, quoted fields and
 * CR LF line ends; liabilities are written negative. Named after the first
 * and last dates of the period.
 */
export function historyCsv(rows: readonly PeriodRow[], currency: string, headers: CsvHeaders): { name: string; text: string; type: string } {
  const header = [
    headers.period,
    `${headers.netWorth} (${currency})`,
    `${headers.change} (${currency})`,
    headers.investments,
    headers.balanceAccounts,
    headers.realEstate,
    headers.otherAssets,
    headers.liabilities,
  ];
  const lines = [header.map(quote).join(',')];
  for (const row of [...rows].reverse()) {
    const fields = [
      row.date,
      plain(row.netWorth),
      row.change === null ? '' : plain(row.change),
      plain(row.investments),
      plain(row.cashAndSavings),
      plain(row.realEstate),
      plain(row.otherAssets),
      plain(-Math.abs(row.liabilities)),
    ];
    lines.push(fields.map(quote).join(','));
  }
  const first = rows[0]?.date ?? '';
  const last = rows[rows.length - 1]?.date ?? '';
  return { name: `net-worth-${first}-${last}.csv`, text: `\uFEFF${lines.join('\r\n')}\r\n`, type: 'text/csv;charset=utf-8' };
}
