// The card that hosts a chart: title or view switch, period pill, actions,
// range control, expand button, info row, plot, navigator and footer. Expanded,
// the card shows as a dialog over the page.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { dateAtNoon } from '../../money/dates';
import { SegmentedControl, type SegmentedOption } from '../basics';
import { DATE_LOCALES, joinClasses } from '../dom';
import { CollapseIcon, ExpandIcon } from '../icons';
import { Modal } from '../Modal';
import { ChartPlotContext, type ChartPlotHost } from './chartContext';
import { ChartEventLegend, type EventLegendItem } from './EventLegend';
import type { ChartEventKind } from './events';
import { dateLocale } from '../../platform/languages';

export interface ChartRangeOption {
  value: string;
  label: ReactNode;
  /** Days the option spans; absent for the whole history. */
  days?: number;
}

export interface ChartCardProps {
  title?: ReactNode;
  views?: { options: readonly SegmentedOption<string>[]; value: string; onChange: (value: string) => void; ariaLabel: string };
  range?: {
    options: readonly ChartRangeOption[];
    value: string | null;
    onChange: (value: string) => void;
    extentDays: number;
    ariaLabel?: string;
  };
  actions?: ReactNode;
  info?: ReactNode;
  period?: { from: string; to: string; onSnapToEnd: () => void };
  events?: { items: readonly EventLegendItem[]; hiddenKinds: ReadonlySet<string>; onToggle: (kind: ChartEventKind) => void };
  navigator?: ReactNode;
  footer?: ReactNode;
  /** A card without plot chrome (no expand button, no plot area). */
  content?: ReactNode;
  defaultExpanded?: boolean;
  onCollapse?: () => void;
  className?: string;
  children?: ReactNode | ((expanded: boolean) => ReactNode);
}

/** Range options longer than the data by more than three days cannot be chosen. */
export function rangeOptionDisabled(option: ChartRangeOption, extentDays: number): boolean {
  return option.days !== undefined && option.days > extentDays + 3;
}

/** The option shown as chosen: the chosen one, or the one without days when the chosen one cannot apply. */
export function shownRangeValue(options: readonly ChartRangeOption[], value: string | null, extentDays: number): string | null {
  const chosen = options.find((option) => option.value === value);
  if (chosen && !rangeOptionDisabled(chosen, extentDays)) return chosen.value;
  return options.find((option) => option.days === undefined)?.value ?? value;
}

let expandedCharts = 0;

function markExpanded(open: boolean): void {
  expandedCharts = Math.max(0, expandedCharts + (open ? 1 : -1));
  document.documentElement.classList.toggle('chart-fullscreen-open', expandedCharts > 0);
}

