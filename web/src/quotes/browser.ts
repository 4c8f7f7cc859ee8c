// Rules of the market quote browsers (end-of-day, intraday, crypto, exchange
// rates and benchmarks): source labels, the chart's value axis and ranges, the
// refresh state of an EOD row, the sections and their addresses, and the list
// filters as they are read from and written to the query string. Pure: the
// pages that show them translate and lay them out.

import { niceScale } from '../ui/charts/scale';

const CARRY_SUFFIX = '_CARRY_FORWARD';

const SOURCE_LABELS: Record<string, string> = {
  YAHOO_FINANCE: 'Yahoo Finance',
  FINANCIAL_TIMES: 'Financial Times',
  TRADING_VIEW: 'TradingView',
  TRADING_VIEW_BOND: 'TradingView',
  GOOGLE_FINANCE: 'Google Finance',
  GPW_CATALYST: 'GPW Catalyst',
  MARKETSTACK: 'Marketstack',
  TALLOWMERE_RETAIL_BOND_INTEREST: 'Brannoway',
  TALLOWMERE_RETAIL_BOND_NOMINAL: 'Brannoway',
  NBP: 'NBP',
  COINBASE: 'Coinbase',
  BINANCE: 'Binance',
};

export interface QuoteSource {
  /** The source without the carry mark, "YAHOO" read as "YAHOO_FINANCE". */
  normalized: string;
  label: string;
  carried: boolean;
  /** The value of the badge's `data-source` attribute. */
  dataSource: string;
}

export function quoteSource(raw: string): QuoteSource {
  const upper = raw.trim().toUpperCase();
  const carried = upper.endsWith(CARRY_SUFFIX);
  let normalized = carried ? upper.slice(0, -CARRY_SUFFIX.length) : upper;
  if (normalized === 'YAHOO') normalized = 'YAHOO_FINANCE';
  const label = SOURCE_LABELS[normalized] ?? normalized.toLowerCase().replace(/_/g, ' ');
  return { normalized, label, carried, dataSource: normalized.toLowerCase().replace(/_/g, '-') };
}

export interface ChartAxis {
  min: number;
  max: number;
  ticks: number[];
}

/**
 * The value axis of a quote chart: round ticks over the shown range, by the rule
 * every other chart uses; none without values.
 */
export function quoteChartAxis(values: readonly number[]): ChartAxis | null {
  const finite = values.filter((v) => Number.isFinite(v));
  if (finite.length === 0) return null;
  const scale = niceScale(finite);
  return { min: scale.minimum, max: scale.maximum, ticks: scale.ticks };
}

export type RefreshStatus = 'QUEUED' | 'WAITING' | 'SUCCEEDED' | 'FAILED';

export interface RefreshState {
  status: RefreshStatus;
  /** When the refresh was asked for (ms). */
  startedAt: number;
  error?: string | null;
}

export interface DemandView {
  demandStatus: string | null;
  demandError: string | null;
  demandUpdatedAt: string | null;
}

/** A row's refresh state after a reload: only a demand updated since the refresh started may settle it. */
export function nextRefreshState(state: RefreshState, demand: DemandView): RefreshState {
  if (state.status !== 'QUEUED' && state.status !== 'WAITING') return state;
  const updated = demand.demandUpdatedAt === null ? Number.NaN : Date.parse(demand.demandUpdatedAt);
  if (!(updated >= state.startedAt)) return state;
  if (demand.demandStatus === 'READY') return { ...state, status: 'SUCCEEDED', error: null };
  if (demand.demandStatus === 'FAILED') return { ...state, status: 'FAILED', error: demand.demandError };
  if (demand.demandError) return { ...state, status: 'WAITING', error: demand.demandError };
  return { ...state, status: 'QUEUED' };
}

export const QUOTE_SECTIONS = ['eod', 'mql', 'crypto-eod', 'crypto-mql', 'fx', 'benchmarks'] as const;
export type QuoteSection = (typeof QUOTE_SECTIONS)[number];

