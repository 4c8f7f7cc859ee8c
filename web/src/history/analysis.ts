// The history analysis: a time-weighted return index over the daily account
// valuations, cash-flow sums, drawdown episodes, period and rolling returns,
// risk statistics, an internal rate of return, per-account results with their
// pairwise correlations, and comparisons with benchmark series. Pure and
// synchronous: the analysis worker runs it, tests call it directly.

import { normalizeHistoryAnalysisSettings, type HistoryAnalysisSettings, type HistoryInterval } from '../transfers/historyInputs.ts';

type Amount = string | number | null | undefined;

/** One day of GET "/account-history" as the analysis reads it. */
export interface AnalysisRow {
  date: string;
  accountValueBase?: Amount;
  netDepositsBase?: Amount;
  cashValueBase?: Amount;
  riskMetricsReliable?: boolean | null;
  valuationQuality?: string | null;
  contributionsBase?: Amount;
  withdrawalsBase?: Amount;
  dividendsBase?: Amount;
  interestBase?: Amount;
  costsBase?: Amount;
  commissionsBase?: Amount;
  assetClassValues?: Record<string, Amount> | null;
}

export interface AnalysisPoint {
  date: string;
  value: number;
  netDeposits: number;
  profit: number;
  cash: number | null;
  contributions: number;
  withdrawals: number;
  dividends: number;
  interest: number;
  costs: number;
  commissions: number;
  dailyReturn: number | null;
  index: number | null;
  twr: number | null;
  drawdown: number | null;
  assetClasses: Record<string, Amount>;
  quality: string;
  reliable: boolean;
  riskReliable: boolean;
  anchor: boolean;
}

export interface FlowSums {
  contributions: number;
  withdrawals: number;
  dividends: number;
  interest: number;
  costs: number;
  commissions: number;
}

export interface AnalysisPeriod extends FlowSums {
  date: string;
  from: string;
  to: string;
  observations: number;
  value: number;
  returnPercent: number | null;
}

export interface RollingValue {
  date: string;
  returnPercent: number | null;
  volatility: number | null;
}

export interface HistogramBucket {
  from: number;
  to: number;
  count: number;
}

export interface DrawdownEpisode {
  peak: string;
  trough: string;
  recovery: string | null;
  depth: number;
  duration: number;
}

export interface AnalysisSummary extends FlowSums {
  from: string | null;
  to: string | null;
  openingDate: string | null;
  starting: number;
  closing: number;
  profit: number;
  residual: number;
  twr: number | null;
  annualized: number | null;
  xirr: number | null;
  maximumDrawdown: number | null;
  currentDrawdown: number | null;
  volatility: number | null;
  downsideDeviation: number | null;
  sharpe: number | null;
  sortino: number | null;
  calmar: number | null;
  varPercent: number | null;
  cvarPercent: number | null;
  positivePercent: number | null;
  median: number | null;
  best: number | null;
  worst: number | null;
  observations: number;
  validObservations: number;
  provisionalObservations: number;
  reliable: boolean;
  grossFlowsAvailable: boolean;
}

export interface HistoryAnalysis {
  points: AnalysisPoint[];
  periods: AnalysisPeriod[];
  months: AnalysisPeriod[];
  years: AnalysisPeriod[];
  rolling: RollingValue[];
  histogram: HistogramBucket[];
  episodes: DrawdownEpisode[];
  summary: AnalysisSummary;
}

export interface PairStatistics {
  observations: number;
  correlation: number | null;
  beta: number | null;
  trackingError: number | null;
}

export interface BenchmarkSeries {
  code: string;
  name?: string | null;
  source?: string | null;
  sourceCurrency?: string | null;
  currency?: string | null;
  dataThrough?: string | null;
  quality?: string | null;
  returnKind?: string | null;
  points: Array<{ date: string; value: Amount }>;
}

export interface BenchmarkPoint {
  date: string;
  index: number | null;
  hypotheticalValue: number | null;
  realReturn: number | null;
}

