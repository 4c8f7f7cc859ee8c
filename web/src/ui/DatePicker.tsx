// Day and month pickers with a calendar popover, the date-time picker, and the
// month-year select.

import { useCallback, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { deviceToday, isIsoDate } from '../money/dates';
import {
  clampValue,
  compareMonths,
  formatDayValue,
  formatFullDay,
  formatMonthValue,
  isIsoMonth,
  isWithin,
  monthGrid,
  monthKey,
  monthNames,
  shiftMonth,
  weekdayNames,
  yearBounds,
  yearMonthOf,
  type YearMonth,
} from './calendar';
import { DATE_LOCALES, joinClasses } from './dom';
import { CalendarIcon, ChevronDownIcon } from './icons';
import { useDismiss, usePopoverLayer, usePopoverPosition } from './popover';
import { PopoverDialog } from './PopoverDialog';
import { SearchSelect } from './SearchSelect';

export type DatePrecision = 'day' | 'month';

interface SelectOption {
  value: string;
  label: string;
}

/**
 * One select drawn twice: natively (shown on narrow and touch screens by the
 * style sheet) and as a search select (shown otherwise).
 */
function DualSelect({ label, options, value, onChange, className }: { label: string; options: SelectOption[]; value: string; onChange: (value: string) => void; className: string }) {
  return (
    <span className={joinClasses('app-date-picker-select', className)}>
      <select className="app-date-picker-native" aria-label={label} value={value} onChange={(event) => onChange(event.target.value)}>
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
      <SearchSelect className="app-date-picker-search" label={label} hideLabel options={options} value={value} onChange={onChange} />
    </span>
  );
}

/** Focuses whichever of the two drawings of a select is shown. */
function focusShownSelect(root: HTMLElement | null): void {
  if (!root) return;
  const candidates = root.querySelectorAll<HTMLElement>('.app-date-picker-native, .app-date-picker-search .search-select-trigger');
  for (const element of candidates) {
    if (element.getClientRects().length > 0) {
      element.focus();
      return;
    }
  }
}

function StepButton({ label, disabled, onClick, mark }: { label: string; disabled: boolean; onClick: () => void; mark: string }) {
  return (
    <button type="button" className="app-date-picker-step" aria-label={label} title={label} disabled={disabled} onClick={onClick}>
      {mark}
    </button>
  );
}

function currentYear(): number {
  return Number(deviceToday().slice(0, 4));
}

export interface DatePickerProps {
  value: string | null;
  onChange: (value: string | null) => void;
  min?: string | null;
  max?: string | null;
  required?: boolean;
  disabled?: boolean;
  placeholder?: string;
  id?: string;
  name?: string;
  ariaLabel?: string;
  className?: string;
}

interface CalendarPickerProps extends DatePickerProps {
  precision: DatePrecision;
}

function CalendarPicker({
  precision,
  value,
  onChange,
  min = null,
  max = null,
  required = false,
  disabled = false,
  placeholder,
  id,
  name,
  ariaLabel,
  className,
}: CalendarPickerProps) {
  const { t, language } = useI18n();
  const locale = DATE_LOCALES[language];
  const days = precision === 'day';
  // A value that is no real day or month (from stored data or an address) counts as empty.
  const validValue = (days ? isIsoDate(value) : isIsoMonth(value)) ? value : null;
  const inputRef = useRef<HTMLInputElement>(null);
  const wrapRef = useRef<HTMLDivElement>(null);
  const popoverRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const today = deviceToday();
  const todayValue = days ? today : today.slice(0, 7);
  const minMonth = yearMonthOf(min);
  const maxMonth = yearMonthOf(max);
  const years = yearBounds(min, max, validValue, currentYear());
  const lowest: YearMonth = minMonth ?? { year: years.first, month: 0 };
  const highest: YearMonth = maxMonth ?? { year: years.last, month: 11 };

  const startMonth = useCallback((): YearMonth => {
    const base = yearMonthOf(validValue) ?? yearMonthOf(clampValue(today, min, max)) ?? yearMonthOf(today)!;
    return base;
  }, [validValue, today, min, max]);
  const [view, setView] = useState<YearMonth>(startMonth);

  const layer = usePopoverLayer(1300);
  const dismiss = useCallback(() => setOpen(false), []);
  useDismiss(open, [wrapRef, popoverRef], dismiss);
  usePopoverPosition(open, inputRef, popoverRef, { minWidth: days ? 348 : 320, flipBelow: days ? 410 : 300 });

  const openPopover = () => {
    if (disabled) return;
    setView(startMonth());
    setOpen(true);
  };
  const closePopover = (refocus: boolean) => {
    setOpen(false);
    if (refocus) inputRef.current?.focus({ preventScroll: true });
  };
  const choose = (next: string | null) => {
    onChange(next);
    closePopover(true);
  };

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => {
      const popover = popoverRef.current;
      if (!popover) return;
      const target =
        popover.querySelector<HTMLElement>('.app-date-picker-cell.is-selected:not([disabled])') ??
        popover.querySelector<HTMLElement>('.app-date-picker-cell.is-today:not([disabled])') ??
        popover.querySelector<HTMLElement>('.app-date-picker-cell:not([disabled])');
      target?.focus({ preventScroll: true });
    });
    return () => cancelAnimationFrame(frame);
  }, [open]);

  const onInputKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' || event.key === ' ' || event.key === 'ArrowDown') {
      event.preventDefault();
      openPopover();
    }
  };

  const step = days ? 1 : 12;
  const previous = shiftMonth(view, -step);
  const next = shiftMonth(view, step);
  const previousDisabled = days ? compareMonths(previous, lowest) < 0 : previous.year < lowest.year;
  const nextDisabled = days ? compareMonths(next, highest) > 0 : next.year > highest.year;

  const longMonths = useMemo(() => monthNames(locale, 'long'), [locale]);
  const shortMonths = useMemo(() => monthNames(locale, 'short'), [locale]);
  const weekdays = useMemo(() => weekdayNames(locale), [locale]);

  const monthOptions: SelectOption[] = longMonths
    .map((label, month) => ({ value: String(month), label, month }))
    .filter(({ month }) => compareMonths({ year: view.year, month }, lowest) >= 0 && compareMonths({ year: view.year, month }, highest) <= 0)
    .map(({ value: optionValue, label }) => ({ value: optionValue, label }));
  const yearOptions: SelectOption[] = [];
  for (let year = years.first; year <= years.last; year += 1) yearOptions.push({ value: String(year), label: String(year) });

  const changeYear = (year: number) => {
    let month = view.month;
    if (compareMonths({ year, month }, lowest) < 0) month = lowest.month;
    if (compareMonths({ year, month }, highest) > 0) month = highest.month;
    setView({ year, month });
  };

  const shown = validValue ? (days ? formatDayValue(validValue, locale) : formatMonthValue(validValue, locale)) : '';
  const todayDisabled = !isWithin(todayValue, min, max) || validValue === todayValue;

  let body: ReactNode;
  if (days) {
    const currentMonth = monthKey(view);
    body = (
      <div className="app-date-picker-grid" role="grid">
        <div className="app-date-picker-weekdays" role="row">
          {weekdays.map((weekday) => (
            <span key={weekday} role="columnheader" className="app-date-picker-weekday">
              {weekday}
            </span>
          ))}
        </div>
        <div className="app-date-picker-days">
          {monthGrid(view).map((day) => (
            <button
              key={day}
              type="button"
              className={joinClasses(
                'app-date-picker-cell',
                day.slice(0, 7) !== currentMonth && 'is-outside',
                day === validValue && 'is-selected',
                day === today && 'is-today',
              )}
              aria-label={formatFullDay(day, locale)}
              aria-pressed={day === validValue}
              data-date={day}
              disabled={!isWithin(day, min, max)}
              onClick={() => choose(day)}
            >
              {Number(day.slice(8, 10))}
            </button>
          ))}
        </div>
      </div>
    );
  } else {
    body = (
      <div className="app-date-picker-months">
        {shortMonths.map((label, month) => {
          const key = monthKey({ year: view.year, month });
          return (
            <button
              key={key}
              type="button"
              className={joinClasses('app-date-picker-cell', key === validValue && 'is-selected', key === todayValue && 'is-today')}
              aria-label={formatMonthValue(key, locale)}
              aria-pressed={key === validValue}
              data-month={key}
              disabled={!isWithin(key, min, max)}
              onClick={() => choose(key)}
            >
              {label}
            </button>
          );
        })}
      </div>
    );
  }

  return (
    <div ref={wrapRef} className={joinClasses('app-date-picker', `app-date-picker-${precision}`, open && 'is-open', disabled && 'is-disabled', className)}>
      <input
        ref={inputRef}
        id={id}
        className="app-date-picker-input"
        readOnly
        value={shown}
        placeholder={placeholder ?? (days ? t('ui.date.placeholderDay') : t('ui.date.placeholderMonth'))}
        aria-label={ariaLabel}
        aria-haspopup="dialog"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => (open ? closePopover(false) : openPopover())}
        onKeyDown={onInputKeyDown}
      />
      <span className="app-date-picker-icon" aria-hidden="true">
        <CalendarIcon />
      </span>
      {name ? <input type="hidden" name={name} value={validValue ?? ''} /> : null}
      {open && layer.container ? (
        <PopoverDialog
          popoverRef={popoverRef}
          container={layer.container}
          className={joinClasses('app-date-picker-popover', `app-date-picker-popover-${precision}`)}
          ariaLabel={ariaLabel}
          zIndex={layer.zIndex}
          nestedZIndex={1400}
          onEscape={() => closePopover(true)}
        >
          <div className="app-date-picker-header">
            <StepButton
              label={days ? t('ui.date.previousMonth') : t('ui.date.previousYear')}
              disabled={previousDisabled}
              onClick={() => setView(previous)}
              mark="‹"
            />
            {days ? (
              <DualSelect
                className="app-date-picker-month-select"
                label={t('ui.date.month')}
                options={monthOptions}
                value={String(view.month)}
                onChange={(month) => setView({ year: view.year, month: Number(month) })}
              />
            ) : null}
            <DualSelect
              className="app-date-picker-year-select"
              label={t('ui.date.year')}
              options={yearOptions}
              value={String(view.year)}
              onChange={(year) => changeYear(Number(year))}
            />
            <StepButton
              label={days ? t('ui.date.nextMonth') : t('ui.date.nextYear')}
              disabled={nextDisabled}
              onClick={() => setView(next)}
              mark="›"
            />
          </div>
          {body}
          <div className="app-date-picker-footer">
            {!required && validValue ? (
              <button type="button" className="ui-button ui-button-ghost" onClick={() => choose(null)}>
                {t('ui.date.clear')}
              </button>
            ) : null}
            <button type="button" className="ui-button ui-button-secondary" disabled={todayDisabled} onClick={() => choose(todayValue)}>
              {days ? t('ui.date.today') : t('ui.date.thisMonth')}
            </button>
          </div>
        </PopoverDialog>
      ) : null}
    </div>
  );
}

