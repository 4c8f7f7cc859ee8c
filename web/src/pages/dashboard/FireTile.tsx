// The FIRE progress tile: the estimated date, capital against the target,
// expense coverage and this month's contributions against the plan. A CLOUD
// workspace reuses the server's projection when it carries its readiness;
// otherwise the projection runs in the FIRE session's worker under the
// dashboard's own lane.

import { useEffect, useMemo, useState } from 'react';
import { Link, useLocation } from 'react-router';
import { fireFundingSummary } from '../../fire/engine';
import type { FireHouseholdPerson, FirePlanRecord } from '../../fire/engine/planInputs';
import { fireDraftOf, firePlanDefinition, fireRowIndex, type FirePlanReads } from '../../fire/planView';
import { fireNoticeIssues, fireQualityNotice } from '../../fire/qualityNotice';
import { fireSession, fireSessionScope, useFireProjections, useFireSessionGeneration, type FireSnapshot } from '../../fire/session';
import { useI18n } from '../../i18n/I18nProvider';
import { pluralKey } from '../../i18n/plural';
import { Button } from '../../ui/basics';
import { useWorkspacePeople } from '../../workspaces/hooks';
import { trustedServerProjection } from '../../dashboard/fireProjection';
import { yearsAndMonths, num } from '../../dashboard/tiles';
import { FireQualityNoticeView } from '../fire/FireQualityNoticeView';
import { fixed, monthYear, wholeMoney } from '../fire/format';

export const FIRE_TILE_TIMEOUT_MS = 30_000;

export interface FireSources {
  plan: { data: unknown; error: unknown };
  eodSummary: { data: unknown; error: unknown };
  netWorth: { data: unknown; error: unknown };
  serverProjection: { data: unknown; error: unknown; skipped: boolean };
  properties: { data: unknown; error: unknown };
  wealthAssets: { data: unknown; error: unknown };
  /** Chart points of the summary, for this month's actual contributions. */
  chart: ReadonlyArray<{ date: string; actualContributionsMonthBase?: unknown }>;
  accounts: unknown;
  reload: () => void;
}

export interface FireTileProps {
  workspaceId: string;
  privateMode: boolean;
  shared: boolean;
  publicBasePath: string | null;
  canEdit: boolean;
  sources: FireSources;
}

const loaded = (source: { data: unknown; error: unknown }) => source.data !== null && source.data !== undefined;