export interface BenchmarkComparison {
  code: string;
  name: string | null;
  source: string | null;
  sourceCurrency: string | null;
  currency: string | null;
  dataThrough: string | null;
  quality: string | null;
  returnKind: string | null;
  points: BenchmarkPoint[];
  twr: number | null;
  volatility: number | null;
  maximumDrawdown: number | null;
  advantage: number | null;
  comparison: PairStatistics;
}

export interface AccountHistoryInput {
  id: string;
  name: string;
  rows: AnalysisRow[];
}

export interface AnalysisInput {
  rows: AnalysisRow[];
  config?: unknown;
  comparison?: unknown;
  accountHistories?: AccountHistoryInput[];
  benchmarks?: BenchmarkSeries[];
}

export interface AnalysisOutput {
  result: HistoryAnalysis;
  comparison: HistoryAnalysis | null;
  accounts: Array<{ id: string; name: string; analysis: HistoryAnalysis }>;
  correlations: Array<PairStatistics & { left: string; right: string }>;
  benchmarks: BenchmarkComparison[];
}

const DAY_MS = 86_400_000;
const ANNUAL_DAYS = 365;
const SQRT_YEAR = Math.sqrt(ANNUAL_DAYS);
const USABLE_QUALITIES = new Set(['MARKET', 'COMPLETE', 'PROVISIONAL']);
const ACCEPTED_BENCHMARK_QUALITIES = new Set(['VERIFIED', 'COMPLETE', 'PUBLISHED']);
const RISK_MIN_RETURNS = 30;
const VAR_MIN_RETURNS = 100;
const PAIR_MIN = 30;
const HISTOGRAM_BUCKETS = 20;

// ---------------------------------------------------------------- row rules

/** An amount as a number: missing counts as 0, anything else is read as a number. */
export function amountOf(value: Amount): number {
  if (value === null || value === undefined || value === '') return 0;
  return typeof value === 'number' ? value : Number(value);
}

const has = (value: Amount) => value !== null && value !== undefined;
const isProvisional = (row: AnalysisRow) => row.valuationQuality === 'PROVISIONAL';

function valueOf(row: AnalysisRow): number {
  const raw = row.accountValueBase;
  if (raw === null || raw === undefined || (typeof raw === 'string' && raw.trim() === '')) return Number.NaN;
  return typeof raw === 'number' ? raw : Number(raw);
}

/** A valuation the return chain may use (provisional ones included). */
export function isUsableRow(row: AnalysisRow): boolean {
  const quality = row.valuationQuality;
  return (
    Number.isFinite(valueOf(row)) &&
    (row.riskMetricsReliable !== false || quality === 'PROVISIONAL') &&
    (quality === null || quality === undefined || USABLE_QUALITIES.has(quality))
  );
}

/** A valuation risk statistics may use. */
export function isRiskUsableRow(row: AnalysisRow): boolean {
  return isUsableRow(row) && !isProvisional(row) && row.riskMetricsReliable !== false;
}

function dayMs(date: string): number {
  return Date.parse(`${date}T00:00:00Z`);
}

/** Days from the first date to the second (fractional when the texts are odd, NaN when they do not parse). */
export function daysFrom(first: string, second: string): number {
  return (dayMs(second) - dayMs(first)) / DAY_MS;
}

function isoOfMs(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

const byDate = <T extends { date: string }>(a: T, b: T) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0);

// ---------------------------------------------------------------- statistics

function mean(values: readonly number[]): number {
  let sum = 0;
  for (const value of values) sum += value;
  return sum / values.length;
}

/** Sample standard deviation (divisor n − 1); NaN below two values. */
export function sampleDeviation(values: readonly number[]): number {
  if (values.length < 2) return Number.NaN;
  const m = mean(values);
  let sum = 0;
  for (const value of values) sum += (value - m) * (value - m);
  return Math.sqrt(sum / (values.length - 1));
}

const finiteOrNull = (value: number) => (Number.isFinite(value) ? value : null);

