// "Projected portfolio value": the plan and its two return variants month by
// month, the capital target after rental income and the FIRE month.

import { useEffect, useMemo, useState } from 'react';
import { readPreference, writePreference } from '../../platform/storage/consent';
import type { FireSnapshot } from '../../fire/session';
import { useI18n } from '../../i18n/I18nProvider';
import { niceScale } from '../../ui/charts/scale';
import { ChartCard } from '../../ui/charts/ChartCard';
import { ChartNavigator } from '../../ui/charts/ChartNavigator';
import type { ChartEvent } from '../../ui/charts/events';
import { LineChart } from '../../ui/charts/LineChart';
import { SeriesLegend } from '../../ui/charts/SeriesLegend';
import { inMode, monthChartAxes, money, monthYear, shortMonth, type ValueMode } from './format';
import { dateLocale } from '../../platform/languages';

export const FIRE_CHART_RANGE_KEY = 'tallowmere.chart-range.fire-projection';
type RangeValue = '10' | '20' | 'fire' | '50';
const RANGE_VALUES: readonly RangeValue[] = ['10', '20', 'fire', '50'];

export interface FireProjectionChartProps {
  snapshot: FireSnapshot;
  variants: FireSnapshot[] | null;
  fireIndex: number | null;
  mode: ValueMode;
  currency: string;
}

function storedRange(): RangeValue {
  const value = readPreference(FIRE_CHART_RANGE_KEY);
  return (RANGE_VALUES as readonly string[]).includes(value ?? '') ? (value as RangeValue) : 'fire';
}

export function FireProjectionChart({ snapshot, variants, fireIndex, mode, currency }: FireProjectionChartProps) {
  const { t, language } = useI18n();
  const rows = snapshot.result.rows;
  const [range, setRange] = useState<RangeValue>(storedRange);
  const [hidden, setHidden] = useState<string[]>([]);
  const shownRange: RangeValue = range === 'fire' && fireIndex === null ? '50' : range;
  const rate = snapshot.input.annualReturnPercent ?? 0;
  const spending = snapshot.input.monthlySpendingToday ?? 0;
  const withdrawal = Math.max(0.0001, (snapshot.input.withdrawalRatePercent ?? 4) / 100);

  const series = useMemo(() => {
    const plan = rows.map((row) => inMode(row.value, row.inflationFactor, mode));
    const variant = (index: number) => {
      const other = variants?.[index]?.result.rows ?? [];
      return rows.map((_, i) => (other[i] ? inMode(other[i].value, other[i].inflationFactor, mode) : null));
    };
    const targetLine = rows.map((row) => inMode(Math.max(0, spending * row.inflationFactor - row.externalIncome) * 12 / withdrawal, row.inflationFactor, mode));
    return { plan, lower: variant(0), upper: variant(1), target: targetLine };
  }, [rows, variants, mode, spending, withdrawal]);

  const lengthOf = (value: RangeValue) => (value === 'fire' ? (fireIndex !== null ? fireIndex + 1 : 600) : Number(value) * 12 + 1);
  const [window, setWindow] = useState(() => ({ start: 0, end: Math.min(rows.length, lengthOf(shownRange)) - 1 }));
  useEffect(() => {
    setWindow({ start: 0, end: Math.max(1, Math.min(rows.length, lengthOf(shownRange)) - 1) });
    // The window follows the chosen range and the projection's length.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shownRange, rows.length, fireIndex]);

  const start = Math.max(0, Math.min(window.start, rows.length - 1));
  const end = Math.max(start, Math.min(window.end, rows.length - 1));
  const slice = <T,>(values: readonly T[]) => values.slice(start, end + 1);
  const labels = slice(rows.map((row) => row.date));
  const lineIds = ['lower', 'plan', 'upper', 'target'] as const;
  const visible = lineIds.filter((id) => !hidden.includes(id) && (id !== 'lower' && id !== 'upper' ? true : variants !== null));
  const values = visible.flatMap((id) => slice(series[id]).filter((v): v is number => typeof v === 'number'));
  const scale = niceScale(values.length ? values : [0], true);
  const events: ChartEvent[] = fireIndex !== null && fireIndex >= start && fireIndex <= end
    ? [{ date: rows[fireIndex].date, kind: 'fire-milestone', label: 'FIRE', detail: monthYear(rows[fireIndex].date, language), value: series.plan[fireIndex] }]
    : [];
  const legend = [
    { id: 'lower', label: `${formatRate(rate - 1)}%`, className: 'chart-series-3' },
    { id: 'plan', label: `${formatRate(rate)}% ${t('fire.chartPlan')}`, className: 'chart-series-1' },
    { id: 'upper', label: `${formatRate(rate + 1)}%`, className: 'chart-series-2' },
    { id: 'target', label: t('fire.chartTarget'), className: 'chart-series-5' },
  ];
  const names: Record<string, string> = Object.fromEntries(legend.map((item) => [item.id, item.label]));

  return (
    <ChartCard
      title={t('fire.chartTitle')}
      className="fire-chart"
      range={{
        options: RANGE_VALUES.filter((value) => value !== 'fire' || fireIndex !== null).map((value) => ({
          value,
          label: value === 'fire' ? t('fire.rangeToFire') : t('fire.rangeYears', { count: Number(value) }),
        })),
        value: shownRange,
        onChange: (value) => {
          setRange(value as RangeValue);
          writePreference(FIRE_CHART_RANGE_KEY, value);
        },
        extentDays: rows.length * 31,
      }}
      info={<SeriesLegend items={legend} hiddenIds={hidden} onToggle={(id) => setHidden((list) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]))} />}
      navigator={rows.length > 2 ? (
        <ChartNavigator
          values={series.plan}
          start={start}
          end={end}
          onChange={(s, e) => setWindow({ start: s, end: e })}
          formatIndex={(i) => shortMonth(rows[i]?.date ?? '', language)}
          ariaLabel={t('fire.chartTitle')}
        />
      ) : undefined}
    >
      {(expanded) => (
        <LineChart
          ariaLabel={t('fire.chartTitle')}
          labels={labels}
          series={lineIds.map((id) => ({
            id,
            values: visible.includes(id) ? slice(series[id]) : [],
            className: `${legend.find((item) => item.id === id)?.className ?? ''}${id === 'target' ? ' fire-target-line' : ''}`,
          }))}
          {...monthChartAxes(scale, language, expanded)}
          events={events}
          tooltipAnchorSeriesId="plan"
          renderTooltip={(index) => (
            <div className="fire-chart-tooltip">
              <strong>{monthYear(labels[index], language)}</strong>
              {visible.map((id) => (
                <div key={id}>{names[id]}: {money(slice(series[id])[index] ?? null, currency, language)}</div>
              ))}
            </div>
          )}
          renderCompareTooltip={(from, to) => (
            <div className="fire-chart-tooltip">
              <strong>{monthYear(labels[from], language)} → {monthYear(labels[to], language)}</strong>
              {visible.map((id) => {
                const a = slice(series[id])[from];
                const b = slice(series[id])[to];
                return <div key={id}>{names[id]}: {typeof a === 'number' && typeof b === 'number' ? money(b - a, currency, language) : '—'}</div>;
              })}
            </div>
          )}
        />
      )}
    </ChartCard>
  );

  function formatRate(value: number): string {
    return new Intl.NumberFormat(language, { maximumFractionDigits: 2 }).format(value);
  }
}
