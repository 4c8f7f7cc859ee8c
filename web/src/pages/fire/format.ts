// Formatting shared by the FIRE page's views.

import type { Language } from '../../platform/languages';
import { formatMoney, formatMoneyDigits, formatNumber } from '../../money/formatters';
import { formatAxisValue, type NiceScale } from '../../ui/charts/scale';
import { DATE_LOCALES } from '../../ui/dom';
import { dateLocale } from '../../platform/languages';

export type ValueMode = 'TODAY_PURCHASING_POWER' | 'FUTURE_NOMINAL_VALUE';

export function money(value: number | null | undefined, currency: string, language: Language): string {
  return formatMoney(value === null || value === undefined || !Number.isFinite(value) ? null : Math.round(value * 100) / 100, currency, DATE_LOCALES[language]);
}

/** Whole currency units, for large amounts in headlines. */
export function wholeMoney(value: number | null | undefined, currency: string, language: Language): string {
  return formatMoneyDigits(value === null || value === undefined || !Number.isFinite(value) ? null : Math.round(value), currency, DATE_LOCALES[language], 0, false);
}

/** A percentage with its sign joined by a non-breaking space, so "%" never wraps onto a line of its own. */
export function percent(value: number | null | undefined, language: Language, digits = 1): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  return `${formatNumber(value, DATE_LOCALES[language], { minimumFractionDigits: digits, maximumFractionDigits: digits })}\u00a0%`;
}

/** A number with fixed decimals in the interface language ("−37,0"). */
export function fixed(value: number | null | undefined, language: Language, digits = 1): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  return formatNumber(value, DATE_LOCALES[language], { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

/** "March 2041" in the interface language. */
export function monthYear(date: string | null | undefined, language: Language): string {
  if (!date || !/^\d{4}-\d{2}/.test(date)) return '—';
  const at = new Date(Date.UTC(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, 15, 12));
  const text = new Intl.DateTimeFormat(dateLocale(DATE_LOCALES[language]), { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(at);
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** "grudnia 2085" where the language puts a month after "through" in another case (Polish), else as monthYear. */
export function monthYearAfterPreposition(date: string | null | undefined, language: Language): string {
  if (language !== 'pl' || !date || !/^\d{4}-\d{2}/.test(date)) return monthYear(date, language);
  const at = new Date(Date.UTC(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, 15, 12));
  return new Intl.DateTimeFormat('pl-PL', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' }).format(at).replace(/^\d+\s+/, '');
}

/** Short month label for chart axes. */
export function shortMonth(date: string, language: Language): string {
  const at = new Date(Date.UTC(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, 15, 12));
  return new Intl.DateTimeFormat(dateLocale(DATE_LOCALES[language]), { month: 'short', year: 'numeric', timeZone: 'UTC' }).format(at);
}

/** An amount in the chosen money: divided by the row's inflation factor in today's money. */
export function inMode(value: number, inflationFactor: number, mode: ValueMode): number {
  return mode === 'TODAY_PURCHASING_POWER' && inflationFactor > 0 ? value / inflationFactor : value;
}

/** The axes of a FIRE chart over months: amounts on the scale, five month labels, and a taller plot when expanded. */
export function monthChartAxes(scale: NiceScale, language: Language, expanded: boolean) {
  return {
    domain: scale,
    yTicks: scale.ticks,
    formatYTick: (tick: number) => formatAxisValue(tick, language),
    formatXTick: (label: string) => shortMonth(label, language),
    xTickCount: 5,
    height: expanded ? 520 : 300,
  };
}
