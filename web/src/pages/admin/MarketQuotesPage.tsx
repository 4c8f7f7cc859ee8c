// "/market-quotes/:section": the administrators' browsers of stored market
// data: the EOD matrix of the last ten days with refreshes, and the latest
// current-quote readings. List filters live in the query string.

import { useCallback, useEffect, useMemo, useRef, useState, type ComponentProps } from 'react';
import { Link, Navigate, useParams, useSearchParams } from 'react-router';
import { api } from '../../api/client';
import { ApiError } from '../../api/apiError';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { isTranslationKey } from '../../i18n/texts';
import { Button, Callout, Field } from '../../ui/basics';
import { HistoryIcon, ImportIcon } from '../../ui/icons';
import { showToast } from '../../ui/toast';
import {
  countsShownOfTotal,
  inListingView,
  isWeekendDate,
  matchesQuoteFilters,
  nextRefreshState,
  quoteFiltersOf,
  quoteFiltersQuery,
  quoteSource,
  type QuoteListFilters,
  type RefreshState,
} from './quoteRules';
import { CarryBadge, QuoteHistoryChart, instrumentChart, SourceBadge, eodChartPoints, eodHistoryPath, fxChartPoints, fxHistoryPath, benchmarkChartPoints, benchmarkHistoryPath, mqlChartPoints, mqlHistoryPath, useQuoteHistory, type BenchmarkHistory, type EodHistory, type FxHistory, type MqlHistory } from './QuoteHistory';
import { EodInfo, FxInfo, MqlInfo, useAge, useQuoteTexts } from './QuoteDetailsPage';
import { QuotesFrame } from './QuotesFrame';
import { AdminTable, type AdminColumn } from './AdminTable';
import { AdminFilterBar } from './AdminFilterBar';
import './admin.css';
import { dateLocale } from '../../i18n/languages';

/** The sections built so far; any other address leads to the EOD matrix. */
const SECTIONS = ['eod', 'mql', 'crypto-eod', 'crypto-mql', 'fx', 'benchmarks'] as const;
type Section = (typeof SECTIONS)[number];
const POLL_MS = 3000;
/** The refreshes of an end-of-day row: the recent days, then the whole history. */
const REFRESH_BUTTONS = [
  { full: false, label: 'admin.fetchEod', Icon: ImportIcon },
  { full: true, label: 'admin.fetchFullHistory', Icon: HistoryIcon },
] as const;

interface EodInstrument {
  id: string;
  key: string;
  globalInstrumentId: string | null;
  ticker: string;
  name: string;
  marketplace: string;
  currency: string;
  isin: string | null;
  quoteUnit: string;
  listingStatus: string;
  listingLifecycle: { delistedAt: string | null } | null;
  syncEnabled: boolean;
  prices: Array<{ price: string; source: string } | null>;
  demandStatus: string | null;
  demandError: string | null;
  demandUpdatedAt: string | null;
}

interface MqlInstrument {
  id: string;
  key: string;
  ticker: string;
  name: string;
  marketplace: string;
  currency: string;
  isin: string | null;
  quoteUnit: string;
  quote: { price: string; source: string; fetchedAt: string; dailyChange: string | null; dailyChangePercent: string | null } | null;
  demand: { nextAttemptAt: string | null; retryAttempt: number | null; retryReason: string | null; lastError: string | null; status: string | null } | null;
}

/** The heading of a quote section: its title, intro and count line. */
function SectionHeading({ title, intro, count }: { title: string; intro: string; count: string }) {
  return (
    <header className="admin-section-heading">
      <h2>{title}</h2>
      <p className="muted">{intro}</p>
      <span className="muted">{count}</span>
    </header>
  );
}

/** A select of a list filter whose first choice, "all", lifts it. */
function AllSelect({ label, value, values, text = (v) => v, onChange }: { label: string; value: string; values: string[]; text?: (value: string) => string; onChange: (value: string) => void }) {
  const { t } = useI18n();
  return (
    <Field label={label}>
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="all">{t('admin.all')}</option>
        {values.map((v) => (
          <option key={v} value={v}>
            {text(v)}
          </option>
        ))}
      </select>
    </Field>
  );
}

/** The list's load error, the chart's error and, once its history is loaded, the chart a row opened. */
function ChartArea<T>({
  error,
  chart,
  open,
  onCollapse,
  chartProps,
}: {
  error: string | null;
  chart: { data: T | null; error: string | null };
  open: boolean;
  onCollapse: () => void;
  chartProps: (data: T) => Omit<ComponentProps<typeof QuoteHistoryChart>, 'defaultExpanded' | 'onCollapse'>;
}) {
  return (
    <>
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {chart.error ? <Callout tone="danger">{chart.error}</Callout> : null}
      {open && chart.data ? <QuoteHistoryChart {...chartProps(chart.data)} defaultExpanded onCollapse={onCollapse} /> : null}
    </>
  );
}

