// The history analysis page: the analysis of the stored daily valuations for
// a chosen period and account set, in eight views (value, returns, flows,
// drawdown, risk, structure, accounts, benchmarks), with saved views, a
// period comparison and a CSV export.

import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useSearchParams } from 'react-router';
import { useApiResource } from '../../api/useApiResource';
import { useAuth } from '../../auth/AuthProvider';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { usePublicView } from '../../workspaces/publicView';
import { useWorkspaceAccessToken } from '../../workspaces/accessToken';
import { readPreference, writePreference } from '../../platform/storage/consent';
import { PREFERENCE_PREFIXES } from '../../platform/storage/storageKeys';
import type { AnalysisInput, AnalysisOutput, BenchmarkSeries } from '../../history/analysis';
import {
  ANALYSIS_VIEWS,
  CSV_FILE_NAME,
  accountsQueryValue,
  analysisCsv,
  changedSettings,
  portfolioChoices,
  readStoredState,
  resetSettings,
  saveView,
  sortedIds,
  type AnalysisView,
  type StoredAnalysisState,
} from '../../history/analysisViews';
import { analysisKey, historyAnalysisRunner } from '../../history/runner';
import { createHistoryAnalysisWorker } from '../../history/worker';
import { useI18n } from '../../i18n/I18nProvider';
import { isIsoDate } from '../../money/dates';
import { normalizeHistoryAnalysisSettings, type HistoryAnalysisSettings } from '../../transfers/historyInputs';
import { Button, Callout, PageHeading } from '../../ui/basics';
import { onHistoryWriteCompleted } from '../../platform/workerLog';
import { saveBlob } from '../../workspaces/setupDefaults';
import type { HistoryAnswer } from './AccountHistoryPage';
import { AnalysisBody } from './AnalysisBody';
import { AnalysisToolbar } from './AnalysisToolbar';
import { SharedHoverProvider } from './HistoryChart';

const SERIES_MAX_AGE_MS = 300_000;
const SERIES_PATH = '/market-reference/analysis-series';

