// Benchmarks of a PRIVATE workspace: the chosen benchmarks and their order,
// and the benchmark performance: what the workspace's deposits and
// withdrawals would be worth had each been invested in the benchmark.

import { isIsoDate } from '../../money/dates.ts';
import type { Rec } from '../document.ts';
import { serverMarketReference } from '../marketReference.ts';
import type { MarketDataContext } from './types.ts';
import { compareOccurrence, isoNow, newId, numberOrZero, transactionDate } from './shared.ts';

export interface BenchmarkEntry {
  code: string;
  name: string;
  tone: string;
}

export const BENCHMARK_CATALOGUE: readonly BenchmarkEntry[] = Object.freeze([
  { code: 'cpi', name: 'CPI · inflation', tone: 'orange' },
  { code: 'LON:ACWI', name: 'MSCI ACWI · global equities', tone: 'pink' },
  { code: 'INDEX:MSCI-WORLD', name: 'MSCI World · developed markets', tone: 'cyan' },
  { code: 'INDEX:MSCI-EM', name: 'MSCI Emerging Markets', tone: 'teal' },
  { code: 'LON:CSPX', name: 'S&P 500 · US large caps', tone: 'ochre' },
  { code: 'INDEX:NDX', name: 'Nasdaq-100 · US growth', tone: 'violet' },
  { code: 'INDEX:RUT', name: 'Russell 2000 · US small caps', tone: 'rose' },
  { code: 'INDEX:SXXP', name: 'STOXX Europe 600', tone: 'sky' },
  { code: 'INDEX:SX5E', name: 'EURO STOXX 50 · eurozone blue chips', tone: 'emerald' },
  { code: 'INDEX:DAX', name: 'DAX · Germany', tone: 'red' },
  { code: 'INDEX:UKX', name: 'FTSE 100 · United Kingdom', tone: 'blue' },
  { code: 'INDEX:N225', name: 'Nikkei 225 · Japan', tone: 'fuchsia' },
  { code: 'AMS:V80A', name: 'Vanguard LifeStrategy 80% Equity', tone: 'amber' },
  { code: 'WSE:WIG', name: 'WIG · Poland broad market', tone: 'lime' },
  { code: 'WSE:WIG20', name: 'WIG20 · Poland blue chips', tone: 'slate' },
  { code: 'WSE:SWIG80TR', name: 'sWIG80TR · Poland small caps', tone: 'indigo' },
]);

const OLDER_CODES: Readonly<Record<string, string>> = {
  CPI: 'cpi',
  SP500: 'LON:CSPX',
  NASDAQ100: 'INDEX:NDX',
  MSCI_ACWI: 'LON:ACWI',
  MSCI_WORLD: 'INDEX:MSCI-WORLD',
};

const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);
const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');

/** The current code of a stored benchmark code. */
export function mappedBenchmarkCode(code: unknown): string {
  const text = typeof code === 'string' ? code : String(code ?? '');
  return OLDER_CODES[text] ?? text;
}

function benchmarksOf(document: Rec): Rec[] {
  if (!Array.isArray(document.benchmarks)) document.benchmarks = [];
  return document.benchmarks;
}

/** The selected benchmarks with their catalogue entries, and the catalogue entries not selected. */
export function benchmarkSelection(document: Rec): { selected: Rec[]; available: BenchmarkEntry[] } {
  const stored = benchmarksOf(document).filter(isRecord);
  const used = new Set(stored.map((benchmark) => mappedBenchmarkCode(benchmark.code)));
  return {
    selected: stored.map((benchmark) => {
      const entry = BENCHMARK_CATALOGUE.find((candidate) => candidate.code === mappedBenchmarkCode(benchmark.code));
      return { id: benchmark.id, name: entry?.name ?? String(benchmark.code), tone: entry?.tone ?? 'slate', code: benchmark.code };
    }),
    available: BENCHMARK_CATALOGUE.filter((entry) => !used.has(entry.code)).map((entry) => ({ ...entry })),
  };
}

export function addBenchmark(document: Rec, body: Rec): void {
  benchmarksOf(document).push({ id: newId(), code: typeof body.code === 'string' ? body.code : String(body.code ?? '') });
}

/** Sorts by the position of each id in the list; ids not listed come first in their stored order. */
export function orderBenchmarks(document: Rec, body: Rec): Rec[] {
  const ids: unknown[] = Array.isArray(body.benchmarkIds) ? body.benchmarkIds : [];
  const position = (benchmark: Rec) => ids.indexOf(benchmark.id);
  document.benchmarks = benchmarksOf(document)
    .map((benchmark, index) => ({ benchmark, index }))
    .sort((a, b) => position(a.benchmark) - position(b.benchmark) || a.index - b.index)
    .map(({ benchmark }) => benchmark);
  return document.benchmarks;
}

export function removeBenchmark(document: Rec, id: string): { id: string } {
  document.benchmarks = benchmarksOf(document).filter((benchmark) => benchmark?.id !== id);
  return { id };
}

// ---------------------------------------------------------------- performance

interface Point {
  date: string;
  value: number;
}

interface Flow {
  date: string;
  amount: number;
}

interface SeriesResult {
  code: string;
  source: string;
  sourceCurrency: string;
  dataThrough: string | null;
  status: 'READY' | 'UNAVAILABLE';
  message: null;
  values: number[];
}

