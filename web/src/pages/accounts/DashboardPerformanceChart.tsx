// The value and result chart of an account (and of the dashboard): value
// against net deposits, the result, and the return and risk metrics, with the
// notices about estimated and incomplete valuations beneath.

import { useMemo, useState, type ReactNode } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { formatDate, formatMoneyDigits, formatFixed, formatSignedPercent } from '../../money/formatters';
import {
  ChartCard, ChartNavigator, LineChart, RANGE_PRESETS, ReturnPresentationControl, bindChartRange, extentDays, formatAxisValue, niceScale, useChartRange,
  type RangePreset, type ReturnPresentation,
} from '../../ui/charts';
import { DashboardValueChart, type ChartChrome, type ShownWindow } from './DashboardValueChart';
import { finite } from './overview';
import type { ChartPoint, DashboardSummary } from '../../dashboard/summaryLoader';
import './overview.css';
import { ValuationNotices, type NoticeScope } from './ValuationNotices';

export type PerformanceView = 'value' | 'profitLossBase' | 'xirr' | 'twr' | 'drawdownPercent';
type MetricView = Exclude<PerformanceView, 'value'>;
type ReturnView = 'xirr' | 'twr';
const ALL_VIEWS: readonly PerformanceView[] = ['value', 'profitLossBase', 'xirr', 'twr', 'drawdownPercent'];
const DAYS_PER_YEAR = 365.2425;
const DAY_MS = 86_400_000;
/** Annualised values beyond this (in percent, either sign) draw the warning. */
const EXTREME_ANNUALISED = 1_000;

/** The points a metric view draws: incomplete points never, unreliable points for every metric but the result. */
export function metricSeries(points: readonly ChartPoint[], view: MetricView): Array<{ date: string; value: number; start: string | null }> {
  const out: Array<{ date: string; value: number; start: string | null }> = [];
  const startMember = view === 'twr' ? 'twrStartDate' : view === 'xirr' ? 'mwrStartDate' : null;
  for (const point of points) {
    if (point.valuationQuality === 'INCOMPLETE') continue;
    if (view !== 'profitLossBase' && point.riskMetricsReliable === false) continue;
    const value = finite(point[view]);
    if (value === null) continue;
    const start = startMember ? point[startMember] : null;
    out.push({ date: point.date, value, start: typeof start === 'string' && start !== '' ? start : null });
  }
  return out;
}

/** How the points store each return: MWR annualised, TWR cumulative. */
const STORED: Record<ReturnView, ReturnPresentation> = { xirr: 'annualized', twr: 'cumulative' };

/**
 * A stored return of `value` percent over `days` days in the asked presentation:
 * TWR annualised as (1 + v/100)^(365.2425/d) − 1, MWR made cumulative as
 * (1 + v/100)^(d/365.2425) − 1; 0 when d is not positive or v is −100 or less.
 */
export function presentReturn(view: ReturnView, presentation: ReturnPresentation, value: number, days: number): number {
  if (presentation === STORED[view]) return value;
  if (!(days > 0) || value <= -100) return 0;
  const exponent = view === 'twr' ? DAYS_PER_YEAR / days : days / DAYS_PER_YEAR;
  return ((1 + value / 100) ** exponent - 1) * 100;
}

function daysBetween(from: string, to: string): number {
  return Math.round((Date.parse(`${to}T00:00:00Z`) - Date.parse(`${from}T00:00:00Z`)) / DAY_MS);
}

/** The series of a view in its presentation; days count from the point's start date, else the first point. */
export function presentedSeries(points: readonly ChartPoint[], view: MetricView, presentation: ReturnPresentation | null): Array<{ date: string; value: number }> {
  const metric = metricSeries(points, view);
  if (view !== 'xirr' && view !== 'twr') return metric.map(({ date, value }) => ({ date, value }));
  const first = metric[0]?.date ?? '';
  return metric.map(({ date, value, start }) => ({ date, value: presentReturn(view, presentation ?? STORED[view], value, daysBetween(start ?? first, date)) }));
}

