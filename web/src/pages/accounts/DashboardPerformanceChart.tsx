// The value and result chart of an account (and of the dashboard): value
// against net deposits, the result, and the return and risk metrics, with the
// notices about estimated and incomplete valuations beneath.

import { useMemo, useState } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { LOCALE_TAGS } from '../../i18n/languages';
import { formatDate, formatMoneyDigits, formatFixed } from '../../money/formatters';
import {
  ChartCard, ChartNavigator, LineChart, RANGE_PRESETS, SeriesLegend, bindChartRange, extentDays, formatAxisValue, niceScale, useChartRange,
  type RangePreset,
} from '../../ui/charts';
import { finite } from './overview';
import type { ChartPoint } from './summaryLoader';

export type PerformanceView = 'value' | 'profitLossBase' | 'xirr' | 'twr' | 'drawdownPercent';
const ALL_VIEWS: readonly PerformanceView[] = ['value', 'profitLossBase', 'xirr', 'twr', 'drawdownPercent'];

/** The points a metric view draws: incomplete points never, unreliable points for every metric but the result. */
export function metricSeries(points: readonly ChartPoint[], view: Exclude<PerformanceView, 'value'>): Array<{ date: string; value: number }> {
  const out: Array<{ date: string; value: number }> = [];
  for (const point of points) {
    if (point.valuationQuality === 'INCOMPLETE') continue;
    if (view !== 'profitLossBase' && point.riskMetricsReliable === false) continue;
    const value = finite(point[view]);
    if (value === null) continue;
    out.push({ date: point.date, value });
  }
  return out;
}

const VIEW_LABELS: Record<PerformanceView, string> = {
  value: 'accountsOverview.chartValue',
  profitLossBase: 'accountsOverview.chartResult',
  xirr: 'accountsOverview.chartMwr',
  twr: 'accountsOverview.twr',
  drawdownPercent: 'accountsOverview.drawdown',
};

export function DashboardPerformanceChart({
  points, currency, storageKey = 'tallowmere.chart-range.dashboard', views = ALL_VIEWS, showTitle = true,
}: {
  points: readonly ChartPoint[];
  currency: string;
  storageKey?: string;
  views?: readonly PerformanceView[];
  /** False where the surrounding section already names the chart. */
  showTitle?: boolean;
}) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const [view, setView] = useState<PerformanceView>(views[0] ?? 'value');
  const sorted = useMemo(() => [...points].sort((a, b) => a.date.localeCompare(b.date)), [points]);
  const series = useMemo(() => {
    if (view === 'value') {
      return {
        dates: sorted.map((p) => p.date),
        lines: [
          { id: 'deposits', label: t('accountsOverview.netDeposits'), values: sorted.map((p) => finite(p.netDepositsBase)), className: 'chart-series-2' },
          { id: 'value', label: t('accountsOverview.accountValue'), values: sorted.map((p) => (p.valuationQuality === 'INCOMPLETE' ? null : finite(p.accountValueBase))), className: 'chart-series-1' },
        ],
      };
    }
    const metric = metricSeries(sorted, view);
    return { dates: metric.map((m) => m.date), lines: [{ id: view, label: t(VIEW_LABELS[view] as never), values: metric.map((m) => m.value), className: 'chart-series-1' }] };
  }, [sorted, view, t]);
  const money = view === 'value' || view === 'profitLossBase';
  const range = useChartRange(storageKey, series.dates, { urlSync: false, storageKey, defaultPreset: 'all' });
  const bound = bindChartRange(range);
  const shownDates = bound.slice(series.dates as string[]);
  const shown = series.lines.map((line) => ({ ...line, values: bound.slice(line.values as (number | null)[]) }));
  const scale = niceScale(shown.flatMap((line) => line.values), view !== 'xirr');
  const format = (value: number | null | undefined) =>
    value === null || value === undefined ? '—' : money ? formatMoneyDigits(value, currency, locale, 0) : `${formatFixed(value, locale, 1)}%`;
  const last = shown[shown.length - 1]?.values.filter((v): v is number => v !== null).at(-1) ?? null;

  return (
    <ChartCard
      title={showTitle ? t(VIEW_LABELS[view] as never) : undefined}
      views={
        views.length > 1
          ? { options: views.map((v) => ({ value: v, label: t(VIEW_LABELS[v] as never) })), value: view, onChange: (v) => setView(v as PerformanceView), ariaLabel: t('accountsOverview.chartViews') }
          : undefined
      }
      range={{
        options: RANGE_PRESETS.map((preset) => ({ value: preset, label: t(`charts.range.${preset}` as never), days: preset === 'all' ? undefined : Number(preset) })),
        value: range.activePreset,
        onChange: (preset) => range.setPreset(preset as RangePreset),
        extentDays: extentDays(series.dates as string[]),
        ariaLabel: t('charts.range.label'),
      }}
      info={
        <>
          <SeriesLegend items={shown.map((line) => ({ id: line.id, label: line.label, className: line.className }))} />
          <span className="muted">
            {t('accountsOverview.latestValue')}: <strong>{format(last)}</strong>
          </span>
        </>
      }
      navigator={series.dates.length > 2 ? <ChartNavigator values={(series.lines.at(-1)?.values ?? []).map((v) => v ?? 0)} {...bound.navigator} formatIndex={(i) => series.dates[i]} ariaLabel={t('accountsOverview.period')} /> : undefined}
    >
      {(expanded) =>
        shownDates.length === 0 ? (
          <p className="muted">{t('accountsOverview.noData')}</p>
        ) : (
          <LineChart
            ariaLabel={t(VIEW_LABELS[view] as never)}
            labels={shownDates}
            series={shown.map((line) => ({ id: line.id, values: line.values, className: line.className }))}
            areaSeriesId={view === 'value' ? 'value' : undefined}
            domain={scale}
            yTicks={scale.ticks}
            formatYTick={(tick) => formatAxisValue(tick, locale, !money)}
            formatXTick={(label) => new Date(`${label}T12:00:00Z`).toLocaleDateString(locale, { month: 'short', year: '2-digit', timeZone: 'UTC' })}
            xTickCount={5}
            zeroLine={view !== 'xirr'}
            height={expanded ? 520 : 280}
            renderTooltip={(index) => (
              <div>
                <strong>{formatDate(shownDates[index], locale)}</strong>
                {shown.map((line) => (
                  <div key={line.id}>
                    {line.label}: {format(line.values[index])}
                  </div>
                ))}
              </div>
            )}
            renderCompareTooltip={(from, to) => (
              <div>
                {formatDate(shownDates[from], locale)} → {formatDate(shownDates[to], locale)}
                {shown.map((line) => (
                  <div key={line.id}>
                    {line.label}: {format(line.values[from])} → {format(line.values[to])}
                  </div>
                ))}
              </div>
            )}
            {...bound.lineChart}
          />
        )
      }
    </ChartCard>
  );
}
