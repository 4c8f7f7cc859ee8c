// A line chart card of the history pages: range presets (1M, 3M, 1Y, All),
// a legend that hides series, colour tones by series position and the chart
// data as a table of at most the latest 1,000 points.

import { createContext, useContext, useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { ChartCard, LineChart, formatAxisValue, niceScale, type ChartEvent, type PlotGeometry } from '../../ui/charts';
import { useHistoryFormat } from './format';
import { MISSING_VALUE } from '../../money/formatters';
import { readPreference, writePreference } from '../../platform/storage/consent';

export const CHART_TONES = ['portfolio', 'orange', 'emerald', 'violet', 'amber', 'lime', 'cyan', 'pink', 'ochre', 'red', 'slate'] as const;
const TABLE_LIMIT = 1_000;
const PRESETS = [
  ['1M', 30],
  ['3M', 90],
  ['1Y', 365],
  ['All', null],
] as const;

/** The date under the pointer, shared by every chart inside one provider. */
export interface SharedHoverDate {
  date: string | null;
  setDate: (date: string | null) => void;
}

const HoverDateContext = createContext<SharedHoverDate | null>(null);

export function SharedHoverProvider({ children }: { children: ReactNode }) {
  const [date, setDate] = useState<string | null>(null);
  const value = useMemo(() => ({ date, setDate }), [date]);
  return <HoverDateContext.Provider value={value}>{children}</HoverDateContext.Provider>;
}

export interface HistoryChartSeries {
  id: string;
  label: string;
  values: readonly (number | null)[];
}

export interface HistoryChartProps {
  title: ReactNode;
  /** One date (YYYY-MM-DD) per point: it places the point in time for the range presets and the shared hover. */
  dates: readonly string[];
  /** Texts shown for the points instead of their dates (period keys such as "2025-03" or "2025-Q1"). */
  labels?: readonly string[];
  series: readonly HistoryChartSeries[];
  /** Percent series, index levels (100 = start) or money in a currency. */
  unit: { percent: true } | { index: true } | { currency: string };
  events?: readonly ChartEvent[];
  includeZero?: boolean;
  onBrush?: (from: string, to: string) => void;
  testId?: string;
  /** Preference key remembering the chosen range preset; without it every new data set shows the whole range. */
  rangeKey?: string;
  /** False where the page's own date range sets the data: the chart then shows all of it, with no presets. */
  rangePresets?: boolean;
  /** A line under the chart. */
  note?: ReactNode;
  /** Pinning a point and choosing a second one shows each series' change between them. */
  comparePoints?: boolean;
  /** A lone series cannot be hidden through the legend. */
  keepSingleSeries?: boolean;
}

/** The change of a series between two points and that change as a percentage of the first value (none from 0). */
export function pointChange(from: number | null | undefined, to: number | null | undefined): { change: number; percent: number | null } | null {
  if (from === null || from === undefined || to === null || to === undefined || !Number.isFinite(from) || !Number.isFinite(to)) return null;
  const change = to - from;
  return { change, percent: from === 0 ? null : (change / Math.abs(from)) * 100 };
}

function storedPreset(key: string | undefined): string {
  const stored = key ? readPreference(key) : null;
  return PRESETS.some(([name]) => name === stored) ? (stored as string) : 'All';
}

export function HistoryChart({ title, dates, labels, series, unit, events, includeZero = false, onBrush, testId, rangeKey, rangePresets = true, note, comparePoints = false, keepSingleSeries = false }: HistoryChartProps) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const [preset, setPresetState] = useState<string>(() => storedPreset(rangeKey));
  const setPreset = (next: string) => {
    setPresetState(next);
    if (rangeKey) writePreference(rangeKey, next);
  };
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [table, setTable] = useState(false);
  const hover = useContext(HoverDateContext);
  const geometry = useRef<PlotGeometry | null>(null);
  // New data show the whole range again.
  const extent = `${dates.length}:${dates[0] ?? ''}:${dates[dates.length - 1] ?? ''}`;
  useEffect(() => {
    if (!rangeKey) setPresetState('All');
  }, [extent, rangeKey]);

  const start = useMemo(() => {
    const days = rangePresets ? (PRESETS.find(([name]) => name === preset)?.[1] ?? null) : null;
    if (days === null || dates.length === 0) return 0;
    const last = Date.parse(`${dates[dates.length - 1]}T00:00:00Z`);
    const first = new Date(last - (days - 1) * 86_400_000).toISOString().slice(0, 10);
    const at = dates.findIndex((date) => date >= first);
    return at < 0 ? 0 : at;
  }, [dates, preset, rangePresets]);
  // Calendar days the data cover, so that presets longer than the history are offered only when they change something.
  const spanDays = useMemo(() => {
    if (dates.length === 0) return 0;
    const days = (Date.parse(`${dates[dates.length - 1]}T00:00:00Z`) - Date.parse(`${dates[0]}T00:00:00Z`)) / 86_400_000 + 1;
    return Number.isFinite(days) ? days : dates.length;
  }, [dates]);
  const shownDates = dates.slice(start);
  const shownLabels = labels ? labels.slice(start) : null;
  const labelAt = (index: number, options?: Intl.DateTimeFormatOptions) => (shownLabels ? (shownLabels[index] ?? '') : format.date(shownDates[index], options));
  const legendLocked = keepSingleSeries && series.length === 1;
  // A chart with no value in its range (a rolling window longer than the history, say) says so instead of an empty plot.
  const hasValues = series.some((line) => line.values.slice(start).some((v) => v !== null && Number.isFinite(v)));
  const visible = series.map((line, i) => ({ ...line, tone: CHART_TONES[i % CHART_TONES.length], values: line.values.slice(start) })).filter((line) => legendLocked || !hidden.has(line.id));
  const scale = niceScale(visible.flatMap((line) => line.values), includeZero);
  const percent = 'percent' in unit;
  const money = 'currency' in unit;
  const value = (v: number | null | undefined) => (percent ? format.percent(v ?? null) : money ? format.money(v ?? null, unit.currency) : format.number(v ?? null));
  const rows = shownDates.map((date, i) => ({ date, i })).slice(-TABLE_LIMIT).reverse();
  const hoverIndex = hover?.date ? shownDates.indexOf(hover.date) : -1;
  const overlay = (plot: PlotGeometry) => {
    geometry.current = plot;
    if (hoverIndex < 0) return null;
    const x = plot.x(hoverIndex);
    return <line className="history-shared-hover" data-date={hover?.date ?? undefined} x1={x} x2={x} y1={plot.margins.top} y2={plot.margins.top + plot.plotHeight} />;
  };
  const track = (event: MouseEvent<HTMLDivElement>) => {
    const plot = geometry.current;
    const svg = event.currentTarget.querySelector('svg');
    if (!hover || !plot || !svg || shownDates.length === 0) return;
    const left = svg.getBoundingClientRect().left;
    const share = (event.clientX - left - plot.margins.left) / plot.plotWidth;
    const index = Math.min(shownDates.length - 1, Math.max(0, Math.round(share * (shownDates.length - 1))));
    hover.setDate(shownDates[index]);
  };

  return (
    <ChartCard
      title={title}
      className="history-chart"
      range={rangePresets ? {
        options: PRESETS.map(([name, days]) => ({ value: name, label: name === 'All' ? t('history.rangeAll') : name, days: days ?? undefined })),
        value: preset,
        onChange: setPreset,
        extentDays: spanDays,
        ariaLabel: t('history.chartRange'),
      } : undefined}
      info={
        <ul className="history-chart-legend">
          {series.map((line, i) => (
            <li key={line.id}>
              <button
                type="button"
                className={`history-legend-item history-tone-${CHART_TONES[i % CHART_TONES.length]}`}
                aria-pressed={legendLocked || !hidden.has(line.id)}
                aria-disabled={legendLocked || undefined}
                onClick={() =>
                  !legendLocked &&
                  setHidden((current) => {
                    const next = new Set(current);
                    if (next.has(line.id)) next.delete(line.id);
                    else next.add(line.id);
                    return next;
                  })
                }
              >
                {line.label}
              </button>
            </li>
          ))}
        </ul>
      }
      footer={
        <div className="history-chart-data" data-testid={testId ? `${testId}-data` : undefined}>
          {note ? <p className="muted history-chart-note">{note}</p> : null}
          <button type="button" className="ui-button ui-button-link" aria-expanded={table} onClick={() => setTable((open) => !open)}>
            {t('history.showChartData')}
          </button>
          {table ? (
            <>
              <p className="muted">{t('history.chartDataLimit')}</p>
              <div className="history-table-scroll">
                <table className="history-data-table">
                  <thead>
                    <tr>
                      <th scope="col">{t('history.columnDate')}</th>
                      {visible.map((line) => (
                        <th key={line.id} scope="col">
                          {line.label}
                        </th>
                      ))}
                    </tr>
                  </thead>
                  <tbody>
                    {rows.map(({ date, i }) => (
                      <tr key={`${i}:${date}`}>
                        <td>{labelAt(i)}</td>
                        {visible.map((line) => (
                          <td key={line.id}>{value(line.values[i])}</td>
                        ))}
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            </>
          ) : null}
        </div>
      }
    >
      {(expanded) =>
        shownDates.length === 0 || !hasValues ? (
          <p className="muted">{t('history.noRangeValuations')}</p>
        ) : (
          <div data-testid={testId} onMouseMove={track} onMouseLeave={() => hover?.setDate(null)}>
            <LineChart
              plotOverlay={overlay}
              ariaLabel={typeof title === 'string' ? title : undefined}
              labels={shownDates}
              series={visible.map((line) => ({ id: line.id, values: line.values, className: `history-line history-tone-${line.tone}` }))}
              domain={scale}
              yTicks={scale.ticks}
              formatYTick={(tick) => (money ? (format.hidden ? '' : formatAxisValue(tick, format.locale)) : percent ? formatAxisValue(tick, format.locale, true) : formatAxisValue(tick, format.locale, true).slice(0, -1))}
              formatXTick={(label, index) => (shownLabels ? labelAt(index) : format.date(label, { month: 'short', year: '2-digit' }))}
              xTickCount={5}
              zeroLine={includeZero}
              height={expanded ? 520 : 260}
              events={events ? events.filter((event) => event.date >= (shownDates[0] ?? '')) : undefined}
              onBrush={onBrush ? (from, to) => onBrush(shownDates[from], shownDates[to]) : undefined}
              pinnable={comparePoints}
              renderCompareTooltip={
                comparePoints
                  ? (from, to) => (
                      <div data-testid={testId ? `${testId}-compare` : undefined}>
                        <strong>{labelAt(from)} → {labelAt(to)}</strong>
                        {visible.map((line) => {
                          const moved = pointChange(line.values[from], line.values[to]);
                          return (
                            <div key={line.id} data-series={line.id}>
                              {line.label}: {moved === null ? MISSING_VALUE : `${percent ? format.percent(moved.change, 2, true) : money ? format.money(moved.change, unit.currency, true) : format.number(moved.change)}${moved.percent === null ? '' : ` (${format.percent(moved.percent, 1, true)})`}`}
                            </div>
                          );
                        })}
                      </div>
                    )
                  : undefined
              }
              renderTooltip={(index) => (
                <div>
                  <strong>{labelAt(index)}</strong>
                  {visible.map((line) => (
                    <div key={line.id}>
                      {line.label}: {value(line.values[index])}
                    </div>
                  ))}
                </div>
              )}
            />
          </div>
        )
      }
    </ChartCard>
  );
}
