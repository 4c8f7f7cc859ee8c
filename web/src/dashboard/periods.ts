// Results by period: today, yesterday, the calendar week, month and year, the
// rolling 7, 30 and 365 days and the whole history, from the daily history of
// results and performance index; and the year and month of one security.

export const PERIOD_KEYS = ['today', 'yesterday', 'week', 'days7', 'month', 'days30', 'year', 'days365', 'allTime'] as const;
export type PeriodKey = (typeof PERIOD_KEYS)[number];

/** Valuation qualities that make a day unusable for results. */
export const UNUSABLE_QUALITIES: readonly string[] = ['INCOMPLETE', 'UNAVAILABLE', 'PROVISIONAL'];

export interface PeriodResult {
  key: PeriodKey;
  from: string;
  to: string;
  value: number | null;
  percent: number | null;
}

export interface HistoryPoint {
  date: string;
  profitLossBase?: unknown;
  performanceIndex?: unknown;
  valuationQuality?: unknown;
}

export interface Recalculation {
  state?: string | null;
  affectedFrom?: string | null;
}

const num = (value: unknown): number | null => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : null;
};

const unusable = (quality: unknown) => typeof quality === 'string' && UNUSABLE_QUALITIES.includes(quality);
const valid = (point: HistoryPoint | null | undefined): point is HistoryPoint => Boolean(point) && !unusable(point!.valuationQuality) && num(point!.profitLossBase) !== null;

