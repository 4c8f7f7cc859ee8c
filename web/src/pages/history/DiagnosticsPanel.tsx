// The Private Vault history diagnostics: why history figures are missing or
// hidden, with the report copied as JSON or saved as a zip archive. The report
// holds calculation state, counters and public quote metadata only.

import { useRef, useState } from 'react';
import { api } from '../../api/client';
import { isDesktopApp, invoke } from '../../desktop/native';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Button } from '../../ui/basics';
import { saveBlob } from '../../workspaces/setupDefaults';
import { BUILD_VERSION } from '../../help/embeddedChangelog';

export const DIAGNOSTICS_ARCHIVE_NAME = 'tallowmere-history-diagnostics.zip';
const UNAVAILABLE = 'History diagnostics unavailable.';

type Report = Record<string, unknown>;

const QUALITIES = ['COMPLETE', 'ESTIMATED', 'PROVISIONAL', 'INCOMPLETE', 'UNKNOWN'] as const;
const STATES = ['READY', 'PENDING', 'RUNNING', 'FAILED'] as const;

/** The key of the recalculation state; a state the panel does not know reads as unknown. */
function recalculationStateKey(state: unknown): TranslationKey {
  const known = STATES.find((s) => s === state);
  return known ? `history.recalcState.${known}` : 'history.recalcState.UNKNOWN';
}
const OBSERVATIONS = [
  ['missingPrices', 'history.diagMissingPrices'],
  ['missingFx', 'history.diagMissingFx'],
  ['estimatedPrices', 'history.diagEstimatedPrices'],
  ['provisionalPrices', 'history.diagProvisionalPrices'],
  ['provisionalFx', 'history.diagProvisionalFx'],
] as const;
const HIDDEN = [
  ['dailyNoPrevious', 'history.diagDailyNoPrevious'],
  ['dailyUnreliable', 'history.diagDailyUnreliable'],
  ['dailyInvalidNumbers', 'history.diagDailyInvalid'],
  ['xirrUnreliable', 'history.diagXirrUnreliable'],
  ['xirrNoSolution', 'history.diagXirrNoSolution'],
  ['drawdownUnreliable', 'history.diagDrawdownUnreliable'],
] as const;

const record = (value: unknown): Record<string, unknown> => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {});
const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export interface DiagnosticsPanelProps {
  workspaceId: string;
  token: string | null;
  accountId: string | null;
  report: Report;
  visibleDayCount: number;
}

type Status = { key: 'history.diagPreparing' | 'history.diagPrepareFailed' | 'history.diagDownloaded' | 'history.diagSaveFailed' | 'history.diagCopied' | 'history.diagCopyFailed' } | { saved: string };

export function DiagnosticsPanel({ workspaceId, token, accountId, report, visibleDayCount }: DiagnosticsPanelProps) {
  const { t } = useI18n();
  const [detailed, setDetailed] = useState<Report | null>(null);
  const [status, setStatus] = useState<Status | null>(null);
  const [saving, setSaving] = useState(false);
  const request = useRef(0);
  const shown = detailed ?? report;

  const prepare = async () => {
    const id = ++request.current;
    setDetailed(null);
    setStatus({ key: 'history.diagPreparing' });
    try {
      const query = new URLSearchParams({ diagnostics: 'market' });
      if (accountId) query.set('accountId', accountId);
      const answer = await api<{ diagnostics?: Report }>(`/account-history?${query}`, { headers: { 'X-Workspace-Id': workspaceId } }, token);
      const diagnostics = record(answer?.diagnostics);
      if (!('market' in diagnostics) || typeof diagnostics.market !== 'object' || diagnostics.market === null) throw new Error(UNAVAILABLE);
      if (id !== request.current) return;
      setDetailed(diagnostics);
      setStatus(null);
    } catch {
      if (id === request.current) setStatus({ key: 'history.diagPrepareFailed' });
    }
  };

  const fullReport = (): Report => ({ ...(detailed as Report), appVersion: BUILD_VERSION, capturedAt: new Date().toISOString(), visibleDayCount });

  const download = async () => {
    if (!detailed || saving) return;
    setSaving(true);
    try {
      const { createDiagnosticArchive } = await import('../../history/diagnosticArchive');
      const bytes = createDiagnosticArchive(fullReport());
      if (isDesktopApp()) {
        const path = await invoke<string>('save_history_diagnostics_zip', { archiveBytes: Array.from(bytes) });
        setStatus({ saved: String(path) });
      } else {
        saveBlob(new Blob([bytes as BlobPart], { type: 'application/zip' }), DIAGNOSTICS_ARCHIVE_NAME);
        setStatus({ key: 'history.diagDownloaded' });
      }
    } catch {
      setStatus({ key: 'history.diagSaveFailed' });
    } finally {
      setSaving(false);
    }
  };

  const copy = async () => {
    if (!detailed) return;
    try {
      await navigator.clipboard.writeText(JSON.stringify(fullReport(), null, 2));
      setStatus({ key: 'history.diagCopied' });
    } catch {
      setStatus({ key: 'history.diagCopyFailed' });
    }
  };

  const quality = record(shown.quality);
  const observations = record(shown.observations);
  const hidden = record(shown.hidden);
  return (
    <details
      className="history-diagnostics"
      data-testid="history-diagnostics"
      onToggle={(event) => {
        if ((event.currentTarget as HTMLDetailsElement).open) void prepare();
        else request.current += 1;
      }}
    >
      <summary>{t('history.diagTitle')}</summary>
      <dl className="history-diagnostics-facts">
        {(
          [
            ['history.diagState', t(recalculationStateKey(shown.state))],
            ['history.diagValuations', count(shown.valuationCount)],
            ['history.diagDays', count(shown.dayCount)],
            ['history.diagVisibleDays', visibleDayCount],
          ] as const
        ).map(([label, value]) => (
          <div key={label}>
            <dt>{t(label)}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <h4>{t('history.diagQuality')}</h4>
      <dl className="history-diagnostics-facts">
        {QUALITIES.map((q) => (
          <div key={q}>
            <dt>{t(`history.valuationQuality.${q}`)}</dt>
            <dd>{count(quality[q])}</dd>
          </div>
        ))}
      </dl>
      <h4>{t('history.diagGaps')}</h4>
      <dl className="history-diagnostics-facts">
        {OBSERVATIONS.map(([name, label]) => (
          <div key={name}>
            <dt>{t(label)}</dt>
            <dd>{count(observations[name])}</dd>
          </div>
        ))}
      </dl>
      <h4>{t('history.diagHidden')}</h4>
      <dl className="history-diagnostics-facts">
        {HIDDEN.map(([name, label]) => (
          <div key={name}>
            <dt>{t(label)}</dt>
            <dd>{count(hidden[name])}</dd>
          </div>
        ))}
      </dl>
      <p className="muted">{t('history.diagExplanation')}</p>
      <p className="muted">{t('history.diagPrivacy')}</p>
      <div className="history-diagnostics-actions">
        <Button variant="secondary" disabled={!detailed || saving} onClick={() => void download()}>
          {t('history.diagDownload')}
        </Button>
        <Button variant="secondary" disabled={!detailed} onClick={() => void copy()}>
          {t('history.diagCopy')}
        </Button>
      </div>
      {status ? (
        <p className="history-diagnostics-status" role="status" data-testid="history-diagnostics-status">
          {'saved' in status ? `${t('history.diagSaved')} ${status.saved}` : t(status.key)}
        </p>
      ) : null}
    </details>
  );
}
