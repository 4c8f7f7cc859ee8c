// Account value against net deposits: the value view of the dashboard's chart
// and of the account detail page, with deposit and withdrawal markers, a
// navigator and a tooltip that shows how far the value is above the deposits.

import { useMemo, type ReactNode } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { formatDate, formatMoneyDigits, formatNumber } from '../../money/formatters';
import {
  ChartCard, ChartNavigator, LineChart, RANGE_PRESETS, SeriesLegend, bindChartRange, depositDifferencePercent, extentDays, formatAxisValue,
  netDepositEvents, niceScale, useChartRange, type ChartCardProps, type RangePreset,
} from '../../ui/charts';
import { finite } from './overview';
import type { ChartPoint } from '../../dashboard/summaryLoader';

/** The header of the card a chart sits in: its title or view switch, and the text under it. */
export interface ChartChrome {
  title?: string;
  views?: ChartCardProps['views'];
  heading?: ReactNode;
  actions?: ReactNode;
}

/** The window the chart shows, or null when it shows nothing. */
export type ShownWindow = { from: string; to: string } | null;

/** A date as dd.mm.yy. */
export function shortDate(date: string): string {
  return `${date.slice(8, 10)}.${date.slice(5, 7)}.${date.slice(2, 4)}`;
}

/** "+10.0%", "−2.35%": one or two decimals with a sign; "—" without a value. */
export function signedShare(value: number | null, locale: string): string {
  if (value === null || !Number.isFinite(value)) return '—';
  const text = formatNumber(value, locale, { minimumFractionDigits: 1, maximumFractionDigits: 2, signDisplay: 'exceptZero' });
  return `${text.replace('-', '−')}%`;
}

export interface ValueSeries {
  dates: string[];
  deposits: Array<number | null>;
  /** Null on days whose valuation is incomplete. */
  values: Array<number | null>;
  /** The value, or the deposits on days without one. */
  navigator: number[];
}

export function valueSeries(points: readonly ChartPoint[]): ValueSeries {
  const sorted = [...points].sort((a, b) => a.date.localeCompare(b.date));
  const deposits = sorted.map((point) => finite(point.netDepositsBase));
  const values = sorted.map((point) => (point.valuationQuality === 'INCOMPLETE' ? null : finite(point.accountValueBase)));
  return {
    dates: sorted.map((point) => point.date),
    deposits,
    values,
    navigator: values.map((value, index) => value ?? deposits[index] ?? 0),
  };
}

