// "/private-vault-workers": the background computation jobs of the selected
// workspace from the worker log on this device.

import { useEffect, useMemo, useState } from 'react';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import type { TranslationKey } from '../../i18n/dictionary';
import { useI18n } from '../../i18n/I18nProvider';
import { Badge, Button, Callout, PageHeading, type Tone } from '../../ui/basics';
import * as workerLog from '../../platform/workerLog';
import { WORKER_LOG_STATUSES, type WorkerLogEntry, type WorkerLogStatus } from '../../platform/workerLog';
import { groupedNumber, logTime, runCounts, runKey } from './logView';
import './privateVaultLog.css';

export interface WorkerLogSource {
  readWorkerLog(workspaceId: string): WorkerLogEntry[];
  subscribeWorkerLog(listener: (workspaceId: string) => void): () => void;
  clearWorkerLog(workspaceId: string): void;
}

const pageLog: WorkerLogSource = {
  readWorkerLog: (workspaceId) => workerLog.readWorkerLog(workspaceId),
  subscribeWorkerLog: (listener) => workerLog.subscribeWorkerLog(listener),
  clearWorkerLog: (workspaceId) => workerLog.clearWorkerLog(workspaceId),
};

const STATUS_TONES: Record<WorkerLogStatus, Tone> = { COMPLETE: 'success', ERROR: 'danger', RUNNING: 'info', CANCELLED: 'neutral' };

export function PrivateVaultWorkersPage({ source = pageLog }: { source?: WorkerLogSource }) {
  const { t, language } = useI18n();
  const workspaceId = useSelectedWorkspace()?.id ?? null;
  const [entries, setEntries] = useState<WorkerLogEntry[]>([]);
  const [filter, setFilter] = useState<'ALL' | WorkerLogStatus>('ALL');

  useEffect(() => {
    const read = () => setEntries(workspaceId ? source.readWorkerLog(workspaceId) : []);
    read();
    return source.subscribeWorkerLog(read);
  }, [source, workspaceId]);

  const counts = useMemo(() => runCounts(entries), [entries]);
  const shown = filter === 'ALL' ? entries : entries.filter((entry) => entry.status === filter);
  const kindLabel = (kind: string) => {
    const key = `vaultWorker.${kind}` as TranslationKey;
    const label = t(key);
    return label === key ? kind : label;
  };

  return (
    <div className="private-vault-workers-page">
      <PageHeading title={t('nav.privateVaultWorker')} subtitle={t('vaultWorker.description')} />
      <Callout tone="info" className="vault-workers-privacy">
        {t('vaultWorker.privacy')}
      </Callout>
      <div className="vault-log-filters">
        <label className="ui-field vault-log-filter">
          <span className="ui-field-label">{t('vaultWorker.status')}</span>
          <select name="workerStatus" value={filter} onChange={(event) => setFilter(event.target.value as 'ALL' | WorkerLogStatus)}>
            <option value="ALL">{t('vaultWorker.all')}</option>
            {WORKER_LOG_STATUSES.map((status) => (
              <option key={status} value={status}>
                {t(`vaultWorker.${status}`)}
              </option>
            ))}
          </select>
        </label>
        <Button variant="secondary" disabled={!workspaceId || entries.length === 0} onClick={() => workspaceId && source.clearWorkerLog(workspaceId)}>
          {t('vaultWorker.clear')}
        </Button>
      </div>
      <div className="table-card">
        <table className="vault-workers-table">
          <thead>
            <tr>
              <th>{t('vaultWorker.time')}</th>
              <th>{t('vaultWorker.process')}</th>
              <th>{t('vaultWorker.status')}</th>
              <th>{t('vaultWorker.duration')}</th>
              <th>{t('vaultWorker.input')}</th>
              <th>{t('vaultWorker.runs')}</th>
              <th>{t('vaultWorker.jobs')}</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((entry) => (
              <tr key={entry.id}>
                <td>{logTime(entry.startedAt, language)}</td>
                <td>
                  {kindLabel(entry.kind)}
                  <small className="muted vault-workers-id">{entry.workerId.slice(0, 8)}</small>
                </td>
                <td>
                  <Badge tone={STATUS_TONES[entry.status]}>{t(`vaultWorker.${entry.status}`)}</Badge>
                </td>
                <td>{entry.durationMs === null ? '—' : t('vaultWorker.milliseconds', { value: groupedNumber(entry.durationMs, language) })}</td>
                <td>
                  <code>{entry.inputKey}</code>
                </td>
                <td>{counts.get(runKey(entry)) ?? 0}</td>
                <td>{entry.jobCount}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {shown.length === 0 ? <p className="muted">{t('vaultWorker.empty')}</p> : null}
    </div>
  );
}