const VIEW_LABELS = {
  value: 'accountsOverview.chartValue',
  profitLossBase: 'accountsOverview.chartResult',
  xirr: 'accountsOverview.chartMwr',
  twr: 'accountsOverview.twr',
  drawdownPercent: 'accountsOverview.drawdown',
} as const;
const VIEW_TITLES = {
  value: 'accountsOverview.chartValueTitle',
  profitLossBase: 'accountsOverview.chartResultTitle',
  xirr: 'accountsOverview.chartMwrTitle',
  twr: 'accountsOverview.chartTwrTitle',
  drawdownPercent: 'accountsOverview.chartDrawdownTitle',
} as const;
const VIEW_DESCRIPTIONS = {
  value: null,
  profitLossBase: 'accountsOverview.chartResultDescription',
  xirr: 'accountsOverview.chartMwrDescription',
  twr: 'accountsOverview.chartTwrDescription',
  drawdownPercent: 'accountsOverview.chartDrawdownDescription',
} as const;

/** The chosen view's title (when the switch takes the header's place) and description. */
function ViewHeading({ title, description }: { title: string | null; description: string | null }) {
  if (!title && !description) return null;
  return (
    <div className="chart-view-heading">
      {title ? <strong className="chart-view-title">{title}</strong> : null}
      {description ? <p className="muted chart-view-description">{description}</p> : null}
    </div>
  );
}

function MetricChart({
  points, view, currency, storageKey, chrome, presentation, emptyText, below,
}: {
  points: readonly ChartPoint[];
  view: MetricView;
  currency: string;
  storageKey: string;
  chrome: ChartChrome;
  presentation: ReturnPresentation | null;
  emptyText: string;
  below?: (window: ShownWindow) => ReactNode;
}) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const series = useMemo(() => presentedSeries(points, view, presentation), [points, view, presentation]);
  const dates = useMemo(() => series.map((point) => point.date), [series]);
  const values = useMemo(() => series.map((point) => point.value), [series]);
  const money = view === 'profitLossBase';
  const range = useChartRange(storageKey, dates, { urlSync: false, storageKey, defaultPreset: 'all' });
  const bound = bindChartRange(range);
  const shownDates = bound.slice(dates);
  const shownValues = bound.slice(values);
  const scale = niceScale(shownValues, view !== 'xirr');
  const format = (value: number | null | undefined) =>
    value === null || value === undefined ? '—' : money ? formatMoneyDigits(value, currency, locale, 0) : `${formatFixed(value, locale, 1)}%`;
  const formatChange = (change: number) =>
    money ? formatMoneyDigits(change, currency, locale, 0, true) : t('accountsOverview.percentPoints', { value: formatSignedPercent(change, locale, 1).replace('%', '') });
  const last = shownValues.at(-1) ?? null;
  const infoLabel = presentation === 'annualized' ? t('charts.returns.annualized') : presentation === 'cumulative' ? t('charts.returns.cumulative') : t('accountsOverview.latestValue');
  const extreme = view === 'xirr' && presentation === 'annualized' && shownValues.some((value) => Math.abs(value) > EXTREME_ANNUALISED);
  const label = t(VIEW_LABELS[view]);
  const title = chrome.title ?? t(VIEW_TITLES[view]);
  const window: ShownWindow = shownDates.length > 0 ? { from: shownDates[0], to: shownDates[shownDates.length - 1] } : null;

  return (
    <>
      <ChartCard
        title={chrome.title}
        views={chrome.views}
        actions={chrome.actions}
        range={{
          options: RANGE_PRESETS.map((preset) => ({ value: preset, label: t(`charts.range.${preset}` as never), days: preset === 'all' ? undefined : Number(preset) })),
          value: range.activePreset,
          onChange: (preset) => range.setPreset(preset as RangePreset),
          extentDays: extentDays(dates),
          ariaLabel: t('charts.range.label'),
        }}
        period={bound.period}
        info={
          <>
            {chrome.heading}
            <span className="muted" data-testid="metric-chart-info">
              {infoLabel}: <strong>{format(last)}</strong>
            </span>
          </>
        }
        navigator={dates.length > 2 ? <ChartNavigator values={values} {...bound.navigator} formatIndex={(i) => dates[i]} ariaLabel={t('accountsOverview.period')} /> : undefined}
        footer={extreme ? <p className="chart-warning" role="note">{t('accountsOverview.annualisedWarning')}</p> : undefined}
      >
        {(expanded) =>
          shownDates.length === 0 ? (
            <p className="muted">{emptyText}</p>
          ) : (
            <LineChart
              ariaLabel={title}
              labels={shownDates}
              series={[{ id: view, values: shownValues, className: 'chart-series-1' }]}
              domain={scale}
              yTicks={scale.ticks}
              formatYTick={(tick) => formatAxisValue(tick, locale, !money)}
              formatXTick={(date) => new Date(`${date}T12:00:00Z`).toLocaleDateString(dateLocale(locale), { month: 'short', year: '2-digit', timeZone: 'UTC' })}
              xTickCount={5}
              zeroLine={view !== 'xirr'}
              height={expanded ? 520 : 280}
              renderTooltip={(index) => (
                <div>
                  <strong>{formatDate(shownDates[index], locale)}</strong>
                  <div>
                    {label}: {format(shownValues[index])}
                  </div>
                </div>
              )}
              renderCompareTooltip={(from, to) => (
                <div className="metric-chart-compare">
                  <strong>{formatDate(shownDates[from], locale)} → {formatDate(shownDates[to], locale)}</strong>
                  <div>
                    {label}: {format(shownValues[from])} → {format(shownValues[to])}
                  </div>
                  {view === 'xirr' || view === 'twr' ? null : (
                    <div>
                      {t('accountsOverview.compareChange')}: {formatChange(shownValues[to] - shownValues[from])}
                    </div>
                  )}
                </div>
              )}
              {...bound.lineChart}
            />
          )
        }
      </ChartCard>
      {below?.(window)}
    </>
  );
}