export function FireTile({ workspaceId, privateMode, shared, publicBasePath, canEdit, sources }: FireTileProps) {
  const { t, language } = useI18n();
  const location = useLocation();
  const people = useWorkspacePeople<FireHouseholdPerson>();
  const generation = useFireSessionGeneration();
  const scope = fireSessionScope({ privateMode, workspaceId, publicBasePath });
  const session = useMemo(() => fireSession(scope), [scope, generation]);
  const additionalName = t('fire.additionalInflow');

  const plan = (sources.plan.data as FirePlanRecord | null) ?? null;
  const draft = useMemo(() => (plan && !people.loading ? fireDraftOf(plan, people.list, additionalName) : null), [plan, people.loading, people.list, additionalName]);
  const server = sources.serverProjection.data as (FireSnapshot & { data?: unknown }) | null;
  const serverUsable = trustedServerProjection(server, { privateMode, shared }) !== null;
  const privateSourcesOk = !privateMode || (loaded(sources.properties) && loaded(sources.wealthAssets) && !sources.properties.error && !sources.wealthAssets.error);
  const inputsReady = Boolean(draft?.persisted) && loaded(sources.eodSummary) && loaded(sources.netWorth) && privateSourcesOk && !serverUsable;
  const definition = useMemo(() => {
    if (!inputsReady || !draft) return null;
    const reads: FirePlanReads = {
      summary: sources.eodSummary.data as FirePlanReads['summary'],
      accounts: (Array.isArray(sources.accounts) ? sources.accounts : []) as FirePlanReads['accounts'],
      plan,
      properties: (Array.isArray(sources.properties.data) ? sources.properties.data : []) as FirePlanReads['properties'],
      netWorth: sources.netWorth.data as FirePlanReads['netWorth'],
    };
    return firePlanDefinition(reads, draft);
  }, [inputsReady, draft, plan, sources.eodSummary.data, sources.accounts, sources.properties.data, sources.netWorth.data]);
  const jobs = useMemo(() => (definition ? [definition] : []), [definition]);
  const projection = useFireProjections(`dashboard:${workspaceId}:${privateMode ? 'private' : 'cloud'}`, jobs, privateMode, jobs.length > 0, session);

  const snapshot: FireSnapshot | null = serverUsable ? server : definition && !projection.pending && !projection.error ? projection.snapshots[0] ?? null : null;
  const rows = snapshot?.result?.rows ?? [];
  const overview = snapshot && rows.length > 0 ? snapshot : null;
  const sourceFailed = Boolean(sources.plan.error || sources.eodSummary.error || (sources.netWorth.error && !serverUsable))
    || (privateMode && Boolean(sources.properties.error || sources.wealthAssets.error));
  const sourcesLoading = !loaded(sources.plan) || people.loading || (!serverUsable && (!loaded(sources.eodSummary) || !loaded(sources.netWorth)));
  let status: 'ready' | 'error' | 'loading' | 'empty';
  if (overview) status = 'ready';
  else if (sourceFailed || projection.error) status = 'error';
  else if (sourcesLoading || (jobs.length > 0 && projection.pending) || (!privateSourcesOk && Boolean(draft?.persisted))) status = 'loading';
  else status = draft?.persisted ? 'error' : 'empty';

  // "Loading" longer than 30 s counts as a time-out; it restarts per workspace, storage mode, sign-out generation and retry.
  const [retry, setRetry] = useState(0);
  const [timedOut, setTimedOut] = useState(false);
  const loading = status === 'loading';
  useEffect(() => {
    setTimedOut(false);
    if (!loading) return undefined;
    const timer = setTimeout(() => setTimedOut(true), FIRE_TILE_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, [loading, workspaceId, privateMode, generation, retry]);
  const again = () => {
    setRetry((n) => n + 1);
    sources.reload();
    projection.retry();
  };

  const notice = fireQualityNotice({
    loaded: loaded(sources.plan),
    failures: [
      ...(sources.properties.error ? ['properties'] : []),
      ...(sources.wealthAssets.error ? ['wealth-assets'] : []),
    ],
    staleResult: (sources.netWorth.data as { readiness?: { status?: string } } | null)?.readiness?.status === 'STALE',
    readiness: snapshot?.readiness ?? null,
  });
  const issues = notice ? [
    ...fireNoticeIssues({ summary: sources.eodSummary.data as never, netWorth: sources.netWorth.data as never, notice }),
    ...(sources.properties.error ? [{ source: 'properties', quality: 'UNAVAILABLE', message: 'FIRE_PROPERTIES_UNAVAILABLE' }] : []),
    ...(sources.wealthAssets.error ? [{ source: 'wealth-assets', quality: 'UNAVAILABLE', message: 'FIRE_WEALTH_ASSETS_UNAVAILABLE' }] : []),
  ] : [];
  const showNotice = Boolean(notice && (notice.kind === 'STALE' || notice.kind === 'FAILED' || issues.length > 0));

  const head = (
    <header className="dash-tile-head">
      <h3>{t('dashboard.tile.fire.name')}</h3>
      <Link to={publicBasePath ? `${publicBasePath}/fire/plan` : '/fire/plan'}>{t('dashboard.linkArrow', { label: t('dashboard.firePlan') })}</Link>
    </header>
  );
  let body;
  if (status === 'ready' && overview) {
    const currency = overview.input.baseCurrency ?? 'PLN';
    const funding = fireFundingSummary(overview);
    const index = fireRowIndex(overview);
    const fireRow = index !== null ? rows[index] ?? null : null;
    const today = new Date().toISOString().slice(0, 10);
    const span = fireRow ? yearsAndMonths(fireRow.date, today) : null;
    const capital = Math.min(100, funding.capitalFundingPercent);
    const coverage = Math.min(100, funding.spendingCoveragePercent);
    const month = today.slice(0, 7);
    const phases = (draft?.contributionPhases ?? []).filter((phase) => phase.fromMonth <= month && (!phase.toMonth || phase.toMonth >= month));
    const planned = phases.reduce((sum, phase) => sum + (num(phase.monthlyAmount) ?? 0), 0);
    const monthPoints = sources.chart.filter((point) => point.date.startsWith(month));
    const actual = monthPoints.length > 0 ? num(monthPoints[monthPoints.length - 1].actualContributionsMonthBase) : null;
    const difference = actual === null ? null : Math.round(actual) - Math.round(planned);
    body = (
      <div className="dash-fire">
        <div className="dash-fire-date">
          <span className="muted">{t('dashboard.fireDate')}</span>
          <strong data-testid="dashboard-fire-date">{fireRow ? monthYear(fireRow.date, language) : t('dashboard.fireBeyond')}</strong>
          {span ? (
            <span className="muted">
              {t('dashboard.fireIn')} {t(pluralKey('dashboard.years', language, span.years), { count: span.years })} {t(pluralKey('dashboard.months', language, span.months), { count: span.months })}
            </span>
          ) : null}
        </div>
        <div className="dash-fire-line">
          <span>{t('dashboard.capitalVsTarget')}</span>
          <strong>{fixed(capital, language, 1)}%</strong>
        </div>
        <div className="dash-bar" aria-hidden="true"><span style={{ width: `${capital}%` }} /></div>
        <div className="dash-fire-line">
          <span>{t('dashboard.expenseCoverage')}</span>
          <strong>{fixed(coverage, language, 1)}%</strong>
        </div>
        {phases.length > 0 ? (
          <>
            <div className="dash-fire-line">
              <span>{t('dashboard.contributionsMonth')}</span>
              <strong>{actual === null ? '—' : wholeMoney(actual, currency, language)}</strong>
            </div>
            <div className="dash-fire-line">
              <span>{t('dashboard.monthlyPlan')}</span>
              <strong>
                {wholeMoney(planned, currency, language)}
                {difference ? <span className={difference > 0 ? 'is-positive' : 'is-negative'}> ({difference > 0 ? '+' : ''}{wholeMoney(difference, currency, language)})</span> : null}
              </strong>
            </div>
          </>
        ) : null}
      </div>
    );
  } else if (status === 'loading' && !timedOut) {
    body = <p className="muted" role="status">{t('dashboard.fireLoading')}</p>;
  } else if (status === 'empty') {
    body = (
      <div>
        <p className="muted">{t('dashboard.fireEmpty')}</p>
        {canEdit && !shared ? <Link className="ui-button ui-button-secondary" to="/fire/configuration">{t('dashboard.fireConfigure')}</Link> : null}
      </div>
    );
  } else {
    body = (
      <div>
        <p>{t(timedOut && status === 'loading' ? 'dashboard.fireTimeout' : 'dashboard.fireError')}</p>
        <Button variant="secondary" onClick={again}>{t('dashboard.tryAgain')}</Button>
      </div>
    );
  }
  return (
    <section className="dash-tile dash-fire-tile">
      {head}
      {showNotice && notice ? (
        <FireQualityNoticeView notice={notice} issues={issues as never} canEdit={canEdit && !shared} returnTo={`${location.pathname}${location.search}`} accountNames={new Map()} onRetry={again} />
      ) : null}
      {body}
    </section>
  );
}
