// What the desktop widgets show: every text formatted here, in the user's
// language and value format, so the widget itself formats nothing.

import { formatWithValueFormat } from '../money/formatters';
import type { Language } from '../platform/languages';
import { dateLocale } from '../platform/languages';

export const WIDGET_LABEL_FIELDS = [
  'shortTitle',
  'longTitle',
  'fireDate',
  'capitalOf',
  'unconfigured',
  'setUp',
  'reached',
  'beyondHorizon',
  'asOf',
] as const;
export type WidgetLabels = Record<(typeof WIDGET_LABEL_FIELDS)[number], string>;

export interface FireProgress {
  status: 'unconfigured' | 'beyondHorizon' | 'ready';
  percent: number;
  percentText: string;
  dateShort: string | null;
  dateLong: string | null;
  remaining: string | null;
  capitalText: string | null;
  targetText: string | null;
}

export type PeriodRowKey = 'today' | 'yesterday' | 'week' | 'month' | 'year';

export interface PeriodRow {
  key: PeriodRowKey;
  label: string;
  valueText: string | null;
  percentText: string | null;
  tone: -1 | 0 | 1;
}

export interface PeriodResults {
  title: string;
  asOfDay: string;
  currency: string;
  rows: PeriodRow[];
}

export interface WidgetSnapshot {
  version: 1;
  generatedAt: string;
  locale: Language;
  workspaceName: string;
  labels: WidgetLabels;
  fire: FireProgress | null;
  periods?: PeriodResults;
}

export interface WidgetFireInput {
  /** YYYY-MM-DD, or null when FIRE lies beyond the plan horizon. */
  date: string | null;
  capitalPercent: number;
  capital: number;
  target: number;
  currency: string;
}

export type RemainingText = (years: number, months: number) => string;

/** An ISO 8601 UTC instant in whole seconds. */
export function wholeSecondsIso(now: Date): string {
  return now.toISOString().replace(/\.\d{3}Z$/, 'Z');
}

function signOf(value: number): -1 | 0 | 1 {
  return value > 0 ? 1 : value < 0 ? -1 : 0;
}

export function buildWidgetSnapshot(
  language: Language,
  workspaceName: string,
  labels: WidgetLabels,
  input: WidgetFireInput | null,
  hideAmounts: boolean,
  remainingText: RemainingText,
  now: Date = new Date(),
): WidgetSnapshot {
  const base = { version: 1 as const, generatedAt: wholeSecondsIso(now), locale: language, workspaceName, labels };
  if (!input) {
    const fire: FireProgress = {
      status: 'unconfigured',
      percent: 0,
      percentText: '',
      dateShort: null,
      dateLong: null,
      remaining: null,
      capitalText: null,
      targetText: null,
    };
    return { ...base, fire };
  }
  const p = Number.isFinite(input.capitalPercent) && input.capitalPercent >= 0 ? input.capitalPercent : 0;
  const percent = p >= 100 ? 100 : Math.floor(p);
  const percentText = formatWithValueFormat(percent / 100, language, { style: 'percent', maximumFractionDigits: 0 });
  const amountsShown = !hideAmounts && Number.isFinite(input.capital) && Number.isFinite(input.target) && input.target > 0;
  const compact = (value: number) =>
    formatWithValueFormat(value, language, { style: 'currency', currency: input.currency, notation: 'compact', maximumFractionDigits: 2 });
  const capitalText = amountsShown ? compact(input.capital) : null;
  const targetText = amountsShown ? compact(input.target) : null;
  if (!input.date) {
    return {
      ...base,
      fire: { status: 'beyondHorizon', percent, percentText, dateShort: null, dateLong: null, remaining: null, capitalText, targetText },
    };
  }
  const fireDay = new Date(`${input.date.slice(0, 10)}T12:00:00Z`);
  const dateText = (month: 'short' | 'long') =>
    new Intl.DateTimeFormat(dateLocale(language), { month, year: 'numeric', timeZone: 'UTC' }).format(fireDay);
  const monthsLeft = Math.max(
    0,
    (fireDay.getUTCFullYear() - now.getUTCFullYear()) * 12 + fireDay.getUTCMonth() - now.getUTCMonth(),
  );
  return {
    ...base,
    fire: {
      status: 'ready',
      percent,
      percentText,
      dateShort: dateText('short'),
      dateLong: dateText('long'),
      remaining: monthsLeft === 0 ? null : remainingText(Math.floor(monthsLeft / 12), monthsLeft % 12),
      capitalText,
      targetText,
    },
  };
}

export interface WidgetPeriodInput {
  key: PeriodRowKey;
  label: string;
  value: number | null;
  percent: number | null;
}

export function buildWidgetPeriods(
  language: Language,
  title: string,
  asOfDay: string,
  currency: string,
  hideAmounts: boolean,
  rows: readonly WidgetPeriodInput[],
): PeriodResults {
  return {
    title,
    asOfDay,
    currency,
    rows: rows.map((row) => {
      const valueShown = !hideAmounts && row.value !== null && Number.isFinite(row.value);
      const percentShown = row.percent !== null && Number.isFinite(row.percent);
      const valueText = valueShown
        ? formatWithValueFormat(row.value!, language, { style: 'currency', currency, signDisplay: 'exceptZero', maximumFractionDigits: 2 })
        : null;
      const percentText = percentShown
        ? formatWithValueFormat(row.percent! / 100, language, {
            style: 'percent',
            signDisplay: 'exceptZero',
            minimumFractionDigits: 2,
            maximumFractionDigits: 2,
          })
        : null;
      const tone = percentShown ? signOf(row.percent!) : valueShown ? signOf(row.value!) : 0;
      return { key: row.key, label: row.label, valueText, percentText, tone };
    }),
  };
}