function pointsOf(list: unknown, valueKey: string): Point[] {
  return (Array.isArray(list) ? list : [])
    .filter((point): point is Rec => isRecord(point))
    .map((point) => ({ date: String(point.date ?? point.effectiveDate ?? '').slice(0, 10), value: Number(point[valueKey]) }))
    .filter((point) => isIsoDate(point.date) && Number.isFinite(point.value))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

/** The index of the last point on or before the date, or -1. */
function lastOnOrBefore(points: readonly Point[], date: string): number {
  let lo = 0;
  let hi = points.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (points[mid].date <= date) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

/** The value of the latest point on or before the date, else of the earliest after it. */
function onOrBeforeElseAfter(points: readonly Point[], date: string): Point | null {
  const at = lastOnOrBefore(points, date);
  return at >= 0 ? points[at] : (points[0] ?? null);
}

/** The value of the earliest point on or after the date, else of the latest before it. */
function onOrAfterElseBefore(points: readonly Point[], date: string): Point | null {
  const at = lastOnOrBefore(points, date);
  if (at >= 0 && points[at].date === date) return points[at];
  return points[at + 1] ?? points[at] ?? null;
}

async function benchmarkSeries(
  context: MarketDataContext,
  storedCode: string,
  baseCurrency: string,
  fromDate: string,
  throughDate: string,
  flows: readonly Flow[],
  chartDates: readonly string[],
): Promise<SeriesResult> {
  const code = mappedBenchmarkCode(storedCode);
  const answer = (await serverMarketReference(
    context.host,
    `/market-reference/benchmark?${new URLSearchParams({ code, from: fromDate, to: throughDate })}`,
  )) as Rec | undefined;
  if (!isRecord(answer)) throw new Error('The benchmark answered nothing.');
  const currency = upper(answer.currency) || baseCurrency;
  const raw = pointsOf(answer.points, 'value');
  let points: Point[];
  if (currency === baseCurrency) {
    points = raw;
  } else {
    await serverMarketReference(context.host, '/market-reference/demand/fx', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ baseCurrency, quoteCurrency: currency, from: fromDate }),
    });
    const fx = (await serverMarketReference(
      context.host,
      `/market-reference/fx?${new URLSearchParams({ baseCurrency, quoteCurrency: currency, from: fromDate, to: throughDate })}`,
    )) as Rec | Rec[] | undefined;
    const rates = pointsOf(Array.isArray(fx) ? fx : fx?.points, 'rate').filter((rate) => rate.value > 0);
    points = raw.flatMap((point) => {
      const rate = onOrBeforeElseAfter(rates, point.date);
      return rate ? [{ date: point.date, value: point.value * rate.value }] : [];
    });
  }
  // A benchmark without a single usable value cannot be compared.
  if (!points.some((point) => point.value > 0)) throw new Error('The benchmark has no usable values.');

  const units: Array<{ date: string; units: number }> = [];
  for (const flow of flows) {
    const value = code === 'cpi' ? onOrBeforeElseAfter(points, flow.date) : onOrAfterElseBefore(points, flow.date);
    if (!value || !(value.value !== 0)) continue;
    units.push({ date: code === 'cpi' ? flow.date : value.date, units: flow.amount / value.value });
  }
  units.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  let holding = 0;
  let next = 0;
  const values = chartDates.map((date) => {
    while (next < units.length && units[next].date <= date) holding = Math.max(0, holding + units[next++].units);
    const at = lastOnOrBefore(points, date);
    return at >= 0 ? holding * points[at].value : 0;
  });
  return {
    code: storedCode,
    source: typeof answer.source === 'string' ? answer.source : 'Brannoway',
    sourceCurrency: currency,
    dataThrough: typeof answer.dataThrough === 'string' ? answer.dataThrough : null,
    status: 'READY',
    message: null,
    values,
  };
}

/** The benchmark performance series of the workspace's stored benchmarks over the stored valuation dates. */
export async function benchmarkPerformance(context: MarketDataContext, document: Rec, nowMs: number): Promise<Rec> {
  const baseCurrency = upper(document.workspace?.baseCurrency);
  const chartDates = [
    ...new Set((Array.isArray(document.valuations) ? (document.valuations as Rec[]) : []).map((v) => v?.date).filter((date): date is string => isIsoDate(date))),
  ].sort();
  const throughDate = chartDates[chartDates.length - 1] ?? new Date(nowMs).toISOString().slice(0, 10);
  const flows: Flow[] = (Array.isArray(document.transactions) ? (document.transactions as Rec[]) : [])
    .filter((t) => t?.type === 'DEPOSIT' || t?.type === 'WITHDRAWAL')
    .slice()
    .sort(compareOccurrence)
    .map((t) => ({ date: transactionDate(t), amount: numberOrZero(t.cashAmount) * (numberOrZero(t.fxRateToBase) || 1) }))
    .filter((flow) => isIsoDate(flow.date));
  const fromDate = flows[0]?.date ?? chartDates[0] ?? throughDate;
  const stored = benchmarksOf(document).filter(isRecord);
  const series = await Promise.all(
    stored.map((benchmark) =>
      benchmarkSeries(context, String(benchmark.code ?? ''), baseCurrency, fromDate, throughDate, flows, chartDates).catch(
        (): SeriesResult => ({
          code: String(benchmark.code ?? ''),
          source: 'Brannoway',
          sourceCurrency: baseCurrency,
          dataThrough: null,
          status: 'UNAVAILABLE',
          message: null,
          values: chartDates.map(() => 0),
        }),
      ),
    ),
  );
  return {
    baseCurrency,
    calculatedAt: isoNow(nowMs),
    fromDate,
    throughDate,
    calculation: 'cash-flow-unitization',
    points: chartDates.map((date, index) => ({
      date,
      values: Object.fromEntries(series.map((entry) => [entry.code, entry.values[index] ?? 0])),
    })),
    series: series.map(({ values: _values, ...rest }) => rest),
  };
}
