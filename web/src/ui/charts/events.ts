// Chart events: the kinds, their order and texts, merging of same-day events
// and the deposit and withdrawal events of a cumulative series.

export const CHART_EVENT_KINDS = [
  'buy',
  'sell',
  'dividend',
  'deposit',
  'withdrawal',
  'transfer',
  'fire-milestone',
  'corporate-action',
] as const;
export type ChartEventKind = (typeof CHART_EVENT_KINDS)[number];

export interface ChartEvent {
  date: string;
  kind: ChartEventKind;
  /** The y value of the marker; without it the marker sits on the anchor series. */
  value?: number | null;
  label?: string;
  detail?: string;
  href?: string;
  weight?: number;
}

/** Events of one date and kind merged into one. */
export interface MergedChartEvent {
  date: string;
  kind: ChartEventKind;
  value: number | null;
  label: string;
  details: string[];
  href: string | null;
  count: number;
  weight: number;
}

export function isChartEventKind(value: unknown): value is ChartEventKind {
  return typeof value === 'string' && (CHART_EVENT_KINDS as readonly string[]).includes(value);
}

function finiteOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/**
 * Merges events of the same date and kind (counts and absolute weights added,
 * details collected, the first finite value kept, the link kept only when all
 * agree) and orders them by date, then by kind order. Events of unknown kinds
 * or without a date are dropped.
 */
export function mergeChartEvents(events: readonly ChartEvent[]): MergedChartEvent[] {
  const byKey = new Map<string, MergedChartEvent & { linkConflict: boolean }>();
  for (const event of events) {
    if (!event || typeof event.date !== 'string' || event.date === '' || !isChartEventKind(event.kind)) continue;
    const key = `${event.date}|${event.kind}`;
    const weight = Math.abs(finiteOrNull(event.weight) ?? 1);
    const href = typeof event.href === 'string' && event.href !== '' ? event.href : null;
    const existing = byKey.get(key);
    if (!existing) {
      byKey.set(key, {
        date: event.date,
        kind: event.kind,
        value: finiteOrNull(event.value),
        label: event.label ?? '',
        details: event.detail ? [event.detail] : [],
        href,
        count: 1,
        weight,
        linkConflict: false,
      });
      continue;
    }
    existing.count += 1;
    existing.weight += weight;
    if (event.detail) existing.details.push(event.detail);
    if (existing.value === null) existing.value = finiteOrNull(event.value);
    if (href !== existing.href) existing.linkConflict = true;
  }
  const kindOrder = (kind: ChartEventKind) => CHART_EVENT_KINDS.indexOf(kind);
  return [...byKey.values()]
    .map(({ linkConflict, ...merged }) => ({ ...merged, href: linkConflict ? null : merged.href }))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : kindOrder(a.kind) - kindOrder(b.kind)));
}

export interface NetDepositChange {
  date: string;
  index: number;
  kind: 'deposit' | 'withdrawal';
  /** Signed change from the previous finite value. */
  change: number;
  value: number;
}

/**
 * Deposit and withdrawal events from a cumulative series: every change from the
 * previous finite value is one event at that point, weighted by the size of the
 * change; the caller supplies the label and detail texts.
 */
export function netDepositEvents(
  dates: readonly string[],
  values: readonly (number | null | undefined)[],
  build: (change: NetDepositChange) => { label?: string; detail?: string; href?: string },
): ChartEvent[] {
  const events: ChartEvent[] = [];
  let previous: number | null = null;
  const count = Math.min(dates.length, values.length);
  for (let index = 0; index < count; index += 1) {
    const value = finiteOrNull(values[index]);
    if (value === null) continue;
    if (previous !== null && value !== previous) {
      const change = value - previous;
      const kind = change > 0 ? 'deposit' : 'withdrawal';
      const texts = build({ date: dates[index], index, kind, change, value });
      events.push({ date: dates[index], kind, value, weight: Math.abs(change), ...texts });
    }
    previous = value;
  }
  return events;
}

/**
 * The difference of a value over its net deposits in percent, or null (shown as
 * "—") when either is missing or the deposits are zero.
 */
export function depositDifferencePercent(value: number | null | undefined, deposits: number | null | undefined): number | null {
  const v = finiteOrNull(value);
  const d = finiteOrNull(deposits);
  if (v === null || d === null || d === 0) return null;
  return ((v - d) / Math.abs(d)) * 100;
}

/** True for a link that stays inside the application: one leading "/", no scheme, no host. */
export function isInternalRoute(href: unknown): href is string {
  if (typeof href !== 'string' || !href.startsWith('/') || href.startsWith('//')) return false;
  if (/[\\\u0000-\u001f]/.test(href)) return false;
  try {
    const base = 'http://internal.invalid';
    return new URL(href, base).origin === base;
  } catch {
    return false;
  }
}
