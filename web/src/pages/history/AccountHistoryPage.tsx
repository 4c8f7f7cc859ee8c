// The history table page: the stored daily account valuations of the
// workspace (or one account) with a value chart or the monthly returns,
// headline figures and a paged table, and, for a Private Vault, the history
// diagnostics.

import { useEffect, useMemo, useState } from 'react';
import { useApiResource } from '../../api/useApiResource';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { ContentLoadingSplash } from '../../app/shell/contentLoading';
import { usePublicView } from '../../workspaces/publicView';
import { useWorkspaceAccessToken } from '../../workspaces/accessToken';
import { readPreference, writePreference } from '../../platform/storage/consent';
import { PREFERENCE_KEYS } from '../../platform/storage/storageKeys';
import type { HistoryRecalculation } from '../../holdings/recalculation';
import { useI18n } from '../../i18n/I18nProvider';
import { dailyResults, depositsSinceLastMonth, groupRows, isWeekend, presetFrom, type TableGrouping, type TablePreset } from '../../history/table';
import { MISSING_VALUE } from '../../money/formatters';
import { Button, Callout, Field, Kpi, PageHeading, SegmentedControl } from '../../ui/basics';
import { DataEmptyState, EmptyStateAction } from '../../ui/EmptyState';
import { netDepositEvents } from '../../ui/charts';
import { apiMessage } from '../accounts/shared';
import { HistoryRecalculationBanner } from '../papers/HistoryRecalculationBanner';
import { DiagnosticsPanel } from './DiagnosticsPanel';
import { HistoryChart } from './HistoryChart';
import { MonthlyReturnsTable } from './MonthlyReturnsTable';
import { toNumber, useHistoryFormat } from './format';
import { assetClassLabel } from './labels';

export interface HistoryAnswerRow {
  date: string;
  accountValueBase: string;
  netDepositsBase: string;
  profitLossBase?: string;
  cashValueBase?: string;
  xirr?: string | null;
  drawdownPercent?: string | null;
  riskMetricsReliable?: boolean;
  valuationQuality?: string;
  assetClassValues?: Record<string, string>;
  cashCurrencyAmounts?: Record<string, string>;
  contributionsBase?: string;
  withdrawalsBase?: string;
  dividendsBase?: string;
  interestBase?: string;
  costsBase?: string;
  commissionsBase?: string;
}

export interface HistoryAnswer {
  rows: HistoryAnswerRow[];
  accounts: Array<{ id: string; name: string; kind?: string; portfolioId?: string | null; portfolio?: { name: string } | null }>;
  baseCurrency?: string;
  hasTransactions?: boolean;
  recalculation?: HistoryRecalculation | null;
  diagnostics?: Record<string, unknown>;
  accountHistories?: Array<{ id: string; name: string; rows: HistoryAnswerRow[] }>;
}