export function HistoryAnalysisPage({ tab }: { tab?: string }) {
  const { t } = useI18n();
  const view = usePublicView();
  const { session } = useAuth();
  const workspace = useSelectedWorkspace();
  const workspaceId = view ? view.workspace.id : (workspace?.id ?? null);
  const token = useWorkspaceAccessToken();
  const isPrivate = !view && workspace?.storageMode === 'PRIVATE';
  const [params, setParams] = useSearchParams();

  // ---------------------------------------------------------------- query state
  const accounts = sortedIds(params.get('accounts'));
  const accountsParam = accounts.join(',');
  const date = (name: string) => {
    const value = params.get(name);
    return value && isIsoDate(value) ? value : null;
  };
  const from = date('from');
  const to = date('to');
  const compareFrom = date('compareFrom');
  const compareTo = date('compareTo');
  const requestedView = params.get('view');
  const activeView: AnalysisView = (ANALYSIS_VIEWS as readonly string[]).includes(requestedView ?? '') ? (requestedView as AnalysisView) : tab === 'benchmarks' ? 'benchmarks' : 'value';
  const update = useCallback(
    (changes: Record<string, string | null>) => {
      setParams(
        (current) => {
          const next = new URLSearchParams(current);
          for (const [name, value] of Object.entries(changes)) {
            if (value === null || value === '') next.delete(name);
            else next.set(name, value);
          }
          return next;
        },
        { replace: true },
      );
    },
    [setParams],
  );

  // ---------------------------------------------------------------- stored state
  const storageKey = workspaceId ? `${PREFERENCE_PREFIXES.historyAnalysis}${session?.user.id ?? 'public'}.${workspaceId}` : null;
  const [stored, setStored] = useState<StoredAnalysisState>(() => readStoredState(storageKey ? readPreference(storageKey) : null));
  useEffect(() => setStored(readStoredState(storageKey ? readPreference(storageKey) : null)), [storageKey]);
  const persist = (next: StoredAnalysisState) => {
    setStored(next);
    if (storageKey) writePreference(storageKey, JSON.stringify(next));
  };
  const settings = stored.config;
  const changeSettings = (changes: Partial<HistoryAnalysisSettings>) => {
    persist({ ...stored, config: changedSettings(settings, changes) });
  };

  const resetFilters = () => {
    update({ from: null, to: null, accounts: null, compareFrom: null, compareTo: null });
    persist({ ...stored, config: resetSettings(settings) });
  };
  const filtered = accounts.length > 0 || Boolean(from || to || compareFrom || compareTo);

  // ---------------------------------------------------------------- data
  const headers = workspaceId ? { 'X-Workspace-Id': workspaceId } : undefined;
  const historyPath = accounts.length > 0 ? `/account-history?${new URLSearchParams({ accountIds: accountsParam })}` : '/account-history';
  const history = useApiResource<HistoryAnswer>(historyPath, { headers, token, enabled: Boolean(workspaceId) });
  const detailsPath = `/account-history?${new URLSearchParams(accounts.length > 0 ? { details: 'true', accountIds: accountsParam } : { details: 'true' })}`;
  const details = useApiResource<HistoryAnswer>(detailsPath, { headers, token, enabled: Boolean(workspaceId) && activeView === 'accounts' });
  const rows = useMemo(() => history.data?.rows ?? [], [history.data]);
  const sortedDates = useMemo(() => rows.map((row) => row.date).sort(), [rows]);
  const firstDate = sortedDates[0] ?? null;
  const lastDate = sortedDates[sortedDates.length - 1] ?? null;
  const currency = history.data?.baseCurrency ?? 'PLN';
  const seriesPath = firstDate && lastDate ? `${SERIES_PATH}?${new URLSearchParams({ baseCurrency: currency, from: firstDate, to: lastDate })}` : SERIES_PATH;
  const series = useApiResource<BenchmarkSeries[]>(seriesPath, { headers, token, maxAgeMs: SERIES_MAX_AGE_MS, enabled: Boolean(workspaceId && firstDate && lastDate) && activeView === 'benchmarks' });
  const recalculation = history.data?.recalculation ?? null;
  const pending = Boolean(recalculation && recalculation.state !== 'READY');

  // A failed run is not stored: trying again runs the same input anew.
  const [attempt, setAttempt] = useState(0);
  const reloadAll = useCallback(() => {
    setAttempt((n) => n + 1);
    setMain(undefined);
    history.reload(true);
    if (activeView === 'accounts') details.reload(true);
    if (activeView === 'benchmarks') series.reload(true);
  }, [history, details, series, activeView]);

  // A Private Vault reloads the history whenever a new history write has completed.
  const reloadHistory = history.reloadBackground;
  const reloadDetails = details.reloadBackground;
  useEffect(() => {
    if (!isPrivate || !workspaceId) return undefined;
    return onHistoryWriteCompleted(workspaceId, () => {
      reloadHistory(true);
      if (activeView === 'accounts') reloadDetails(true);
    });
  }, [isPrivate, workspaceId, reloadHistory, reloadDetails, activeView]);

  // ---------------------------------------------------------------- runs
  const [main, setMain] = useState<AnalysisOutput | null | undefined>(undefined);
  const [extra, setExtra] = useState<AnalysisOutput | null>(null);
  const scope = `${workspaceId}\u0000${token}\u0000${accountsParam}`;
  useEffect(() => {
    setMain(undefined);
    setExtra(null);
  }, [scope]);

  const config = useMemo(() => ({ ...settings, ...(from ? { from } : {}), ...(to ? { to } : {}) }), [settings, from, to]);
  // While a recalculation is pending the stored rows are analysed all the same, under its banner.
  const mainInput = useMemo<AnalysisInput | null>(() => {
    if (rows.length === 0) return null;
    const input: AnalysisInput = { rows, config };
    if (compareFrom && compareTo) input.comparison = { ...settings, from: compareFrom, to: compareTo };
    return input;
  }, [rows, config, settings, compareFrom, compareTo]);

  useEffect(() => {
    if (!mainInput || !workspaceId) {
      setMain(undefined);
      return undefined;
    }
    const key = analysisKey(workspaceId, token, mainInput);
    return historyAnalysisRunner.run(key, mainInput, () => createHistoryAnalysisWorker(workspaceId, isPrivate), (output) => setMain(output));
  }, [mainInput, workspaceId, token, isPrivate, attempt]);

  const accountHistories = activeView === 'accounts' ? details.data?.accountHistories : undefined;
  const benchmarkSeries = activeView === 'benchmarks' && Array.isArray(series.data) ? series.data : undefined;
  useEffect(() => {
    if (!workspaceId || rows.length === 0 || (!accountHistories && !benchmarkSeries)) {
      setExtra(null);
      return undefined;
    }
    const input: AnalysisInput = { rows, config, ...(accountHistories ? { accountHistories } : {}), ...(benchmarkSeries ? { benchmarks: benchmarkSeries } : {}) };
    const key = analysisKey(workspaceId, token, input);
    return historyAnalysisRunner.run(key, input, () => createHistoryAnalysisWorker(workspaceId, isPrivate), (output) => setExtra(output));
  }, [workspaceId, token, rows, config, accountHistories, benchmarkSeries, isPrivate]);

  // ---------------------------------------------------------------- toolbar
  const investment = (history.data?.accounts ?? []).filter((account) => account.kind !== 'BALANCE');
  const portfolios = useMemo(() => portfolioChoices(investment), [investment]);
  const allIds = investment.map((account) => account.id).sort();
  const selectedIds = accounts.length > 0 ? accounts : allIds;
  const matchingPortfolio = portfolios.find((p) => p.ids.join(',') === selectedIds.join(','))?.id ?? '';
  const setAccounts = (ids: string[]) => {
    const value = accountsQueryValue(ids, allIds);
    if (value !== undefined) update({ accounts: value });
  };
  const [viewName, setViewName] = useState('');

  const exportCsv = () => {
    if (!main) return;
    const text = analysisCsv({ currency, scope: accounts.length > 0 ? accounts : 'all', from, to, config: settings }, main.result.points);
    saveBlob(new Blob([text], { type: 'text/csv;charset=utf-8' }), CSV_FILE_NAME);
  };

  const toolbar = (
    <AnalysisToolbar
      portfolios={portfolios}
      matchingPortfolio={matchingPortfolio}
      accounts={investment}
      selectedIds={selectedIds}
      onAccounts={setAccounts}
      from={from}
      to={to}
      compareFrom={compareFrom}
      compareTo={compareTo}
      onQuery={update}
      settings={settings}
      onSettings={changeSettings}
      exportShown={!view}
      exportReady={Boolean(main)}
      onExport={exportCsv}
      lastDate={lastDate}
      onReset={resetFilters}
      viewName={viewName}
      onViewName={setViewName}
      savedViews={stored.presets}
      onSaveView={() => {
        persist({ ...stored, presets: saveView(stored.presets, viewName, settings, params.toString()) });
        setViewName('');
      }}
      onOpenView={(saved) => {
        persist({ ...stored, config: normalizeHistoryAnalysisSettings(saved.config) });
        setParams(new URLSearchParams(saved.query), { replace: true });
      }}
      comparison={main?.comparison ? { main: main.result.summary, other: main.comparison.summary } : null}
      currency={currency}
    />
  );

  // ---------------------------------------------------------------- page
  const heading = <PageHeading title={t('history.analysisTitle')} subtitle={t('history.analysisSubtitle')} />;
  const pendingNote = pending ? (
    <Callout tone="warning">
      <p>{t('history.analysisPending')}</p>
      <Button variant="secondary" onClick={reloadAll}>
        {t('history.tryAgain')}
      </Button>
    </Callout>
  ) : null;
  let body: ReactNode;
  if (!workspaceId) body = null;
  else if (history.loading && !history.data) body = <p className="muted">{t('history.loading')}</p>;
  else if ((history.error && !history.data) || main === null) {
    body = (
      <Callout tone="danger">
        <p>{t('history.loadFailed')}</p>
        <Button variant="secondary" onClick={reloadAll}>
          {t('history.tryAgain')}
        </Button>
        {/* An address may name accounts that are gone (a saved view, a bookmark, a shared link): the toolbar is not shown yet. */}
        {filtered ? (
          <Button variant="ghost" onClick={resetFilters}>
            {t('history.resetFilters')}
          </Button>
        ) : null}
      </Callout>
    );
  } else if (rows.length === 0) body = pending ? null : <p className="muted">{t('history.noValuations')}</p>;
  else if (!main) body = <p className="muted">{t('history.analysing')}</p>;
  else if (main.result.points.length === 0) body = <p className="muted">{t('history.noRangeValuations')}</p>;
  else {
    body = (
      <SharedHoverProvider>
        <AnalysisBody
          output={main}
          extra={extra}
          view={activeView}
          onView={(next) => update({ view: next })}
          currency={currency}
          onRange={(f, tDate) => update({ from: f, to: tDate })}
          seriesFailed={activeView === 'benchmarks' && Boolean(series.error)}
          onRetrySeries={() => series.reload(true)}
          shared={Boolean(view)}
          withComparison={!view || view.permissions.accounts}
        />
      </SharedHoverProvider>
    );
  }
  return (
    <div className="history-page history-analysis" data-testid="history-analysis">
      {heading}
      {workspaceId && history.data ? toolbar : null}
      {workspaceId && history.data ? pendingNote : null}
      {body}
    </div>
  );
}
