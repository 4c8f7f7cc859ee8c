// The quote history pieces shared by the browsers and the detail pages: the
// source badge, the history loaders and the history chart card.

import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { api } from '../../api/client';
import { ApiError } from '../../api/apiError';
import { useI18n } from '../../i18n/I18nProvider';
import { ChartCard, LineChart, extentDays } from '../../ui/charts';
import { quoteChartAxis, quoteRangeWindow, quoteSource } from './quoteRules';

export function SourceBadge({ source }: { source: string }) {
  const { t } = useI18n();
  const parsed = quoteSource(source);
  return (
    <span className="quote-source">
      <span className="ui-badge ui-badge-neutral" data-source={parsed.dataSource}>
        {parsed.label}
      </span>
      {parsed.carried ? (
        <span className="ui-badge ui-badge-warning" title={t('admin.carryTitle')}>
          {t('admin.carry')}
        </span>
      ) : null}
    </span>
  );
}

export interface EodHistory {
  instrument: { key: string; ticker: string; name: string; marketplace: string; currency: string; quoteUnit: string };
  history: Array<{ date: string; price: string; cleanPrice: string | null; accruedInterest: string | null; currency: string; source: string }>;
}

export interface FxHistory {
  pair: { baseCurrency: string; quoteCurrency: string };
  history: Array<{ date: string; rate: string; source: string; isCarry: boolean; sourceDate: string }>;
}

export const eodHistoryPath = (crypto: boolean, id: string) => `/admin/quotes/${crypto ? 'crypto/' : ''}eod/${encodeURIComponent(id)}`;
export const fxHistoryPath = (base: string, quote: string) => `/admin/quotes/fx/${encodeURIComponent(base)}/${encodeURIComponent(quote)}`;

/** Loads one history answer; null path loads nothing. */
export function useQuoteHistory<T>(path: string | null): { data: T | null; error: string | null } {
  const { t } = useI18n();
  const [state, setState] = useState<{ path: string | null; data: T | null; error: string | null }>({ path: null, data: null, error: null });
  useEffect(() => {
    if (path === null) return undefined;
    let live = true;
    api<T>(path).then(
      (data) => live && setState({ path, data, error: null }),
      (failure) => live && setState({ path, data: null, error: failure instanceof ApiError && failure.message ? failure.message : t('admin.quotesLoadFailed') }),
    );
    return () => {
      live = false;
    };
  }, [path, t]);
  return state.path === path ? { data: state.data, error: state.error } : { data: null, error: null };
}

export interface ChartPoint {
  date: string;
  value: number;
  source: string;
  carried: boolean;
}

const RANGES = [
  { value: '30', days: 30 },
  { value: '90', days: 90 },
  { value: '365', days: 365 },
  { value: 'all', days: undefined },
] as const;

export const eodChartPoints = (answer: EodHistory): ChartPoint[] =>
  answer.history.map((p) => ({ date: p.date, value: Number(p.price), source: p.source, carried: quoteSource(p.source).carried }));
export const fxChartPoints = (answer: FxHistory): ChartPoint[] =>
  answer.history.map((p) => ({ date: p.date, value: Number(p.rate), source: p.source, carried: p.isCarry }));

/** A quote history as a chart card with its range selector (three months by default). */
export function QuoteHistoryChart({
  title,
  points,
  info,
  empty,
  decimals,
  formatValue,
  defaultExpanded,
  onCollapse,
}: {
  title: string;
  points: readonly ChartPoint[];
  info: ReactNode;
  empty: string;
  /** The most decimals of the value axis. */
  decimals: number;
  formatValue: (value: number) => string;
  defaultExpanded?: boolean;
  onCollapse?: () => void;
}) {
  const { t, language } = useI18n();
  const [range, setRange] = useState('90');
  const days = RANGES.find((r) => r.value === range)?.days;
  const shown = useMemo(() => quoteRangeWindow(points, days), [points, days]);
  const axis = quoteChartAxis(shown.map((p) => p.value));
  const longDate = (date: string) => new Date(`${date}T00:00:00Z`).toLocaleDateString(language, { timeZone: 'UTC', dateStyle: 'long' });
  return (
    <ChartCard
      className="quote-history-chart"
      title={title}
      defaultExpanded={defaultExpanded}
      onCollapse={onCollapse}
      range={{
        options: RANGES.map((r) => ({ value: r.value, label: t(`charts.range.${r.value}`), days: r.days })),
        value: range,
        onChange: setRange,
        extentDays: extentDays(points.map((p) => p.date)),
        ariaLabel: t('charts.range.label'),
      }}
      info={info}
    >
      {(expanded) =>
        shown.length === 0 || axis === null ? (
          <p className="muted">{empty}</p>
        ) : (
          <LineChart
            ariaLabel={title}
            labels={shown.map((p) => p.date)}
            series={[{ id: 'quote', values: shown.map((p) => p.value), className: 'chart-series-1' }]}
            domain={{ minimum: axis.min, maximum: axis.max }}
            yTicks={axis.ticks}
            formatYTick={(tick) => tick.toLocaleString(language, { maximumFractionDigits: decimals })}
            formatXTick={(label) => new Date(`${label}T00:00:00Z`).toLocaleDateString(language, { timeZone: 'UTC', day: '2-digit', month: '2-digit' })}
            xTickCount={6}
            height={expanded ? 480 : 240}
            renderTooltip={(index) => {
              const point = shown[index]!;
              return (
                <div>
                  <strong>{longDate(point.date)}</strong>
                  <div>{formatValue(point.value)}</div>
                  <div className="muted">
                    {quoteSource(point.source).label}
                    {point.carried ? ` · ${t('admin.carriedForward')}` : ''}
                  </div>
                </div>
              );
            }}
          />
        )
      }
    </ChartCard>
  );
}
