// "/dashboard": the landing page of a workspace. A header, the valuation
// recalculation banner, the AI box, and the tile grid arranged by the user's
// layout (or the layout editor while it is open). The same page serves a
// shared public view, without editing, AI or retirement limits.

import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import { apiCached } from '../../api/readCache';
import { useApiResource } from '../../api/useApiResource';
import { useEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { usePublicView } from '../../workspaces/publicView';
import { useWorkspaceAccessToken } from '../../workspaces/accessToken';
import { PRESETS, availableKinds, placedTiles, resolveDashboardRows, tileKindOf, type DashboardLayout, type TileKind } from '../../dashboard/layout';
import { localToday, summaryPeriodResults, unavailableReason } from '../../dashboard/periods';
import { securityResultRows, num, type PaperRow, type PropertyLike } from '../../dashboard/tiles';
import { useI18n } from '../../i18n/I18nProvider';
import { LOCALE_TAGS } from '../../platform/languages';
import { formatDate } from '../../money/formatters';
import { Button, Callout, PageHeading } from '../../ui/basics';
import { LimitsTile } from '../accounts/Limits';
import { AllocationCard } from '../allocation/AllocationCard';
import { apiMessage } from '../accounts/shared';
import { useDashboardSummary } from '../../dashboard/summaryLoader';
import { HistoryRecalculationBanner, useRefreshingStatus } from '../papers/HistoryRecalculationBanner';
import { DashboardAi } from './DashboardAi';
import { DashboardEditor } from './DashboardEditor';
import { FireTile, type FireSources } from './FireTile';
import { MarketIdentityNotice } from './MarketIdentityNotice';
import {
  AccountValueTile, ChartTile, NetWorthTile, PeriodResultsTile, PortfoliosTile, PropertiesTile, ResultsTile, SharedAllocationTile, StructureTile,
  reasonText, type TileData,
} from './Tiles';
import { useDashboardLayout } from './useDashboardLayout';
import './dashboard.css';

/** A slot of a third of the row. */
const narrowSlot = (preset: keyof typeof PRESETS, index: number) => {
  const weights: readonly number[] = PRESETS[preset];
  return weights[index] * 3 === weights.reduce((s, w) => s + w, 0);
};

const NARROW_QUERY = '(max-width: 900px)';

function useSingleColumn(): boolean {
  const query = () => typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(NARROW_QUERY).matches;
  const [narrow, setNarrow] = useState(query);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return undefined;
    const list = window.matchMedia(NARROW_QUERY);
    const change = () => setNarrow(list.matches);
    list.addEventListener('change', change);
    return () => list.removeEventListener('change', change);
  }, []);
  return narrow;
}

/** The workspace has data once anything is recorded, or while the property and wealth lists are still loading. */
export function workspaceHasData(summary: { chart?: unknown[]; total?: { accountValueBase?: unknown; netDepositsBase?: unknown } | null; [k: string]: unknown }, properties: PropertyLike[] | null, wealth: { totalValueBase?: unknown } | null, wealthExpected: boolean): boolean {
  if ((summary.chart?.length ?? 0) > 0) return true;
  const nonZero = (value: unknown) => (num(value) ?? 0) !== 0;
  if (nonZero(summary.total?.netDepositsBase) || nonZero(summary.total?.accountValueBase) || nonZero(summary.balanceAssetsBase) || nonZero(summary.balanceLiabilitiesBase)) return true;
  if (properties === null || (wealthExpected && wealth === null)) return true;
  if (properties.some((p) => nonZero(p.currentValue))) return true;
  return nonZero(wealth?.totalValueBase);
}