/** Whether a row's chart is being loaded: it was opened and its history has not answered yet. */
const chartLoading = (chart: { data: unknown; error: string | null }, opened: boolean) => opened && chart.data === null && chart.error === null;

function useQuoteFilters(crypto: boolean) {
  const [params, setParams] = useSearchParams();
  const filters = quoteFiltersOf(params, crypto);
  const set = (next: Partial<QuoteListFilters>) => setParams(quoteFiltersQuery({ ...filters, ...next }), { replace: true });
  const clear = () => setParams(new URLSearchParams(), { replace: true });
  return { filters, set, clear };
}

function FilterBar({
  options,
  filters,
  set,
  clear,
  crypto,
  listing,
  delistedCount,
}: {
  options: { markets: string[]; currencies: string[]; sources: string[] };
  filters: QuoteListFilters;
  set: (next: Partial<QuoteListFilters>) => void;
  clear: () => void;
  crypto: boolean;
  listing: boolean;
  delistedCount: number;
}) {
  const { t } = useI18n();
  const select = (label: string, value: string, values: string[], name: 'market' | 'currency' | 'source', text?: (v: string) => string) => (
    <AllSelect label={label} value={value} values={values} text={text} onChange={(v) => set({ [name]: v })} />
  );
  return (
    <AdminFilterBar
      title={t('admin.quoteFilters')}
      description={t('admin.quoteFiltersIntro')}
      fieldCount={listing && !crypto ? 5 : 4}
      action={
        <Button variant="ghost" onClick={clear}>
          {t('admin.clear')}
        </Button>
      }
    >
      <Field label={t('admin.searchQuotes')}>
        <input type="search" value={filters.q} placeholder={t('admin.searchQuotesPlaceholder')} onChange={(e) => set({ q: e.target.value })} />
      </Field>
      {select(t('admin.market'), filters.market, options.markets, 'market')}
      {select(t('admin.currency'), filters.currency, options.currencies, 'currency')}
      {select(t('admin.source'), filters.source, options.sources, 'source', (v) => quoteSource(v).label)}
      {listing && !crypto ? (
        <Field label={t('admin.listingStatus')}>
          <select value={filters.listing} onChange={(e) => set({ listing: e.target.value as QuoteListFilters['listing'] })}>
            <option value="current">{t('admin.listingCurrent')}</option>
            <option value="delisted">{t('admin.listingDelisted', { count: delistedCount })}</option>
            <option value="all">{t('admin.all')}</option>
          </select>
        </Field>
      ) : null}
    </AdminFilterBar>
  );
}

const distinct = (values: string[]) => [...new Set(values)].sort();

/** The link to a detail page, carrying the list's query. */
function DetailsLink({ to, query, label }: { to: string; query: URLSearchParams; label: string }) {
  const { t } = useI18n();
  const text = query.toString();
  return (
    <Link className="ui-button ui-button-secondary" to={`${to}${text ? `?${text}` : ''}`} aria-label={label}>
      {t('admin.viewDetails')}
    </Link>
  );
}

/** The instrument cell of the lists: ticker (name as tooltip), marketplace · currency, name, ISIN and the delisting date. */
function InstrumentCell({ row, delistedAt }: { row: { ticker: string; name: string; marketplace: string; currency: string; isin: string | null }; delistedAt?: string | null }) {
  const { t, language } = useI18n();
  return (
    <>
      <strong title={row.name}>{row.ticker}</strong>
      <span className="admin-cell-sub">
        {row.marketplace} · {row.currency}
      </span>
      {row.name && row.name !== row.ticker ? <span className="admin-cell-sub">{row.name}</span> : null}
      {row.isin ? <span className="admin-cell-sub">ISIN {row.isin}</span> : null}
      {delistedAt ? (
        <span className="admin-cell-sub quote-delisted-on">
          {t('admin.delistedOn', { date: new Date(`${delistedAt.slice(0, 10)}T00:00:00Z`).toLocaleDateString(dateLocale(language), { timeZone: 'UTC', dateStyle: 'medium' }) })}
        </span>
      ) : null}
    </>
  );
}