// ---------------------------------------------------------------- internal rate

export interface CashFlow {
  date: string;
  amount: number;
}

const IRR_LOW = -18;
const IRR_HIGH = 18;
const IRR_STEP = 0.15;
const IRR_BISECTIONS = 90;
const IRR_DISTINCT = 1e-7;

/**
 * The annual internal rate of the flows in percent, found by scanning the
 * continuous rate over a fixed grid: null when the flows cannot have one, or
 * when none or more than one distinct rate solves them.
 */
export function internalRate(flows: readonly CashFlow[]): number | null {
  if (flows.length === 0) return null;
  if (!flows.every((flow) => Number.isFinite(flow.amount) && Number.isFinite(dayMs(flow.date)))) return null;
  if (!flows.some((flow) => flow.amount < 0) || !flows.some((flow) => flow.amount > 0)) return null;
  const first = dayMs(flows[0].date);
  if (!flows.some((flow) => dayMs(flow.date) > first)) return null;
  const terms = flows.map((flow) => ({ amount: flow.amount, years: (dayMs(flow.date) - first) / DAY_MS / ANNUAL_DAYS }));
  const presentValue = (c: number) => {
    let sum = 0;
    for (const term of terms) sum += term.amount * Math.exp(-c * term.years);
    return sum;
  };
  const steps = Math.round((IRR_HIGH - IRR_LOW) / IRR_STEP);
  const grid = Array.from({ length: steps + 1 }, (_, k) => IRR_LOW + k * IRR_STEP);
  const values = grid.map(presentValue);
  const roots: number[] = [];
  for (let k = 0; k < steps; k += 1) {
    const fa = values[k];
    const fb = values[k + 1];
    if (!Number.isFinite(fa) || !Number.isFinite(fb) || fa * fb > 0) continue;
    let lo = grid[k];
    let hi = grid[k + 1];
    let flo = fa;
    for (let i = 0; i < IRR_BISECTIONS; i += 1) {
      const mid = (lo + hi) / 2;
      const fm = presentValue(mid);
      if (flo * fm > 0) {
        lo = mid;
        flo = fm;
      } else hi = mid;
    }
    const c = (lo + hi) / 2;
    const rate = Math.exp(c) - 1;
    if (!roots.some((root) => Math.abs(root - rate) < IRR_DISTINCT)) roots.push(rate);
  }
  return roots.length === 1 ? roots[0] * 100 : null;
}

// ---------------------------------------------------------------- buckets

/** The bucket key of a date for an interval. */
export function periodKey(date: string, interval: HistoryInterval): string {
  switch (interval) {
    case 'year':
      return date.slice(0, 4);
    case 'quarter':
      return `${date.slice(0, 4)}-Q${Math.ceil(Number(date.slice(5, 7)) / 3)}`;
    case 'month':
      return date.slice(0, 7);
    case 'week': {
      const ms = dayMs(date);
      if (!Number.isFinite(ms)) return date;
      const weekday = (new Date(ms).getUTCDay() + 6) % 7;
      return isoOfMs(ms - weekday * DAY_MS);
    }
    default:
      return date;
  }
}

function buckets(points: readonly AnalysisPoint[], interval: HistoryInterval): AnalysisPeriod[] {
  const out: Array<AnalysisPeriod & { factor: number; ok: boolean }> = [];
  for (const point of points) {
    const key = periodKey(point.date, interval);
    let bucket = out[out.length - 1];
    if (!bucket || bucket.date !== key) {
      bucket = {
        date: key,
        from: point.date,
        to: point.date,
        observations: 0,
        value: point.value,
        contributions: 0,
        withdrawals: 0,
        dividends: 0,
        interest: 0,
        costs: 0,
        commissions: 0,
        returnPercent: null,
        factor: 1,
        ok: true,
      };
      out.push(bucket);
    }
    bucket.to = point.date;
    bucket.observations += 1;
    bucket.value = point.value;
    bucket.contributions += point.contributions;
    bucket.withdrawals += point.withdrawals;
    bucket.dividends += point.dividends;
    bucket.interest += point.interest;
    bucket.costs += point.costs;
    bucket.commissions += point.commissions;
    if (point.dailyReturn === null) {
      if (!point.anchor) bucket.ok = false;
    } else bucket.factor *= 1 + point.dailyReturn;
  }
  return out.map(({ factor, ok, ...bucket }) => ({ ...bucket, returnPercent: ok ? (factor - 1) * 100 : null }));
}