export function DashboardPage() {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const view = usePublicView();
  const shared = Boolean(view);
  const selected = useSelectedWorkspace();
  const { isEnabled } = useEnvironmentFeatures();
  const workspaceId = view ? view.workspace.id : selected?.id ?? null;
  const token = useWorkspaceAccessToken();
  const privateWorkspace = !view && selected?.storageMode === 'PRIVATE';
  const canEdit = !view && selected?.role !== 'VIEWER';
  const fireAccess = view ? view.permissions.fire : selected?.fireAccess === true;
  const headers = useMemo<Record<string, string>>(() => (workspaceId ? { 'X-Workspace-Id': workspaceId } : ({} as Record<string, string>)), [workspaceId]);
  const enabled = Boolean(workspaceId && token);
  const singleColumn = useSingleColumn();

  const summary = useDashboardSummary({ workspaceId, token, privateWorkspace });
  const accounts = useApiResource<unknown[]>('/accounts', { headers, token, enabled, refreshOnWorkspaceWrite: true });
  const properties = useApiResource<PropertyLike[]>('/properties', { headers, token, enabled, refreshOnWorkspaceWrite: true });
  const wealth = useApiResource<{ totalValueBase?: unknown }>('/wealth-assets', { headers, token, enabled: enabled && !shared, refreshOnWorkspaceWrite: true });
  const layoutSource = useDashboardLayout({ workspaceId: shared ? null : workspaceId, token: shared ? null : token, privateWorkspace });
  const [editing, setEditing] = useState(false);
  useEffect(() => setEditing(false), [workspaceId]);
  const layout = layoutSource.layout;
  const placesPositions = placedTiles(layout).some((id) => tileKindOf(id) === 'positionResults');
  const positions = useApiResource<unknown>('/papers', { headers, token, enabled: enabled && (placesPositions || editing), refreshOnWorkspaceWrite: true });
  const firePlan = useApiResource<{ persisted?: boolean }>('/fire-plan?eod=true', { headers, token, enabled: enabled && fireAccess, refreshOnWorkspaceWrite: true });
  const eodSummary = useApiResource<unknown>('/dashboard/summary?eod=true', { headers, token, enabled: enabled && fireAccess, refreshOnWorkspaceWrite: true });
  const netWorth = useApiResource<unknown>('/net-worth?eod=true', { headers, token, enabled: enabled && fireAccess, refreshOnWorkspaceWrite: true });
  const projectionWanted = enabled && !privateWorkspace && !shared && fireAccess && summary.data !== null && firePlan.data?.persisted === true;
  const [projection, setProjection] = useState<{ key: string; data: unknown; error: unknown } | null>(null);
  const [projectionRound, setProjectionRound] = useState(0);
  const projectionKey = `${workspaceId}:${projectionRound}`;
  useEffect(() => {
    if (!projectionWanted) return undefined;
    let current = true;
    apiCached('/fire-plan/projection?detail=summary', { headers }, token, { maxAgeMs: 30_000, force: projectionRound > 0 }).then(
      (data) => current && setProjection({ key: projectionKey, data, error: null }),
      (error) => current && setProjection({ key: projectionKey, data: null, error }),
    );
    return () => {
      current = false;
    };
  }, [projectionWanted, headers, token, projectionKey, projectionRound]);

  const refreshingShown = useRefreshingStatus(summary.refreshing || summary.backgroundRefreshing);
  const data = summary.data;
  const currency = data?.baseCurrency ?? 'PLN';
  const hasData = data ? workspaceHasData(data as never, properties.data, wealth.data, !shared) : false;

  const positionRows = useMemo(() => {
    const list = Array.isArray(positions.data) ? positions.data : (positions.data as { rows?: unknown } | null)?.rows;
    return Array.isArray(list) ? securityResultRows(list as PaperRow[], '/dashboard') : null;
  }, [positions.data]);
  const available = useMemo(() => availableKinds({
    fireAccess,
    shared,
    noProperties: Array.isArray(properties.data) && properties.data.length === 0,
    noPositions: positionRows !== null && positionRows.length === 0,
    allocationTile: true,
  }), [fireAccess, shared, properties.data, positionRows]);

  const today = data?.asOfDate ?? localToday();
  const periods = useMemo(() => (data ? summaryPeriodResults({ ...data, asOfDate: today } as never) : []), [data, today]);
  const reason = data ? reasonText(unavailableReason(data.recalculation, data.historyMissingMarketData), t as never, locale) : '';
  const month = today.slice(0, 7);
  const monthPoints = (data?.chart ?? []).filter((point) => point.date.startsWith(month));
  const monthContributions = monthPoints.length > 0 ? num(monthPoints[monthPoints.length - 1].actualContributionsMonthBase) : null;

  const { rows, periodChipsInAccountValue } = resolveDashboardRows(layout, available, singleColumn);
  const tileData: TileData | null = data && workspaceId ? {
    summary: data, currency, periods, reasonText: reason, layout, properties, wealthAssets: wealth, positions, workspaceId, headers, token, shared,
    phone: singleColumn, periodChips: periodChipsInAccountValue, monthContributions,
  } : null;
  const fireSources: FireSources = {
    plan: firePlan, eodSummary, netWorth,
    serverProjection: { data: projection?.key === projectionKey ? projection.data : null, error: projection?.key === projectionKey ? projection.error : null, skipped: !projectionWanted },
    properties, wealthAssets: wealth, chart: data?.chart ?? [], accounts: accounts.data,
    reload: () => {
      firePlan.reload(true);
      eodSummary.reload(true);
      netWorth.reload(true);
      properties.reload(true);
      if (!shared) wealth.reload(true);
      setProjectionRound((n) => n + 1);
    },
  };

  const renderTile = (id: string, narrow: boolean, source: TileData, chips: boolean): ReactNode => {
    const kind = tileKindOf(id) as TileKind;
    const tile = { ...source, periodChips: chips };
    switch (kind) {
      case 'accountValue': return <AccountValueTile data={tile} />;
      case 'periodResults': return <PeriodResultsTile data={tile} id={id} />;
      case 'accountResults':
      case 'positionResults': return <ResultsTile data={tile} kind={kind} />;
      case 'netWorth': return <NetWorthTile data={tile} />;
      case 'fire': return workspaceId ? <FireTile workspaceId={workspaceId} privateMode={privateWorkspace} shared={shared} publicBasePath={view?.basePath ?? null} canEdit={canEdit} sources={fireSources} /> : null;
      case 'performanceChart': return <ChartTile data={tile} id={id} />;
      case 'structure': return <StructureTile data={tile} id={id} />;
      case 'allocation': return shared ? <SharedAllocationTile data={tile} /> : workspaceId ? <AllocationCard workspaceId={workspaceId} token={token} /> : null;
      case 'retirementLimits': return <LimitsTile accounts={(accounts.data ?? []) as never} workspaceId={workspaceId} token={token} />;
      case 'portfolios': return <PortfoliosTile data={tile} narrow={narrow} />;
      case 'properties': return <PropertiesTile data={tile} />;
      default: return null;
    }
  };

  const subtitle = data?.asOfDate ? `${t('dashboard.subtitle')} · ${formatDate(data.asOfDate, locale)}` : t('dashboard.subtitle');
  const customizable = !shared && !singleColumn && data !== null && hasData && !editing;
  const editorAccounts = useMemo(
    () => ((data?.accounts ?? []).concat(data?.inactiveAccounts ?? [])).filter((row) => row.kind !== 'BALANCE').map((row) => ({ key: row.accountId, label: row.account ?? row.accountId })),
    [data],
  );
  const editorPositions = useMemo(() => (positionRows ?? []).map((row) => ({ key: row.key, label: row.label })), [positionRows]);

  let content: ReactNode;
  if (!data && summary.error) {
    content = (
      <Callout tone="danger">
        <p>{apiMessage(summary.error, t('dashboard.failed'))}</p>
        <Button variant="secondary" onClick={summary.retry}>{t('dashboard.tryAgain')}</Button>
      </Callout>
    );
  } else if (!data || !tileData) {
    content = privateWorkspace ? <div className="dash-loader" role="status" aria-label={t('dashboard.loading')} /> : <p className="muted" role="status">{t('dashboard.loading')}</p>;
  } else if (!hasData) {
    content = (
      <div className="dash-empty">
        <h2>{t('dashboard.emptyTitle')}</h2>
        <p className="muted">{t('dashboard.emptyText')}</p>
        {canEdit ? (
          <div className="dash-empty-actions">
            <Link className="ui-button ui-button-primary" to="/transactions/new">{t('dashboard.addFirst')}</Link>
            <Link className="ui-button ui-button-secondary" to="/transactions/import">{t('dashboard.importTransactions')}</Link>
          </div>
        ) : null}
      </div>
    );
  } else if (editing) {
    content = (
      <DashboardEditor
        initial={layout}
        available={available}
        accounts={editorAccounts}
        positions={editorPositions}
        renderTile={(id, narrow) => renderTile(id, narrow, tileData, false)}
        saving={layoutSource.saving}
        saveFailed={layoutSource.saveFailed}
        consentNeeded={layoutSource.consentNeeded}
        onCancel={() => setEditing(false)}
        onSave={async (next: DashboardLayout) => {
          if (await layoutSource.save(next)) setEditing(false);
        }}
      />
    );
  } else {
    content = (
      <div className="tm-dash">
        {rows.map((row) => (
          <div key={row.key} className="tm-dash-row" data-preset={row.preset} style={{ gridTemplateColumns: (row.preset === 'full' ? [1] : PRESETS[row.preset]).map((w) => `${w}fr`).join(' ') }}>
            {row.slots.map((id, index) =>
              id === null ? (
                <div key={`void-${index}`} className="tm-dash-slot is-void" aria-hidden="true" />
              ) : (
                <div key={id} className="tm-dash-slot" data-tile={id} data-stacked={layout.stackedTiles.includes(id) ? '' : undefined}>
                  {renderTile(id, narrowSlot(row.preset, index), tileData, periodChipsInAccountValue)}
                </div>
              ),
            )}
          </div>
        ))}
      </div>
    );
  }

  return (
    <div className="dashboard-page">
      <PageHeading
        title={t('dashboard.title')}
        subtitle={subtitle}
        actions={customizable ? <Button variant="secondary" onClick={() => setEditing(true)}>{t('dashboard.customize')}</Button> : null}
      />
      {refreshingShown ? <p className="muted papers-refreshing" role="status">{t('papers.refreshing')}</p> : null}
      {privateWorkspace && data ? <MarketIdentityNotice identities={data.marketInstrumentIdentities} token={token} /> : null}
      {data && hasData ? (
        <HistoryRecalculationBanner
          record={data.recalculation as never}
          recalculate={canEdit && workspaceId ? { workspaceId, token, onStarted: () => summary.reloadBackground(true) } : null}
        />
      ) : null}
      <DashboardAi workspaceId={workspaceId} token={token} privateWorkspace={privateWorkspace} shared={shared} hasData={hasData} featureEnabled={isEnabled('AI_PORTFOLIO_INSIGHTS')} />
      {content}
    </div>
  );
}

export default DashboardPage;
