// "/market-quotes/:section": the administrators' browsers of stored market
// data: the EOD matrix of the last ten days with refreshes, and the latest
// current-quote readings. List filters live in the query string.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Link, Navigate, useParams, useSearchParams } from 'react-router';
import { api } from '../../api/client';
import { ApiError } from '../../api/apiError';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Button, Callout, Field } from '../../ui/basics';
import { showToast } from '../../ui/toast';
import {
  isWeekendDate,
  nextRefreshState,
  quoteFiltersOf,
  quoteFiltersQuery,
  quoteSource,
  type QuoteListFilters,
  type RefreshState,
} from './quoteRules';
import { QuoteHistoryChart, SourceBadge, eodChartPoints, eodHistoryPath, fxChartPoints, fxHistoryPath, benchmarkChartPoints, benchmarkHistoryPath, mqlChartPoints, mqlHistoryPath, useQuoteHistory, type BenchmarkHistory, type EodHistory, type FxHistory, type MqlHistory } from './QuoteHistory';
import { EodInfo, FxInfo, MqlInfo, useAge, useQuoteTexts } from './QuoteDetailsPage';
import { QuotesFrame } from './QuotesFrame';
import './admin.css';

/** The sections built so far; any other address leads to the EOD matrix. */
const SECTIONS = ['eod', 'mql', 'crypto-eod', 'crypto-mql', 'fx', 'benchmarks'] as const;
type Section = (typeof SECTIONS)[number];
const POLL_MS = 3000;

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
}

function useQuoteFilters(crypto: boolean) {
  const [params, setParams] = useSearchParams();
  const filters = quoteFiltersOf(params, crypto);
  const set = (next: Partial<QuoteListFilters>) => setParams(quoteFiltersQuery({ ...filters, ...next }), { replace: true });
  const clear = () => setParams(new URLSearchParams(), { replace: true });
  return { filters, set, clear };
}

function matches(item: { ticker: string; name: string; marketplace: string; currency: string }, filters: QuoteListFilters, sources: string[], language: string) {
  const needle = filters.q.trim().toLocaleLowerCase(language);
  if (needle && !item.ticker.toLocaleLowerCase(language).includes(needle) && !item.name.toLocaleLowerCase(language).includes(needle)) return false;
  if (filters.market !== 'all' && item.marketplace !== filters.market) return false;
  if (filters.currency !== 'all' && item.currency !== filters.currency) return false;
  if (filters.source !== 'all' && !sources.includes(filters.source)) return false;
  return true;
}