function histogram(returns: readonly number[]): HistogramBucket[] {
  const low = returns.length > 0 ? Math.min(...returns) : 0;
  const high = returns.length > 0 ? Math.max(...returns) : 0;
  const width = high === low ? 0.01 / HISTOGRAM_BUCKETS : (high - low) / HISTOGRAM_BUCKETS;
  const out: HistogramBucket[] = [];
  for (let m = 0; m < HISTOGRAM_BUCKETS; m += 1) {
    const start = low + m * width;
    const end = start + width;
    const last = m === HISTOGRAM_BUCKETS - 1;
    const count = returns.filter((r) => r >= start && (r < end || (last && r <= end + 1e-12))).length;
    out.push({ from: start * 100, to: end * 100, count });
  }
  return out;
}

// ---------------------------------------------------------------- the analysis

/** The analysis of the rows under the settings (normalised here). */
export function analyzeHistory(inputRows: readonly AnalysisRow[], rawSettings: unknown): HistoryAnalysis {
  const settings = normalizeHistoryAnalysisSettings(rawSettings);
  const rows = [...inputRows].filter((row) => row && typeof row.date === 'string').sort(byDate);
  const inRange = rows.filter((row) => (!settings.from || row.date >= settings.from) && (!settings.to || row.date <= settings.to));
  const opening = inRange.length > 0 ? [...rows].reverse().find((row) => row.date < inRange[0].date) : undefined;

  let previous: AnalysisRow | undefined = opening;
  let growth = 1;
  let peak = 1;
  let peakDate = opening?.date ?? inRange[0]?.date ?? '';
  let chained = opening ? isUsableRow(opening) : true;
  const sums: FlowSums = { contributions: 0, withdrawals: 0, dividends: 0, interest: 0, costs: 0, commissions: 0 };
  const flows: CashFlow[] = opening ? [{ date: opening.date, amount: -valueOf(opening) }] : [];
  let open: DrawdownEpisode | null = null;
  const episodes: DrawdownEpisode[] = [];
  const points: AnalysisPoint[] = [];

  for (const row of inRange) {
    const value = valueOf(row);
    const netDeposits = amountOf(row.netDepositsBase);
    const previousNet = previous ? amountOf(previous.netDepositsBase) : 0;
    const contributions = has(row.contributionsBase) ? amountOf(row.contributionsBase) : Math.max(0, netDeposits - previousNet);
    const withdrawals = has(row.withdrawalsBase) ? amountOf(row.withdrawalsBase) : Math.max(0, previousNet - netDeposits);
    const dividends = amountOf(row.dividendsBase);
    const interest = amountOf(row.interestBase);
    const costs = amountOf(row.costsBase);
    const commissions = amountOf(row.commissionsBase);
    sums.contributions += contributions;
    sums.withdrawals += withdrawals;
    sums.dividends += dividends;
    sums.interest += interest;
    sums.costs += costs;
    sums.commissions += commissions;
    if (contributions !== 0) flows.push({ date: row.date, amount: -contributions });
    if (withdrawals !== 0) flows.push({ date: row.date, amount: withdrawals });

    const start = (previous ? valueOf(previous) : 0) + contributions;
    const end = value + withdrawals;
    const reliable = isUsableRow(row) && (!previous || (isUsableRow(previous) && daysFrom(previous.date, row.date) === 1));
    const riskReliable = reliable && isRiskUsableRow(row) && (!previous || isRiskUsableRow(previous));
    const dailyReturn = previous && reliable && start > 0 && end >= 0 ? finiteOrNull(end / start - 1) : null;
    const anchor = !previous && reliable && value > 0;
    chained = chained && (dailyReturn !== null || anchor);
    if (chained && dailyReturn !== null) growth *= 1 + dailyReturn;
    if (chained && growth >= peak) {
      peak = growth;
      peakDate = row.date;
      if (open) {
        open.recovery = row.date;
        open.duration = daysFrom(open.peak, row.date);
        episodes.push(open);
        open = null;
      }
    }
    const drawdown = chained && peak > 0 ? (growth / peak - 1) * 100 : null;
    if (drawdown !== null && drawdown < -1e-9) {
      if (!open) open = { peak: peakDate, trough: row.date, recovery: null, depth: drawdown, duration: 0 };
      else if (drawdown < open.depth) {
        open.depth = drawdown;
        open.trough = row.date;
      }
      open.duration = daysFrom(open.peak, row.date);
    }
    points.push({
      date: row.date,
      value,
      netDeposits,
      profit: value - netDeposits,
      cash: has(row.cashValueBase) ? amountOf(row.cashValueBase) : null,
      contributions,
      withdrawals,
      dividends,
      interest,
      costs,
      commissions,
      dailyReturn,
      index: chained ? 100 * growth : null,
      twr: chained ? (growth - 1) * 100 : null,
      drawdown,
      assetClasses: row.assetClassValues && typeof row.assetClassValues === 'object' ? row.assetClassValues : {},
      quality: typeof row.valuationQuality === 'string' && row.valuationQuality ? row.valuationQuality : 'UNKNOWN',
      reliable,
      riskReliable,
      anchor,
    });
    previous = row;
  }
  if (open) episodes.push(open);
  episodes.sort((a, b) => a.depth - b.depth);

  // Rolling returns and volatility.
  const positions = new Map(points.map((point, i) => [point.date, i]));
  const rolling: RollingValue[] = points.map((point, i) => {
    const startDate = Number.isFinite(dayMs(point.date)) ? isoOfMs(dayMs(point.date) - settings.rollingDays * DAY_MS) : '';
    const at = positions.get(startDate);
    let baseIndex: number | null = null;
    let windowStart = 0;
    if (at !== undefined && at < i) {
      baseIndex = points[at].index;
      windowStart = at + 1;
    } else if (opening && startDate === opening.date) {
      baseIndex = 100;
    }
    const window = points.slice(windowStart, i + 1);
    const returnPercent = point.index !== null && baseIndex !== null && baseIndex !== 0 ? (point.index / baseIndex - 1) * 100 : null;
    let volatility: number | null = null;
    if (window.length === settings.rollingDays && window.every((p) => p.riskReliable && p.dailyReturn !== null)) {
      volatility = finiteOrNull(sampleDeviation(window.map((p) => p.dailyReturn as number)) * SQRT_YEAR * 100);
    }
    return { date: point.date, returnPercent, volatility };
  });

  const returns = points.flatMap((point) => (point.dailyReturn === null ? [] : [point.dailyReturn]));
  const sorted = [...returns].sort((a, b) => a - b);
  const provisionalRows = inRange.filter(isProvisional).length + (opening && isProvisional(opening) ? 1 : 0);
  const fullRisk = provisionalRows === 0 && returns.length >= RISK_MIN_RETURNS && points.every((point) => point.anchor || point.dailyReturn !== null);

  const last = points[points.length - 1];
  const starting = opening ? valueOf(opening) : 0;
  const closing = last ? last.value : 0;
  const profit = closing - starting - sums.contributions + sums.withdrawals;
  const twr = chained && last ? last.twr : null;
  const firstDate = opening?.date ?? inRange[0]?.date;
  const spanDays = firstDate && last ? daysFrom(firstDate, last.date) : Number.NaN;
  const annualized = twr !== null && spanDays >= ANNUAL_DAYS ? finiteOrNull((Math.pow(1 + twr / 100, ANNUAL_DAYS / spanDays) - 1) * 100) : null;
  const xirrAllowed = last !== undefined && (!opening || isUsableRow(opening)) && inRange.every(isUsableRow);
  const xirr = xirrAllowed ? internalRate([...flows, { date: last.date, amount: closing }]) : null;
  const maximumDrawdown = !chained || points.length === 0 ? null : episodes.length > 0 ? Math.min(...episodes.map((e) => e.depth)) : 0;

  let volatility: number | null = null;
  let downsideDeviation: number | null = null;
  let sharpe: number | null = null;
  let sortino: number | null = null;
  let varPercent: number | null = null;
  let cvarPercent: number | null = null;
  if (fullRisk) {
    const sigma = sampleDeviation(returns);
    const mu = mean(returns);
    const dailyRate = (settings.riskFreeRate ?? 0) / 100 / ANNUAL_DAYS;
    const delta = Math.sqrt(mean(returns.map((r) => Math.min(0, r - dailyRate) ** 2)));
    volatility = finiteOrNull(sigma * SQRT_YEAR * 100);
    downsideDeviation = finiteOrNull(delta * SQRT_YEAR * 100);
    if (settings.riskFreeRate !== undefined) {
      const excess = mu * ANNUAL_DAYS - settings.riskFreeRate / 100;
      if (sigma !== 0) sharpe = finiteOrNull(excess / (sigma * SQRT_YEAR));
      if (delta !== 0) sortino = finiteOrNull(excess / (delta * SQRT_YEAR));
    }
    if (returns.length >= VAR_MIN_RETURNS) {
      const varReturn = sorted[Math.max(0, Math.ceil((1 - settings.confidence) * returns.length) - 1)];
      const tail = returns.filter((r) => r <= varReturn);
      varPercent = Math.max(0, -varReturn * 100);
      cvarPercent = Math.max(0, -mean(tail) * 100);
    }
  }
  const calmar = annualized !== null && maximumDrawdown !== null && maximumDrawdown < 0 ? annualized / -maximumDrawdown : null;

  const summary: AnalysisSummary = {
    from: inRange[0]?.date ?? null,
    to: last?.date ?? null,
    openingDate: opening?.date ?? null,
    starting,
    closing,
    profit,
    ...sums,
    residual: profit - sums.dividends - sums.interest + sums.costs + sums.commissions,
    twr,
    annualized,
    xirr,
    maximumDrawdown,
    currentDrawdown: last ? last.drawdown : null,
    volatility,
    downsideDeviation,
    sharpe,
    sortino,
    calmar,
    varPercent,
    cvarPercent,
    positivePercent: returns.length > 0 ? (returns.filter((r) => r > 0).length / returns.length) * 100 : null,
    median: sorted.length > 0 ? sorted[Math.floor(sorted.length / 2)] * 100 : null,
    best: sorted.length > 0 ? sorted[sorted.length - 1] * 100 : null,
    worst: sorted.length > 0 ? sorted[0] * 100 : null,
    observations: points.length,
    validObservations: points.filter((point) => point.riskReliable && point.dailyReturn !== null).length,
    provisionalObservations: provisionalRows,
    reliable: chained && points.length > 0,
    grossFlowsAvailable: inRange.every((row) => has(row.contributionsBase) && has(row.withdrawalsBase)),
  };

  return {
    points,
    periods: buckets(points, settings.interval),
    months: buckets(points, 'month'),
    years: buckets(points, 'year'),
    rolling,
    histogram: histogram(returns),
    episodes,
    summary,
  };
}