export function ChartCard({
  title,
  views,
  range,
  actions,
  info,
  period,
  events,
  navigator,
  footer,
  content,
  defaultExpanded = false,
  onCollapse,
  className,
  children,
}: ChartCardProps) {
  const { t, language } = useI18n();
  const locale = DATE_LOCALES[language];
  const [expanded, setExpanded] = useState(defaultExpanded);
  const cardRef = useRef<HTMLElement | null>(null);
  const [cardElement, setCardElement] = useState<HTMLElement | null>(null);
  const headerRef = useRef<HTMLElement>(null);
  const titleRef = useRef<HTMLDivElement>(null);
  const pillRef = useRef<HTMLButtonElement>(null);
  const expandRef = useRef<HTMLButtonElement>(null);
  const pillWidth = useRef(0);
  const [pillInInfo, setPillInInfo] = useState(false);
  const wasExpanded = useRef(expanded);

  useEffect(() => {
    if (!expanded) return undefined;
    markExpanded(true);
    return () => markExpanded(false);
  }, [expanded]);

  // Focus goes back to the expand button after the expanded view closes.
  useEffect(() => {
    if (wasExpanded.current && !expanded) expandRef.current?.focus({ preventScroll: true });
    wasExpanded.current = expanded;
  }, [expanded]);

  const collapse = useCallback(() => {
    setExpanded(false);
    onCollapse?.();
  }, [onCollapse]);

  const host = useMemo<ChartPlotHost>(
    () => ({
      element: cardElement,
      setPlotMargins: (left, right) => {
        cardRef.current?.style.setProperty('--chart-plot-left', `${left}px`);
        cardRef.current?.style.setProperty('--chart-plot-right', `${right}px`);
      },
    }),
    [cardElement],
  );

  const pillText = period
    ? [period.from, period.to]
        .map((date) => new Intl.DateTimeFormat(dateLocale(locale), { timeZone: 'UTC', month: 'short', year: '2-digit' }).format(dateAtNoon(date)))
        .join(' – ')
    : '';

  // The pill stays beside the title while both fit on one line (8 pixels apart); otherwise it moves to the info row.
  const fitPill = useCallback(() => {
    const header = headerRef.current;
    const titleElement = titleRef.current;
    if (!header || !titleElement || !period) return;
    if (pillRef.current) pillWidth.current = pillRef.current.offsetWidth;
    let others = 0;
    let gaps = 0;
    for (const child of header.children) {
      if (child === titleElement || child === pillRef.current) continue;
      others += (child as HTMLElement).offsetWidth;
      gaps += 8;
    }
    const space = header.clientWidth - others - gaps;
    const fits = titleElement.scrollWidth + 8 + pillWidth.current <= space;
    setPillInInfo((current) => (current === !fits ? current : !fits));
  }, [period]);

  useLayoutEffect(() => {
    fitPill();
  });
  useEffect(() => {
    const header = headerRef.current;
    if (!header || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(() => fitPill());
    observer.observe(header);
    return () => observer.disconnect();
  }, [fitPill, expanded]);

  const pill = period ? (
    <button
      ref={pillRef}
      type="button"
      className="chart-card-period-pill"
      title={t('charts.backToLatest')}
      onClick={period.onSnapToEnd}
    >
      <span>{pillText}</span>
      <span className="chart-card-period-pill-icon" aria-hidden="true">
        ⇥
      </span>
      <span className="visually-hidden">{t('charts.backToLatest')}</span>
    </button>
  ) : null;

  const shownRange = range ? shownRangeValue(range.options, range.value, range.extentDays) : null;
  const header = (
    <header ref={headerRef} className="chart-card-header">
      <div ref={titleRef} className="chart-card-title">
        {views ? (
          <SegmentedControl options={views.options} value={views.value} onChange={views.onChange} ariaLabel={views.ariaLabel} />
        ) : (
          <h3>{title}</h3>
        )}
      </div>
      {!pillInInfo ? pill : null}
      {actions ? <div className="chart-card-actions">{actions}</div> : null}
      {/* The period and the expand button stay together: on a narrow card they move to the next line as one. */}
      {range || content === undefined ? (
        <div className="chart-card-controls">
          {range ? (
            <SegmentedControl
              className="chart-card-range"
              ariaLabel={range.ariaLabel ?? t('charts.range.label')}
              value={shownRange ?? ''}
              onChange={range.onChange}
              options={range.options.map((option) => {
                const disabled = rangeOptionDisabled(option, range.extentDays);
                return { value: option.value, label: option.label, disabled, title: disabled ? t('charts.range.notEnoughData') : undefined };
              })}
            />
          ) : null}
          {content === undefined ? (
            <button
              ref={expandRef}
              type="button"
              className="chart-card-expand"
              aria-label={expanded ? t('charts.collapse') : t('charts.expand')}
              title={expanded ? t('charts.collapse') : t('charts.expand')}
              aria-expanded={expanded}
              onClick={() => (expanded ? collapse() : setExpanded(true))}
            >
              {expanded ? <CollapseIcon /> : <ExpandIcon />}
            </button>
          ) : null}
        </div>
      ) : null}
    </header>
  );

  const hasInfo = Boolean(info || events?.items.length || (pillInInfo && pill));
  const body = (
    <>
      {header}
      {hasInfo ? (
        <div className="chart-card-info">
          {pillInInfo ? pill : null}
          {info}
          {events ? <ChartEventLegend items={events.items} hiddenKinds={events.hiddenKinds} onToggle={events.onToggle} /> : null}
        </div>
      ) : null}
      {content !== undefined ? (
        <div className="chart-card-content">{content}</div>
      ) : (
        <ChartPlotContext.Provider value={host}>
          <div className="chart-card-plot">{typeof children === 'function' ? children(expanded) : children}</div>
          {navigator ? <div className="chart-card-navigator">{navigator}</div> : null}
        </ChartPlotContext.Provider>
      )}
      {footer ? <div className="chart-card-footer">{footer}</div> : null}
    </>
  );

  const setCard = (element: HTMLElement | null) => {
    cardRef.current = element;
    setCardElement(element);
  };

  if (expanded) {
    return (
      <>
        <div className={joinClasses('chart-card', 'chart-card-placeholder', className)} aria-hidden="true" />
        <Modal onClose={collapse} className="chart-fullscreen-dialog" backdropClassName="chart-fullscreen-backdrop" ariaLabel={typeof title === 'string' ? title : undefined}>
          <section ref={setCard} className={joinClasses('chart-card expandable-chart-card is-expanded', className)}>
            {body}
          </section>
        </Modal>
      </>
    );
  }
  return (
    <section ref={setCard} className={joinClasses('chart-card', content === undefined && 'expandable-chart-card', className)}>
      {body}
    </section>
  );
}
