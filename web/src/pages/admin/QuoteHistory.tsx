// The quote history pieces shared by the browsers and the detail pages: the
// source badge, the history loaders and the history chart card.

import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { api } from '../../api/client';
import { ApiError } from '../../api/apiError';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { ChartCard, LineChart, extentDays } from '../../ui/charts';
import { quoteChartAxis, quoteRangeWindow, quoteSource } from '../../quotes/browser';
import { dateLocale } from '../../platform/languages';

/** Sources that are no provider's name: they read in the page's language. */
const SOURCE_TEXTS: Readonly<Record<string, TranslationKey>> = {
  INTERNAL: 'admin.source.INTERNAL',
  UNKNOWN: 'admin.source.UNKNOWN',
};

/** A source as shown: a provider by its name, an own source (such as "INTERNAL") in the page's language. */
export function sourceLabel(source: string, t: (key: TranslationKey) => string): string {
  const parsed = quoteSource(source);
  return Object.prototype.hasOwnProperty.call(SOURCE_TEXTS, parsed.normalized) ? t(SOURCE_TEXTS[parsed.normalized]) : parsed.label;
}

export function SourceBadge({ source }: { source: string }) {
  const { t } = useI18n();
  const parsed = quoteSource(source);
  return (
    <span className="quote-source">
      <span className="ui-badge ui-badge-neutral" data-source={parsed.dataSource}>
        {sourceLabel(source, t)}
      </span>
      {parsed.carried ? <CarryBadge title={t('admin.carryTitle')} /> : null}
    </span>
  );
}

/** The "CARRY" badge of a carried-forward value. */
export function CarryBadge({ title }: { title: string }) {
  const { t } = useI18n();
  return (
    <span className="ui-badge ui-badge-warning" title={title}>
      {t('admin.carry')}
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

export interface QuoteRange {
  value: string;
  /** The button's text; null for a period named by its code ("1Y"), as the history charts name it in every language. */
  label: TranslationKey | null;
  code?: string;
  days: number | undefined;
}

const DAILY_RANGES: readonly QuoteRange[] = [
  { value: '30', label: 'charts.range.30', days: 30 },
  { value: '90', label: 'charts.range.90', days: 90 },
  { value: '365', label: null, code: '1Y', days: 365 },
  { value: 'all', label: 'charts.range.all', days: undefined },
];

export const READING_RANGES: readonly QuoteRange[] = [
  { value: '1', label: 'admin.range1D', days: 1 },
  { value: '7', label: 'admin.range7D', days: 7 },
  { value: '30', label: 'charts.range.30', days: 30 },
  { value: 'all', label: 'charts.range.all', days: undefined },
];

export const eodChartPoints = (answer: EodHistory): ChartPoint[] =>
  answer.history.map((p) => ({ date: p.date, value: Number(p.price), source: p.source, carried: quoteSource(p.source).carried }));
export interface MqlHistory {
  instrument: EodHistory['instrument'];
  history: Array<{ fetchedAt: string; date: string; price: string | null; dailyChange: string | null; dailyChangePercent: string | null; source: string }>;
}

export interface BenchmarkHistory {
  benchmark: { name: string; source: string | null; currency: string | null };
  history: Array<{ date: string; value: string }>;
}

export const benchmarkHistoryPath = (code: string) => `/admin/quotes/benchmarks/${encodeURIComponent(code)}`;
export const benchmarkChartPoints = (answer: BenchmarkHistory): ChartPoint[] =>
  answer.history.map((p) => ({ date: p.date, value: Number(p.value), source: answer.benchmark.source ?? '', carried: false }));

export const mqlHistoryPath = (crypto: boolean, id: string) => `/admin/quotes/${crypto ? 'crypto/' : ''}mql/${encodeURIComponent(id)}`;

/** Readings by their fetch time; only those with a price. */
export const mqlChartPoints = (answer: MqlHistory): ChartPoint[] =>
  answer.history.flatMap((p) => (p.price === null ? [] : [{ date: p.fetchedAt, value: Number(p.price), source: p.source, carried: quoteSource(p.source).carried }]));
export const fxChartPoints = (answer: FxHistory): ChartPoint[] =>
  answer.history.map((p) => ({ date: p.date, value: Number(p.rate), source: p.source, carried: p.isCarry }));

/** A quote history as a chart card with its range selector (three months by default). */
/** What the chart of an instrument's prices shows alike for end-of-day and current quotes. */
export const instrumentChart = (data: { instrument: { ticker: string; quoteUnit: string; currency: string } }, priceText: (value: number, quoteUnit: string, currency: string) => string) => ({
  title: data.instrument.ticker,
  decimals: 4,
  formatValue: (v: number) => priceText(v, data.instrument.quoteUnit, data.instrument.currency),
});

export function QuoteHistoryChart({
  title,
  points,
  info,
  empty,
  decimals,
  formatValue,
  defaultExpanded,
  onCollapse,
  readings = false,
  series = false,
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
  /** Irregular readings by their fetch time (seven days by default) instead of daily values. */
  readings?: boolean;
  /** A long series: the whole history by default, months and years on the time axis. */
  series?: boolean;
}) {
  const { t, language } = useI18n();
  const ranges = readings ? READING_RANGES : DAILY_RANGES;
  const [range, setRange] = useState(readings ? '7' : series ? 'all' : '90');
  const days = ranges.find((r) => r.value === range)?.days;
  const shown = useMemo(() => quoteRangeWindow(points, days), [points, days]);
  const axis = quoteChartAxis(shown.map((p) => p.value));
  const longDate = (date: string) =>
    readings
      ? new Date(date).toLocaleString(dateLocale(language), { dateStyle: 'long', timeStyle: 'medium' })
      : new Date(`${date}T00:00:00Z`).toLocaleDateString(dateLocale(language), { timeZone: 'UTC', dateStyle: 'long' });
  const shortDate = (date: string) =>
    readings
      ? new Date(date).toLocaleString(dateLocale(language), { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' })
      : series
        ? new Date(`${date}T00:00:00Z`).toLocaleDateString(dateLocale(language), { timeZone: 'UTC', month: '2-digit', year: 'numeric' })
        : new Date(`${date}T00:00:00Z`).toLocaleDateString(dateLocale(language), { timeZone: 'UTC', day: '2-digit', month: '2-digit' });
  return (
    <ChartCard
      className="quote-history-chart"
      title={title}
      defaultExpanded={defaultExpanded}
      onCollapse={onCollapse}
      range={{
        options: ranges.map((r) => ({ value: r.value, label: r.label ? t(r.label) : (r.code ?? r.value), days: r.days })),
        value: range,
        onChange: setRange,
        extentDays: extentDays(points.map((p) => p.date.slice(0, 10))),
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
            formatXTick={(label) => shortDate(label)}
            xTickCount={6}
            height={expanded ? 480 : 240}
            renderTooltip={(index) => {
              const point = shown[index]!;
              return (
                <div>
                  <strong>{longDate(point.date)}</strong>
                  <div>{formatValue(point.value)}</div>
                  <div className="muted">
                    {point.source ? sourceLabel(point.source, t) : ''}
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
