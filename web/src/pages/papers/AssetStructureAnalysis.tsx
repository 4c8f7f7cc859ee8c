// The AI assessment of the holdings' structure on the assets page, or the
// invitation to turn it on in the AI settings. The server writes the report
// and reuses it until the held quantities change.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { api } from '../../api/client';
import { apiCached } from '../../api/readCache';
import { readPreference, removeStoredKey, writePreference } from '../../platform/storage/consent';
import { PREFERENCE_PREFIXES } from '../../platform/storage/storageKeys';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { Button, Card } from '../../ui/basics';
import { showToast } from '../../ui/toast';
import type { Workspace } from '../../workspaces/types';
import { aiInvitationVisibility } from '../settings/aiSettings';

export interface AssetStructureInsight {
  tone?: string | null;
  headline?: string | null;
  text?: string | null;
}

export interface AssetStructureAnswer {
  status?: string | null;
  nextGenerationAt?: string | null;
  report?: {
    version?: string | number | null;
    analysis?: { verdict?: string | null; headline?: string | null; summary?: string | null; insights?: AssetStructureInsight[] | null } | null;
  } | null;
}

const VERDICTS = ['BALANCED', 'PARTIALLY_BALANCED', 'CONCENTRATED'] as const;
/** The longest wait a browser timer keeps exactly. */
const MAX_WAIT_MS = 2_147_000_000;

/** How long to wait before asking again for a scheduled analysis: 1 s after its moment, at once when that has passed. */
export function pendingRetryDelay(nextGenerationAt: string | null | undefined, nowMs: number): number {
  const at = nextGenerationAt ? Date.parse(nextGenerationAt) : Number.NaN;
  if (!Number.isFinite(at)) return 0;
  return Math.min(MAX_WAIT_MS, Math.max(0, at + 1000 - nowMs));
}

const styleName = (value: string) => value.toLowerCase().replace(/_/g, '-');
const hiddenMarker = (workspaceId: string) => `${PREFERENCE_PREFIXES.aiInvitationHidden}assets:${workspaceId}`;
const dismissedKey = (workspaceId: string) => `${PREFERENCE_PREFIXES.assetsAiAnalysisDismissedVersion}${workspaceId}`;

function quietly<T>(run: () => T): T | null {
  try {
    return run();
  } catch {
    return null;
  }
}

/** The section of a CLOUD workspace whose environment offers the analysis; the page decides that. */
export function AssetStructureSection({ workspaceId, token }: { workspaceId: string; token: string }) {
  const { t } = useI18n();
  // null while the workspaces list is read; a failed read counts as not enabled.
  const [flags, setFlags] = useState<{ enabled: boolean; hidden: boolean; known: boolean } | null>(null);

  useEffect(() => {
    let current = true;
    setFlags(null);
    apiCached<Workspace[]>('/workspaces', {}, token, { maxAgeMs: 30_000 }).then(
      (list) => {
        const workspace = list.find((entry) => entry.id === workspaceId);
        if (current) setFlags({ enabled: workspace?.aiAssetAnalysisEnabled === true, hidden: workspace?.hideAiAssetAnalysisInvitation === true, known: Boolean(workspace) });
      },
      () => current && setFlags({ enabled: false, hidden: false, known: false }),
    );
    return () => {
      current = false;
    };
  }, [workspaceId, token]);

  const hide = useCallback(async () => {
    try {
      const hidden = await aiInvitationVisibility('assets', workspaceId, token).save(true);
      setFlags((now) => (now ? { ...now, hidden } : now));
    } catch (failure) {
      showToast(failure instanceof Error && failure.message ? failure.message : t('papers.aiSaveFailed'), 'error');
    }
  }, [workspaceId, token, t]);

  // The older device marker of a hidden invitation moves to the server once; a server flag makes it redundant.
  useEffect(() => {
    if (!flags?.known || flags.enabled) return;
    const marker = hiddenMarker(workspaceId);
    if (flags.hidden) quietly(() => removeStoredKey(marker));
    else if (quietly(() => readPreference(marker)) === 'true') void hide();
  }, [flags, workspaceId, hide]);

  if (!flags) return null;
  if (flags.enabled) return <AssetStructureReport workspaceId={workspaceId} token={token} />;
  if (flags.hidden) return null;
  return (
    <aside className="assets-ai-invitation" data-testid="assets-ai-invitation">
      <div>
        <strong>{t('papers.aiInvitationTitle')}</strong>
        <p className="muted">{t('papers.aiInvitationText')}</p>
      </div>
      <span className="position-actions">
        <Link to="/settings/ai">{t('papers.aiReviewSettings')}</Link>
        <Button variant="secondary" onClick={() => void hide()}>{t('papers.aiHide')}</Button>
      </span>
    </aside>
  );
}

type ReportState = { phase: 'loading' } | { phase: 'failed'; message: string } | { phase: 'done'; answer: AssetStructureAnswer };