function FilterBar({
  options,
  filters,
  set,
  clear,
  crypto,
  listing,
}: {
  options: { markets: string[]; currencies: string[]; sources: string[] };
  filters: QuoteListFilters;
  set: (next: Partial<QuoteListFilters>) => void;
  clear: () => void;
  crypto: boolean;
  listing: boolean;
}) {
  const { t } = useI18n();
  const [open, setOpen] = useState(true);
  const select = (label: string, value: string, values: string[], name: 'market' | 'currency' | 'source', text = (v: string) => v) => (
    <Field label={label}>
      <select value={value} onChange={(e) => set({ [name]: e.target.value })}>
        <option value="all">{t('admin.all')}</option>
        {values.map((v) => (
          <option key={v} value={v}>
            {text(v)}
          </option>
        ))}
      </select>
    </Field>
  );
  return (
    <section className="admin-filter-bar rd-card" aria-label={t('admin.quoteFilters')}>
      <header className="admin-switch-card-header">
        <h2>{t('admin.quoteFilters')}</h2>
        <span className="muted">{t('admin.quoteFiltersIntro')}</span>
        <Button variant="ghost" onClick={clear}>
          {t('admin.clear')}
        </Button>
        <Button variant="ghost" className="admin-filter-toggle" aria-pressed={open} aria-label={t('admin.showFilters')} onClick={() => setOpen(!open)}>
          {open ? '−' : '+'}
        </Button>
      </header>
      <div className={`admin-filters${open ? '' : ' admin-filters-closed'}`}>
        <Field label={t('admin.searchQuotes')}>
          <input type="search" value={filters.q} placeholder={t('admin.searchQuotesPlaceholder')} onChange={(e) => set({ q: e.target.value })} />
        </Field>
        {select(t('admin.market'), filters.market, options.markets, 'market')}
        {select(t('admin.currency'), filters.currency, options.currencies, 'currency')}
        {select(t('admin.source'), filters.source, options.sources, 'source', (v) => quoteSource(v).label)}
        {listing && !crypto ? (
          <Field label={t('admin.colStatus')}>
            <select value={filters.listing} onChange={(e) => set({ listing: e.target.value as QuoteListFilters['listing'] })}>
              <option value="current">{t('admin.active')}</option>
              <option value="all">{t('admin.all')}</option>
            </select>
          </Field>
        ) : null}
      </div>
    </section>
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
      setRefreshes((all) => ({ ...all, [key]: { ...all[key]!, status: 'FAILED' } }));
      showToast(failure instanceof ApiError && failure.message ? failure.message : t('admin.refreshFailed'), 'error');
    }
  };

  const instruments = useMemo(() => answer?.instruments ?? [], [answer]);
  const sourcesOf = (row: EodInstrument) => distinct(row.prices.filter((p) => p !== null).map((p) => quoteSource(p!.source).normalized));
  const options = {
    markets: distinct(instruments.map((i) => i.marketplace)),
    currencies: distinct(instruments.map((i) => i.currency)),
    sources: distinct(instruments.flatMap(sourcesOf)).sort((a, b) => quoteSource(a).label.localeCompare(quoteSource(b).label)),
  };
  const shown = instruments.filter((row) => matches(row, filters, sourcesOf(row), language) && (filters.listing !== 'delisted' || row.listingStatus === 'DELISTED') && (filters.listing !== 'current' || row.listingStatus !== 'DELISTED'));
  const filtered = quoteFiltersQuery(filters).size > 0;
  const number = (value: string, unit: string, currency: string) => {
    const text = Number(value).toLocaleString(language, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    return unit === 'PERCENT_OF_NOMINAL' ? `${text}%` : `${text} ${currency}`;
  };
  const relative = (index: number) => (index === 0 ? t('admin.yesterday') : index === 1 ? t('admin.dayBeforeYesterday') : t('admin.daysAgo', { value1: index + 1 }));

  return (
    <>
      <header className="admin-section-heading">
        <h2>{t(crypto ? 'admin.cryptoEodHeading' : 'admin.eodHeading')}</h2>
        <p className="muted">{t(crypto ? 'admin.cryptoEodIntro' : 'admin.eodIntro')}</p>
        <span className="muted">
          {filtered ? t('admin.instrumentsOf', { value1: shown.length, value2: instruments.length }) : t('admin.instrumentsCount', { value1: instruments.length })}
        </span>
      </header>
      <FilterBar options={options} filters={filters} set={set} clear={clear} crypto={crypto} listing />
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {chart.error ? <Callout tone="danger">{chart.error}</Callout> : null}
      {chartId !== null && chart.data ? (
        <QuoteHistoryChart
          title={chart.data.instrument.ticker}
          points={eodChartPoints(chart.data)}
          info={<EodInfo answer={chart.data} />}
          empty={t('admin.chartNoEod')}
          decimals={4}
          formatValue={(v) => priceText(v, chart.data!.instrument.quoteUnit, chart.data!.instrument.currency)}
          defaultExpanded
          onCollapse={() => setChartId(null)}
        />
      ) : null}
      {answer && shown.length === 0 ? <p className="muted">{t(filtered ? 'admin.noInstrumentsMatch' : 'admin.noInstrumentsInDemand')}</p> : null}
      {answer && shown.length > 0 ? (
        <div className="admin-table-wrap">
          <table className="admin-table eod-matrix">
            <thead>
              <tr>
                <th>{t('admin.colInstrument')}</th>
                {answer.dates.map((date, index) => (
                  <th key={date} data-date={date} className={isWeekendDate(date) ? 'eod-weekend' : undefined}>
                    {new Date(`${date}T00:00:00Z`).toLocaleDateString(language, { timeZone: 'UTC', day: '2-digit', month: '2-digit' })}
                    <span className="admin-cell-sub">{new Date(`${date}T00:00:00Z`).toLocaleDateString(language, { timeZone: 'UTC', weekday: 'long' })}</span>
                    <span className="admin-cell-sub">{relative(index)}</span>
                  </th>
                ))}
                <th>{t('admin.colActions')}</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((row) => {
                const state = refreshes[row.globalInstrumentId ?? row.id];
                const busy = state?.status === 'QUEUED' || state?.status === 'WAITING';
                const off = !row.syncEnabled;
                return (
                  <tr key={row.id} data-key={row.key}>
                    <td>
                      <strong title={row.name}>{row.ticker}</strong>
                      <span className="admin-cell-sub">
                        {row.marketplace} · {row.currency}
                      </span>
                      {row.isin ? <span className="admin-cell-sub">ISIN {row.isin}</span> : null}
                    </td>
                    {row.prices.map((price, index) => (
                      <td key={answer.dates[index]} className={`eod-price${isWeekendDate(answer.dates[index]!) ? ' eod-weekend' : ''}`}>
                        {price ? (
                          <>
                            {number(price.price, row.quoteUnit, row.currency)}
                            <SourceBadge source={price.source} />
                          </>
                        ) : (
                          '—'
                        )}
                      </td>
                    ))}
                    <td>
                      {!crypto ? (
                        <>
                          <Button variant="secondary" disabled={off || busy} title={off ? t('admin.disabledByAdmin') : undefined} onClick={() => void refresh(row, false)}>
                            {t('admin.fetchEod')}
                          </Button>
                          <Button variant="secondary" disabled={off || busy} title={off ? t('admin.disabledByAdmin') : undefined} onClick={() => void refresh(row, true)}>
                            {t('admin.fetchFullHistory')}
                          </Button>
                        </>
                      ) : null}
                      <Button
                        variant="secondary"
                        aria-label={t('admin.viewChartOf', { value1: row.ticker })}
                        onClick={() => setChartId(row.id)}
                      >
                        {chartId === row.id && chart.data === null && chart.error === null ? t('admin.loadingChart') : t('admin.viewChart')}
                      </Button>
                      <DetailsLink to={`/market-quotes/${crypto ? 'crypto-eod' : 'eod'}/${encodeURIComponent(row.id)}`} query={params} label={t('admin.viewDetailsOf', { value1: row.ticker })} />
                      {state ? (
                        <span className={`admin-cell-sub eod-refresh eod-refresh-${state.status.toLowerCase()}`} title={state.error ?? undefined}>
                          {t(`admin.refresh.${state.status}` as TranslationKey)}
                        </span>
                      ) : null}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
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
  const { price: priceText } = useQuoteTexts();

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
  const options = { markets: distinct(all.map((i) => i.marketplace)), currencies: distinct(all.map((i) => i.currency)), sources: distinct(all.flatMap(sourceOf)) };
  const shown = all.filter((row) => matches(row, filters, sourceOf(row), language));
  const filtered = quoteFiltersQuery(filters).size > 0;
  const age = useAge();
  const signed = (value: string) => `${Number(value) > 0 ? '+' : ''}${Number(value).toLocaleString(language, { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;

  return (
    <>
      <header className="admin-section-heading">
        <h2>{t(crypto ? 'admin.cryptoMqlHeading' : 'admin.mqlHeading')}</h2>
        <p className="muted">{t(crypto ? 'admin.cryptoMqlIntro' : 'admin.mqlIntro')}</p>
        <span className="muted">{filtered ? t('admin.instrumentsOf', { value1: shown.length, value2: all.length }) : t('admin.instrumentsCount', { value1: all.length })}</span>
      </header>
      <FilterBar options={options} filters={filters} set={set} clear={clear} crypto listing={false} />
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {chart.error ? <Callout tone="danger">{chart.error}</Callout> : null}
      {chartId !== null && chart.data ? (
        <QuoteHistoryChart
          title={chart.data.instrument.ticker}
          points={mqlChartPoints(chart.data)}
          info={<MqlInfo answer={chart.data} />}
          empty={t('admin.chartNoMql')}
          decimals={4}
          formatValue={(v) => priceText(v, chart.data!.instrument.quoteUnit, chart.data!.instrument.currency)}
          readings
          defaultExpanded
          onCollapse={() => setChartId(null)}
        />
      ) : null}
      {instruments && shown.length === 0 ? <p className="muted">{t(filtered ? 'admin.noInstrumentsMatch' : 'admin.noInstrumentsInDemand')}</p> : null}
      {shown.length > 0 ? (
        <div className="admin-table-wrap">
          <table className="admin-table mql-list">
            <thead>
              <tr>
                <th>{t('admin.colInstrument')}</th>
                <th>{t('admin.latestResult')}</th>
                <th>{t('admin.dailyChange')}</th>
                <th>{t('admin.downloaded')}</th>
                <th>{t('admin.colActions')}</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((row) => (
                <tr key={row.id} data-key={row.key}>
                  <td>
                    <strong title={row.name}>{row.ticker}</strong>
                    <span className="admin-cell-sub">
                      {row.marketplace} · {row.currency}
                    </span>
                  </td>
                  <td>
                    {row.quote ? (
                      <>
                        {Number(row.quote.price).toLocaleString(language, { minimumFractionDigits: 2, maximumFractionDigits: 2 })} {row.currency}
                        <SourceBadge source={row.quote.source} />
                      </>
                    ) : (
                      t('admin.noMqlReading')
                    )}
                  </td>
                  <td className={row.quote?.dailyChangePercent ? (Number(row.quote.dailyChangePercent) < 0 ? 'value-negative' : 'value-positive') : undefined}>
                    {row.quote?.dailyChange && row.quote.dailyChangePercent ? `${signed(row.quote.dailyChange)} (${signed(row.quote.dailyChangePercent)}%)` : '—'}
                  </td>
                  <td>
                    {row.quote ? (
                      <>
                        {new Date(row.quote.fetchedAt).toLocaleString(language, { dateStyle: 'medium', timeStyle: 'medium' })}
                        <span className="admin-cell-sub">{age(row.quote.fetchedAt)}</span>
                      </>
                    ) : (
                      '—'
                    )}
                  </td>
                  <td>
                    <Button
                      variant="secondary"
                      disabled={row.quote === null}
                      title={row.quote === null ? t('admin.noMqlHistoryShort') : undefined}
                      aria-label={t('admin.viewChartOf', { value1: row.ticker })}
                      onClick={() => setChartId(row.id)}
                    >
                      {chartId === row.id && chart.data === null && chart.error === null ? t('admin.loadingChart') : t('admin.viewChart')}
                    </Button>
                    <DetailsLink to={`/market-quotes/${crypto ? 'crypto-mql' : 'mql'}/${encodeURIComponent(row.id)}`} query={params} label={t('admin.viewDetailsOf', { value1: row.ticker })} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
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
  const { rate: rateText } = useQuoteTexts();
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
  const longDate = (date: string) => new Date(`${date}T00:00:00Z`).toLocaleDateString(language, { timeZone: 'UTC', dateStyle: 'long' });
  const choose = (label: string, name: 'base' | 'quote' | 'source', values: string[], text = (v: string) => v) => (
    <Field label={label}>
      <select value={picked[name]} onChange={(e) => set(name, e.target.value)}>
        <option value="all">{t('admin.all')}</option>
        {values.map((v) => (
          <option key={v} value={v}>
            {text(v)}
          </option>
        ))}
      </select>
    </Field>
  );

  return (
    <>
      <header className="admin-section-heading">
        <h2>{t('admin.fxHeading')}</h2>
        <p className="muted">{t('admin.fxIntro')}</p>
        <span className="muted">{filtered ? t('admin.pairsOf', { value1: shown.length, value2: all.length }) : t('admin.pairsCount', { value1: all.length })}</span>
      </header>
      <section className="admin-filter-bar rd-card" aria-label={t('admin.rateFilters')}>
        <header className="admin-switch-card-header">
          <h2>{t('admin.rateFilters')}</h2>
          <span className="muted">{t('admin.rateFiltersIntro')}</span>
          <Button variant="ghost" onClick={() => setParams(new URLSearchParams(), { replace: true })}>
            {t('admin.clear')}
          </Button>
        </header>
        <div className="admin-filters">
          <Field label={t('admin.searchQuotes')}>
            <input type="search" value={q} placeholder={t('admin.ratePlaceholder')} onChange={(e) => set('q', e.target.value)} />
          </Field>
          {choose(t('admin.baseCurrency'), 'base', distinct(all.map((r) => r.baseCurrency)))}
          {choose(t('admin.quoteCurrency'), 'quote', distinct(all.map((r) => r.quoteCurrency)))}
          {choose(t('admin.source'), 'source', distinct(all.flatMap((r) => (r.latest ? [quoteSource(r.latest.source).normalized] : []))), (v) => quoteSource(v).label)}
        </div>
      </section>
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {chart.error ? <Callout tone="danger">{chart.error}</Callout> : null}
      {chartPair !== null && chart.data ? (
        <QuoteHistoryChart
          title={`${chart.data.pair.quoteCurrency}/${chart.data.pair.baseCurrency}`}
          points={fxChartPoints(chart.data)}
          info={<FxInfo answer={chart.data} />}
          empty={t('admin.chartNoFx')}
          decimals={6}
          formatValue={(v) => rateText(v, chart.data!.pair.baseCurrency, chart.data!.pair.quoteCurrency)}
          defaultExpanded
          onCollapse={() => setChartPair(null)}
        />
      ) : null}
      {rates && shown.length === 0 ? <p className="muted">{t(filtered ? 'admin.noPairsMatch' : 'admin.noRates')}</p> : null}
      {shown.length > 0 ? (
        <div className="admin-table-wrap">
          <table className="admin-table fx-list">
            <thead>
              <tr>
                <th>{t('admin.currencyPair')}</th>
                <th>{t('admin.lastRate')}</th>
                <th>{t('admin.rateDate')}</th>
                <th>{t('admin.source')}</th>
                <th>{t('admin.colActions')}</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((r) => (
                <tr key={r.id} data-pair={r.id}>
                  <td>
                    <strong>
                      {r.quoteCurrency}/{r.baseCurrency}
                    </strong>
                    <span className="admin-cell-sub">{t('admin.oneQuoteIn', { quote: r.quoteCurrency, base: r.baseCurrency })}</span>
                  </td>
                  <td>
                    {r.latest ? (
                      <>
                        {`1 ${r.quoteCurrency} = ${Number(r.latest.rate).toLocaleString(language, { minimumFractionDigits: 2, maximumFractionDigits: 6 })} ${r.baseCurrency}`}
                        {r.latest.isCarry ? (
                          <span className="ui-badge ui-badge-warning" title={t('admin.rateImported', { value1: longDate(r.latest.sourceDate) })}>
                            {t('admin.carry')}
                          </span>
                        ) : null}
                      </>
                    ) : (
                      '—'
                    )}
                  </td>
                  <td>
                    {r.latest ? longDate(r.latest.date) : '—'}
                    {r.latest?.isCarry ? <span className="admin-cell-sub">{`${t('admin.rateFrom')} ${longDate(r.latest.sourceDate)}`}</span> : null}
                  </td>
                  <td>{r.latest ? <SourceBadge source={r.latest.source} /> : '—'}</td>
                  <td>
                    <Button variant="secondary" aria-label={t('admin.viewChartOf', { value1: `${r.quoteCurrency}/${r.baseCurrency}` })} onClick={() => setChartPair(r)}>
                      {chartPair?.id === r.id && chart.data === null && chart.error === null ? t('admin.loadingChart') : t('admin.viewChart')}
                    </Button>
                    <DetailsLink
                      to={`/market-quotes/fx/${encodeURIComponent(r.baseCurrency)}/${encodeURIComponent(r.quoteCurrency)}`}
                      query={params}
                      label={t('admin.viewDetailsOf', { value1: `${r.quoteCurrency}/${r.baseCurrency}` })}
                    />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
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

  const date = (value: string | null) => (value ? new Date(`${value}T00:00:00Z`).toLocaleDateString(language, { timeZone: 'UTC', dateStyle: 'medium' }) : '—');
  const dateTime = (value: string | null) => (value ? new Date(value).toLocaleString(language, { dateStyle: 'medium', timeStyle: 'short' }) : '—');
  const tone = (status: StoredBenchmark['status']) => (status === 'READY' ? 'completed' : status === 'STALE' || status === 'FAILED' ? 'failed' : 'running');

  return (
    <>
      <header className="admin-section-heading">
        <h2>{t('admin.benchmarksHeading')}</h2>
        <p className="muted">{t('admin.benchmarksIntro')}</p>
        <span className="muted">{t('admin.benchmarksCount', { value1: benchmarks?.length ?? 0 })}</span>
      </header>
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {chart.error ? <Callout tone="danger">{chart.error}</Callout> : null}
      {chartCode !== null && chart.data ? (
        <QuoteHistoryChart
          title={chart.data.benchmark.name}
          points={benchmarkChartPoints(chart.data)}
          info={<span className="muted">{[chart.data.benchmark.source, chart.data.benchmark.currency].filter(Boolean).join(' · ')}</span>}
          empty={t('admin.noBenchmarks')}
          decimals={4}
          formatValue={(v) => `${v.toLocaleString(language, { maximumFractionDigits: 4 })}${chart.data!.benchmark.currency ? ` ${chart.data!.benchmark.currency}` : ''}`}
          series
          defaultExpanded
          onCollapse={() => setChartCode(null)}
        />
      ) : null}
      {benchmarks && benchmarks.length === 0 ? <p className="muted">{t('admin.noBenchmarks')}</p> : null}
      {benchmarks && benchmarks.length > 0 ? (
        <div className="admin-table-wrap">
          <table className="admin-table benchmark-list">
            <thead>
              <tr>
                <th>{t('admin.colBenchmark')}</th>
                <th>{t('admin.source')}</th>
                <th>{t('admin.lastValue')}</th>
                <th>{t('admin.coverage')}</th>
                <th>{t('admin.sessions')}</th>
                <th>{t('admin.synchronization')}</th>
                <th>{t('admin.colStatus')}</th>
                <th>{t('admin.colActions')}</th>
              </tr>
            </thead>
            <tbody>
              {benchmarks.map((row) => (
                <tr key={row.code} data-code={row.code} data-status={row.status}>
                  <td>
                    <strong>{row.name}</strong>
                    <span className="admin-cell-sub">{row.code}</span>
                  </td>
                  <td>
                    {BENCHMARK_SOURCES[row.sourceKind] ?? row.sourceKind}
                    <span className="admin-cell-sub">{row.sourceSymbol}</span>
                  </td>
                  <td>{row.lastValue ? `${Number(row.lastValue).toLocaleString(language, { maximumFractionDigits: 4 })} ${row.currency ?? ''}` : '—'}</td>
                  <td>
                    {date(row.lastDate)}
                    {row.firstDate ? <span className="admin-cell-sub">{`${date(row.firstDate)} – ${date(row.lastDate)}`}</span> : null}
                  </td>
                  <td>{row.pointCount.toLocaleString(language)}</td>
                  <td>
                    {`${t('admin.syncLast')}: ${dateTime(row.syncedAt)}`}
                    <span className="admin-cell-sub">{`${t('admin.syncNext')}: ${dateTime(row.nextSyncAt)}`}</span>
                  </td>
                  <td className={`admin-run-${tone(row.status)}`}>
                    {t(`admin.benchmark.${row.status}`)}
                    {row.lastError ? <span className="admin-cell-sub">{row.lastError}</span> : null}
                    {row.failures > 0 ? <span className="admin-cell-sub">{t('admin.failedAttempts', { value1: row.failures })}</span> : null}
                  </td>
                  <td>
                    <Button variant="secondary" disabled={row.pointCount === 0} aria-label={t('admin.viewChartOf', { value1: row.name })} onClick={() => setChartCode(row.code)}>
                      {chartCode === row.code && chart.data === null && chart.error === null ? t('admin.loadingChart') : t('admin.viewChart')}
                    </Button>
                    <Button
                      variant="secondary"
                      disabled={requested.has(row.code) || row.status === 'RUNNING' || row.status === 'RELOAD_PENDING'}
                      onClick={() => void reload(row)}
                    >
                      {t('admin.reloadFull')}
                    </Button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
    </>
  );
}

export default function MarketQuotesPage() {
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