export function addDays(date: string, days: number): string {
  const d = new Date(`${date}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}

export const localToday = (now: Date = new Date()): string =>
  `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;

/** The Monday of a date's week (UTC weekday). */
export function mondayOf(date: string): string {
  const weekday = new Date(`${date}T00:00:00Z`).getUTCDay();
  return addDays(date, -((weekday + 6) % 7));
}

/** The period's bounds and whether it may start where the history starts. */
function bounds(key: Exclude<PeriodKey, 'today'>, today: string, earliest: string | null): { from: string; to: string; mayStart: boolean } {
  switch (key) {
    case 'yesterday': return { from: addDays(today, -1), to: addDays(today, -1), mayStart: false };
    case 'week': return { from: mondayOf(today), to: today, mayStart: true };
    case 'month': return { from: `${today.slice(0, 8)}01`, to: today, mayStart: true };
    case 'year': return { from: `${today.slice(0, 4)}-01-01`, to: today, mayStart: true };
    case 'days7': return { from: addDays(today, -6), to: today, mayStart: false };
    case 'days30': return { from: addDays(today, -29), to: today, mayStart: false };
    case 'days365': return { from: addDays(today, -364), to: today, mayStart: false };
    case 'allTime': return { from: earliest ?? today, to: today, mayStart: true };
  }
}

export interface PeriodInput {
  /** The daily history (the summary's chart, or an account's history rows). */
  points: readonly HistoryPoint[];
  /** The valuation date: the summary's as-of date, else the device's date. */
  today: string;
  /** Today's end point when the history has none (the summary's current result); null for an account history. */
  current?: HistoryPoint | null;
  /** The summary's valuation quality of today. */
  quality?: unknown;
  recalculation?: Recalculation | null;
  /** The summary's daily change, for "today". */
  todayChange?: { value: unknown; percent: unknown } | null;
}

export function periodResults(input: PeriodInput, keys: readonly PeriodKey[] = PERIOD_KEYS): PeriodResult[] {
  const { today } = input;
  const history = new Map<string, HistoryPoint>();
  for (const point of input.points) if (point && typeof point.date === 'string' && point.date <= today) history.set(point.date, point);
  const dates = [...history.keys()].sort();
  const earliest = dates[0] ?? null;
  const endToday = history.get(today) ?? input.current ?? null;
  const pointOf = (date: string) => (date === today ? endToday : history.get(date) ?? null);
  const pending = input.recalculation && input.recalculation.state && input.recalculation.state !== 'READY' ? input.recalculation : null;
  const blocked = (to: string) =>
    Boolean(pending && (!pending.affectedFrom || pending.affectedFrom <= to)) || (to === today && unusable(input.quality));

  return keys.map((key) => {
    if (key === 'today') {
      const value = blocked(today) ? null : num(input.todayChange?.value);
      return { key, from: today, to: today, value, percent: value === null ? null : num(input.todayChange?.percent) };
    }
    const { from, to, mayStart } = bounds(key, today, earliest);
    const within = key === 'allTime' || (mayStart && earliest !== null && earliest >= from);
    const start = within && earliest !== null ? earliest : from;
    let baseline: HistoryPoint | null;
    if (within) baseline = earliest !== null && history.has(start) ? { date: addDays(start, -1), profitLossBase: 0, performanceIndex: 1 } : null;
    else baseline = history.get(addDays(from, -1)) ?? null;
    const end = pointOf(to);
    if (blocked(to) || !valid(baseline) || !valid(end)) return { key, from, to, value: null, percent: null };
    const value = num(end.profitLossBase)! - num(baseline.profitLossBase)!;
    let percent: number | null = null;
    const baseIndex = num(baseline.performanceIndex);
    const endIndex = num(end.performanceIndex);
    if (baseIndex !== null && baseIndex > 0 && endIndex !== null && endIndex >= 0) {
      let complete = true;
      for (let day = start; day <= to; day = addDays(day, 1)) {
        if (!valid(pointOf(day))) {
          complete = false;
          break;
        }
      }
      if (complete) {
        percent = (endIndex / baseIndex - 1) * 100;
        if (Math.abs(percent) < 1e-10) percent = 0;
      }
    }
    return { key, from, to, value, percent };
  });
}

export interface SummaryForPeriods {
  asOfDate?: string | null;
  total?: { accountValueBase?: unknown; netDepositsBase?: unknown } | null;
  chart?: readonly HistoryPoint[] | null;
  valuationQuality?: unknown;
  currentPerformanceIndex?: unknown;
  recalculation?: Recalculation | null;
  dailyChangeBase?: unknown;
  dailyChangePercent?: unknown;
}

/**
 * The workspace's results by period from the dashboard summary: its daily
 * history, today's end point from the current profit (account value less net
 * deposits), the day's quality and the recalculation in progress.
 */
export function summaryPeriodResults(summary: SummaryForPeriods, keys: readonly PeriodKey[] = PERIOD_KEYS, now: Date = new Date()): PeriodResult[] {
  const today = summary.asOfDate ?? localToday(now);
  const profit = (num(summary.total?.accountValueBase) ?? 0) - (num(summary.total?.netDepositsBase) ?? 0);
  return periodResults({
    points: summary.chart ?? [],
    today,
    current: { date: today, profitLossBase: profit, valuationQuality: summary.valuationQuality, performanceIndex: summary.currentPerformanceIndex },
    quality: summary.valuationQuality,
    recalculation: summary.recalculation ?? null,
    todayChange: { value: summary.dailyChangeBase, percent: summary.dailyChangePercent },
  }, keys);
}

/**
 * The year and month of one account from its history rows. The rows end at the
 * last valuation (usually the day before the summary's date), so the latest row
 * up to today stands for today's end point.
 */
export function accountPeriodResults(
  answer: { rows?: readonly HistoryPoint[] | null; recalculation?: Recalculation | null } | null | undefined,
  today: string,
): { year: PeriodResult; month: PeriodResult } {
  const rows = (answer?.rows ?? []).filter((row) => row && typeof row.date === 'string' && row.date <= today);
  const last = rows.reduce<HistoryPoint | null>((latest, row) => (latest === null || row.date > latest.date ? row : latest), null);
  const [year, month] = periodResults({ points: rows, today, current: last, recalculation: answer?.recalculation ?? null }, ['year', 'month']);
  return { year, month };
}

// ---------------------------------------------------------------- the reason a period has no value

export interface MarketDataGap {
  ticker?: string | null;
  currency?: string | null;
  name?: string | null;
  from?: string | null;
  startDate?: string | null;
}

export type UnavailableReason =
  | { kind: 'recalculating' }
  | { kind: 'missingPrices'; items: Array<{ label: string; since: string | null }>; more: number }
  | { kind: 'incomplete' };

export function unavailableReason(recalculation: Recalculation | null | undefined, gaps: unknown): UnavailableReason {
  if (recalculation?.state && recalculation.state !== 'READY') return { kind: 'recalculating' };
  if (Array.isArray(gaps) && gaps.length > 0) {
    const items = (gaps as MarketDataGap[]).slice(0, 3).map((gap) => {
      const code = gap?.ticker || gap?.currency || gap?.name || '';
      const name = gap?.name && gap.name.toLowerCase() !== code.toLowerCase() ? ` (${gap.name})` : '';
      return { label: `${code}${name}`, since: gap?.from ?? gap?.startDate ?? null };
    });
    return { kind: 'missingPrices', items, more: gaps.length - items.length };
  }
  return { kind: 'incomplete' };
}

// ---------------------------------------------------------------- year and month of a security

export interface PaperDetails {
  history?: Array<{ date: string; currentValueBase?: unknown; investmentBase?: unknown }>;
  lots?: Array<{ entryDate?: string | null; date?: string | null }>;
  attribution?: { currentValueBase?: unknown; investmentBase?: unknown } | null;
}

/** The result of a security since a period start (the first day of the year or month), or null when it cannot be told. */
export function securityPeriodResult(details: PaperDetails, start: string): { value: number; percent: number | null } | null {
  const history = [...(details.history ?? [])].filter((p) => p && typeof p.date === 'string').sort((a, b) => a.date.localeCompare(b.date));
  const before = history.filter((p) => p.date < start);
  const baseline = before[before.length - 1] ?? null;
  if (!baseline) {
    const lots = details.lots ?? [];
    const allLater = lots.every((lot) => {
      const opened = lot.entryDate ?? lot.date;
      return typeof opened === 'string' && opened.slice(0, 10) >= start;
    });
    if (!allLater) return null;
  } else if (baseline.date < addDays(start, -7)) return null;
  const p = baseline ? num(baseline.currentValueBase) ?? 0 : 0;
  const h = baseline ? num(baseline.investmentBase) ?? 0 : 0;
  const i = num(details.attribution?.currentValueBase);
  const o = num(details.attribution?.investmentBase);
  if (i === null || o === null) return null;
  const value = (i - o) - (p - h);
  const divisor = p + o - h;
  return { value, percent: divisor > 0 ? (value / divisor) * 100 : null };
}