// ---------------------------------------------------------------- pairs

/** Correlation, beta and tracking error of two analyses over their common risk-reliable days. */
export function pairStatistics(first: HistoryAnalysis, second: HistoryAnalysis): PairStatistics {
  const other = new Map<string, number>();
  for (const point of second.points) if (point.riskReliable && point.dailyReturn !== null) other.set(point.date, point.dailyReturn);
  const xs: number[] = [];
  const ys: number[] = [];
  for (const point of first.points) {
    if (!point.riskReliable || point.dailyReturn === null) continue;
    const y = other.get(point.date);
    if (y === undefined) continue;
    xs.push(point.dailyReturn);
    ys.push(y);
  }
  const n = xs.length;
  if (n < PAIR_MIN) return { observations: n, correlation: null, beta: null, trackingError: null };
  const mx = mean(xs);
  const my = mean(ys);
  let covariance = 0;
  for (let i = 0; i < n; i += 1) covariance += (xs[i] - mx) * (ys[i] - my);
  covariance /= n - 1;
  const s1 = sampleDeviation(xs);
  const s2 = sampleDeviation(ys);
  return {
    observations: n,
    correlation: s1 > 0 && s2 > 0 ? Math.min(1, Math.max(-1, covariance / (s1 * s2))) : null,
    beta: s2 > 0 ? covariance / (s2 * s2) : null,
    trackingError: finiteOrNull(sampleDeviation(xs.map((x, i) => x - ys[i])) * SQRT_YEAR * 100),
  };
}

