// The dashboard's AI box: the invitation to enable weekly insights, or the
// weekly insights themselves with their history and the "Close" choice kept
// on the device until the next week's report. Never for a Private Vault or a
// shared view.

import { useCallback, useEffect, useState } from 'react';
import { Link } from 'react-router';
import { api } from '../../api/client';
import { apiCached } from '../../api/readCache';
import { readPreference, removeStoredKey, writePreference } from '../../platform/storage/consent';
import { PREFERENCE_PREFIXES } from '../../platform/storage/storageKeys';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { Button, Callout } from '../../ui/basics';
import { normalizeWorkspaceList } from '../../workspaces/types';
import { useAiInvitationVisibility } from '../settings/aiSettings';
import { apiMessage } from '../accounts/shared';

export interface WeeklyReport {
  id: string;
  weekStart: string;
  periodStart: string;
  periodEnd: string;
  insights: Array<{ tone?: string; headline?: string | null; text: string }>;
}

const dismissedKey = (workspaceId: string) => `${PREFERENCE_PREFIXES.dashboardAiInsightsDismissedWeek}${workspaceId}`;

export interface DashboardAiProps {
  workspaceId: string | null;
  token: string | null;
  privateWorkspace: boolean;
  shared: boolean;
  hasData: boolean;
  featureEnabled: boolean;
}

export function DashboardAi(props: DashboardAiProps) {
  if (props.shared || props.privateWorkspace || !props.token || !props.workspaceId) return null;
  return <DashboardAiBox {...props} workspaceId={props.workspaceId} token={props.token} />;
}

function DashboardAiBox({ workspaceId, token, hasData, featureEnabled }: DashboardAiProps & { workspaceId: string; token: string }) {
  const { t } = useI18n();
  const invitation = useAiInvitationVisibility('portfolio', workspaceId, token);
  const { setKnown } = invitation;
  const [flags, setFlags] = useState<{ workspaceId: string; enabled: boolean } | null>(null);

  useEffect(() => {
    let current = true;
    setFlags(null);
    apiCached<unknown>('/workspaces', {}, token).then(
      (answer) => {
        if (!current) return;
        const record = normalizeWorkspaceList(answer).find((w) => w.id === workspaceId) as { aiInsightsEnabled?: unknown; hideAiInsightsInvitation?: unknown } | undefined;
        setKnown(record?.hideAiInsightsInvitation === true);
        setFlags({ workspaceId, enabled: record?.aiInsightsEnabled === true });
      },
      () => {
        if (current) setFlags({ workspaceId, enabled: false });
      },
    );
    return () => {
      current = false;
    };
  }, [workspaceId, token, setKnown]);

  if (!hasData || !featureEnabled || !flags || flags.workspaceId !== workspaceId) return null;
  if (flags.enabled) return <WeeklyInsights workspaceId={workspaceId} token={token} />;
  if (invitation.hidden) return null;
  return (
    <section className="dashboard-ai-invite" aria-label={t('dashboard.aiInviteTitle')}>
      <div>
        <h2>{t('dashboard.aiInviteTitle')}</h2>
        <p className="muted">{t('dashboard.aiInviteText')}</p>
        <Link to="/settings/ai">{t('dashboard.aiReview')}</Link>
      </div>
      <Button variant="ghost" disabled={invitation.saving} onClick={() => void invitation.save(true)}>
        {t('dashboard.aiHide')}
      </Button>
    </section>
  );
}

function WeeklyInsights({ workspaceId, token }: { workspaceId: string; token: string }) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const [state, setState] = useState<{ reports: WeeklyReport[] | null; error: unknown; loading: boolean }>({ reports: null, error: null, loading: true });
  const [selected, setSelected] = useState(0);
  const [attempt, setAttempt] = useState(0);
  const [dismissed, setDismissed] = useState<string | null>(() => readPreference(dismissedKey(workspaceId)));

  useEffect(() => setDismissed(readPreference(dismissedKey(workspaceId))), [workspaceId]);
  useEffect(() => {
    let current = true;
    setState({ reports: null, error: null, loading: true });
    api<{ reports?: WeeklyReport[] }>('/portfolio-insights/weekly', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Workspace-Id': workspaceId },
      body: JSON.stringify({ language }),
      invalidate: false,
    }, token).then(
      (answer) => {
        if (!current) return;
        setState({ reports: Array.isArray(answer?.reports) ? answer.reports : [], error: null, loading: false });
        setSelected(0);
      },
      (error) => {
        if (current) setState({ reports: null, error, loading: false });
      },
    );
    return () => {
      current = false;
    };
  }, [workspaceId, token, language, attempt]);

  const close = useCallback((weekStart: string) => {
    writePreference(dismissedKey(workspaceId), weekStart);
    setDismissed(weekStart);
  }, [workspaceId]);
  const open = useCallback(() => {
    removeStoredKey(dismissedKey(workspaceId));
    setDismissed(null);
  }, [workspaceId]);

  const title = <h2>{t('dashboard.aiTitle')}</h2>;
  if (state.loading) {
    return (
      <section className="dashboard-ai" aria-busy="true">
        {title}
        <p>{t('dashboard.aiLoadingTitle')}</p>
        <p className="muted">{t('dashboard.aiLoadingText')}</p>
      </section>
    );
  }
  if (state.error || !state.reports) {
    return (
      <section className="dashboard-ai">
        {title}
        <Callout tone="danger">
          <p>{apiMessage(state.error, t('dashboard.aiFailed'))}</p>
          <Button variant="secondary" onClick={() => setAttempt((n) => n + 1)}>{t('dashboard.tryAgain')}</Button>
        </Callout>
      </section>
    );
  }
  const reports = state.reports;
  const newest = reports[0];
  if (!newest) return null;
  if (dismissed !== null && dismissed === newest.weekStart) {
    return (
      <section className="dashboard-ai is-collapsed">
        {title}
        <Button variant="secondary" onClick={open}>{t('dashboard.aiOpen')}</Button>
      </section>
    );
  }
  const index = Math.min(selected, reports.length - 1);
  const report = reports[index];
  const day = (date: string) => new Date(`${date}T12:00:00Z`).toLocaleDateString(dateLocale(locale), { dateStyle: 'medium', timeZone: 'UTC' });
  return (
    <section className="dashboard-ai">
      <header className="dashboard-ai-head">
        <div>
          {title}
          <p className="muted">{t('dashboard.aiIntro')}</p>
        </div>
        <div className="dashboard-ai-controls">
          <Button variant="ghost" aria-label={t('dashboard.aiPrevious')} title={t('dashboard.aiPrevious')} disabled={index >= reports.length - 1} onClick={() => setSelected(index + 1)}>←</Button>
          <span data-testid="ai-period">{`${day(report.periodStart)} – ${day(report.periodEnd)}`}</span>
          <Button variant="ghost" aria-label={t('dashboard.aiNewer')} title={t('dashboard.aiNewer')} disabled={index === 0} onClick={() => setSelected(index - 1)}>→</Button>
          <Button variant="secondary" onClick={() => close(newest.weekStart)}>{t('dashboard.aiClose')}</Button>
        </div>
      </header>
      <ul className="dashboard-ai-list">
        {report.insights.map((insight, i) => (
          <li key={i} className={`dashboard-ai-insight dashboard-ai-${String(insight.tone ?? '').toLowerCase()}`}>
            {insight.headline ? <strong>{insight.headline} </strong> : null}
            {insight.text}
          </li>
        ))}
      </ul>
      <p className="muted dashboard-ai-disclaimer">{t('dashboard.aiDisclaimer')}</p>
    </section>
  );
}