export function DatePicker(props: DatePickerProps) {
  return <CalendarPicker {...props} precision="day" />;
}

export function MonthPicker(props: DatePickerProps) {
  return <CalendarPicker {...props} precision="month" />;
}

export interface DateTimePickerProps extends Omit<DatePickerProps, 'min' | 'max'> {
  min?: string | null;
  max?: string | null;
  timeLabel?: string;
}

/** Splits "YYYY-MM-DDTHH:MM" into its date and time ("" when absent). */
export function splitDateTime(value: string | null | undefined): { date: string | null; time: string } {
  if (!value) return { date: null, time: '' };
  const [date, time = ''] = value.split('T');
  return { date: /^\d{4}-\d{2}-\d{2}$/.test(date) ? date : null, time: time.slice(0, 5) };
}

/** A date picker and a time input; the value is the date, "T" and the time ("00:00" when none was given). */
export function DateTimePicker({ value, onChange, timeLabel, className, disabled, ...rest }: DateTimePickerProps) {
  const { t } = useI18n();
  const { date, time } = splitDateTime(value);
  return (
    <div className={joinClasses('app-date-time-picker', className)}>
      <DatePicker
        {...rest}
        disabled={disabled}
        value={date}
        onChange={(next) => onChange(next ? `${next}T${time || '00:00'}` : null)}
      />
      <input
        type="time"
        className="app-date-time-picker-time"
        aria-label={timeLabel ?? t('ui.date.time')}
        value={time}
        disabled={disabled}
        onChange={(event) => {
          const nextTime = event.target.value;
          if (!nextTime) return;
          onChange(`${date ?? deviceToday()}T${nextTime}`);
        }}
      />
    </div>
  );
}