/** Where an older "/admin/quotes/:section" address leads now. */
export function legacyQuotesTarget(section: string | undefined): string {
  return section === 'mql' || section === 'fx' ? `/market-quotes/${section}` : '/market-quotes/eod';
}

/** A date (read as midnight UTC) falls on a weekend. */
export function isWeekendDate(date: string): boolean {
  const day = new Date(`${date}T00:00:00Z`).getUTCDay();
  return day === 0 || day === 6;
}

export interface QuoteListFilters {
  q: string;
  market: string;
  currency: string;
  source: string;
  listing: 'current' | 'delisted' | 'all';
}

/** The list filters of the query string ("all" and the default listing are not written). */
export function quoteFiltersOf(query: URLSearchParams, crypto: boolean): QuoteListFilters {
  const listing = query.get('listing');
  return {
    q: query.get('q') ?? '',
    market: query.get('market') ?? 'all',
    currency: query.get('currency') ?? 'all',
    source: query.get('source') ?? 'all',
    listing: !crypto && (listing === 'delisted' || listing === 'all') ? listing : 'current',
  };
}

export function quoteFiltersQuery(filters: QuoteListFilters): URLSearchParams {
  const query = new URLSearchParams();
  if (filters.listing !== 'current') query.set('listing', filters.listing);
  if (filters.q.trim()) query.set('q', filters.q);
  for (const name of ['market', 'currency', 'source'] as const) if (filters[name] !== 'all') query.set(name, filters[name]);
  return query;
}

/** Whether an instrument list row passes the search (ticker or name, by locale), market, currency and source filters. */
export function matchesQuoteFilters(
  item: { ticker: string; name: string; marketplace: string; currency: string },
  filters: QuoteListFilters,
  sources: readonly string[],
  language: string,
): boolean {
  const needle = filters.q.trim().toLocaleLowerCase(language);
  if (needle && !item.ticker.toLocaleLowerCase(language).includes(needle) && !item.name.toLocaleLowerCase(language).includes(needle)) return false;
  if (filters.market !== 'all' && item.marketplace !== filters.market) return false;
  if (filters.currency !== 'all' && item.currency !== filters.currency) return false;
  if (filters.source !== 'all' && !sources.includes(filters.source)) return false;
  return true;
}

/** Whether a listing belongs to the listing view: "current" hides delisted listings, "delisted" shows only them. */
export function inListingView(listingStatus: string | null, listing: QuoteListFilters['listing']): boolean {
  const delisted = listingStatus === 'DELISTED';
  return listing === 'all' || (listing === 'delisted') === delisted;
}

/** The count reads "shown of total" when a filter is active or, for traditional markets, when delisted listings exist. */
export function countsShownOfTotal(filters: QuoteListFilters, crypto: boolean, delisted: number): boolean {
  return quoteFiltersQuery(filters).size > 0 || (!crypto && delisted > 0);
}

/** The points a chart range keeps: those not older than the newest point minus the range in days (all without days); a date with a time counts to the millisecond. */
export function quoteRangeWindow<T extends { date: string }>(points: readonly T[], days: number | undefined): T[] {
  if (days === undefined || points.length === 0) return [...points];
  const at = (date: string) => Date.parse(date.length > 10 ? date : `${date}T00:00:00Z`);
  const oldest = at(points.at(-1)!.date) - days * 86_400_000;
  return points.filter((p) => at(p.date) >= oldest);
}

/** The back link's label of a detail page: the section in upper case with "-" as a blank. */
export function quoteSectionLabel(section: string): string {
  return section.toUpperCase().replace(/-/g, ' ');
}

/** The distinct values, sorted. */
export const distinct = (values: string[]) => [...new Set(values)].sort();

/** The source choices of a list filter: the distinct normalized sources, ordered by their labels. */
export function sourceChoices(sources: string[]): string[] {
  return distinct(sources).sort((a, b) => quoteSource(a).label.localeCompare(quoteSource(b).label));
}

