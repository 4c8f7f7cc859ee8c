// The current-quote list (traditional or crypto markets): the newest reading per
// instrument in demand, its daily change, and when the next attempt comes.

import { useEffect, useState } from 'react';
import { useSearchParams } from 'react-router';
import { api } from '../../api/client';
import { ApiError } from '../../api/apiError';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { isTranslationKey } from '../../i18n/texts';
import { dateLocale, type Language } from '../../platform/languages';
import { codedText } from './external/statusText';
import { AdminTable, type AdminColumn } from './AdminTable';
import { MqlInfo, useAge, useQuoteTexts } from './QuoteDetailsPage';
import { SourceBadge, instrumentChart, mqlChartPoints, mqlHistoryPath, useQuoteHistory, type MqlHistory } from './QuoteHistory';
import { ChartArea, ChartButton, DetailsLink, FilterBar, InstrumentCell, SectionHeading, useQuoteFilters } from './quoteListParts';
import { chartLoading, distinct, matchesQuoteFilters, quoteFiltersQuery, quoteSource, sourceChoices } from '../../quotes/browser';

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
  demand: { nextAttemptAt: string | null; retryAttempt: number | null; retryReason: string | null; lastError: string | null; lastErrorCode?: string | null; status: string | null } | null;
}

/** The retry note's tooltip: the listing and its last failure, by the failure's code where the console has a text for it. */
export function retryTitle(language: Language, row: Pick<MqlInstrument, 'ticker' | 'marketplace' | 'demand'>): string | undefined {
  const demand = row.demand;
  if (!demand?.lastError) return undefined;
  return `${row.ticker} (${row.marketplace}): ${codedText(language, demand.lastErrorCode, demand.lastError)}`;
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
        <span className="admin-cell-sub mql-retry" title={retryTitle(language, row)}>
          {retry}
        </span>
      ) : !quote && demand?.status ? (
        <span className="admin-cell-sub mql-demand-status">{codeText(t, 'admin.mqlDemand', demand.status)}</span>
      ) : null}
    </>
  );
}

export function MqlList({ crypto }: { crypto: boolean }) {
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
    sources: sourceChoices(all.flatMap(sourceOf)),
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
