// "/accounts" (overview), "/accounts/:accountId" (one investment account) and
// "/accounts/portfolio/:groupId", "/accounts/person/:groupId" (group summaries).

import { useEffect, useMemo, type ReactNode } from 'react';
import { Link, useLocation, useParams } from 'react-router';
import { useApiResource } from '../../api/useApiResource';
import { usePageScope } from '../papers/pageScope';
import { holdingValuationNote } from '../../fire/valuationReport';
import type { ValuationReason } from '../../fire/readinessIssues';
import { ALL_ACCOUNTS_ID, cleanInstrumentName, mergeHoldingRows, type HoldingRow } from '../../holdings/rows';
import { useI18n } from '../../i18n/I18nProvider';
import { pluralKey } from '../../i18n/plural';
import { LOCALE_TAGS } from '../../platform/languages';
import { Badge, BackLink, Button, Callout, Kpi, PageHeading } from '../../ui/basics';
import { Tabs } from '../../ui/Tabs';
import { AccountResultsTable } from './AccountResultsTable';
import { DashboardPerformanceChart } from './DashboardPerformanceChart';
import { useReasonWords, ValuationNotices, type NoticeScope } from './ValuationNotices';
import { HistoryRecalculationBanner, useRefreshingStatus } from '../papers/HistoryRecalculationBanner';
import { makeFormat, tone } from './format';
import { HoldingsTable } from './HoldingsTable';
import type { Account } from './model';
import { accountMetaMap, finite, resultPercent } from './overview';
import { apiMessage } from './shared';
import { useDashboardSummary, type ChartPoint, type SummaryAccountRow } from '../../dashboard/summaryLoader';
import './overview.css';

const HISTORY_POLL_MS = 5_000;

/** The holdings card of an account or a group: the table once the papers are read, with their error and empty states. */
function HoldingsSection({ papers, empty, children }: { papers: { data: unknown; error: unknown; reload: (force?: boolean) => void }; empty: boolean; children: ReactNode }) {
  const { t } = useI18n();
  let body: ReactNode = children;
  if (!papers.data && papers.error)
    body = (
      <Callout tone="danger">
        <p>{apiMessage(papers.error, t('accountsOverview.dashboardFailed'))}</p>
        <Button variant="secondary" onClick={() => papers.reload(true)}>{t('accountsOverview.tryAgain')}</Button>
      </Callout>
    );
  else if (!papers.data) body = <p className="muted" role="status">{t('accountsOverview.loadingDashboard')}</p>;
  else if (empty)
    body = (
      <div className="accounts-empty">
        <h3>{t('accountsOverview.noHoldingsTitle')}</h3>
        <p className="muted">{t('accountsOverview.noHoldingsText')}</p>
      </div>
    );
  return (
    <section className="accounts-card">
      <h2>{t('accountsOverview.holdings')}</h2>
      {body}
    </section>
  );
}

function useWorkspaceContext() {
  const scope = usePageScope();
  const { workspaceId } = scope;
  const headers = useMemo(() => (workspaceId ? { 'X-Workspace-Id': workspaceId } : undefined), [workspaceId]);
  return { ...scope, headers };
}

const rowsOf = (answer: unknown): HoldingRow[] => {
  const list = Array.isArray(answer) ? answer : (answer as { rows?: unknown } | null)?.rows;
  return Array.isArray(list) ? (list as HoldingRow[]) : [];
};

function AccountsTabs() {
  const { t } = useI18n();
  return (
    <Tabs
      idPrefix="accounts-area"
      links
      value="accounts"
      ariaLabel={t('accountsOverview.title')}
      items={[
        { value: 'accounts', label: t('limits.tabAccounts'), to: '/accounts' },
        { value: 'limits', label: t('limits.tabLimits'), to: '/accounts/limits' },
      ]}
    />
  );
}

function SummaryError({ error, onRetry }: { error: unknown; onRetry: () => void }) {
  const { t } = useI18n();
  return (
    <Callout tone="danger">
      <p>{apiMessage(error, t('accountsOverview.dashboardFailed'))}</p>
      <Button variant="secondary" onClick={onRetry}>{t('accountsOverview.tryAgain')}</Button>
    </Callout>
  );
}