export function DashboardValueChart({
  points, currency, storageKey = 'tallowmere.chart-range.dashboard', chrome, emptyText, below,
}: {
  points: readonly ChartPoint[];
  currency: string;
  storageKey?: string;
  chrome?: ChartChrome;
  /** Shown in place of the plot when the window holds no point. */
  emptyText?: string;
  /** Drawn under the card, given the shown window. */
  below?: (window: ShownWindow) => ReactNode;
}) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const series = useMemo(() => valueSeries(points), [points]);
  const range = useChartRange(storageKey, series.dates, { urlSync: false, storageKey, defaultPreset: 'all' });
  const bound = bindChartRange(range);
  const shownDates = bound.slice(series.dates);
  const shownDeposits = bound.slice(series.deposits);
  const shownValues = bound.slice(series.values);
  const scale = niceScale([...shownDeposits, ...shownValues].filter((value): value is number => value !== null), true);
  const money = (value: number | null | undefined, signed = false) => formatMoneyDigits(value ?? null, currency, locale, 0, signed);
  const events = useMemo(
    () =>
      netDepositEvents(series.dates, series.deposits, ({ date, kind, change }) => ({
        label: shortDate(date),
        detail: t(kind === 'deposit' ? 'accountsOverview.depositEvent' : 'accountsOverview.withdrawalEvent', {
          amount: formatMoneyDigits(Math.abs(change), currency, locale, 0),
        }),
      })),
    [series, t, currency, locale],
  );
  const lastIndex = shownDates.length - 1;
  const title = chrome?.title ?? t('accountsOverview.chartValueTitle');
  const lines = [
    { id: 'deposits', label: t('accountsOverview.netDeposits'), values: shownDeposits, className: 'chart-series-2' },
    { id: 'value', label: t('accountsOverview.accountValue'), values: shownValues, className: 'chart-series-1' },
  ];
  const window: ShownWindow = shownDates.length > 0 ? { from: shownDates[0], to: shownDates[lastIndex] } : null;

  return (
    <>
      <ChartCard
        title={chrome?.title}
        views={chrome?.views}
        actions={chrome?.actions}
        range={{
          options: RANGE_PRESETS.map((preset) => ({ value: preset, label: t(`charts.range.${preset}` as never), days: preset === 'all' ? undefined : Number(preset) })),
          value: range.activePreset,
          onChange: (preset) => range.setPreset(preset as RangePreset),
          extentDays: extentDays(series.dates),
          ariaLabel: t('charts.range.label'),
        }}
        period={bound.period}
        info={
          <>
            {chrome?.heading}
            <SeriesLegend items={lines.map((line) => ({ id: line.id, label: line.label, className: line.className }))} />
            {lastIndex >= 0 ? (
              <span className="muted chart-value-info" data-testid="value-chart-info">
                <span>{t('accountsOverview.valueInfoDeposits', { amount: money(shownDeposits[lastIndex]) })}</span>
                {' · '}
                <span>{t('accountsOverview.valueInfoValue', { amount: money(shownValues[lastIndex]) })}</span>
              </span>
            ) : null}
          </>
        }
        navigator={
          series.dates.length > 2 ? (
            <ChartNavigator values={series.navigator} {...bound.navigator} formatIndex={(i) => series.dates[i]} ariaLabel={t('accountsOverview.period')} />
          ) : undefined
        }
      >
        {(expanded) =>
          shownDates.length === 0 ? (
            <p className="muted">{emptyText ?? t('accountsOverview.noData')}</p>
          ) : (
            <LineChart
              ariaLabel={title}
              labels={shownDates}
              series={lines.map((line) => ({ id: line.id, values: line.values, className: line.className }))}
              areaSeriesId="value"
              tooltipAnchorSeriesId="deposits"
              connectNulls={false}
              domain={scale}
              yTicks={scale.ticks}
              formatYTick={(tick) => formatAxisValue(tick, locale)}
              formatXTick={(label) => new Date(`${label}T12:00:00Z`).toLocaleDateString(dateLocale(locale), { month: 'short', year: '2-digit', timeZone: 'UTC' })}
              xTickCount={5}
              margins={{ left: 66 }}
              zeroLine
              events={events}
              showEventLegend={false}
              height={expanded ? 520 : 280}
              renderTooltip={(index) => {
                const deposits = shownDeposits[index];
                const value = shownValues[index];
                const difference = value !== null && deposits !== null ? value - deposits : null;
                return (
                  <div className="value-chart-tooltip">
                    <strong>{formatDate(shownDates[index], locale)}</strong>
                    <div>{t('accountsOverview.valueNetPaid')} {money(deposits)}</div>
                    <div>{t('accountsOverview.valueCurrent')} {money(value)}</div>
                    <div>{t('accountsOverview.valueDiff')} {money(difference, true)}</div>
                    <div>{t('accountsOverview.valueDiffPercent')} {signedShare(depositDifferencePercent(value, deposits), locale)}</div>
                  </div>
                );
              }}
              renderCompareTooltip={(from, to) => (
                <div className="value-chart-tooltip">
                  <strong>{formatDate(shownDates[from], locale)} → {formatDate(shownDates[to], locale)}</strong>
                  {lines.map((line) => {
                    const a = line.values[from];
                    const b = line.values[to];
                    return (
                      <div key={line.id}>
                        {line.label}: {money(a)} → {money(b)} · {t('accountsOverview.compareChange')}: {money(a !== null && b !== null ? b - a : null, true)}
                      </div>
                    );
                  })}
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