// ---------------------------------------------------------------- benchmarks

export interface BenchmarkValue {
  value: number;
  fresh: boolean;
}

interface SeriesPoint {
  date: string;
  value: number;
}

function seriesPoints(series: BenchmarkSeries): SeriesPoint[] {
  return (Array.isArray(series.points) ? series.points : [])
    .map((point) => ({ date: String(point?.date ?? ''), value: amountOf(point?.value) }))
    .filter((point) => Number.isFinite(point.value) && point.value > 0 && Number.isFinite(dayMs(point.date)))
    .sort(byDate);
}

/** The benchmark value for a date: the last point on or before it, with whether it is fresh. */
export function benchmarkValueAt(points: readonly SeriesPoint[], code: string, date: string): BenchmarkValue | null {
  let lo = 0;
  let hi = points.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (points[mid].date <= date) lo = mid + 1;
    else hi = mid;
  }
  const point = points[lo - 1];
  if (!point) return null;
  const fresh = daysFrom(point.date, date) <= (code === 'cpi' ? 92 : 7);
  if (fresh) return { value: point.value, fresh: true };
  return date <= points[points.length - 1].date ? { value: point.value, fresh: false } : null;
}

/** Wraps the same values for callers outside the module (tests, pages). */
export function benchmarkValueOf(series: BenchmarkSeries, date: string): BenchmarkValue | null {
  return benchmarkValueAt(seriesPoints(series), series.code, date);
}