export function AccountsPage() {
  const { t } = useI18n();
  const context = useWorkspaceContext();
  const summary = useDashboardSummary(context);
  const accounts = useApiResource<Account[]>('/accounts', { headers: context.headers, token: context.token, enabled: Boolean(context.workspaceId && context.token), refreshOnWorkspaceWrite: true });
  const meta = useMemo(() => (accounts.data ? accountMetaMap(accounts.data) : null), [accounts.data]);
  const data = summary.data;
  const investment = (rows: SummaryAccountRow[] | undefined) => (rows ?? []).filter((row) => row.kind !== 'BALANCE' && (!meta || meta.has(row.accountId)));
  const active = investment(data?.accounts);
  const inactive = investment(data?.inactiveAccounts);
  const refreshingShown = useRefreshingStatus(summary.refreshing || summary.backgroundRefreshing);
  return (
    <div className="accounts-page">
      <PageHeading title={t('accountsOverview.title')} subtitle={t('accountsOverview.subtitle')} />
      {context.publicView ? null : <AccountsTabs />}
      {refreshingShown ? <p className="muted papers-refreshing" role="status">{t('papers.refreshing')}</p> : null}
      <HistoryRecalculationBanner
        record={context.publicView ? null : data?.recalculation}
        recalculate={context.editor && context.workspaceId ? { workspaceId: context.workspaceId, token: context.token, onStarted: () => summary.reloadBackground(true) } : null}
      />
      {!data && summary.error ? (
        <SummaryError error={summary.error} onRetry={summary.retry} />
      ) : !data ? (
        <p className="muted" role="status">{t('accountsOverview.loadingDashboard')}</p>
      ) : active.length + inactive.length > 0 ? (
        <AccountResultsTable
          rows={active}
          inactiveRows={inactive}
          currency={data.baseCurrency ?? 'PLN'}
          total={data.total}
          meta={context.publicView ? null : meta}
          viewBasePath={context.publicView ? context.basePath : null}
        />
      ) : (
        <div className="accounts-empty">
          <h2>{t('accountsOverview.emptyTitle')}</h2>
          <p className="muted">{t('accountsOverview.emptyText')}</p>
          {context.editor ? <Link className="ui-button ui-button-primary" to="/transactions/new">{t('accountsOverview.addFirstTransaction')}</Link> : null}
        </div>
      )}
    </div>
  );
}

interface HistoryAnswer {
  rows?: Array<ChartPoint & { cashValueBase?: string | null }>;
  hasTransactions?: boolean;
  recalculation?: { state?: string } | null;
}

/** The note of a holding whose price is not a complete market price. */
function holdingNote(row: HoldingRow, estimatedLabel: string, words: (reason: ValuationReason, date: string | null) => string) {
  if (row.kind !== 'PAPER') return null;
  const note = holdingValuationNote(row);
  if (row.valuationQuality === 'ESTIMATED') return <Badge tone="warning">{estimatedLabel}</Badge>;
  if (!note.valuationNote) return null;
  return (
    <span className="holdings-quality" title={words(note.valuationNote.reason, note.priceDate)}>
      !
    </span>
  );
}

