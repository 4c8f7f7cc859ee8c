// Number and date formatting of the history pages, with the amount-privacy mask.

import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { dateLocale, LOCALE_TAGS, type Language } from '../../platform/languages';
import type { TranslationVariables } from '../../i18n/placeholders';
import { pluralKey } from '../../i18n/plural';
import { useAmountsHidden } from '../../money/amountPrivacy';
import { HIDDEN_AMOUNT, MISSING_VALUE, MINUS_SIGN, formatNumber } from '../../money/formatters';

export interface HistoryFormat {
  locale: string;
  hidden: boolean;
  money(value: number | string | null | undefined, currency: string, signed?: boolean): string;
  percent(value: number | null | undefined, digits?: number, signed?: boolean): string;
  number(value: number | null | undefined, digits?: number): string;
  date(date: string | null | undefined, options?: Intl.DateTimeFormatOptions): string;
}

export const toNumber = (value: unknown): number | null => {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
};

export function useHistoryFormat(): HistoryFormat {
  const { language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const hidden = useAmountsHidden();
  const plain = (n: number, digits: number, signed: boolean) => {
    const text = formatNumber(Math.abs(n), locale, { minimumFractionDigits: digits, maximumFractionDigits: digits });
    if (n < 0 && text.replace(/[^1-9]/g, '') !== '') return `${MINUS_SIGN}${text}`;
    return signed && n > 0 ? `+${text}` : text;
  };
  return {
    locale,
    hidden,
    money(value, currency, signed = false) {
      const n = toNumber(value);
      if (n === null) return MISSING_VALUE;
      if (hidden) return HIDDEN_AMOUNT;
      return `${plain(n, 2, signed)} ${currency}`;
    },
    percent(value, digits = 2, signed = false) {
      if (value === null || value === undefined || !Number.isFinite(value)) return MISSING_VALUE;
      return `${plain(value, digits, signed)}%`;
    },
    number(value, digits = 2) {
      if (value === null || value === undefined || !Number.isFinite(value)) return MISSING_VALUE;
      return plain(value, digits, false);
    },
    date(date, options = { day: '2-digit', month: 'short', year: 'numeric' }) {
      if (!date) return MISSING_VALUE;
      const ms = Date.parse(`${date.slice(0, 10)}T12:00:00Z`);
      if (!Number.isFinite(ms)) return MISSING_VALUE;
      return new Intl.DateTimeFormat(dateLocale(locale), { ...options, timeZone: 'UTC' }).format(ms);
    },
  };
}

/**
 * The text of a period key on a chart axis: a month ("2026-10") in the page's short month form
 * ("Oct 26", as the date axes show months); other keys ("2026-Q4", "2026") as they are.
 */
export function periodLabel(key: string, format: Pick<HistoryFormat, 'date'>): string {
  return /^\d{4}-\d{2}$/.test(key) ? format.date(`${key}-01`, { month: 'short', year: '2-digit' }) : key;
}

/** A month cell's tooltip: its first and last valuation dates and how many daily valuations it chains. */
export function monthTooltip(
  month: { from: string; to: string; observations: number },
  format: Pick<HistoryFormat, 'date' | 'number'>,
  t: (key: TranslationKey, variables?: TranslationVariables) => string,
  language: Language,
): string {
  const count = t(pluralKey('history.dailyValuations', language, month.observations), { count: format.number(month.observations, 0) });
  return `${format.date(month.from)} – ${format.date(month.to)} · ${count}`;
}
