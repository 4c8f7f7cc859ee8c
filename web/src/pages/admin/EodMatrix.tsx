// The end-of-day matrix (traditional or crypto markets): the prices of the last
// ten days per instrument in demand, with refreshes of the recent days or the
// whole history, polled until their demands settle.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { api } from '../../api/client';
import { ApiError } from '../../api/apiError';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { dateLocale } from '../../platform/languages';
import { Button, Callout } from '../../ui/basics';
import { HistoryIcon, ImportIcon } from '../../ui/icons';
import { showToast } from '../../ui/toast';
import { AdminTable, type AdminColumn } from './AdminTable';
import { EodInfo, useQuoteTexts } from './QuoteDetailsPage';
import { SourceBadge, eodChartPoints, eodHistoryPath, instrumentChart, useQuoteHistory, type EodHistory } from './QuoteHistory';
import { ChartArea, ChartButton, DetailsLink, FilterBar, InstrumentCell, SectionHeading, useQuoteFilters } from './quoteListParts';
import {
  chartLoading,
  countsShownOfTotal,
  distinct,
  eodPriceText,
  inListingView,
  isWeekendDate,
  matchesQuoteFilters,
  quoteFiltersQuery,
  quoteSource,
  refreshStatesAfterLoad,
  refreshesPending,
  sourceChoices,
  type RefreshState,
} from '../../quotes/browser';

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

export function EodMatrix({ crypto }: { crypto: boolean }) {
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
      setRefreshes((all) => refreshStatesAfterLoad(all, data.instruments));
    } catch (failure) {
      if (mine === latest.current) setError(failure instanceof ApiError && failure.message ? failure.message : t('admin.quotesLoadFailed'));
    }
  }, [path, t]);

  useEffect(() => {
    void load();
  }, [load]);

  const waiting = refreshesPending(refreshes);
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
    sources: sourceChoices(instruments.flatMap(sourcesOf)),
  };
  const delistedCount = crypto ? 0 : instruments.filter((row) => row.listingStatus === 'DELISTED').length;
  const shown = instruments.filter((row) => matchesQuoteFilters(row, filters, sourcesOf(row), language) && inListingView(row.listingStatus, filters.listing));
  const filtered = quoteFiltersQuery(filters).size > 0;
  const delistedView = !crypto && filters.listing === 'delisted';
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
              {eodPriceText(price.price, row.quoteUnit, row.currency, language)}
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