export function AccountDetailsPage() {
  const { t, language } = useI18n();
  const words = useReasonWords();
  const { accountId = '' } = useParams();
  const location = useLocation();
  const context = useWorkspaceContext();
  const enabled = Boolean(context.workspaceId && context.token);
  const accounts = useApiResource<Account[]>('/accounts', { headers: context.headers, token: context.token, enabled, refreshOnWorkspaceWrite: true });
  const account = accounts.data?.find((item) => item.id === accountId && item.kind === 'INVESTMENT') ?? null;
  const summary = useDashboardSummary(context);
  const encoded = encodeURIComponent(accountId);
  const history = useApiResource<HistoryAnswer>(`/account-history?accountId=${encoded}`, { headers: context.headers, token: context.token, enabled: enabled && Boolean(account), refreshOnWorkspaceWrite: true });
  const papers = useApiResource<unknown>(`/papers?accountId=${encoded}`, { headers: context.headers, token: context.token, enabled: enabled && Boolean(account), refreshOnWorkspaceWrite: true });

  const recalculating = Boolean(history.data?.recalculation?.state && history.data.recalculation.state !== 'READY');
  const { reloadBackground: reloadHistory } = history;
  useEffect(() => {
    if (!recalculating) return undefined;
    const timer = setInterval(() => reloadHistory(true), HISTORY_POLL_MS);
    return () => clearInterval(timer);
  }, [recalculating, reloadHistory]);

  if (!accounts.data && accounts.error) return <div className="accounts-page"><Callout tone="danger">{apiMessage(accounts.error, t('accountsOverview.dashboardFailed'))}</Callout></div>;
  if (!accounts.data) return <div className="accounts-page"><p className="muted" role="status">{t('accountsOverview.loadingDashboard')}</p></div>;
  if (!account) {
    return (
      <div className="accounts-page">
        <BackLink to="/accounts">{t('accountsOverview.backToAccounts')}</BackLink>
        <Callout tone="warning">{t('accountsOverview.notFound')}</Callout>
      </div>
    );
  }

  const currency = summary.data?.baseCurrency ?? 'PLN';
  const f = makeFormat(LOCALE_TAGS[language], currency);
  const summaryRow = [...(summary.data?.accounts ?? []), ...(summary.data?.inactiveAccounts ?? [])].find((row) => row.accountId === accountId) ?? null;
  const historyRows = [...(history.data?.rows ?? [])].sort((a, b) => a.date.localeCompare(b.date));
  const lastHistory = historyRows.at(-1) ?? null;
  const value = finite(summaryRow?.accountValueBase ?? lastHistory?.accountValueBase) ?? 0;
  const deposits = finite(summaryRow?.netDepositsBase ?? lastHistory?.netDepositsBase) ?? 0;
  const cash = finite(summaryRow?.cashBase ?? lastHistory?.cashValueBase) ?? 0;
  const cashShare = value !== 0 ? (cash / value) * 100 : null;
  const holdings = rowsOf(papers.data).filter((row) => row.accountId === accountId);
  const instruments = holdings.filter((row) => row.kind === 'PAPER').length;
  const returnTo = `${location.pathname}${location.search}`;
  const noticeScope: NoticeScope = {
    accountId,
    instruments: holdings.filter((row) => row.kind === 'PAPER'),
    currencies: [...new Set(holdings.map((row) => row.currency))],
  };

  return (
    <div className="accounts-page">
      <BackLink to="/accounts">{t('accountsOverview.backToAccounts')}</BackLink>
      <header className="accounts-detail-head">
        <h1>{account.name}</h1>
        <span className="accounts-chip">{account.portfolio ?? summaryRow?.portfolio ?? ''}</span>
        <span className="accounts-chip">{currency}</span>
      </header>
      <div className="accounts-kpis">
        <Kpi hero label={t('accountsOverview.oneAccountValue')} value={f.money(value)} meta={t(pluralKey('accountsOverview.instruments', language, instruments), { count: instruments })} />
        <Kpi label={t('accountsOverview.result')} value={<span className={tone(value - deposits)}>{f.signed(value - deposits)}</span>} meta={`${f.percent(resultPercent(value, deposits))} ${t('accountsOverview.onNetDeposits')}`} />
        <Kpi label={t('accountsOverview.netDeposits')} value={f.money(deposits)} />
        <Kpi label={t('accountsOverview.cash')} value={f.money(cash)} meta={<span className={cashShare !== null && cashShare >= 20 ? 'accounts-highlight' : ''}>{f.share(cashShare)} {t('accountsOverview.ofValue')}</span>} />
      </div>
      {!history.data && history.error ? (
        <Callout tone="danger">
          <p>{t('accountsOverview.historyFailed')}</p>
          <Button variant="secondary" onClick={() => history.reload(true)}>{t('accountsOverview.tryAgain')}</Button>
        </Callout>
      ) : !history.data ? (
        <p className="muted" role="status">{t('accountsOverview.loadingDashboard')}</p>
      ) : historyRows.length === 0 ? (
        <>
          <p className="muted accounts-chart-empty">{history.data.hasTransactions ? t('accountsOverview.historyPending') : t('accountsOverview.noData')}</p>
          <ValuationNotices points={historyRows} summary={summary.data} scope={noticeScope} />
        </>
      ) : (
        <DashboardPerformanceChart
          points={historyRows}
          currency={currency}
          storageKey={`tallowmere.chart-range.account:${context.workspaceId}:${accountId}`}
          summary={summary.data}
          scope={noticeScope}
        />
      )}
      <HoldingsSection papers={papers} empty={holdings.length === 0}>
        <HoldingsTable
          rows={holdings}
          currency={currency}
          showSummary={false}
          rowNote={(row) => holdingNote(row, t('accountsOverview.estimated'), words)}
          detailsPath={(row) =>
            row.kind === 'PAPER' && row.instrumentId
              ? `/papers/instrument/${encodeURIComponent(row.instrumentId)}?accountId=${encoded}&returnTo=${encodeURIComponent(returnTo)}`
              : null
          }
        />
      </HoldingsSection>
    </div>
  );
}

