// The exchange-rate list: the latest stored rate per currency pair, with its
// date and source; its filters live in the query string.

import { useEffect, useState } from 'react';
import { useSearchParams } from 'react-router';
import { api } from '../../api/client';
import { ApiError } from '../../api/apiError';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Field } from '../../ui/basics';
import { AdminFilterBar } from './AdminFilterBar';
import { AdminTable, type AdminColumn } from './AdminTable';
import { FxInfo, useQuoteTexts } from './QuoteDetailsPage';
import { CarryBadge, SourceBadge, fxChartPoints, sourceLabel, fxHistoryPath, useQuoteHistory, type FxHistory } from './QuoteHistory';
import { AllSelect, ChartArea, ChartButton, DetailsLink, SectionHeading } from './quoteListParts';
import { chartLoading, distinct, fxFilterQuery, fxFiltersActive, fxFiltersOf, matchesFxFilters, quoteSource, type FxListFilters } from '../../quotes/browser';

interface FxRate {
  id: string;
  baseCurrency: string;
  quoteCurrency: string;
  latest: { rate: string; date: string; source: string; isCarry: boolean; sourceDate: string } | null;
}

export function FxList() {
  const { t, language } = useI18n();
  const [rates, setRates] = useState<FxRate[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [params, setParams] = useSearchParams();
  const [chartPair, setChartPair] = useState<FxRate | null>(null);
  const chart = useQuoteHistory<FxHistory>(chartPair === null ? null : fxHistoryPath(chartPair.baseCurrency, chartPair.quoteCurrency));
  const { rate: rateText, longDate } = useQuoteTexts();
  const picked = fxFiltersOf(params);
  const q = picked.q;
  const set = (name: keyof FxListFilters, value: string) => setParams(fxFilterQuery(params, name, value), { replace: true });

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
  const shown = all.filter((r) => matchesFxFilters(r, picked));
  const filtered = fxFiltersActive(picked);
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
        {choose(t('admin.source'), 'source', distinct(all.flatMap((r) => (r.latest ? [quoteSource(r.latest.source).normalized] : []))), (v) => sourceLabel(v, t))}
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
