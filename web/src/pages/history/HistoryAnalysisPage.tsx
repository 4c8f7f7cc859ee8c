// The history analysis page: the analysis of the stored daily valuations for
// a chosen period and account set, in eight views (value, returns, flows,
// drawdown, risk, structure, accounts, benchmarks), with saved views, a
// period comparison and a CSV export.

import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { Link, useSearchParams } from 'react-router';
import { useApiResource } from '../../api/useApiResource';
import { useAuth } from '../../auth/AuthProvider';
import { useSelectedWorkspace } from '../../app/selectedWorkspace';
import { usePublicView } from '../../app/shell/publicView';
import { readPreference, writePreference } from '../../app/storage/consent';
import { PREFERENCE_PREFIXES } from '../../app/storage/storageKeys';
import type { AnalysisInput, AnalysisOutput, AnalysisSummary, BenchmarkSeries, HistoryAnalysis } from '../../history/analysis';
import {
  ANALYSIS_VIEWS,
  CSV_FILE_NAME,
  RANGE_BUTTONS,
  analysisCsv,
  rangeButtonFrom,
  readStoredState,
  resetSettings,
  saveView,
  type AnalysisView,
  type SavedView,
  type StoredAnalysisState,
} from '../../history/analysisViews';
import { analysisKey, historyAnalysisRunner } from '../../history/runner';
import { createHistoryAnalysisWorker } from '../../history/worker';
import { useI18n } from '../../i18n/I18nProvider';
import { isIsoDate } from '../../money/dates';
import { HISTORY_INTERVALS, normalizeHistoryAnalysisSettings, type HistoryAnalysisSettings, type HistoryInterval } from '../../transfers/historyInputs';
import { Button, Callout, Field, InfoTip } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import { netDepositEvents } from '../../ui/charts';
import { onHistoryWriteCompleted } from '../../vault/service/workerLog';
import { saveBlob } from '../../workspaces/setupDefaults';
import type { HistoryAnswer } from './AccountHistoryPage';
import { AnalysisBenchmarks } from '../benchmarks/BenchmarksPage';
import { HistoryChart, SharedHoverProvider } from './HistoryChart';
import { toNumber, useHistoryFormat } from './format';
import { dateLocale } from '../../i18n/languages';

const SERIES_MAX_AGE_MS = 300_000;
const ROLLING_CHOICES = [30, 90, 180, 365, 1095];
const CONFIDENCE_CHOICES = [0.9, 0.95, 0.99];
const SERIES_PATH = '/market-reference/analysis-series';

const sortedIds = (text: string | null) =>
  (text ?? '')
    .split(',')
    .map((id) => id.trim())
    .filter(Boolean)
    .sort();

function cellStyle(value: number | null): { backgroundColor?: string } {
  if (value === null || !Number.isFinite(value)) return {};
  const share = Math.min(40, 8 + 2 * Math.abs(value));
  return { backgroundColor: `color-mix(in srgb, var(${value >= 0 ? '--color-success' : '--color-danger'}) ${share}%, transparent)` };
}