function compareBenchmark(series: BenchmarkSeries, rows: readonly AnalysisRow[], settings: HistoryAnalysisSettings, portfolio: HistoryAnalysis): BenchmarkComparison {
  const code = String(series.code ?? '');
  const cpi = code === 'cpi';
  const points = seriesPoints(series);
  const sortedRows = [...rows].filter((row) => row && typeof row.date === 'string').sort(byDate);
  const acceptable = ACCEPTED_BENCHMARK_QUALITIES.has(String(series.quality ?? ''));
  const valueAt = (date: string) => benchmarkValueAt(points, code, date);

  let base: number | null = null;
  for (const row of sortedRows) {
    const found = valueAt(row.date);
    if (found) {
      base = found.value;
      break;
    }
  }
  const synthetic: AnalysisRow[] = sortedRows.map((row, i) => {
    const found = valueAt(row.date);
    return {
      date: row.date,
      accountValueBase: found && base !== null && acceptable ? (found.value / base) * 100 : 0,
      netDepositsBase: 100,
      contributionsBase: i === 0 ? 100 : 0,
      withdrawalsBase: 0,
      cashValueBase: 0,
      assetClassValues: {},
      valuationQuality: found ? (found.fresh ? 'COMPLETE' : 'PROVISIONAL') : 'INCOMPLETE',
      riskMetricsReliable: Boolean(found?.fresh),
    };
  });
  const analysis = analyzeHistory(synthetic, settings);
  const syntheticIndex = new Map(analysis.points.map((point) => [point.date, point.index]));
  const syntheticTwr = new Map(analysis.points.map((point) => [point.date, point.twr]));

  // What the portfolio's own deposits and withdrawals would have bought in the benchmark.
  const summary = portfolio.summary;
  const openingDate = summary.openingDate;
  const freshAt = (date: string | null) => {
    if (!date) return null;
    const found = valueAt(date);
    return found?.fresh ? found.value : null;
  };
  const openingPrice = freshAt(openingDate);
  let valid = acceptable && summary.reliable && (!openingDate || openingPrice !== null);
  let units = openingDate && openingPrice ? summary.starting / openingPrice : 0;
  let previousDate = openingDate;
  const out: BenchmarkPoint[] = portfolio.points.map((point) => {
    let hypotheticalValue: number | null = null;
    if (valid) {
      const today = freshAt(point.date);
      const contributionPrice = freshAt(previousDate) ?? today;
      if (today === null || (point.contributions !== 0 && contributionPrice === null)) valid = false;
      else {
        if (point.contributions !== 0) units += point.contributions / (contributionPrice as number);
        units -= point.withdrawals / today;
        if (units < -1e-9 || !Number.isFinite(units)) valid = false;
        else hypotheticalValue = units * today;
      }
    }
    previousDate = point.date;
    const benchmarkTwr = syntheticTwr.get(point.date) ?? null;
    const realReturn =
      cpi && series.sourceCurrency === series.currency && point.twr !== null && benchmarkTwr !== null
        ? ((1 + point.twr / 100) / (1 + benchmarkTwr / 100) - 1) * 100
        : null;
    return { date: point.date, index: syntheticIndex.get(point.date) ?? null, hypotheticalValue, realReturn };
  });
  const twr = analysis.summary.twr;
  return {
    code,
    name: series.name ?? null,
    source: series.source ?? null,
    sourceCurrency: series.sourceCurrency ?? null,
    currency: series.currency ?? null,
    dataThrough: series.dataThrough ?? null,
    quality: series.quality ?? null,
    returnKind: series.returnKind ?? null,
    points: out,
    twr,
    volatility: cpi ? null : analysis.summary.volatility,
    maximumDrawdown: analysis.summary.maximumDrawdown,
    advantage: summary.twr !== null && twr !== null ? summary.twr - twr : null,
    comparison: cpi ? { observations: 0, correlation: null, beta: null, trackingError: null } : pairStatistics(portfolio, analysis),
  };
}

// ---------------------------------------------------------------- one run

/** Everything one analysis run answers. */
export function runHistoryAnalysis(input: AnalysisInput): AnalysisOutput {
  const rows = Array.isArray(input.rows) ? input.rows : [];
  const settings = normalizeHistoryAnalysisSettings(input.config);
  const result = analyzeHistory(rows, settings);
  const comparison = input.comparison !== undefined && input.comparison !== null ? analyzeHistory(rows, input.comparison) : null;
  const accounts = (Array.isArray(input.accountHistories) ? input.accountHistories : []).map((history) => ({
    id: history.id,
    name: history.name,
    analysis: analyzeHistory(Array.isArray(history.rows) ? history.rows : [], settings),
  }));
  const correlations: AnalysisOutput['correlations'] = [];
  for (let i = 0; i < accounts.length; i += 1) {
    for (let j = i + 1; j < accounts.length; j += 1) {
      correlations.push({ left: accounts[i].name, right: accounts[j].name, ...pairStatistics(accounts[i].analysis, accounts[j].analysis) });
    }
  }
  const benchmarks = (Array.isArray(input.benchmarks) ? input.benchmarks : []).map((series) => compareBenchmark(series, rows, settings, result));
  return { result, comparison, accounts, correlations, benchmarks };
}