export interface DashboardPerformanceChartProps {
  points: readonly ChartPoint[];
  currency: string;
  storageKey?: string;
  views?: readonly PerformanceView[];
  /** False where the surrounding section already names the chart. */
  showTitle?: boolean;
  /**
   * The summary the notices under the chart read (accounts, estimated
   * instruments, missing market data and the history gaps); without it no
   * notice is drawn.
   */
  summary?: DashboardSummary | null;
  /** Narrows the notices to one account and its holdings. */
  scope?: NoticeScope;
  /** A shared view: no links into the workspace. */
  shared?: boolean;
}

export function DashboardPerformanceChart({
  points, currency, storageKey = 'tallowmere.chart-range.dashboard', views = ALL_VIEWS, showTitle = true, summary, scope, shared = false,
}: DashboardPerformanceChartProps) {
  const { t } = useI18n();
  const [view, setView] = useState<PerformanceView>(views[0] ?? 'value');
  const [presentations, setPresentations] = useState<Record<ReturnView, ReturnPresentation>>({ ...STORED });
  const shownView = views.includes(view) ? view : (views[0] ?? 'value');
  const withSwitch = views.length > 1;
  const title = t(VIEW_TITLES[shownView]);
  const descriptionKey = VIEW_DESCRIPTIONS[shownView];
  const description = descriptionKey ? t(descriptionKey) : null;
  const returnView = shownView === 'xirr' || shownView === 'twr' ? shownView : null;
  const chrome: ChartChrome = {
    title: withSwitch || !showTitle ? undefined : title,
    views: withSwitch
      ? { options: views.map((v) => ({ value: v, label: t(VIEW_LABELS[v]) })), value: shownView, onChange: (v) => setView(v as PerformanceView), ariaLabel: t('accountsOverview.chartViews') }
      : undefined,
    heading: showTitle ? <ViewHeading title={withSwitch ? title : null} description={description} /> : null,
    actions: returnView ? (
      <ReturnPresentationControl value={presentations[returnView]} onChange={(value) => setPresentations((current) => ({ ...current, [returnView]: value }))} />
    ) : undefined,
  };
  const recalculating = Boolean(summary?.recalculation?.state && summary.recalculation.state !== 'READY');
  const emptyText = recalculating && points.length === 0 ? t('accountsOverview.historyPending') : t('accountsOverview.noData');
  const below =
    summary === undefined
      ? undefined
      : (window: ShownWindow) => <ValuationNotices points={points} summary={summary} scope={scope} window={window} shared={shared} />;

  return shownView === 'value' ? (
    <DashboardValueChart points={points} currency={currency} storageKey={storageKey} chrome={chrome} emptyText={emptyText} below={below} />
  ) : (
    <MetricChart
      key={shownView}
      points={points}
      view={shownView}
      currency={currency}
      storageKey={storageKey}
      chrome={chrome}
      presentation={returnView ? presentations[returnView] : null}
      emptyText={emptyText}
      below={below}
    />
  );
}