export function HistoryAnalysisPage({ tab }: { tab?: string }) {
  const { t } = useI18n();
  const view = usePublicView();
  const { session } = useAuth();
  const workspace = useSelectedWorkspace();
  const workspaceId = view ? view.workspace.id : (workspace?.id ?? null);
  const token = view ? view.accessToken : (session?.accessToken ?? null);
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
    const merged: Record<string, unknown> = { ...settings, ...changes };
    if ('riskFreeRate' in changes && changes.riskFreeRate === undefined) delete merged.riskFreeRate;
    persist({ ...stored, config: normalizeHistoryAnalysisSettings(merged) });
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
  const mainInput = useMemo<AnalysisInput | null>(() => {
    if (rows.length === 0 || pending) return null;
    const input: AnalysisInput = { rows, config };
    if (compareFrom && compareTo) input.comparison = { ...settings, from: compareFrom, to: compareTo };
    return input;
  }, [rows, pending, config, settings, compareFrom, compareTo]);

  useEffect(() => {
    if (!mainInput || !workspaceId) {
      if (pending) setMain(undefined);
      return undefined;
    }
    const key = analysisKey(workspaceId, token, mainInput);
    return historyAnalysisRunner.run(key, mainInput, () => createHistoryAnalysisWorker(workspaceId, isPrivate), (output) => setMain(output));
  }, [mainInput, workspaceId, token, isPrivate, pending, attempt]);

  const accountHistories = activeView === 'accounts' ? details.data?.accountHistories : undefined;
  const benchmarkSeries = activeView === 'benchmarks' && Array.isArray(series.data) ? series.data : undefined;
  useEffect(() => {
    if (!workspaceId || rows.length === 0 || pending || (!accountHistories && !benchmarkSeries)) {
      setExtra(null);
      return undefined;
    }
    const input: AnalysisInput = { rows, config, ...(accountHistories ? { accountHistories } : {}), ...(benchmarkSeries ? { benchmarks: benchmarkSeries } : {}) };
    const key = analysisKey(workspaceId, token, input);
    return historyAnalysisRunner.run(key, input, () => createHistoryAnalysisWorker(workspaceId, isPrivate), (output) => setExtra(output));
  }, [workspaceId, token, rows, pending, config, accountHistories, benchmarkSeries, isPrivate]);

  // ---------------------------------------------------------------- toolbar
  const investment = (history.data?.accounts ?? []).filter((account) => account.kind !== 'BALANCE');
  const portfolios = useMemo(() => {
    const map = new Map<string, { id: string; name: string; ids: string[] }>();
    for (const account of investment) {
      if (!account.portfolioId) continue;
      const entry = map.get(account.portfolioId) ?? { id: account.portfolioId, name: account.portfolio?.name ?? account.portfolioId, ids: [] };
      entry.ids.push(account.id);
      map.set(account.portfolioId, entry);
    }
    return [...map.values()].map((p) => ({ ...p, ids: p.ids.sort() }));
  }, [investment]);
  const allIds = investment.map((account) => account.id).sort();
  const selectedIds = accounts.length > 0 ? accounts : allIds;
  const matchingPortfolio = portfolios.find((p) => p.ids.join(',') === selectedIds.join(','))?.id ?? '';
  const setAccounts = (ids: string[]) => {
    const sorted = [...new Set(ids)].sort();
    if (sorted.length === 0) return;
    update({ accounts: sorted.length === allIds.length && sorted.every((id, i) => id === allIds[i]) ? null : sorted.join(',') });
  };
  const [viewName, setViewName] = useState('');

  const exportCsv = () => {
    if (!main) return;
    const text = analysisCsv({ currency, scope: accounts.length > 0 ? accounts : 'all', from, to, config: settings }, main.result.points);
    saveBlob(new Blob([text], { type: 'text/csv;charset=utf-8' }), CSV_FILE_NAME);
  };

  const toolbar = (
    <div className="history-analysis-toolbar" data-testid="analysis-toolbar">
      <Field label={t('history.portfolio')}>
        <select
          value={matchingPortfolio}
          onChange={(event) => {
            const chosen = portfolios.find((p) => p.id === event.target.value);
            if (chosen) setAccounts(chosen.ids);
          }}
        >
          <option value="">{t('history.customSelection')}</option>
          {portfolios.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
      </Field>
      <details className="history-popover">
        <summary>
          {t('history.accountsLabel')} ({selectedIds.length}/{allIds.length})
        </summary>
        <div className="history-popover-body">
          {investment.map((account) => (
            <label key={account.id} className="history-check">
              <input
                type="checkbox"
                checked={selectedIds.includes(account.id)}
                onChange={(event) => setAccounts(event.target.checked ? [...selectedIds, account.id] : selectedIds.filter((id) => id !== account.id))}
              />
              {account.name}
            </label>
          ))}
        </div>
      </details>
      <Field label={t('history.from')}>
        <DatePicker ariaLabel={t('history.from')} value={from} onChange={(next) => update({ from: next })} />
      </Field>
      <Field label={t('history.to')}>
        <DatePicker ariaLabel={t('history.to')} value={to} onChange={(next) => update({ to: next })} />
      </Field>
      <Field label={t('history.interval')}>
        <select value={settings.interval} onChange={(event) => changeSettings({ interval: event.target.value as HistoryInterval })}>
          {HISTORY_INTERVALS.map((interval) => (
            <option key={interval} value={interval}>
              {t(`history.interval.${interval}` as never)}
            </option>
          ))}
        </select>
      </Field>
      <details className="history-popover">
        <summary>{t('history.settings')}</summary>
        <div className="history-popover-body">
          {view ? null : (
            <Button variant="secondary" disabled={!main} onClick={exportCsv}>
              {t('history.exportCsv')}
            </Button>
          )}
          <Field label={t('history.rollingWindow')}>
            <select value={settings.rollingDays} onChange={(event) => changeSettings({ rollingDays: Number(event.target.value) })}>
              {ROLLING_CHOICES.map((days) => (
                <option key={days} value={days}>
                  {t('history.days', { count: days })}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('history.confidence')}>
            <select value={settings.confidence} onChange={(event) => changeSettings({ confidence: Number(event.target.value) })}>
              {CONFIDENCE_CHOICES.map((c) => (
                <option key={c} value={c}>
                  {Math.round(c * 100)}%
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('history.referenceRate')}>
            <input
              type="number"
              step={0.1}
              min={-99}
              max={100}
              value={settings.riskFreeRate ?? ''}
              onChange={(event) => changeSettings({ riskFreeRate: event.target.value === '' ? undefined : Number(event.target.value) })}
            />
          </Field>
        </div>
      </details>
      <div className="history-range-buttons" role="group" aria-label={t('history.range')}>
        {RANGE_BUTTONS.map((button) => (
          <Button key={button} variant="ghost" onClick={() => update({ from: rangeButtonFrom(button, lastDate), to: null })}>
            {button === 'All' ? t('history.rangeAll') : button}
          </Button>
        ))}
      </div>
      <Button variant="ghost" onClick={resetFilters}>
        {t('history.resetFilters')}
      </Button>
      <details className="history-popover">
        <summary>{t('history.savedViews')}</summary>
        <div className="history-popover-body">
          <Field label={t('history.viewName')}>
            <input value={viewName} onChange={(event) => setViewName(event.target.value)} />
          </Field>
          <Button
            variant="secondary"
            disabled={!viewName.trim()}
            onClick={() => {
              persist({ ...stored, presets: saveView(stored.presets, viewName, settings, params.toString()) });
              setViewName('');
            }}
          >
            {t('history.saveView')}
          </Button>
          <ul className="history-saved-views">
            {stored.presets.map((saved: SavedView) => (
              <li key={saved.name}>
                <button
                  type="button"
                  className="ui-button ui-button-link"
                  onClick={() => {
                    persist({ ...stored, config: normalizeHistoryAnalysisSettings(saved.config) });
                    setParams(new URLSearchParams(saved.query), { replace: true });
                  }}
                >
                  {saved.name}
                </button>
              </li>
            ))}
          </ul>
        </div>
      </details>
      <details className="history-popover" open={Boolean(compareFrom || compareTo) || undefined}>
        <summary>{t('history.comparePeriods')}</summary>
        <div className="history-popover-body">
          <Field label={t('history.from')}>
            <DatePicker ariaLabel={t('history.from')} value={compareFrom} onChange={(next) => update({ compareFrom: next })} />
          </Field>
          <Field label={t('history.to')}>
            <DatePicker ariaLabel={t('history.to')} value={compareTo} onChange={(next) => update({ compareTo: next })} />
          </Field>
          {main?.comparison ? <ComparisonTable main={main.result.summary} other={main.comparison.summary} currency={currency} /> : null}
        </div>
      </details>
    </div>
  );

  // ---------------------------------------------------------------- page
  const heading = (
    <header className="history-header">
      <h1>{t('history.analysisTitle')}</h1>
      <p className="muted">{t('history.analysisSubtitle')}</p>
    </header>
  );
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
  } else if (pending) {
    body = (
      <Callout tone="warning">
        <p>{t('history.analysisPending')}</p>
        <Button variant="secondary" onClick={reloadAll}>
          {t('history.tryAgain')}
        </Button>
      </Callout>
    );
  } else if (rows.length === 0) body = <p className="muted">{t('history.noValuations')}</p>;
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
      {body}
    </div>
  );
}

// ---------------------------------------------------------------- comparison

function ComparisonTable({ main, other, currency }: { main: AnalysisSummary; other: AnalysisSummary; currency: string }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const lines: Array<[string, (s: AnalysisSummary) => string]> = [
    [t('history.investmentResult'), (s) => format.money(s.profit, currency, true)],
    ['TWR', (s) => format.percent(s.twr, 2, true)],
    ['XIRR', (s) => format.percent(s.xirr, 2, true)],
    [t('history.maximumDrawdown'), (s) => format.percent(s.maximumDrawdown)],
    [t('history.volatility'), (s) => format.percent(s.volatility)],
    [t('history.contributions'), (s) => format.money(s.contributions, currency)],
    [t('history.withdrawals'), (s) => format.money(-s.withdrawals, currency)],
  ];
  return (
    <div className="history-table-scroll">
      <table className="history-data-table" data-testid="comparison-table">
        <thead>
          <tr>
            <th scope="col" />
            <th scope="col">{t('history.mainPeriod')}</th>
            <th scope="col">{t('history.comparisonPeriod')}</th>
          </tr>
        </thead>
        <tbody>
          {lines.map(([label, value]) => (
            <tr key={label}>
              <th scope="row">{label}</th>
              <td>{value(main)}</td>
              <td>{value(other)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

// ---------------------------------------------------------------- views

interface BodyProps {
  output: AnalysisOutput;
  extra: AnalysisOutput | null;
  view: AnalysisView;
  onView: (view: AnalysisView) => void;
  currency: string;
  onRange: (from: string, to: string) => void;
  seriesFailed: boolean;
  onRetrySeries: () => void;
  shared: boolean;
  /** The whole-portfolio comparison and benchmark management (outside a shared view, or one sharing accounts). */
  withComparison: boolean;
}

function AnalysisBody({ output, extra, view, onView, currency, onRange, seriesFailed, onRetrySeries, shared, withComparison }: BodyProps) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const analysis = output.result;
  const summary = analysis.summary;
  const points = analysis.points;
  const dates = points.map((p) => p.date);
  // Day and week buckets are keyed by a date and shown as one; month, quarter and year buckets are placed at their last day
  // and labelled by their key.
  const datedKeys = analysis.periods.every((p) => isIsoDate(p.date));
  const periodEnds = analysis.periods.map((p) => (datedKeys ? p.date : p.to));
  const periodKeys = datedKeys ? undefined : analysis.periods.map((p) => p.date);

  return (
    <>
      <p className="history-context" data-testid="analysis-context">
        {t('history.analysisPeriod')}: {format.date(summary.from)} – {format.date(summary.to)} · {t('history.openingValuation')}:{' '}
        {summary.openingDate ? format.date(summary.openingDate) : t('history.firstValuation')} · {t('history.dataQuality')}: {summary.validObservations} / {summary.observations}{' '}
        {t('history.reliableObservations')} <InfoTip text={t('history.contextInfo')} />
      </p>
      <div className="history-cards">
        <section className="history-card">
          <h3>{t('history.closingValue')}</h3>
          <strong data-testid="closing-value">{format.money(summary.closing, currency)}</strong>
          <span>
            {t('history.investmentResult')}: {format.money(summary.profit, currency, true)}
          </span>
        </section>
        <section className="history-card">
          <h3>{t('history.returns')}</h3>
          <span title={t('history.twrHelp')}>
            TWR: <strong data-testid="summary-twr">{format.percent(summary.twr, 2, true)}</strong>
          </span>
          <span title={t('history.mwrHelp')}>
            {t('history.mwr')}: <strong>{format.percent(summary.xirr, 2, true)}</strong>
          </span>
        </section>
        <section className="history-card">
          <h3>{t('history.riskStability')}</h3>
          <span>
            {t('history.maximumDrawdown')}: <strong>{format.percent(summary.maximumDrawdown)}</strong>
          </span>
          <span>
            {t('history.annualVolatility')}: <strong>{format.percent(summary.volatility)}</strong>
          </span>
        </section>
        <section className="history-card">
          <h3>{t('history.cashFlows')}</h3>
          <span>
            {t('history.contributions')}: <strong>{format.money(summary.contributions, currency)}</strong>
          </span>
          <span>
            {t('history.withdrawals')}: <strong>{format.money(-summary.withdrawals, currency)}</strong>
          </span>
        </section>
      </div>
      {!summary.reliable ? <Callout tone="warning">{t('history.warnUnreliable')}</Callout> : null}
      {summary.provisionalObservations > 0 ? <Callout tone="warning">{t('history.warnProvisional', { count: summary.provisionalObservations })}</Callout> : null}
      {!summary.grossFlowsAvailable ? <Callout tone="info">{t('history.warnNoGrossFlows')}</Callout> : null}

      <div className="history-view-tabs" role="tablist" aria-label={t('history.views')}>
        {ANALYSIS_VIEWS.map((name) => (
          <button key={name} type="button" role="tab" aria-selected={view === name} className={view === name ? 'is-active' : undefined} onClick={() => onView(name)}>
            {t(`history.view.${name}` as never)}
          </button>
        ))}
      </div>

      {view === 'value' ? <ValueView analysis={analysis} currency={currency} /> : null}
      {view === 'returns' ? <ReturnsView analysis={analysis} /> : null}
      {view === 'flows' ? (
        <>
          <HistoryChart title={t('history.contributionsWithdrawals')} dates={periodEnds} labels={periodKeys} series={[{ id: 'c', label: t('history.contributions'), values: analysis.periods.map((p) => p.contributions) }, { id: 'w', label: t('history.withdrawals'), values: analysis.periods.map((p) => -p.withdrawals) }]} unit={{ currency }} includeZero />
          <HistoryChart title={t('history.dividendsInterest')} dates={periodEnds} labels={periodKeys} series={[{ id: 'd', label: t('history.dividends'), values: analysis.periods.map((p) => p.dividends) }, { id: 'i', label: t('history.interest'), values: analysis.periods.map((p) => p.interest) }]} unit={{ currency }} includeZero />
          <HistoryChart title={t('history.costsCommissions')} dates={periodEnds} labels={periodKeys} series={[{ id: 'k', label: t('history.costs'), values: analysis.periods.map((p) => -p.costs) }, { id: 'm', label: t('history.commissions'), values: analysis.periods.map((p) => -p.commissions) }]} unit={{ currency }} includeZero />
          <p className="muted">
            {t('history.flowsNote')} {shared ? null : <Link to="/transactions/transactions">{t('history.transactionsLink')}</Link>}
          </p>
        </>
      ) : null}
      {view === 'drawdown' ? (
        <>
          <HistoryChart title={t('history.drawdown')} dates={dates} series={[{ id: 'dd', label: t('history.drawdown'), values: points.map((p) => p.drawdown) }]} unit={{ percent: true }} includeZero />
          <div className="history-table-scroll">
            <table className="history-data-table" data-testid="episodes">
              <thead>
                <tr>
                  <th scope="col">{t('history.peak')}</th>
                  <th scope="col">{t('history.trough')}</th>
                  <th scope="col">{t('history.recovery')}</th>
                  <th scope="col">{t('history.depth')}</th>
                  <th scope="col">{t('history.durationDays')}</th>
                </tr>
              </thead>
              <tbody>
                {analysis.episodes.map((episode) => (
                  <tr key={`${episode.peak}:${episode.trough}`}>
                    <td>
                      <button type="button" className="ui-button ui-button-link" onClick={() => onRange(episode.peak, episode.recovery ?? summary.to ?? episode.trough)}>
                        {format.date(episode.peak)}
                      </button>
                    </td>
                    <td>{format.date(episode.trough)}</td>
                    <td>{episode.recovery ? format.date(episode.recovery) : t('history.ongoing')}</td>
                    <td>{format.percent(episode.depth)}</td>
                    <td>{episode.duration}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </>
      ) : null}
      {view === 'risk' ? <RiskView analysis={analysis} /> : null}
      {view === 'structure' ? <StructureView analysis={analysis} currency={currency} /> : null}
      {view === 'accounts' ? <AccountsView extra={extra} currency={currency} /> : null}
      {view === 'benchmarks' ? <BenchmarksView output={output} extra={extra} currency={currency} failed={seriesFailed} onRetry={onRetrySeries} withComparison={withComparison} /> : null}
      {view === 'benchmarks' && withComparison ? <AnalysisBenchmarks /> : null}
    </>
  );
}

function ValueView({ analysis, currency }: { analysis: HistoryAnalysis; currency: string }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const points = analysis.points;
  const dates = points.map((p) => p.date);
  const s = analysis.summary;
  const events = netDepositEvents(dates, points.map((p) => p.netDeposits), (change) => ({ label: change.kind === 'deposit' ? t('history.deposit') : t('history.withdrawal'), detail: format.money(change.change, currency, true) }));
  const bridge: Array<[string, number]> = [
    [t('history.bridgeOpening'), s.starting],
    [t('history.contributions'), s.contributions],
    [t('history.withdrawals'), -s.withdrawals],
    [t('history.dividends'), s.dividends],
    [t('history.interest'), s.interest],
    [t('history.commissions'), -s.commissions],
    [t('history.costs'), -s.costs],
    [t('history.bridgeResidual'), s.residual],
    [t('history.closingValue'), s.closing],
  ];
  const zero = bridge.slice(1, -1).filter(([, v]) => Math.abs(v) <= 1e-8);
  return (
    <>
      <HistoryChart
        testId="value-chart"
        title={t('history.valueChartTitle')}
        dates={dates}
        series={[
          { id: 'value', label: t('history.accountValue'), values: points.map((p) => p.value) },
          { id: 'net', label: t('history.netContributions'), values: points.map((p) => p.netDeposits) },
          { id: 'cash', label: t('history.cash'), values: points.map((p) => p.cash) },
        ]}
        unit={{ currency }}
        includeZero
        events={events}
      />
      <section className="history-bridge">
        <h3>{t('history.bridgeTitle')}</h3>
        <table className="history-data-table" data-testid="value-bridge">
          <tbody>
            {bridge
              .map(([label, value], i) => ({ label, value, end: i === 0 || i === bridge.length - 1 }))
              .filter(({ value, end }) => end || Math.abs(value) > 1e-8)
              .map(({ label, value, end }) => (
                <tr key={label}>
                  <th scope="row">{label}</th>
                  <td>{format.money(value, currency, !end)}</td>
                </tr>
              ))}
          </tbody>
        </table>
        {zero.length > 0 ? (
          <p className="muted">
            {t('history.bridgeZero')}: {zero.map(([label]) => label).join(', ')}
          </p>
        ) : null}
        <p className="muted">{t('history.bridgeNote')}</p>
      </section>
      <HistoryChart title={t('history.profitChart')} dates={dates} series={[{ id: 'profit', label: t('history.profitLoss'), values: points.map((p) => p.profit) }]} unit={{ currency }} includeZero />
    </>
  );
}

function ReturnsView({ analysis }: { analysis: HistoryAnalysis }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const dates = analysis.points.map((p) => p.date);
  const years = [...new Set(analysis.months.map((m) => m.date.slice(0, 4)))].sort().reverse();
  const byMonth = new Map(analysis.months.map((m) => [m.date, m]));
  return (
    <>
      <HistoryChart title="TWR" dates={dates} series={[{ id: 'twr', label: 'TWR', values: analysis.points.map((p) => p.twr) }]} unit={{ percent: true }} includeZero />
      <HistoryChart title={t('history.rollingReturn')} dates={dates} series={[{ id: 'rolling', label: t('history.rollingReturn'), values: analysis.rolling.map((r) => r.returnPercent) }]} unit={{ percent: true }} includeZero />
      <table className="history-data-table" data-testid="yearly-returns">
        <thead>
          <tr>
            <th scope="col">{t('history.returnsYear')}</th>
            <th scope="col">TWR</th>
          </tr>
        </thead>
        <tbody>
          {analysis.years.map((year) => (
            <tr key={year.date}>
              <th scope="row">{year.date}</th>
              <td style={cellStyle(year.returnPercent)}>{format.percent(year.returnPercent, 2, true)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="history-table-scroll">
        <table className="history-data-table history-heatmap" data-testid="monthly-heatmap">
          <thead>
            <tr>
              <th scope="col">{t('history.returnsYear')}</th>
              {Array.from({ length: 12 }, (_, m) => (
                <th key={m} scope="col">
                  {new Intl.DateTimeFormat(dateLocale(format.locale), { month: 'short', timeZone: 'UTC' }).format(Date.UTC(2024, m, 15))}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {years.map((year) => (
              <tr key={year}>
                <th scope="row">{year}</th>
                {Array.from({ length: 12 }, (_, m) => {
                  const month = byMonth.get(`${year}-${String(m + 1).padStart(2, '0')}`);
                  return (
                    <td key={m} style={cellStyle(month?.returnPercent ?? null)} title={month ? `${month.from} – ${month.to} · ${month.observations}` : undefined}>
                      {month ? format.percent(month.returnPercent, 1, true) : ''}
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <table className="history-data-table">
        <thead>
          <tr>
            <th scope="col">{t('history.month')}</th>
            <th scope="col">TWR</th>
          </tr>
        </thead>
        <tbody>
          {[...analysis.months].reverse().map((month) => (
            <tr key={month.date}>
              <th scope="row">{month.date}</th>
              <td>{format.percent(month.returnPercent, 2, true)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </>
  );
}

function RiskView({ analysis }: { analysis: HistoryAnalysis }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const s = analysis.summary;
  const rows: Array<[string, string]> = [
    [t('history.volatility'), format.percent(s.volatility)],
    [t('history.downside'), format.percent(s.downsideDeviation)],
    ['Sharpe', format.number(s.sharpe)],
    ['Sortino', format.number(s.sortino)],
    ['Calmar', format.number(s.calmar)],
    [t('history.var'), format.percent(s.varPercent)],
    [t('history.cvar'), format.percent(s.cvarPercent)],
    [t('history.positiveDays'), format.percent(s.positivePercent)],
    [t('history.median'), format.percent(s.median)],
    [t('history.bestDay'), format.percent(s.best)],
    [t('history.worstDay'), format.percent(s.worst)],
    [t('history.annualized'), format.percent(s.annualized)],
  ];
  const max = Math.max(1, ...analysis.histogram.map((b) => b.count));
  return (
    <>
      <section className="history-histogram" data-testid="histogram">
        <h3>{t('history.histogram')}</h3>
        <div className="history-bars">
          {analysis.histogram.map((bucket) => (
            <div key={bucket.from} className="history-bar" style={{ height: `${(bucket.count / max) * 100}%` }} title={`${format.percent(bucket.from)} – ${format.percent(bucket.to)}: ${bucket.count}`} />
          ))}
        </div>
        {analysis.histogram.length > 0 ? (
          <div className="history-bars-axis">
            <span>{format.percent(analysis.histogram[0].from)}</span>
            <span>{format.percent(analysis.histogram[analysis.histogram.length - 1].to)}</span>
          </div>
        ) : null}
      </section>
      <HistoryChart title={t('history.rollingVolatility')} dates={analysis.points.map((p) => p.date)} series={[{ id: 'vol', label: t('history.volatility'), values: analysis.rolling.map((r) => r.volatility) }]} unit={{ percent: true }} includeZero />
      <table className="history-data-table" data-testid="risk-table">
        <tbody>
          {rows.map(([label, value]) => (
            <tr key={label}>
              <th scope="row">{label}</th>
              <td>{value}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="muted">{t('history.riskNote')}</p>
    </>
  );
}

function StructureView({ analysis, currency }: { analysis: HistoryAnalysis; currency: string }) {
  const { t } = useI18n();
  const classes = [...new Set(analysis.points.flatMap((p) => Object.keys(p.assetClasses)))];
  return (
    <>
      <HistoryChart
        title={t('history.view.structure')}
        dates={analysis.points.map((p) => p.date)}
        series={classes.map((name) => ({ id: name, label: name, values: analysis.points.map((p) => (name in p.assetClasses ? toNumber(p.assetClasses[name]) : null)) }))}
        unit={{ currency }}
        includeZero
      />
      <p className="muted">{t('history.structureNote')}</p>
    </>
  );
}

function AccountsView({ extra, currency }: { extra: AnalysisOutput | null; currency: string }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  if (!extra) return <p className="muted">{t('history.analysing')}</p>;
  const dates = [...new Set(extra.accounts.flatMap((a) => a.analysis.points.map((p) => p.date)))].sort();
  const ordered = [...extra.accounts].sort((a, b) => b.analysis.summary.profit - a.analysis.summary.profit);
  return (
    <>
      <HistoryChart
        title={t('history.accountIndex')}
        dates={dates}
        series={extra.accounts.map((account) => {
          const byDate = new Map(account.analysis.points.map((p) => [p.date, p.index]));
          return { id: account.id, label: account.name, values: dates.map((d) => byDate.get(d) ?? null) };
        })}
        unit={{ index: true }}
      />
      <div className="history-table-scroll">
        <table className="history-data-table" data-testid="accounts-table">
          <thead>
            <tr>
              <th scope="col">{t('history.account')}</th>
              <th scope="col">{t('history.closingValue')}</th>
              <th scope="col">{t('history.profitLoss')}</th>
              <th scope="col">TWR</th>
              <th scope="col">XIRR</th>
              <th scope="col">{t('history.volatility')}</th>
            </tr>
          </thead>
          <tbody>
            {ordered.map((account) => (
              <tr key={account.id}>
                <th scope="row">{account.name}</th>
                <td>{format.money(account.analysis.summary.closing, currency)}</td>
                <td>{format.money(account.analysis.summary.profit, currency, true)}</td>
                <td>{format.percent(account.analysis.summary.twr, 2, true)}</td>
                <td>{format.percent(account.analysis.summary.xirr, 2, true)}</td>
                <td>{format.percent(account.analysis.summary.volatility)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div className="history-table-scroll">
        <table className="history-data-table" data-testid="correlations">
          <thead>
            <tr>
              <th scope="col">{t('history.pair')}</th>
              <th scope="col">{t('history.correlation')}</th>
              <th scope="col">Beta</th>
              <th scope="col">{t('history.trackingError')}</th>
              <th scope="col">{t('history.observations')}</th>
            </tr>
          </thead>
          <tbody>
            {extra.correlations.map((pair) => (
              <tr key={`${pair.left}:${pair.right}`}>
                <th scope="row">
                  {pair.left} / {pair.right}
                </th>
                <td>{format.number(pair.correlation, 3)}</td>
                <td>{format.number(pair.beta, 3)}</td>
                <td>{format.percent(pair.trackingError)}</td>
                <td>{pair.observations}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </>
  );
}

function BenchmarksView({ output, extra, currency, failed, onRetry, withComparison }: { output: AnalysisOutput; extra: AnalysisOutput | null; currency: string; failed: boolean; onRetry: () => void; withComparison: boolean }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const [mode, setMode] = useState<'index' | 'flows'>('index');
  const benchmarks = extra?.benchmarks ?? [];
  const points = output.result.points;
  const dates = points.map((p) => p.date);
  const missing = failed || (extra !== null && benchmarks.every((b) => b.points.every((p) => p.index === null)));
  const cpi = benchmarks.find((b) => b.code === 'cpi');
  return (
    <>
      {withComparison ? <p className="muted">{t('history.benchmarksIntro')}</p> : null}
      <p className="muted">{t('history.benchmarksMethod')}</p>
      {missing ? (
        <Callout tone="warning">
          <p>{t('history.benchmarksMissing')}</p>
          {failed ? (
            <Button variant="secondary" onClick={onRetry}>
              {t('history.tryAgain')}
            </Button>
          ) : null}
        </Callout>
      ) : null}
      {extra ? (
        <>
          <Field label={t('history.benchmarkMode')}>
            <select value={mode} onChange={(event) => setMode(event.target.value as 'index' | 'flows')}>
              <option value="index">{t('history.modeIndex')}</option>
              <option value="flows">{t('history.modeFlows')}</option>
            </select>
          </Field>
          <HistoryChart
            title={t('history.view.benchmarks')}
            dates={dates}
            series={[
              { id: 'portfolio', label: t('history.portfolioLine'), values: mode === 'index' ? points.map((p) => p.index) : points.map((p) => p.value) },
              ...benchmarks.map((b) => ({ id: b.code, label: b.name ?? b.code, values: b.points.map((p) => (mode === 'index' ? p.index : p.hypotheticalValue)) })),
            ]}
            unit={mode === 'index' ? { index: true } : { currency }}
          />
          <div className="history-table-scroll">
            <table className="history-data-table" data-testid="benchmarks-table">
              <thead>
                <tr>
                  <th scope="col">{t('history.benchmark')}</th>
                  <th scope="col">{t('history.currencies')}</th>
                  <th scope="col">{t('history.dataThrough')}</th>
                  <th scope="col">{t('history.quality')}</th>
                  <th scope="col">TWR</th>
                  <th scope="col">{t('history.maximumDrawdown')}</th>
                  <th scope="col">{t('history.volatility')}</th>
                  <th scope="col">{t('history.correlation')}</th>
                  <th scope="col">{t('history.trackingError')}</th>
                </tr>
              </thead>
              <tbody>
                {benchmarks.map((b) => (
                  <tr key={b.code} data-code={b.code}>
                    <th scope="row">
                      {b.name ?? b.code} <span className="muted">{b.source}</span>
                    </th>
                    <td>
                      {b.sourceCurrency} → {b.currency}
                    </td>
                    <td>{format.date(b.dataThrough)}</td>
                    <td>
                      {b.quality} · {b.returnKind}
                    </td>
                    <td>{format.percent(b.twr, 2, true)}</td>
                    <td>{format.percent(b.maximumDrawdown)}</td>
                    <td>{format.percent(b.volatility)}</td>
                    <td>{format.number(b.comparison.correlation, 3)}</td>
                    <td>{format.percent(b.comparison.trackingError)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          {cpi ? <HistoryChart title={t('history.realReturn')} dates={dates} series={[{ id: 'real', label: t('history.realReturn'), values: cpi.points.map((p) => p.realReturn) }]} unit={{ percent: true }} includeZero /> : null}
        </>
      ) : failed ? null : (
        <p className="muted">{t('history.analysing')}</p>
      )}
    </>
  );
}
