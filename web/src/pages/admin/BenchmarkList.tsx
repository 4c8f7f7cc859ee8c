// The stored benchmarks: source, last value, coverage, synchronization and
// status of each, with a full reload on request.

import { useCallback, useEffect, useState } from 'react';
import { api } from '../../api/client';
import { ApiError } from '../../api/apiError';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale } from '../../platform/languages';
import { Button } from '../../ui/basics';
import { showToast } from '../../ui/toast';
import { AdminTable, type AdminColumn } from './AdminTable';
import { benchmarkChartPoints, benchmarkHistoryPath, useQuoteHistory, type BenchmarkHistory } from './QuoteHistory';
import { ChartArea, ChartButton, SectionHeading } from './quoteListParts';
import { benchmarkSourceLabel, benchmarkStatusTone, chartLoading, type BenchmarkStatus } from '../../quotes/browser';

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
  status: BenchmarkStatus;
  lastError: string | null;
  failures: number;
}

export function BenchmarkList() {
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
          {benchmarkSourceLabel(row.sourceKind)}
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
      className: (row) => `admin-run-${benchmarkStatusTone(row.status)}`,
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