function AssetStructureReport({ workspaceId, token }: { workspaceId: string; token: string }) {
  const { t, language } = useI18n();
  const [state, setState] = useState<ReportState>({ phase: 'loading' });
  const [dismissed, setDismissed] = useState(() => quietly(() => readPreference(dismissedKey(workspaceId))));
  const request = useRef(0);

  const load = useCallback(
    (quiet = false) => {
      const id = ++request.current;
      if (!quiet) setState({ phase: 'loading' });
      api<AssetStructureAnswer>(
        '/asset-structure-analysis/current',
        { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Workspace-Id': workspaceId }, body: JSON.stringify({ language }), invalidate: false },
        token,
      ).then(
        (answer) => id === request.current && setState({ phase: 'done', answer: answer ?? {} }),
        (error: unknown) => id === request.current && setState({ phase: 'failed', message: error instanceof Error && error.message ? error.message : t('papers.aiFailed') }),
      );
    },
    [workspaceId, token, language, t],
  );
  useEffect(() => {
    load();
    return () => {
      request.current += 1;
    };
  }, [load]);

  const answer = state.phase === 'done' ? state.answer : null;
  const pending = answer?.status === 'PENDING';
  const nextAt = answer?.nextGenerationAt ?? null;
  useEffect(() => {
    if (!pending) return undefined;
    const timer = setTimeout(() => load(true), pendingRetryDelay(nextAt, Date.now()));
    return () => clearTimeout(timer);
  }, [pending, nextAt, load]);

  const report = answer && !pending && answer.status !== 'EMPTY' ? (answer.report ?? null) : null;
  const version = report?.version !== undefined && report?.version !== null ? String(report.version) : null;
  const collapsed = version !== null && dismissed === version;
  const close = () => {
    if (version === null) return;
    quietly(() => writePreference(dismissedKey(workspaceId), version));
    setDismissed(version);
  };
  const reopen = () => {
    quietly(() => removeStoredKey(dismissedKey(workspaceId)));
    setDismissed(null);
  };

  let body;
  if (collapsed) body = null;
  else if (state.phase === 'loading')
    body = (
      <div role="status">
        <p>{t('papers.aiLoading')}</p>
        <p className="muted">{t('papers.aiLoadingNote')}</p>
      </div>
    );
  else if (state.phase === 'failed')
    body = (
      <div className="assets-ai-error">
        <p>{state.message}</p>
        <Button variant="secondary" onClick={() => load()}>{t('papers.tryAgain')}</Button>
      </div>
    );
  else if (pending) {
    const at = nextAt ? new Date(nextAt) : null;
    const date = at && Number.isFinite(at.getTime()) ? new Intl.DateTimeFormat(dateLocale(LOCALE_TAGS[language]), { dateStyle: 'medium', timeStyle: 'short' }).format(at) : '—';
    body = (
      <div data-analysis-state="pending">
        <strong>{t('papers.aiPendingTitle')}</strong>
        <p className="muted">{t('papers.aiPendingText', { date })}</p>
      </div>
    );
  } else if (!report?.analysis) body = <p data-analysis-state="empty">{t('papers.aiEmpty')}</p>;
  else {
    const analysis = report.analysis;
    const verdict = (VERDICTS as readonly string[]).includes(analysis.verdict ?? '') ? (analysis.verdict as (typeof VERDICTS)[number]) : null;
    body = (
      <div className="assets-ai-report" data-analysis-state="report">
        <span className={`assets-ai-verdict assets-ai-verdict-${styleName(analysis.verdict || 'insufficient-data')}`} data-verdict={analysis.verdict ?? ''}>
          {verdict ? t(`papers.aiVerdict${verdict}`) : t('papers.aiVerdictOther')}
        </span>
        {analysis.headline ? <h4>{analysis.headline}</h4> : null}
        {analysis.summary ? <p>{analysis.summary}</p> : null}
        {(analysis.insights ?? []).length > 0 ? (
          <ul className="assets-ai-insights">
            {(analysis.insights ?? []).map((insight, index) => (
              <li key={index} className={`assets-ai-insight assets-ai-insight-${(insight.tone || 'neutral').toLowerCase()}`}>
                {insight.headline ? <strong>{insight.headline}</strong> : null} {insight.text}
              </li>
            ))}
          </ul>
        ) : null}
        <p className="muted assets-ai-disclaimer">{t('papers.aiDisclaimer')}</p>
      </div>
    );
  }

  return (
    <Card
      title={t('papers.aiTitle')}
      subtitle={t('papers.aiSubtitle')}
      className="assets-ai-card"
      actions={
        collapsed ? (
          <Button variant="secondary" onClick={reopen}>{t('papers.aiOpen')}</Button>
        ) : version !== null ? (
          <Button variant="secondary" onClick={close}>{t('papers.aiClose')}</Button>
        ) : undefined
      }
    >
      {body}
    </Card>
  );
}
