// The benchmark comparison: the portfolio's latest value against each
// selected benchmark's hypothetical value under the same cash flows, the
// relative bars of the table, and moving an entry of the benchmark set.

export interface SelectedBenchmark {
  id: string;
  code: string;
  name: string;
  tone?: string;
}

export interface PerformancePoint {
  date: string;
  values: Record<string, number | string | null | undefined>;
}

export interface PerformanceSeries {
  code: string;
  status: string;
  message?: string | null;
}

export interface ChartPoint {
  date: string;
  accountValueBase: number | string | null | undefined;
}

export interface ComparisonRow {
  benchmark: SelectedBenchmark;
  value: number | null;
  /** Portfolio − benchmark, in money. */
  difference: number | null;
  /** The difference as a percentage of the benchmark; none when the benchmark is 0. */
  percent: number | null;
  /** (benchmark − portfolio) ÷ |portfolio| × 100; none when the portfolio is 0. */
  relative: number | null;
  /** The series is not ready: its message, or null for the general text. */
  unavailable: { message: string | null } | null;
}

export interface Comparison {
  date: string;
  portfolio: number;
  rows: ComparisonRow[];
}

const finite = (value: unknown): number | null => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : null;
};

/**
 * The history series: for each portfolio date its value and each benchmark's
 * value of the same date. A series that is not `READY` has no values (the
 * service fills a failed series with zeros, which are no figures).
 */
export function historySeries(
  chart: readonly ChartPoint[],
  points: readonly PerformancePoint[],
  codes: readonly string[],
  series: readonly PerformanceSeries[] = [],
): Array<{ date: string; portfolio: number | null; values: Record<string, number | null> }> {
  const byDate = new Map(points.map((point) => [point.date, point.values]));
  const unready = new Set(series.filter((entry) => entry.status !== 'READY').map((entry) => entry.code));
  return chart.map((point) => {
    const values = byDate.get(point.date) ?? {};
    return { date: point.date, portfolio: finite(point.accountValueBase), values: Object.fromEntries(codes.map((code) => [code, unready.has(code) ? null : finite(values[code])])) };
  });
}

/** The comparison on the latest portfolio date; null without portfolio history. */
export function compareLatest(chart: readonly ChartPoint[], points: readonly PerformancePoint[], series: readonly PerformanceSeries[], selected: readonly SelectedBenchmark[]): Comparison | null {
  const history = historySeries(chart, points, selected.map((benchmark) => benchmark.code), series);
  const latest = history[history.length - 1];
  if (!latest || latest.portfolio === null) return null;
  const portfolio = latest.portfolio;
  return {
    date: latest.date,
    portfolio,
    rows: selected.map((benchmark) => {
      const value = latest.values[benchmark.code] ?? null;
      const state = series.find((entry) => entry.code === benchmark.code);
      const unavailable = state && state.status !== 'READY' ? { message: state.message ?? null } : null;
      if (value === null) return { benchmark, value: null, difference: null, percent: null, relative: null, unavailable };
      const difference = portfolio - value;
      return {
        benchmark,
        value,
        difference,
        percent: value === 0 ? null : (difference / value) * 100,
        relative: portfolio === 0 ? null : ((value - portfolio) / Math.abs(portfolio)) * 100,
        unavailable,
      };
    }),
  };
}

export interface RelativeBar {
  side: 'left' | 'right';
  widthPercent: number;
}

/**
 * The bar of a row, centred at 50 %: the largest |relative| of all rows (at
 * least 0.5) spans the half; every bar spans at least 2.5 %. None without a value.
 */
export function relativeBar(relative: number | null, all: readonly (number | null)[]): RelativeBar | null {
  if (relative === null || !Number.isFinite(relative)) return null;
  const largest = Math.max(0.5, ...all.filter((value): value is number => value !== null && Number.isFinite(value)).map(Math.abs));
  return { side: relative < 0 ? 'left' : 'right', widthPercent: Math.max(2.5, Math.min(50, (Math.abs(relative) / largest) * 50)) };
}

/** A list with one entry moved to another index. */
export function moveEntry<T>(list: readonly T[], from: number, to: number): T[] {
  if (from < 0 || from >= list.length) return [...list];
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(Math.max(0, Math.min(to, next.length)), 0, moved);
  return next;
}

/** Where a dragged entry lands when dropped on another: before it on its upper half, after it on its lower half. */
export function dropIndex(from: number, over: number, upperHalf: boolean): number {
  const target = upperHalf ? over : over + 1;
  return from < target ? target - 1 : target;
}
