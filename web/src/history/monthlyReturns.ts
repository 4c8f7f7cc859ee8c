// Monthly and yearly returns of the history table: valuations chained pair by
// pair with deposits added to the start value and withdrawals to the end
// value, so that a large deposit still gives a sensible factor. Days whose
// valuation must not feed returns are spanned by the pair around them.

export interface MonthlyReturnRow {
  date: string;
  accountValueBase?: string | number | null;
  netDepositsBase?: string | number | null;
  riskMetricsReliable?: boolean | null;
}

export interface ReturnCell {
  returnPercent: number;
  partial: boolean;
  from: string;
  to: string;
}

export interface ReturnYear {
  year: string;
  months: Array<ReturnCell | null>;
  total: ReturnCell | null;
}

const numeric = (value: unknown): number | null => {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
};

interface Bucket {
  growth: number;
  partial: boolean;
  from: string;
  to: string;
}

/** The year rows of the monthly return table, newest year first. */
export function monthlyReturns(rows: readonly MonthlyReturnRow[]): ReturnYear[] {
  const counted = rows
    .filter((row) => row.riskMetricsReliable !== false && numeric(row.accountValueBase) !== null && numeric(row.netDepositsBase) !== null)
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  const months = new Map<string, Bucket>();
  const years = new Map<string, Bucket>();
  let chainStart: string | null = null;
  let previous: MonthlyReturnRow | null = null;
  const apply = (buckets: Map<string, Bucket>, key: string, factor: number, date: string, partial: boolean) => {
    const bucket = buckets.get(key) ?? { growth: 1, partial: false, from: date, to: date };
    bucket.growth *= factor;
    bucket.to = date;
    bucket.partial ||= partial;
    buckets.set(key, bucket);
  };
  for (const row of counted) {
    if (!previous) {
      chainStart = row.date;
      previous = row;
      continue;
    }
    const d = (numeric(row.netDepositsBase) as number) - (numeric(previous.netDepositsBase) as number);
    const start = (numeric(previous.accountValueBase) as number) + Math.max(0, d);
    const end = (numeric(row.accountValueBase) as number) + Math.max(0, -d);
    if (start > 0 && end >= 0) {
      const factor = end / start;
      const began = chainStart ?? row.date;
      apply(months, row.date.slice(0, 7), factor, row.date, began.slice(0, 7) === row.date.slice(0, 7));
      apply(years, row.date.slice(0, 4), factor, row.date, began.slice(0, 4) === row.date.slice(0, 4));
    } else {
      chainStart = row.date;
    }
    previous = row;
  }
  const cell = (bucket: Bucket | undefined): ReturnCell | null =>
    bucket ? { returnPercent: (bucket.growth - 1) * 100, partial: bucket.partial, from: bucket.from, to: bucket.to } : null;
  return [...years.keys()]
    .sort((a, b) => (a < b ? 1 : -1))
    .map((year) => ({
      year,
      months: Array.from({ length: 12 }, (_, m) => cell(months.get(`${year}-${String(m + 1).padStart(2, '0')}`))),
      total: cell(years.get(year)),
    }));
}

/** Width of a colour band in percentage points: 3 for months, 10 for years. */
export const MONTH_BAND = 3;
export const YEAR_BAND = 10;

/** The colour class of a return for bands of the given width (also used by the ETF returns). */
export function returnBandClass(returnPercent: number | null | undefined, width: number): string {
  if (returnPercent === null || returnPercent === undefined || !Number.isFinite(returnPercent)) return 'is-missing';
  const r = returnPercent;
  if (r >= 0) {
    if (r > 3 * width) return 'is-p4';
    if (r >= 2 * width) return 'is-p3';
    if (r >= width) return 'is-p2';
    return 'is-p1';
  }
  if (r < -3 * width) return 'is-n4';
  if (r <= -2 * width) return 'is-n3';
  if (r <= -width) return 'is-n2';
  return 'is-n1';
}
