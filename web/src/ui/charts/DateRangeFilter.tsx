// A date-range filter: a trigger with the current range and a popover with
// presets and two date pickers.

import { useCallback, useRef, useState, useId } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { addDays, addMonthsClamped, dateAtNoon, deviceToday, isIsoDate } from '../../money/dates';
import { DatePicker } from '../DatePicker';
import { DATE_LOCALES, joinClasses } from '../dom';
import { CalendarIcon } from '../icons';
import { useDismiss, usePopoverPosition } from '../popover';
import { PopoverDialog } from '../PopoverDialog';
import { dateLocale } from '../../platform/languages';

export interface DateRange {
  from: string | null;
  to: string | null;
}

export type DateRangePreset = 'last30Days' | 'last3Months' | 'lastYear' | 'allTime';
export const DATE_RANGE_PRESETS: readonly DateRangePreset[] = ['last30Days', 'last3Months', 'lastYear', 'allTime'];

/** The range of a preset, ending today. */
export function dateRangePreset(preset: DateRangePreset, today: string): DateRange {
  switch (preset) {
    case 'last30Days':
      return { from: addDays(today, -29), to: today };
    case 'last3Months':
      return { from: addMonthsClamped(today, -3), to: today };
    case 'lastYear':
      return { from: addMonthsClamped(today, -12), to: today };
    case 'allTime':
      return { from: null, to: null };
  }
}

/** The trigger's text: "All time", a same-year range "05 Mar — 09 Apr 2025", or each end in full or "Any date". */
export function formatDateRange(range: DateRange, locale: string, texts: { allTime: string; anyDate: string }): string {
  const from = isIsoDate(range.from) ? range.from : null;
  const to = isIsoDate(range.to) ? range.to : null;
  if (!from && !to) return texts.allTime;
  const full = new Intl.DateTimeFormat(dateLocale(locale), { timeZone: 'UTC', day: '2-digit', month: 'short', year: 'numeric' });
  if (from && to && from.slice(0, 4) === to.slice(0, 4)) {
    const short = new Intl.DateTimeFormat(dateLocale(locale), { timeZone: 'UTC', day: '2-digit', month: 'short' });
    return `${short.format(dateAtNoon(from))} — ${full.format(dateAtNoon(to))}`;
  }
  const end = (value: string | null) => (value ? full.format(dateAtNoon(value)) : texts.anyDate);
  return `${end(from)} — ${end(to)}`;
}

export interface DateRangeFilterProps {
  from: string | null;
  to: string | null;
  onChange: (range: DateRange) => void;
  className?: string;
}

export function DateRangeFilter({ from, to, onChange, className }: DateRangeFilterProps) {
  const { t, language } = useI18n();
  const locale = DATE_LOCALES[language];
  const triggerRef = useRef<HTMLButtonElement>(null);
  const popoverRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const titleId = useId();
  const dismiss = useCallback(() => setOpen(false), []);
  useDismiss(open, [triggerRef, popoverRef], dismiss);
  usePopoverPosition(open, triggerRef, popoverRef, { minWidth: 430, maxWidth: 430, flipBelow: 'fit', alignRight: true });

  const text = formatDateRange({ from, to }, locale, { allTime: t('charts.dateRange.allTime'), anyDate: t('charts.dateRange.anyDate') });
  const today = deviceToday();
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) triggerRef.current?.focus();
  };

  const setFrom = (next: string | null) => onChange({ from: next, to: next && to && next > to ? next : to });
  const setTo = (next: string | null) => onChange({ from: next && from && next < from ? next : from, to: next });

  return (
    <div className={joinClasses('date-range-filter', open && 'is-open', className)}>
      <button
        ref={triggerRef}
        type="button"
        className="date-range-filter-trigger"
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => (open ? close(false) : setOpen(true))}
      >
        <CalendarIcon />
        <span>
          {t('charts.dateRange.label')}: {text}
        </span>
      </button>
      {open ? (
        <PopoverDialog
          popoverRef={popoverRef}
          container={document.body}
          className="date-range-filter-popover"
          ariaLabelledBy={titleId}
          nestedZIndex={1300}
          onEscape={() => close(true)}
        >
          <span id={titleId} className="visually-hidden">
            {t('charts.dateRange.label')}
          </span>
          <div className="date-range-filter-presets" role="group">
            {DATE_RANGE_PRESETS.map((preset) => {
              const range = dateRangePreset(preset, today);
              const current = range.from === (from ?? null) && range.to === (to ?? null);
              return (
                <button
                  key={preset}
                  type="button"
                  className={joinClasses('date-range-filter-preset', current && 'is-active')}
                  aria-pressed={current}
                  onClick={() => onChange(range)}
                >
                  {t(`charts.dateRange.${preset}`)}
                </button>
              );
            })}
          </div>
          <div className="date-range-filter-fields">
            <label className="ui-field">
              <span className="ui-field-label">{t('charts.dateRange.from')}</span>
              <DatePicker value={from} max={to} onChange={setFrom} ariaLabel={t('charts.dateRange.from')} />
            </label>
            <label className="ui-field">
              <span className="ui-field-label">{t('charts.dateRange.to')}</span>
              <DatePicker value={to} min={from} onChange={setTo} ariaLabel={t('charts.dateRange.to')} />
            </label>
          </div>
          <div className="date-range-filter-footer">
            <button type="button" className="ui-button ui-button-primary" onClick={() => close(true)}>
              {t('charts.dateRange.done')}
            </button>
          </div>
        </PopoverDialog>
      ) : null}
    </div>
  );
}