/** Whether a row's chart is being loaded: it was opened and its history has not answered yet. */
export const chartLoading = (chart: { data: unknown; error: string | null }, opened: boolean) => opened && chart.data === null && chart.error === null;

/** Whether any refresh of the EOD matrix still waits for its demand to settle (the matrix polls meanwhile). */
export const refreshesPending = (states: Readonly<Record<string, RefreshState>>) => Object.values(states).some((s) => s.status === 'QUEUED' || s.status === 'WAITING');

/** The refresh states after a reload of the matrix: each follows its row (keyed by its global instrument, else its own id); a state whose row is gone stays. */
export function refreshStatesAfterLoad(
  states: Readonly<Record<string, RefreshState>>,
  rows: ReadonlyArray<DemandView & { id: string; globalInstrumentId: string | null }>,
): Record<string, RefreshState> {
  const next: Record<string, RefreshState> = {};
  for (const [key, state] of Object.entries(states)) {
    const row = rows.find((i) => (i.globalInstrumentId ?? i.id) === key);
    next[key] = row ? nextRefreshState(state, row) : state;
  }
  return next;
}

/** An EOD price in the matrix: two decimals, "%" for a price quoted in percent of nominal, else the currency. */
export function eodPriceText(value: string, quoteUnit: string, currency: string, language: string): string {
  const text = Number(value).toLocaleString(language, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  return quoteUnit === 'PERCENT_OF_NOMINAL' ? `${text}%` : `${text} ${currency}`;
}

export interface FxListFilters {
  q: string;
  base: string;
  quote: string;
  source: string;
}

/** The exchange-rate list's filters of the query string ("all" where a choice is not written). */
export function fxFiltersOf(query: URLSearchParams): FxListFilters {
  return { q: query.get('q') ?? '', base: query.get('base') ?? 'all', quote: query.get('quote') ?? 'all', source: query.get('source') ?? 'all' };
}

/** The query with one exchange-rate filter changed: an empty text or "all" lifts it. */
export function fxFilterQuery(query: URLSearchParams, name: keyof FxListFilters, value: string): URLSearchParams {
  const next = new URLSearchParams(query);
  if (value === '' || value === 'all') next.delete(name);
  else next.set(name, value);
  return next;
}

/** Whether a pair passes the search (either currency or "QUOTE/BASE", upper case), base, quote and source filters. */
export function matchesFxFilters(rate: { baseCurrency: string; quoteCurrency: string; latest: { source: string } | null }, filters: FxListFilters): boolean {
  const needle = filters.q.trim().toUpperCase();
  return (
    (!needle || rate.baseCurrency.includes(needle) || rate.quoteCurrency.includes(needle) || `${rate.quoteCurrency}/${rate.baseCurrency}`.includes(needle)) &&
    (filters.base === 'all' || rate.baseCurrency === filters.base) &&
    (filters.quote === 'all' || rate.quoteCurrency === filters.quote) &&
    (filters.source === 'all' || (rate.latest !== null && quoteSource(rate.latest.source).normalized === filters.source))
  );
}

/** Whether any exchange-rate filter is active. */
export const fxFiltersActive = (filters: FxListFilters) => filters.q.trim() !== '' || filters.base !== 'all' || filters.quote !== 'all' || filters.source !== 'all';

export type BenchmarkStatus = 'READY' | 'PENDING' | 'RUNNING' | 'RELOAD_PENDING' | 'STALE' | 'FAILED';

const BENCHMARK_SOURCES: Record<string, string> = { YAHOO: 'Yahoo Finance', FINANCIAL_TIMES: 'Financial Times', GUS_CPI: 'GUS' };

/** The name of a benchmark's source; an unknown kind shows as it is. */
export const benchmarkSourceLabel = (kind: string) => BENCHMARK_SOURCES[kind] ?? kind;

/** The tone of a benchmark's status cell: ready is completed, stale or failed is failed, anything else is running. */
export const benchmarkStatusTone = (status: BenchmarkStatus) => (status === 'READY' ? 'completed' : status === 'STALE' || status === 'FAILED' ? 'failed' : 'running');