export interface MonthYearSelectProps {
  value: string | null;
  onChange: (value: string) => void;
  minYear?: number;
  /** Latest month offered, `YYYY-MM`; the current month by default. */
  maxMonth?: string;
  ariaLabel?: string;
  className?: string;
  disabled?: boolean;
}

export function MonthYearSelect({ value, onChange, minYear = 1900, maxMonth, ariaLabel, className, disabled = false }: MonthYearSelectProps) {
  const { t, language } = useI18n();
  const locale = DATE_LOCALES[language];
  const latest = yearMonthOf(maxMonth) ?? yearMonthOf(deviceToday())!;
  const chosen = yearMonthOf(value);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const popoverRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [year, setYear] = useState(() => chosen?.year ?? latest.year);
  const layer = usePopoverLayer(1100);
  const dismiss = useCallback(() => setOpen(false), []);
  useDismiss(open, [triggerRef, popoverRef], dismiss);
  usePopoverPosition(open, triggerRef, popoverRef, { minWidth: 280, flipBelow: 300 });
  const idBase = useId();

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => focusShownSelect(popoverRef.current));
    return () => cancelAnimationFrame(frame);
  }, [open]);

  const names = useMemo(() => monthNames(locale, 'short'), [locale]);
  const firstYear = Math.min(minYear, latest.year);
  const yearOptions: SelectOption[] = [];
  for (let y = latest.year; y >= firstYear; y -= 1) yearOptions.push({ value: String(y), label: String(y) });
  const lastMonthOfYear = year === latest.year ? latest.month : 11;

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) triggerRef.current?.focus();
  };

  return (
    <div className={joinClasses('month-year-select', open && 'is-open', className)}>
      <button
        ref={triggerRef}
        type="button"
        className="month-year-select-trigger"
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-label={ariaLabel}
        disabled={disabled}
        onClick={() => {
          if (open) close(false);
          else {
            setYear(Math.max(firstYear, Math.min(latest.year, chosen?.year ?? latest.year)));
            setOpen(true);
          }
        }}
      >
        <span>{value && chosen ? formatMonthValue(value, locale) : t('ui.date.placeholderMonth')}</span>
        <ChevronDownIcon />
      </button>
      {open && layer.container ? (
        <PopoverDialog
          popoverRef={popoverRef}
          container={layer.container}
          className="month-year-select-popover"
          ariaLabel={ariaLabel}
          zIndex={layer.zIndex}
          nestedZIndex={layer.zIndex + 100}
          onEscape={() => close(true)}
        >
          <DualSelect
            className="month-year-select-year"
            label={t('ui.date.year')}
            options={yearOptions}
            value={String(year)}
            onChange={(next) => setYear(Number(next))}
          />
          <div className="month-year-select-months" id={`${idBase}-months`}>
            {names.slice(0, lastMonthOfYear + 1).map((label, month) => {
              const key = monthKey({ year, month });
              return (
                <button
                  key={key}
                  type="button"
                  className={joinClasses('month-year-select-month', key === value && 'is-selected')}
                  aria-pressed={key === value}
                  aria-label={formatMonthValue(key, locale)}
                  onClick={() => {
                    onChange(key);
                    close(true);
                  }}
                >
                  {label}
                </button>
              );
            })}
          </div>
        </PopoverDialog>
      ) : null}
    </div>
  );
}
