// "FIRE wealth over time": the portfolio value and the planned contributions of
// the timeline month by month, with the FIRE month and the income milestones as
// events.

import { useMemo, useState } from 'react';
import type { TimelineRow } from '../../fire/timeline';
import { useI18n } from '../../i18n/I18nProvider';
import { ChartCard } from '../../ui/charts/ChartCard';
import type { ChartEvent } from '../../ui/charts/events';
import { LineChart } from '../../ui/charts/LineChart';
import { SeriesLegend } from '../../ui/charts/SeriesLegend';
import { niceScale } from '../../ui/charts/scale';
import { monthChartAxes, money, monthYear } from './format';

type Range = '10' | '20' | 'full';

/** How many monthly rows a range shows from the first one. */
export function timelineChartLength(range: Range, total: number): number {
  return range === 'full' ? total : Math.min(total, Number(range) * 12 + 1);
}

export interface FireTimelineChartProps {
  /** Every month of the timeline, oldest first. */
  rows: readonly TimelineRow[];
  value: (row: TimelineRow) => number | null;
  planned: (row: TimelineRow) => number | null;
  milestone: (row: TimelineRow) => string;
  currency: string;
}

export function FireTimelineChart({ rows, value, planned, milestone, currency }: FireTimelineChartProps) {
  const { t, language } = useI18n();
  const [range, setRange] = useState<Range>('20');
  const [hidden, setHidden] = useState<string[]>([]);
  const shown = useMemo(() => rows.slice(0, timelineChartLength(range, rows.length)), [rows, range]);
  const series = useMemo(() => ({ value: shown.map(value), planned: shown.map(planned) }), [shown, value, planned]);
  const legend = [
    { id: 'value', label: t('fire.tlValue'), className: 'chart-series-1' },
    { id: 'planned', label: t('fire.tlPlanned'), className: 'chart-series-2' },
  ] as const;
  const visible = legend.map((item) => item.id).filter((id) => !hidden.includes(id));
  const numbers = visible.flatMap((id) => series[id].filter((v): v is number => typeof v === 'number'));
  const scale = niceScale(numbers.length ? numbers : [0], true);
  const events: ChartEvent[] = shown.flatMap((row, i) => {
    const text = milestone(row);
    return text ? [{ date: row.row.date, kind: 'fire-milestone' as const, label: text, detail: monthYear(row.row.date, language), value: series.value[i] }] : [];
  });
  const labels = shown.map((row) => row.row.date);

  if (rows.length < 2) return null;
  return (
    <ChartCard
      title={t('fire.tlChart')}
      className="fire-chart"
      range={{
        options: (['10', '20', 'full'] as const).map((v) => ({ value: v, label: v === 'full' ? t('fire.tlFullHorizon') : t('fire.rangeYears', { count: Number(v) }) })),
        value: range,
        onChange: (v) => setRange(v as Range),
        extentDays: rows.length * 31,
      }}
      info={<SeriesLegend items={[...legend]} hiddenIds={hidden} onToggle={(id) => setHidden((list) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]))} />}
    >
      {(expanded) => (
        <LineChart
          ariaLabel={t('fire.tlChart')}
          labels={labels}
          series={legend.map((item) => ({ id: item.id, values: visible.includes(item.id) ? series[item.id] : [], className: item.className }))}
          {...monthChartAxes(scale, language, expanded)}
          events={events}
          tooltipAnchorSeriesId="value"
          renderTooltip={(index) => (
            <div className="fire-chart-tooltip">
              <strong>{monthYear(labels[index], language)}</strong>
              {visible.map((id) => <div key={id}>{legend.find((item) => item.id === id)?.label}: {money(series[id][index] ?? null, currency, language)}</div>)}
              {milestone(shown[index]) ? <div>{milestone(shown[index])}</div> : null}
            </div>
          )}
        />
      )}
    </ChartCard>
  );
}