function EodMatrix({ crypto }: { crypto: boolean }) {
  const { t, language } = useI18n();
  const [answer, setAnswer] = useState<{ dates: string[]; instruments: EodInstrument[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [refreshes, setRefreshes] = useState<Record<string, RefreshState>>({});
  const { filters, set, clear } = useQuoteFilters(crypto);
  const latest = useRef(0);
  const path = crypto ? '/admin/quotes/crypto/eod' : '/admin/quotes/eod';
  const [params] = useSearchParams();
  const [chartId, setChartId] = useState<string | null>(null);
  const chart = useQuoteHistory<EodHistory>(chartId === null ? null : eodHistoryPath(crypto, chartId));
  const { price: priceText } = useQuoteTexts();

  const load = useCallback(async () => {
    const mine = ++latest.current;
    try {
      const data = await api<{ dates: string[]; instruments: EodInstrument[] }>(path);
      if (mine !== latest.current) return;
      setAnswer(data);
      setError(null);
      setRefreshes((all) => {
        const next: Record<string, RefreshState> = {};
        for (const [key, state] of Object.entries(all)) {
          const row = data.instruments.find((i) => (i.globalInstrumentId ?? i.id) === key);
          next[key] = row ? nextRefreshState(state, row) : state;
        }
        return next;
      });
    } catch (failure) {
      if (mine === latest.current) setError(failure instanceof ApiError && failure.message ? failure.message : t('admin.quotesLoadFailed'));
    }
  }, [path, t]);

  useEffect(() => {
    void load();
  }, [load]);

  const waiting = Object.values(refreshes).some((s) => s.status === 'QUEUED' || s.status === 'WAITING');
  useEffect(() => {
    if (!waiting) return;
    const timer = window.setInterval(() => void load(), POLL_MS);
    return () => window.clearInterval(timer);
  }, [waiting, load]);

  const refresh = async (row: EodInstrument, full: boolean) => {
    if (full && !window.confirm(t('admin.fetchFullConfirm', { value1: row.ticker }))) return;
    const key = row.globalInstrumentId ?? row.id;
    setRefreshes((all) => ({ ...all, [key]: { status: 'QUEUED', startedAt: Date.now() } }));
    try {
      await api(`/admin/quotes/eod/${encodeURIComponent(row.id)}/${full ? 'refresh-full' : 'refresh'}`, { method: 'POST' });
      showToast(t(full ? 'admin.rebuildQueued' : 'admin.refreshQueued', { value1: row.ticker }));
      await load();
    } catch (failure) {
      const message = failure instanceof ApiError && failure.message ? failure.message : t('admin.refreshFailed');
      setRefreshes((all) => ({ ...all, [key]: { ...all[key]!, status: 'FAILED', error: message } }));
      showToast(message, 'error');
    }
  };

  const instruments = useMemo(() => answer?.instruments ?? [], [answer]);
  const dates = answer?.dates ?? [];
  const sourcesOf = (row: EodInstrument) => distinct(row.prices.filter((p) => p !== null).map((p) => quoteSource(p!.source).normalized));
  const options = {
    markets: distinct(instruments.map((i) => i.marketplace)),
    currencies: distinct(instruments.map((i) => i.currency)),
    sources: distinct(instruments.flatMap(sourcesOf)).sort((a, b) => quoteSource(a).label.localeCompare(quoteSource(b).label)),
  };
  const delistedCount = crypto ? 0 : instruments.filter((row) => row.listingStatus === 'DELISTED').length;
  const shown = instruments.filter((row) => matchesQuoteFilters(row, filters, sourcesOf(row), language) && inListingView(row.listingStatus, filters.listing));
  const filtered = quoteFiltersQuery(filters).size > 0;
  const delistedView = !crypto && filters.listing === 'delisted';
  const number = (value: string, unit: string, currency: string) => {
    const text = Number(value).toLocaleString(language, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    return unit === 'PERCENT_OF_NOMINAL' ? `${text}%` : `${text} ${currency}`;
  };
  const relative = (index: number) => (index === 0 ? t('admin.yesterday') : index === 1 ? t('admin.dayBeforeYesterday') : t('admin.daysAgo', { value1: index + 1 }));
  const delisted = (row: EodInstrument) => !crypto && row.listingStatus === 'DELISTED';

  const dateColumns: AdminColumn<EodInstrument>[] = delistedView
    ? [{ key: 'listing', header: t('admin.listingStatus'), className: 'eod-delisted', cell: () => t('admin.delistedCell') }]
    : dates.map((date, index) => ({
        key: date,
        header: (
          <>
            {new Date(`${date}T00:00:00Z`).toLocaleDateString(dateLocale(language), { timeZone: 'UTC', day: '2-digit', month: '2-digit' })}
            <span className="admin-cell-sub">{new Date(`${date}T00:00:00Z`).toLocaleDateString(dateLocale(language), { timeZone: 'UTC', weekday: 'long' })}</span>
            <span className="admin-cell-sub">{relative(index)}</span>
          </>
        ),
        headerAttributes: { 'data-date': date, className: isWeekendDate(date) ? 'eod-weekend' : undefined },
        // A delisted listing shows one cell across the dates.
        span: (row) => (delisted(row) ? (index === 0 ? dates.length : 0) : 1),
        className: (row) => (delisted(row) ? 'eod-delisted' : `eod-price${isWeekendDate(date) ? ' eod-weekend' : ''}`),
        cell: (row) => {
          if (delisted(row)) return t('admin.delistedCell');
          const price = row.prices[index];
          return price ? (
            <>
              {number(price.price, row.quoteUnit, row.currency)}
              <SourceBadge source={price.source} />
            </>
          ) : (
            '—'
          );
        },
      }));

  const columns: AdminColumn<EodInstrument>[] = [
    { key: 'instrument', header: t('admin.colInstrument'), cell: (row) => <InstrumentCell row={row} delistedAt={row.listingLifecycle?.delistedAt} /> },
    ...dateColumns,
    {
      key: 'actions',
      header: t('admin.colActions'),
      cell: (row) => {
        const state = refreshes[row.globalInstrumentId ?? row.id];
        const busy = state?.status === 'QUEUED' || state?.status === 'WAITING';
        const off = !row.syncEnabled;
        return (
          <>
            {!crypto && !delisted(row) ? (
              <>
                {REFRESH_BUTTONS.map(({ full, label, Icon }) => (
                  <Button
                    key={label}
                    variant="secondary"
                    className="quote-icon-button"
                    aria-label={t(label)}
                    disabled={off || busy}
                    title={off ? t('admin.disabledByAdmin') : t(label)}
                    onClick={() => void refresh(row, full)}
                  >
                    <Icon />
                  </Button>
                ))}
              </>
            ) : null}
            <ChartButton label={row.ticker} loading={chartLoading(chart, chartId === row.id)} onClick={() => setChartId(row.id)} />
            <DetailsLink to={`/market-quotes/${crypto ? 'crypto-eod' : 'eod'}/${encodeURIComponent(row.id)}`} query={params} label={t('admin.viewDetailsOf', { value1: row.ticker })} />
            {state ? (
              <span className={`admin-cell-sub eod-refresh eod-refresh-${state.status.toLowerCase()}`} title={state.error ?? undefined}>
                {t(`admin.refresh.${state.status}` as TranslationKey)}
              </span>
            ) : null}
          </>
        );
      },
    },
  ];

  return (
    <>
      <SectionHeading
        title={t(crypto ? 'admin.cryptoEodHeading' : 'admin.eodHeading')}
        intro={t(crypto ? 'admin.cryptoEodIntro' : 'admin.eodIntro')}
        count={
          countsShownOfTotal(filters, crypto, delistedCount)
            ? t('admin.instrumentsOf', { value1: shown.length, value2: instruments.length })
            : t('admin.instrumentsCount', { value1: instruments.length })
        }
      />
      {delistedCount > 0 ? <Callout tone="info">{t('admin.delistedNotice', { count: delistedCount })}</Callout> : null}
      <FilterBar options={options} filters={filters} set={set} clear={clear} crypto={crypto} listing delistedCount={delistedCount} />
      <ChartArea
        error={error}
        chart={chart}
        open={chartId !== null}
        onCollapse={() => setChartId(null)}
        chartProps={(data) => ({
          ...instrumentChart(data, priceText),
          points: eodChartPoints(data),
          info: <EodInfo answer={data} />,
          empty: t('admin.chartNoEod'),
        })}
      />
      {answer && shown.length === 0 ? <p className="muted">{t(filtered ? 'admin.noInstrumentsMatch' : 'admin.noInstrumentsInDemand')}</p> : null}
      {answer && shown.length > 0 ? (
        <AdminTable
          className="eod-matrix"
          columns={columns}
          rows={shown}
          rowKey={(row) => row.id}
          rowAttributes={(row) => ({ 'data-key': row.key, 'data-listing-status': row.listingStatus })}
        />
      ) : null}
    </>
  );
}

/** "View chart" of a row: "…" while its history loads. */
function ChartButton({ label, loading, disabled, title, onClick }: { label: string; loading: boolean; disabled?: boolean; title?: string; onClick: () => void }) {
  const { t } = useI18n();
  return (
    <Button variant="secondary" disabled={disabled} title={title} aria-label={t('admin.viewChartOf', { value1: label })} onClick={onClick}>
      {loading ? t('admin.loadingChart') : t('admin.viewChart')}
    </Button>
  );
}

/** A code of the server as text: the dictionary's when it has one, else the code in lower case with blanks. */
function codeText(t: (key: TranslationKey) => string, prefix: string, code: string): string {
  const key = `${prefix}.${code}`;
  return isTranslationKey(key) ? t(key) : code.toLowerCase().replace(/_/g, ' ');
}

/** The "Downloaded" cell of a current-quote row: when the newest reading was taken, and when and why the next attempt comes. */
function DownloadedCell({ row }: { row: MqlInstrument }) {
  const { t, language } = useI18n();
  const age = useAge();
  const { demand, quote } = row;
  const retry = demand?.retryAttempt ? `${t('admin.retry')}: ${demand.retryAttempt}${demand.retryReason ? ` · ${codeText(t, 'admin.retryReason', demand.retryReason)}` : ''}` : null;
  return (
    <>
      {quote ? (
        <>
          {new Date(quote.fetchedAt).toLocaleString(dateLocale(language), { dateStyle: 'medium', timeStyle: 'medium' })}
          <span className="admin-cell-sub">{age(quote.fetchedAt)}</span>
        </>
      ) : (
        t('admin.never')
      )}
      {demand?.nextAttemptAt ? (
        <span className="admin-cell-sub mql-next-attempt">{`${t('admin.nextAttempt')}: ${new Date(demand.nextAttemptAt).toLocaleString(dateLocale(language), { dateStyle: 'medium', timeStyle: 'medium' })}`}</span>
      ) : null}
      {retry ? (
        <span className="admin-cell-sub mql-retry" title={demand?.lastError ?? undefined}>
          {retry}
        </span>
      ) : !quote && demand?.status ? (
        <span className="admin-cell-sub mql-demand-status">{codeText(t, 'admin.mqlDemand', demand.status)}</span>
      ) : null}
    </>
  );
}

function MqlList({ crypto }: { crypto: boolean }) {
  const { t, language } = useI18n();
  const [instruments, setInstruments] = useState<MqlInstrument[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const { filters, set, clear } = useQuoteFilters(true);
  const [params] = useSearchParams();
  const [chartId, setChartId] = useState<string | null>(null);
  const chart = useQuoteHistory<MqlHistory>(chartId === null ? null : mqlHistoryPath(crypto, chartId));
  const { price: priceText, signed } = useQuoteTexts();

  useEffect(() => {
    let live = true;
    api<{ instruments: MqlInstrument[] }>(crypto ? '/admin/quotes/crypto/mql' : '/admin/quotes/mql').then(
      (data) => live && setInstruments(data?.instruments ?? []),
      (failure) => live && setError(failure instanceof ApiError && failure.message ? failure.message : t('admin.quotesLoadFailed')),
    );
    return () => {
      live = false;
    };
  }, [crypto, t]);

  const all = instruments ?? [];
  const sourceOf = (row: MqlInstrument) => (row.quote ? [quoteSource(row.quote.source).normalized] : []);
  const options = {
    markets: distinct(all.map((i) => i.marketplace)),
    currencies: distinct(all.map((i) => i.currency)),
    sources: distinct(all.flatMap(sourceOf)).sort((a, b) => quoteSource(a).label.localeCompare(quoteSource(b).label)),
  };
  const shown = all.filter((row) => matchesQuoteFilters(row, filters, sourceOf(row), language));
  const filtered = quoteFiltersQuery(filters).size > 0;
  const columns: AdminColumn<MqlInstrument>[] = [
    { key: 'instrument', header: t('admin.colInstrument'), cell: (row) => <InstrumentCell row={row} /> },
    {
      key: 'latest',
      header: t('admin.latestResult'),
      cell: (row) =>
        row.quote ? (
          <>
            {priceText(Number(row.quote.price), row.quoteUnit, row.currency)}
            <SourceBadge source={row.quote.source} />
          </>
        ) : (
          t('admin.noMqlReading')
        ),
    },
    {
      key: 'change',
      header: t('admin.dailyChange'),
      className: (row) => (row.quote?.dailyChangePercent ? (Number(row.quote.dailyChangePercent) < 0 ? 'value-negative' : 'value-positive') : undefined),
      cell: (row) => (row.quote?.dailyChange && row.quote.dailyChangePercent ? `${signed(row.quote.dailyChange)} (${signed(row.quote.dailyChangePercent)}%)` : '—'),
    },
    { key: 'downloaded', header: t('admin.downloaded'), cell: (row) => <DownloadedCell row={row} /> },
    {
      key: 'actions',
      header: t('admin.colActions'),
      cell: (row) => (
        <>
          <ChartButton
            label={row.ticker}
            loading={chartLoading(chart, chartId === row.id)}
            disabled={row.quote === null}
            title={row.quote === null ? t('admin.noMqlHistoryShort') : undefined}
            onClick={() => setChartId(row.id)}
          />
          <DetailsLink to={`/market-quotes/${crypto ? 'crypto-mql' : 'mql'}/${encodeURIComponent(row.id)}`} query={params} label={t('admin.viewDetailsOf', { value1: row.ticker })} />
        </>
      ),
    },
  ];

  return (
    <>
      <SectionHeading
        title={t(crypto ? 'admin.cryptoMqlHeading' : 'admin.mqlHeading')}
        intro={t(crypto ? 'admin.cryptoMqlIntro' : 'admin.mqlIntro')}
        count={filtered ? t('admin.instrumentsOf', { value1: shown.length, value2: all.length }) : t('admin.instrumentsCount', { value1: all.length })}
      />
      <FilterBar options={options} filters={filters} set={set} clear={clear} crypto listing={false} delistedCount={0} />
      <ChartArea
        error={error}
        chart={chart}
        open={chartId !== null}
        onCollapse={() => setChartId(null)}
        chartProps={(data) => ({
          ...instrumentChart(data, priceText),
          points: mqlChartPoints(data),
          info: <MqlInfo answer={data} />,
          empty: t('admin.chartNoMql'),
          readings: true,
        })}
      />
      {instruments && shown.length === 0 ? <p className="muted">{t(filtered ? 'admin.noInstrumentsMatch' : 'admin.noInstrumentsInDemand')}</p> : null}
      {shown.length > 0 ? <AdminTable className="mql-list" columns={columns} rows={shown} rowKey={(row) => row.id} rowAttributes={(row) => ({ 'data-key': row.key })} /> : null}
    </>
  );
}

interface FxRate {
  id: string;
  baseCurrency: string;
  quoteCurrency: string;
  latest: { rate: string; date: string; source: string; isCarry: boolean; sourceDate: string } | null;
}

function FxList() {
  const { t, language } = useI18n();
  const [rates, setRates] = useState<FxRate[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [params, setParams] = useSearchParams();
  const [chartPair, setChartPair] = useState<FxRate | null>(null);
  const chart = useQuoteHistory<FxHistory>(chartPair === null ? null : fxHistoryPath(chartPair.baseCurrency, chartPair.quoteCurrency));
  const { rate: rateText, longDate } = useQuoteTexts();
  const q = params.get('q') ?? '';
  const picked = { base: params.get('base') ?? 'all', quote: params.get('quote') ?? 'all', source: params.get('source') ?? 'all' };
  const set = (name: 'q' | 'base' | 'quote' | 'source', value: string) => {
    const next = new URLSearchParams(params);
    if (value === '' || value === 'all') next.delete(name);
    else next.set(name, value);
    setParams(next, { replace: true });
  };

  useEffect(() => {
    let live = true;
    api<{ rates: FxRate[] }>('/admin/quotes/fx').then(
      (data) => live && setRates(data?.rates ?? []),
      (failure) => live && setError(failure instanceof ApiError && failure.message ? failure.message : t('admin.quotesLoadFailed')),
    );
    return () => {
      live = false;
    };
  }, [t]);

  const all = rates ?? [];
  const needle = q.trim().toUpperCase();
  const shown = all.filter(
    (r) =>
      (!needle || r.baseCurrency.includes(needle) || r.quoteCurrency.includes(needle) || `${r.quoteCurrency}/${r.baseCurrency}`.includes(needle)) &&
      (picked.base === 'all' || r.baseCurrency === picked.base) &&
      (picked.quote === 'all' || r.quoteCurrency === picked.quote) &&
      (picked.source === 'all' || (r.latest && quoteSource(r.latest.source).normalized === picked.source)),
  );
  const filtered = q.trim() !== '' || picked.base !== 'all' || picked.quote !== 'all' || picked.source !== 'all';
  const choose = (label: string, name: 'base' | 'quote' | 'source', values: string[], text?: (v: string) => string) => (
    <AllSelect label={label} value={picked[name]} values={values} text={text} onChange={(v) => set(name, v)} />
  );

  const pairOf = (r: FxRate) => `${r.quoteCurrency}/${r.baseCurrency}`;
  const columns: AdminColumn<FxRate>[] = [
    {
      key: 'pair',
      header: t('admin.currencyPair'),
      cell: (r) => (
        <>
          <strong>{pairOf(r)}</strong>
          <span className="admin-cell-sub">{t('admin.oneQuoteIn', { quote: r.quoteCurrency, base: r.baseCurrency })}</span>
        </>
      ),
    },
    {
      key: 'rate',
      header: t('admin.lastRate'),
      cell: (r) =>
        r.latest ? (
          <>
            {rateText(Number(r.latest.rate), r.baseCurrency, r.quoteCurrency)}
            {r.latest.isCarry ? <CarryBadge title={t('admin.rateImported', { value1: longDate(r.latest.sourceDate) })} /> : null}
          </>
        ) : (
          '—'
        ),
    },
    {
      key: 'date',
      header: t('admin.rateDate'),
      cell: (r) => (
        <>
          {r.latest ? longDate(r.latest.date) : '—'}
          {r.latest?.isCarry ? <span className="admin-cell-sub">{`${t('admin.rateFrom')} ${longDate(r.latest.sourceDate)}`}</span> : null}
        </>
      ),
    },
    { key: 'source', header: t('admin.source'), cell: (r) => (r.latest ? <SourceBadge source={r.latest.source} /> : '—') },
    {
      key: 'actions',
      header: t('admin.colActions'),
      cell: (r) => (
        <>
          <ChartButton label={pairOf(r)} loading={chartLoading(chart, chartPair?.id === r.id)} onClick={() => setChartPair(r)} />
          <DetailsLink
            to={`/market-quotes/fx/${encodeURIComponent(r.baseCurrency)}/${encodeURIComponent(r.quoteCurrency)}`}
            query={params}
            label={t('admin.viewDetailsOf', { value1: pairOf(r) })}
          />
        </>
      ),
    },
  ];

  return (
    <>
      <SectionHeading title={t('admin.fxHeading')} intro={t('admin.fxIntro')} count={filtered ? t('admin.pairsOf', { value1: shown.length, value2: all.length }) : t('admin.pairsCount', { value1: all.length })} />
      <AdminFilterBar
        title={t('admin.rateFilters')}
        description={t('admin.rateFiltersIntro')}
        fieldCount={4}
        action={
          <Button variant="ghost" onClick={() => setParams(new URLSearchParams(), { replace: true })}>
            {t('admin.clear')}
          </Button>
        }
      >
        <Field label={t('admin.searchQuotes')}>
          <input type="search" value={q} placeholder={t('admin.ratePlaceholder')} onChange={(e) => set('q', e.target.value)} />
        </Field>
        {choose(t('admin.baseCurrency'), 'base', distinct(all.map((r) => r.baseCurrency)))}
        {choose(t('admin.quoteCurrency'), 'quote', distinct(all.map((r) => r.quoteCurrency)))}
        {choose(t('admin.source'), 'source', distinct(all.flatMap((r) => (r.latest ? [quoteSource(r.latest.source).normalized] : []))), (v) => quoteSource(v).label)}
      </AdminFilterBar>
      <ChartArea
        error={error}
        chart={chart}
        open={chartPair !== null}
        onCollapse={() => setChartPair(null)}
        chartProps={(data) => ({
          title: `${data.pair.quoteCurrency}/${data.pair.baseCurrency}`,
          points: fxChartPoints(data),
          info: <FxInfo answer={data} />,
          empty: t('admin.chartNoFx'),
          decimals: 6,
          formatValue: (v) => rateText(v, data.pair.baseCurrency, data.pair.quoteCurrency),
        })}
      />
      {rates && shown.length === 0 ? <p className="muted">{t(filtered ? 'admin.noPairsMatch' : 'admin.noRates')}</p> : null}
      {shown.length > 0 ? <AdminTable className="fx-list" columns={columns} rows={shown} rowKey={(r) => r.id} rowAttributes={(r) => ({ 'data-pair': r.id })} /> : null}
    </>
  );
}

interface StoredBenchmark {
  code: string;
  name: string;
  sourceKind: string;
  sourceLabel: string | null;
  sourceSymbol: string;
  lastValue: string | null;
  currency: string | null;
  firstDate: string | null;
  lastDate: string | null;
  pointCount: number;
  syncedAt: string | null;
  nextSyncAt: string | null;
  status: 'READY' | 'PENDING' | 'RUNNING' | 'RELOAD_PENDING' | 'STALE' | 'FAILED';
  lastError: string | null;
  failures: number;
}

const BENCHMARK_SOURCES: Record<string, string> = { YAHOO: 'Yahoo Finance', FINANCIAL_TIMES: 'Financial Times', GUS_CPI: 'GUS' };

function BenchmarkList() {
  const { t, language } = useI18n();
  const [benchmarks, setBenchmarks] = useState<StoredBenchmark[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [requested, setRequested] = useState<Set<string>>(new Set());
  const [chartCode, setChartCode] = useState<string | null>(null);
  const chart = useQuoteHistory<BenchmarkHistory>(chartCode === null ? null : benchmarkHistoryPath(chartCode));

  const load = useCallback(async () => {
    try {
      const data = await api<{ benchmarks: StoredBenchmark[] }>('/admin/quotes/benchmarks');
      setBenchmarks(data?.benchmarks ?? []);
      setError(null);
    } catch (failure) {
      setError(failure instanceof ApiError && failure.message ? failure.message : t('admin.quotesLoadFailed'));
    }
  }, [t]);

  useEffect(() => {
    void load();
  }, [load]);

  const reload = async (row: StoredBenchmark) => {
    setRequested((all) => new Set(all).add(row.code));
    try {
      await api(`/admin/quotes/benchmarks/${encodeURIComponent(row.code)}/reload-full`, { method: 'POST' });
      showToast(t('admin.reloadRequested', { value1: row.name }));
      await load();
    } catch (failure) {
      showToast(failure instanceof ApiError && failure.message ? failure.message : t('admin.quotesLoadFailed'), 'error');
    } finally {
      setRequested((all) => {
        const next = new Set(all);
        next.delete(row.code);
        return next;
      });
    }
  };

  const date = (value: string | null) => (value ? new Date(`${value}T00:00:00Z`).toLocaleDateString(dateLocale(language), { timeZone: 'UTC', dateStyle: 'medium' }) : '—');
  const dateTime = (value: string | null) => (value ? new Date(value).toLocaleString(dateLocale(language), { dateStyle: 'medium', timeStyle: 'short' }) : '—');
  const tone = (status: StoredBenchmark['status']) => (status === 'READY' ? 'completed' : status === 'STALE' || status === 'FAILED' ? 'failed' : 'running');

  const columns: AdminColumn<StoredBenchmark>[] = [
    {
      key: 'benchmark',
      header: t('admin.colBenchmark'),
      cell: (row) => (
        <>
          <strong>{row.name}</strong>
          <span className="admin-cell-sub">{row.code}</span>
        </>
      ),
    },
    {
      key: 'source',
      header: t('admin.source'),
      cell: (row) => (
        <>
          {BENCHMARK_SOURCES[row.sourceKind] ?? row.sourceKind}
          <span className="admin-cell-sub">{row.sourceSymbol}</span>
        </>
      ),
    },
    {
      key: 'last',
      header: t('admin.lastValue'),
      cell: (row) => (row.lastValue ? `${Number(row.lastValue).toLocaleString(language, { maximumFractionDigits: 4 })} ${row.currency ?? ''}` : '—'),
    },
    {
      key: 'coverage',
      header: t('admin.coverage'),
      cell: (row) =>
        row.lastDate ? (
          <>
            {date(row.lastDate)}
            {row.firstDate ? <span className="admin-cell-sub">{`${date(row.firstDate)} – ${date(row.lastDate)}`}</span> : null}
          </>
        ) : (
          '—'
        ),
    },
    { key: 'sessions', header: t('admin.sessions'), cell: (row) => row.pointCount.toLocaleString(language) },
    {
      key: 'sync',
      header: t('admin.synchronization'),
      cell: (row) => (
        <>
          {`${t('admin.syncLast')}: ${dateTime(row.syncedAt)}`}
          <span className="admin-cell-sub">{`${t('admin.syncNext')}: ${dateTime(row.nextSyncAt)}`}</span>
        </>
      ),
    },
    {
      key: 'status',
      header: t('admin.colStatus'),
      className: (row) => `admin-run-${tone(row.status)}`,
      cell: (row) => (
        <>
          {t(`admin.benchmark.${row.status}`)}
          {row.lastError ? <span className="admin-cell-sub">{row.lastError}</span> : null}
          {row.failures > 0 ? <span className="admin-cell-sub">{t('admin.failedAttempts', { value1: row.failures })}</span> : null}
        </>
      ),
    },
    {
      key: 'actions',
      header: t('admin.colActions'),
      cell: (row) => (
        <>
          <ChartButton
            label={row.name}
            loading={chartLoading(chart, chartCode === row.code)}
            disabled={row.pointCount === 0}
            onClick={() => setChartCode(row.code)}
          />
          <Button variant="secondary" disabled={requested.has(row.code) || row.status === 'RUNNING' || row.status === 'RELOAD_PENDING'} onClick={() => void reload(row)}>
            {t('admin.reloadFull')}
          </Button>
        </>
      ),
    },
  ];

  return (
    <>
      <SectionHeading title={t('admin.benchmarksHeading')} intro={t('admin.benchmarksIntro')} count={t('admin.benchmarksCount', { value1: benchmarks?.length ?? 0 })} />
      <ChartArea
        error={error}
        chart={chart}
        open={chartCode !== null}
        onCollapse={() => setChartCode(null)}
        chartProps={(data) => ({
          title: data.benchmark.name,
          points: benchmarkChartPoints(data),
          info: <span className="muted">{[data.benchmark.source, data.benchmark.currency].filter(Boolean).join(' · ')}</span>,
          empty: t('admin.noBenchmarks'),
          decimals: 4,
          formatValue: (v) => `${v.toLocaleString(language, { maximumFractionDigits: 4 })}${data.benchmark.currency ? ` ${data.benchmark.currency}` : ''}`,
          series: true,
        })}
      />
      {benchmarks && benchmarks.length === 0 ? <p className="muted">{t('admin.noBenchmarks')}</p> : null}
      {benchmarks && benchmarks.length > 0 ? (
        <AdminTable
          className="benchmark-list"
          columns={columns}
          rows={benchmarks}
          rowKey={(row) => row.code}
          rowAttributes={(row) => ({ 'data-code': row.code, 'data-status': row.status })}
        />
      ) : null}
    </>
  );
}

export default function AdminQuotesSectionPage() {
  const { section } = useParams();
  if (!(SECTIONS as readonly string[]).includes(section ?? '')) return <Navigate to="/market-quotes/eod" replace />;
  const current = section as Section;
  return (
    <QuotesFrame current={current}>
      {current === 'eod' || current === 'crypto-eod' ? (
        <EodMatrix key={current} crypto={current === 'crypto-eod'} />
      ) : current === 'fx' ? (
        <FxList />
      ) : current === 'benchmarks' ? (
        <BenchmarkList />
      ) : (
        <MqlList key={current} crypto={current === 'crypto-mql'} />
      )}
    </QuotesFrame>
  );
}
