// The history pages' routes: "/history/:tab?" with the valuations table and
// the transfer history as tabs, and "/benchmarks/:tab?" with the history
// analysis page.

import { Navigate, useLocation, useParams } from 'react-router';
import { FeatureRoute } from '../../app/guards';
import { usePublicView } from '../../workspaces/publicView';
import { useI18n } from '../../i18n/I18nProvider';
import { Tabs } from '../../ui/Tabs';
import { TransferHistoryPage } from '../transactions/TransferHistory';
import { AccountHistoryPage } from './AccountHistoryPage';
import { HistoryAnalysisPage } from './HistoryAnalysisPage';
import { StandaloneBenchmarksPage } from '../benchmarks/BenchmarksPage';
import './history.css';

type HistoryTab = 'table' | 'transfers';

function HistoryTabs({ value }: { value: HistoryTab }) {
  const { t } = useI18n();
  return (
    <Tabs
      idPrefix="history-tabs"
      links
      ariaLabel={t('history.title')}
      value={value}
      items={[
        { value: 'table', label: t('history.tabValuations'), to: '/history/table' },
        { value: 'transfers', label: t('history.tabTransfers'), to: '/history/transfers' },
      ]}
    />
  );
}

export function HistoryRoute() {
  const { tab } = useParams();
  const { search } = useLocation();
  const view = usePublicView();
  const base = view?.basePath ?? '';
  if (tab === 'analysis') return <Navigate to={`${base}/benchmarks/analysis${search}`} replace />;
  if (tab === 'transfers') {
    if (view) return <Navigate to={`${base}/history/table`} replace />;
    return (
      <>
        <HistoryTabs value="transfers" />
        <TransferHistoryPage />
      </>
    );
  }
  return (
    <>
      {view ? null : <HistoryTabs value="table" />}
      <AccountHistoryPage />
    </>
  );
}

const ETF_REDIRECTS: Readonly<Record<string, string>> = {
  'etf-look-through': '/etf-analysis/structure',
  'etf-performance': '/etf-analysis/performance',
};

export function BenchmarksRoute() {
  const { tab } = useParams();
  const view = usePublicView();
  if (!view && tab && ETF_REDIRECTS[tab]) return <Navigate to={ETF_REDIRECTS[tab]} replace />;
  // A shared view without history access gets the benchmarks alone.
  if (view && !view.permissions.history) {
    return (
      <FeatureRoute feature="BENCHMARKS">
        <StandaloneBenchmarksPage />
      </FeatureRoute>
    );
  }
  return (
    <FeatureRoute feature="BENCHMARKS">
      <HistoryAnalysisPage tab={tab} />
    </FeatureRoute>
  );
}