export function AccountGroupPage({ by }: { by: 'portfolio' | 'person' }) {
  const { t, language } = useI18n();
  const words = useReasonWords();
  const { groupId = '' } = useParams();
  const location = useLocation();
  const context = useWorkspaceContext();
  const enabled = Boolean(context.workspaceId && context.token);
  const accounts = useApiResource<Account[]>('/accounts', { headers: context.headers, token: context.token, enabled, refreshOnWorkspaceWrite: true });
  const summary = useDashboardSummary(context);
  const papers = useApiResource<unknown>('/papers', { headers: context.headers, token: context.token, enabled, refreshOnWorkspaceWrite: true });
  const meta = useMemo(() => (accounts.data ? accountMetaMap(accounts.data) : null), [accounts.data]);
  const members = useMemo(
    () => new Set([...(meta?.entries() ?? [])].filter(([, info]) => (by === 'portfolio' ? info.portfolioId === groupId : info.ownerKey === groupId)).map(([id]) => id)),
    [meta, by, groupId],
  );
  const locale = LOCALE_TAGS[language];
  const merged = useMemo(() => {
    const rows = rowsOf(papers.data).filter((row) => members.has(row.accountId));
    return mergeHoldingRows(rows, { account: t('accountsOverview.allAccounts'), portfolio: t('accountsOverview.allPortfolios') }, locale).map((row) =>
      row.kind === 'CASH' ? { ...row, name: t('accountsOverview.cashOf', { currency: row.currency }) } : { ...row, name: cleanInstrumentName(row.name) },
    );
  }, [papers.data, members, t, locale]);

  if (!accounts.data && accounts.error) return <div className="accounts-page"><Callout tone="danger">{apiMessage(accounts.error, t('accountsOverview.dashboardFailed'))}</Callout></div>;
  if (!accounts.data) return <div className="accounts-page"><p className="muted" role="status">{t('accountsOverview.loadingDashboard')}</p></div>;
  const first = accounts.data.find((account) => members.has(account.id));
  if (!first) {
    return (
      <div className="accounts-page">
        <BackLink to="/accounts">{t('accountsOverview.backToAccounts')}</BackLink>
        <Callout tone="warning">{t('accountsOverview.groupNotFound')}</Callout>
      </div>
    );
  }
  const title = by === 'portfolio' ? (first.portfolio ?? '') : (meta?.get(first.id)?.ownerName ?? t('accountsOverview.noOwner'));
  const currency = summary.data?.baseCurrency ?? 'PLN';
  const inGroup = (rows: SummaryAccountRow[] | undefined) => (rows ?? []).filter((row) => members.has(row.accountId));
  const scopeParam = by === 'portfolio' ? 'portfolioId' : 'personId';
  const returnTo = `${location.pathname}${location.search}`;
  return (
    <div className="accounts-page">
      <BackLink to="/accounts">{t('accountsOverview.backToAccounts')}</BackLink>
      <header className="accounts-detail-head">
        <h1>{title}</h1>
        <span className="accounts-chip">{t(by === 'portfolio' ? 'accountsOverview.chipPortfolio' : 'accountsOverview.chipPerson')}</span>
      </header>
      {!summary.data && summary.error ? (
        <SummaryError error={summary.error} onRetry={summary.retry} />
      ) : !summary.data ? (
        <p className="muted" role="status">{t('accountsOverview.loadingDashboard')}</p>
      ) : (
        <AccountResultsTable
          rows={inGroup(summary.data.accounts)}
          inactiveRows={inGroup(summary.data.inactiveAccounts)}
          currency={currency}
          meta={meta}
          groupings={by === 'portfolio' ? ['all', 'person'] : ['all', 'portfolio']}
        />
      )}
      <HoldingsSection papers={papers} empty={merged.length === 0}>
        <HoldingsTable
          rows={merged}
          currency={currency}
          rowNote={(row) => holdingNote(row, t('accountsOverview.estimated'), words)}
          detailsPath={(row) =>
            row.kind === 'PAPER' && row.instrumentId && row.accountId === ALL_ACCOUNTS_ID
              ? `/papers/instrument/${encodeURIComponent(row.instrumentId)}?${scopeParam}=${encodeURIComponent(groupId)}&returnTo=${encodeURIComponent(returnTo)}`
              : null
          }
        />
      </HoldingsSection>
    </div>
  );
}
