// The weekly AI analysis of the FIRE plan, or the invitation to turn it on.

import { useCallback, useEffect, useState } from 'react';
import { Link } from 'react-router';
import { api } from '../../api/client';
import { apiCached } from '../../api/readCache';
import { readPreference, writePreference } from '../../platform/storage/consent';
import { storageGet, storageRemove, storageSet } from '../../platform/storage/browserStorage';
import { PREFERENCE_PREFIXES } from '../../platform/storage/storageKeys';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Card, CloseButton } from '../../ui/basics';
import { aiInvitationVisibility } from '../settings/aiSettings';
import type { Workspace } from '../../workspaces/types';

interface Insight {
  tone?: string;
  headline?: string;
  text?: string;
}

export interface FireAiReport {
  version?: string | number;
  headline?: string;
  summary?: string;
  disclaimer?: string;
  insights?: Insight[];
  analysis?: { viability?: string };
}

export interface FireAiAnswer {
  status?: string;
  report?: FireAiReport | null;
}

const VERDICTS: Record<string, string> = {
  ROBUST: 'fire.aiRobust',
  PLAUSIBLE: 'fire.aiPlausible',
  FRAGILE: 'fire.aiFragile',
  OUT_OF_HORIZON: 'fire.aiOutOfHorizon',
};

const hiddenKey = (workspaceId: string) => `${PREFERENCE_PREFIXES.aiInvitationHidden}fire:${workspaceId}`;
const dismissedKey = (workspaceId: string) => `${PREFERENCE_PREFIXES.fireAiAnalysisDismissedVersion}${workspaceId}`;

export function FireAiAnalysisCard({ workspaceId, token, canEdit }: { workspaceId: string; token: string; canEdit: boolean }) {
  const { t } = useI18n();
  const [workspace, setWorkspace] = useState<Workspace | null>(null);
  const [localHidden, setLocalHidden] = useState(() => storageGet(hiddenKey(workspaceId)) === 'true');

  useEffect(() => {
    let current = true;
    apiCached<Workspace[]>('/workspaces', {}, token, { maxAgeMs: 30_000 }).then(
      (list) => current && setWorkspace(list.find((w) => w.id === workspaceId) ?? null),
      () => current && setWorkspace(null),
    );
    return () => {
      current = false;
    };
  }, [workspaceId, token]);

  if (!workspace) return null;
  if (workspace.aiFireAnalysisEnabled) return <FireAiReportCard workspaceId={workspaceId} token={token} canEdit={canEdit} />;
  if (workspace.hideAiFireAnalysisInvitation || localHidden) return null;
  const hide = async () => {
    setLocalHidden(true);
    try {
      await aiInvitationVisibility('fire', workspaceId, token).save(true);
    } catch {
      // The server could not keep it: this device remembers it instead.
      storageSet(hiddenKey(workspaceId), 'true');
    }
  };
  return (
    <aside className="fire-ai-invitation" data-testid="fire-ai-invitation">
      <div>
        <strong>{t('fire.aiInvitationTitle')}</strong>
        <Link to="/settings/ai">{t('fire.aiReviewSettings')}</Link>
      </div>
      <CloseButton label={t('fire.aiHide')} onClick={hide} />
    </aside>
  );
}

export function FireAiReportCard({ workspaceId, token, canEdit }: { workspaceId: string; token: string; canEdit: boolean }) {
  const { t, language } = useI18n();
  const [state, setState] = useState<{ loading: boolean; error: string | null; answer: FireAiAnswer | null }>({ loading: true, error: null, answer: null });
  const [dismissed, setDismissed] = useState(() => readPreference(dismissedKey(workspaceId)));
  const load = useCallback(() => {
    setState({ loading: true, error: null, answer: null });
    api<FireAiAnswer>('/fire-analysis/weekly', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Workspace-Id': workspaceId },
      body: JSON.stringify({ language }),
      invalidate: false,
    }, token).then(
      (answer) => setState({ loading: false, error: null, answer }),
      (error: unknown) => setState({ loading: false, error: error instanceof Error && error.message ? error.message : t('fire.aiFailed'), answer: null }),
    );
  }, [workspaceId, token, language, t]);
  useEffect(load, [load]);

  const report = state.answer?.report ?? null;
  const version = report?.version !== undefined ? String(report.version) : null;
  const collapsed = version !== null && dismissed === version;
  const close = () => {
    if (version === null) return;
    writePreference(dismissedKey(workspaceId), version);
    setDismissed(version);
  };
  const reopen = () => {
    storageRemove(dismissedKey(workspaceId));
    setDismissed(null);
  };

  return (
    <Card
      title={t('fire.aiTitle')}
      className="fire-ai-card"
      actions={collapsed ? <Button variant="link" onClick={reopen}>{t('fire.aiReopen')}</Button> : version !== null ? <CloseButton label={t('fire.aiClose')} onClick={close} /> : undefined}
    >
      {collapsed ? null : state.loading ? (
        <p role="status">{t('fire.aiLoading')}</p>
      ) : state.error ? (
        <div className="fire-ai-error">
          <p>{state.error}</p>
          <Button variant="secondary" onClick={load}>{t('fire.retry')}</Button>
        </div>
      ) : state.answer?.status === 'EMPTY' || !report ? (
        <div>
          <p>{t('fire.aiEmpty')}</p>
          {canEdit ? <Link to="/fire/configuration">{t('fire.aiConfigure')}</Link> : null}
        </div>
      ) : (
        <div className="fire-ai-report" data-testid="fire-ai-report">
          <span className="fire-chip">{t((VERDICTS[report.analysis?.viability ?? ''] ?? 'fire.aiMoreData') as never)}</span>
          {report.headline ? <h3>{report.headline}</h3> : null}
          {report.summary ? <p>{report.summary}</p> : null}
          <ul className="fire-ai-insights">
            {(report.insights ?? []).map((insight, index) => (
              <li key={index} data-tone={insight.tone ?? 'neutral'}>
                <strong>{insight.headline}</strong> {insight.text}
              </li>
            ))}
          </ul>
          {report.disclaimer ? <p className="fire-note">{report.disclaimer}</p> : null}
        </div>
      )}
    </Card>
  );
}