const historyImage = (background: string, line: string, base: string) =>
  `data:image/svg+xml;utf8,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 120"><rect width="200" height="120" rx="16" fill="${background}"/><path d="M20 100 H180" stroke="${base}" stroke-width="3"/><path d="M20 92 L60 80 L95 86 L130 56 L180 34" stroke="${line}" stroke-width="6" fill="none" stroke-linecap="round" stroke-linejoin="round"/></svg>`)}`;
const EMPTY_LIGHT = historyImage('#e8effb', '#3d6fd6', '#9aa9c4');
const EMPTY_DARK = historyImage('#1b2c4f', '#a9c1ff', '#6b7fa6');
const PAGE_SIZE = 20;
const POLL_MS = 5_000;
const PRESETS: readonly TablePreset[] = ['1M', '3M', '1Y', 'All'];
type Detail = 'summary' | 'structure' | 'all';

function localToday(): string {
  const now = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

export function AccountHistoryPage() {
  const { t } = useI18n();
  const view = usePublicView();
  const workspace = useSelectedWorkspace();
  const workspaceId = view ? view.workspace.id : (workspace?.id ?? null);
  const token = useWorkspaceAccessToken();
  const isPrivate = !view && workspace?.storageMode === 'PRIVATE';
  const format = useHistoryFormat();

  const [accountId, setAccountId] = useState('');
  const [preset, setPreset] = useState<TablePreset | null>('3M');
  const [range, setRange] = useState<{ from: string | null; to: string | null }>(() => ({ from: presetFrom('3M', localToday()), to: null }));
  const [grouping, setGrouping] = useState<TableGrouping>('day');
  const [detail, setDetail] = useState<Detail>('summary');
  const [shownCount, setShownCount] = useState(PAGE_SIZE);
  const [chartView, setChartView] = useState<'chart' | 'returns'>(() => (readPreference(PREFERENCE_KEYS.historyChartView) === 'returns' ? 'returns' : 'chart'));

  const path = accountId ? `/account-history?${new URLSearchParams({ accountId })}` : '/account-history';
  const resource = useApiResource<HistoryAnswer>(path, {
    headers: workspaceId ? { 'X-Workspace-Id': workspaceId } : undefined,
    token,
    enabled: Boolean(workspaceId),
    refreshOnWorkspaceWrite: true,
  });
  const data = resource.data;
  const recalculation = data?.recalculation ?? null;
  const pending = Boolean(recalculation && recalculation.state !== 'READY');

  const { reloadBackground } = resource;
  useEffect(() => {
    if (!pending) return undefined;
    const timer = setInterval(() => reloadBackground(true), POLL_MS);
    return () => clearInterval(timer);
  }, [pending, reloadBackground]);

  const choosePreset = (next: TablePreset) => {
    setPreset(next);
    setRange({ from: presetFrom(next, localToday()), to: null });
    setShownCount(PAGE_SIZE);
  };
  const chooseChartView = (next: 'chart' | 'returns') => {
    setChartView(next);
    writePreference(PREFERENCE_KEYS.historyChartView, next);
  };

  const allRows = useMemo(() => [...(data?.rows ?? [])].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0)), [data]);
  const rows = useMemo(() => allRows.filter((row) => (!range.from || row.date >= range.from) && (!range.to || row.date <= range.to)), [allRows, range]);
  const results = useMemo(() => dailyResults(allRows), [allRows]);
  const grouped = useMemo(() => groupRows(rows, grouping), [rows, grouping]);
  const currency = data?.baseCurrency ?? 'PLN';
  const investmentAccounts = (data?.accounts ?? []).filter((account) => account.kind !== 'BALANCE');

  const heading = <PageHeading title={t('history.title')} subtitle={t('history.subtitle')} />;

  if (!workspaceId) return heading;
  if (resource.loading && !data) {
    return (
      <div className="history-page">
        {heading}
        <p className="muted">{t('history.loading')}</p>
      </div>
    );
  }
  if (resource.error && !data) {
    return (
      <div className="history-page">
        {heading}
        <Callout tone="danger">
          <p>{apiMessage(resource.error, t('history.loadFailed'))}</p>
          <Button variant="secondary" onClick={() => resource.reload(true)}>
            {t('history.tryAgain')}
          </Button>
        </Callout>
      </div>
    );
  }
  if (!data) return heading;

  const diagnostics = isPrivate && data.diagnostics ? (
    <DiagnosticsPanel key={`${workspaceId}:${accountId}`} workspaceId={workspaceId} token={token} accountId={accountId || null} report={data.diagnostics} visibleDayCount={rows.length} />
  ) : null;

  if (allRows.length === 0) {
    // A Private Vault still building its first history shows the vault's loading state.
    const building = isPrivate && pending;
    return (
      <div className="history-page">
        {heading}
        <HistoryRecalculationBanner record={recalculation} />
        {building ? (
          <ContentLoadingSplash inline title={t('history.vaultBuilding')} description={null} />
        ) : data.hasTransactions ? (
          <DataEmptyState
            lightImage={EMPTY_LIGHT}
            darkImage={EMPTY_DARK}
            title={t('history.emptyRecordedTitle')}
            description={t('history.emptyRecordedText')}
            actions={view ? undefined : <EmptyStateAction to="/transactions/transactions" icon="transactions">{t('history.viewTransactions')}</EmptyStateAction>}
          />
        ) : recalculation && recalculation.state !== 'READY' ? (
          <p className="muted">{t('history.noValuations')}</p>
        ) : (
          <DataEmptyState
            lightImage={EMPTY_LIGHT}
            darkImage={EMPTY_DARK}
            title={t('history.emptyTitle')}
            description={t('history.emptyText')}
            actions={
              view ? undefined : (
                <>
                  <EmptyStateAction to="/transactions/new" icon="add">{t('history.addFirst')}</EmptyStateAction>
                  <EmptyStateAction to="/transactions/import" icon="import" variant="secondary">{t('history.importTransactions')}</EmptyStateAction>
                </>
              )
            }
          />
        )}
        {diagnostics}
      </div>
    );
  }

  const newest = grouped[0];
  const newestChange = newest ? depositsSinceLastMonth(allRows, newest) : null;
  const dates = rows.map((row) => row.date);
  const values = rows.map((row) => toNumber(row.accountValueBase));
  const deposits = rows.map((row) => toNumber(row.netDepositsBase));
  const events = netDepositEvents(dates, deposits, (change) => ({ label: change.kind === 'deposit' ? t('history.deposit') : t('history.withdrawal'), detail: format.money(change.change, currency, true) }));
  const shown = grouped.slice(0, shownCount);
  const showFigures = detail !== 'structure';
  const showStructure = detail !== 'summary';

  return (
    <div className="history-page" data-testid="account-history">
      {heading}
      <HistoryRecalculationBanner record={recalculation} />
      <div className="history-toolbar">
        <Field label={t('history.account')}>
          <select value={accountId} onChange={(event) => setAccountId(event.target.value)}>
            <option value="">{t('history.allAccounts')}</option>
            {investmentAccounts.map((account) => (
              <option key={account.id} value={account.id}>
                {account.name}
              </option>
            ))}
          </select>
        </Field>
        <SegmentedControl
          ariaLabel={t('history.range')}
          options={PRESETS.map((p) => ({ value: p, label: p === 'All' ? t('history.rangeAll') : p }))}
          value={(preset ?? '') as TablePreset}
          onChange={choosePreset}
        />
        <Button variant="ghost" onClick={() => choosePreset('3M')}>
          {t('history.resetRange')}
        </Button>
      </div>

      {newest ? (
        <div className="history-kpis">
          <Kpi label={t('history.accountValue')} value={format.money(newest.accountValueBase, currency)} meta={format.date(newest.date, { day: 'numeric', month: 'long' })} hero />
          <Kpi label={t('history.totalReturn')} value={format.money(newest.profitLossBase ?? null, currency, true)} meta={`XIRR ${newest.riskMetricsReliable === false ? MISSING_VALUE : format.percent(toNumber(newest.xirr), 2, true)}`} />
          <Kpi label={t('history.netDeposits')} value={format.money(newest.netDepositsBase, currency)} meta={`${t('history.sinceMonthEnd')}: ${format.money(newestChange, currency, true)}`} />
          <Kpi label={t('history.drawdown')} value={newest.riskMetricsReliable === false ? MISSING_VALUE : format.percent(toNumber(newest.drawdownPercent))} />
        </div>
      ) : null}

      <div className="history-chart-switch">
        <SegmentedControl
          ariaLabel={t('history.chartViews')}
          options={[
            { value: 'chart', label: t('history.valueChart') },
            { value: 'returns', label: t('history.monthlyReturns') },
          ]}
          value={chartView}
          onChange={chooseChartView}
        />
      </div>
      {chartView === 'returns' ? (
        <MonthlyReturnsTable rows={allRows} />
      ) : (
        <HistoryChart
          title={t('history.valueChart')}
          dates={dates}
          series={[
            { id: 'value', label: t('history.accountValue'), values },
            { id: 'deposits', label: t('history.netDeposits'), values: deposits },
          ]}
          unit={{ currency }}
          includeZero
          events={events}
          // The page's date range is the one range: the chart shows it, and a drawn window sets it.
          rangePresets={false}
          onBrush={(from, to) => {
            setPreset(null);
            setRange({ from, to });
          }}
        />
      )}

      {rows.length === 0 ? (
        <p className="muted">{t('history.noRangeMatch')}</p>
      ) : (
        <section className="history-table-card">
          <div className="history-toolbar">
            <SegmentedControl
              ariaLabel={t('history.grouping')}
              options={[
                { value: 'day', label: t('history.groupDay') },
                { value: 'week', label: t('history.groupWeek') },
                { value: 'month', label: t('history.groupMonth') },
              ]}
              value={grouping}
              onChange={(next) => {
                setGrouping(next);
                setShownCount(PAGE_SIZE);
              }}
            />
            <SegmentedControl
              ariaLabel={t('history.detail')}
              options={[
                { value: 'summary', label: t('history.detailSummary') },
                { value: 'structure', label: t('history.detailStructure') },
                { value: 'all', label: t('history.detailAll') },
              ]}
              value={detail}
              onChange={setDetail}
            />
          </div>
          <div className="history-table-scroll">
            <table className="history-table" data-testid="history-table">
              <thead>
                <tr>
                  <th scope="col">{t('history.columnDate')}</th>
                  {showFigures ? (
                    <>
                      <th scope="col">{t('history.accountValue')}</th>
                      <th scope="col">{t('history.dailyResult')}</th>
                      <th scope="col">{t('history.profitLoss')}</th>
                      <th scope="col">{t('history.netDeposits')}</th>
                      <th scope="col">XIRR</th>
                      <th scope="col">{t('history.drawdown')}</th>
                    </>
                  ) : null}
                  <th scope="col">{t('history.structure')}</th>
                </tr>
              </thead>
              <tbody>
                {shown.map((row) => {
                  const daily = results.get(row.date);
                  const unreliable = row.riskMetricsReliable === false;
                  const structure = (
                    <ul className="history-structure">
                      {Object.entries(row.assetClassValues ?? {}).map(([name, amount]) => (
                        <li key={`c:${name}`}>
                          {assetClassLabel(name, t)}: {format.money(amount, currency)}
                        </li>
                      ))}
                      {Object.entries(row.cashCurrencyAmounts ?? {}).map(([code, amount]) => (
                        <li key={`m:${code}`}>
                          {t('history.cashIn', { currency: code })}: {format.money(amount, code)}
                        </li>
                      ))}
                    </ul>
                  );
                  return (
                    <tr key={row.date} data-date={row.date} className={isWeekend(row.date) ? 'is-weekend' : undefined}>
                      <td>
                        {format.date(row.date, { weekday: 'short', day: '2-digit', month: 'short', year: 'numeric' })}
                        {isWeekend(row.date) ? <span className="history-weekend"> {t('history.weekend')}</span> : null}
                      </td>
                      {showFigures ? (
                        <>
                          <td>{format.money(row.accountValueBase, currency)}</td>
                          <td data-cell="daily">{format.money(daily?.result ?? null, currency, true)}</td>
                          <td>{format.money(row.profitLossBase ?? null, currency, true)}</td>
                          <td>
                            {format.money(row.netDepositsBase, currency)}
                            {daily?.flow ? (
                              <span className={`history-flow-chip ${daily.flow > 0 ? 'is-deposit' : 'is-withdrawal'}`}>
                                {daily.flow > 0 ? t('history.deposit') : t('history.withdrawal')} {format.money(daily.flow, currency, true)}
                              </span>
                            ) : null}
                          </td>
                          <td data-cell="xirr">{unreliable ? MISSING_VALUE : format.percent(toNumber(row.xirr), 2, true)}</td>
                          <td data-cell="drawdown">{unreliable ? MISSING_VALUE : format.percent(toNumber(row.drawdownPercent))}</td>
                        </>
                      ) : null}
                      <td>
                        {showStructure ? (
                          structure
                        ) : (
                          <details>
                            <summary>{t('history.structure')}</summary>
                            {structure}
                          </details>
                        )}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          <footer className="history-table-footer">
            <span>
              {t('history.amountsIn')} {currency}
            </span>
            <span>
              {t('history.shown')} {shown.length} / {grouped.length}
            </span>
            {shown.length < grouped.length ? (
              <Button variant="secondary" onClick={() => setShownCount((n) => n + PAGE_SIZE)}>
                {t('history.showMore')}
              </Button>
            ) : null}
          </footer>
        </section>
      )}
      {diagnostics}
    </div>
  );
}
