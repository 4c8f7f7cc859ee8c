// "/worker-log": the selected workspace's worker runs, a manual run, and the
// full log of one run.

import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../../api/client';
import { ApiError } from '../../api/apiError';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Button, Callout, Card, Field, PageHeading } from '../../ui/basics';
import { ColumnSettingsTable } from '../../ui/ColumnSettingsTable';
import { showToast } from '../../ui/toast';
import { useTableFreeze } from '../../ui/useTableFreeze';
import { RunStatusFilter } from './AdminFilterForm';
import { jobLabelKey, runProgress, type LogEntry } from './adminRules';
import './admin.css';
import { dateLocale } from '../../platform/languages';

export interface WorkspaceRun {
  id: string;
  job: string;
  startedAt: string;
  status: 'RUNNING' | 'COMPLETED' | 'FAILED';
  summary: string | null;
  workspaceId: string | null;
  entries: LogEntry[];
}

const MANUAL_JOBS = ['daily-valuation-history'] as const;
const RELOAD_AFTER_RUN_MS = 1000;

export default function WorkerLogPage() {
  const { t, language } = useI18n();
  const workspace = useSelectedWorkspace();
  const workspaceId = workspace?.id ?? null;
  // A Private Vault computes its valuation history on this device; the server runs no job for it.
  const privateVault = workspace?.storageMode === 'PRIVATE';
  const [status, setStatus] = useState('');
  const [runs, setRuns] = useState<WorkspaceRun[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [job, setJob] = useState<string>(MANUAL_JOBS[0]);
  const [requesting, setRequesting] = useState(false);
  const [openId, setOpenId] = useState<string | null>(null);
  const latest = useRef(0);
  // The reload after a run request; a page left before it comes does not reload.
  const reloadTimer = useRef<number | null>(null);
  useEffect(() => () => {
    if (reloadTimer.current !== null) window.clearTimeout(reloadTimer.current);
  }, []);
  const freeze = useTableFreeze('worker-log', [runs]);
  const columns = [
    { id: 'process', label: t('admin.colWorkerProcess') },
    { id: 'started', label: t('admin.colStarted') },
    { id: 'status', label: t('admin.colStatus') },
    { id: 'progress', label: t('admin.colProgress') },
    { id: 'firstLine', label: t('admin.colFirstLine') },
    { id: 'actions', label: t('admin.colActions'), configurable: false, fixedAtEnd: true },
  ];

  const label = (name: string) => {
    const key = jobLabelKey(name, 'log');
    return key ? t(key as TranslationKey) : name;
  };
  const time = (iso: string) => new Date(iso).toLocaleString(dateLocale(language), { dateStyle: 'medium', timeStyle: 'medium' });

  const load = useCallback(async () => {
    if (!workspaceId) return;
    const mine = ++latest.current;
    setLoading(true);
    try {
      const answer = await api<WorkspaceRun[]>(`/worker-runs${status ? `?status=${encodeURIComponent(status)}` : ''}`, {
        headers: { 'X-Workspace-Id': workspaceId },
      });
      if (mine !== latest.current) return;
      setRuns(Array.isArray(answer) ? answer : []);
      setError(null);
    } catch (failure) {
      if (mine !== latest.current) return;
      setError(failure instanceof ApiError && failure.message ? failure.message : t('admin.loadFailed'));
    } finally {
      if (mine === latest.current) setLoading(false);
    }
  }, [workspaceId, status, t]);

  useEffect(() => {
    void load();
  }, [load]);

  const runNow = async () => {
    if (!workspaceId || privateVault) return;
    setRequesting(true);
    try {
      await api('/admin/workers/run', {
        method: 'POST',
        headers: { 'X-Workspace-Id': workspaceId },
        body: JSON.stringify({ job, workspaceId }),
      });
      showToast(t('admin.runRequested'));
      if (reloadTimer.current !== null) window.clearTimeout(reloadTimer.current);
      reloadTimer.current = window.setTimeout(() => void load(), RELOAD_AFTER_RUN_MS);
    } catch {
      setError(t('admin.runFailed'));
    } finally {
      setRequesting(false);
    }
  };

  const restart = async (run: WorkspaceRun) => {
    try {
      await api(`/admin/workers/${encodeURIComponent(run.id)}/retry`, { method: 'POST' });
      showToast(t('admin.processRestartRequested'));
      await load();
    } catch {
      showToast(t('admin.processRestartFailed'), 'error');
    }
  };

  const open = runs?.find((r) => r.id === openId) ?? null;
  if (open) {
    const lines = open.entries.length
      ? open.entries.map((e) => `[${time(e.createdAt)}] ${e.level}: ${e.message}`).join('\n')
      : (open.summary ?? t('admin.noLogEntries'));
    return (
      <div className="admin-page worker-log-page">
        <PageHeading
          title={t('admin.runDetails')}
          subtitle={`${label(open.job)} ${t('admin.startedAt')} ${time(open.startedAt)}.`}
          actions={
            <>
              <Button variant="secondary" onClick={() => setOpenId(null)}>
                {t('admin.backToRuns')}
              </Button>
              <Button variant="secondary" disabled={loading} onClick={() => void load()}>
                {loading ? t('admin.refreshing') : t('admin.refresh')}
              </Button>
            </>
          }
        />
        <section aria-label={t('admin.fullLog')}>
          <pre className="admin-log">{lines}</pre>
        </section>
      </div>
    );
  }

  const progress = (run: WorkspaceRun) => {
    if (run.status !== 'RUNNING') return '—';
    const value = runProgress(run.entries);
    return value ? t('admin.progressDays', { value1: value }) : t('admin.preparing');
  };
  const firstLine = (run: WorkspaceRun) => {
    const text = run.entries[0]?.message ?? run.summary ?? '';
    return run.entries.length > 1 ? `${text}…` : text;
  };

  return (
    <div className="admin-page worker-log-page">
      <PageHeading title={t('admin.workerLogTitle')} subtitle={t('admin.workerLogSubtitle')} />
      <Card title={t('admin.runManually')} subtitle={t('admin.runManuallyNote')}>
        <section className="admin-filters" aria-label={t('admin.runManuallyRegion')}>
          <Field label={t('admin.process')}>
            <select value={job} onChange={(e) => setJob(e.target.value)}>
              {MANUAL_JOBS.map((name) => (
                <option key={name} value={name}>
                  {label(name)}
                </option>
              ))}
            </select>
          </Field>
          <Button disabled={requesting || !workspaceId || privateVault} onClick={() => void runNow()}>
            {requesting ? t('admin.requesting') : t('admin.runNow')}
          </Button>
        </section>
        {privateVault ? <p className="muted">{t('admin.runNowPrivateNote')}</p> : null}
      </Card>
      <div className="admin-filters">
        <RunStatusFilter value={status} onChange={setStatus} />
        <Button variant="secondary" disabled={loading} onClick={() => void load()}>
          {loading ? t('admin.refreshing') : t('admin.refresh')}
        </Button>
        {runs ? <span className="muted">{t('admin.visibleEntries', { count: runs.length })}</span> : null}
      </div>
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {runs === null ? (
        <p className="muted">{t('admin.loadingWorkerLogs')}</p>
      ) : runs.length === 0 ? (
        <p className="muted">{status ? t('admin.noEntriesMatch') : t('admin.noWorkerRuns')}</p>
      ) : (
        <div className="admin-table-wrap">
          {freeze.controls}
          <ColumnSettingsTable
            storageKey="worker-log"
            columns={columns}
            tableRef={freeze.tableRef}
            className={`admin-table worker-log-table ${freeze.className}`}
            style={freeze.style}
          >
            <thead>
              <tr>
                {columns.map((column) => (
                  <th key={column.id} data-column={column.id}>
                    {column.label}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {runs.map((run) => (
                <tr key={run.id} data-run-id={run.id} data-status={run.status}>
                  <td>{label(run.job)}</td>
                  <td>{time(run.startedAt)}</td>
                  <td className={`admin-run-status admin-run-${run.status.toLowerCase()}`}>{t(`admin.run.${run.status}`)}</td>
                  <td>{progress(run)}</td>
                  <td>{firstLine(run)}</td>
                  <td>
                    <Button variant="secondary" onClick={() => setOpenId(run.id)}>
                      {t('admin.details')}
                    </Button>
                    {run.status === 'FAILED' && run.workspaceId ? (
                      <Button variant="secondary" onClick={() => void restart(run)}>
                        {t('admin.restart')}
                      </Button>
                    ) : null}
                  </td>
                </tr>
              ))}
            </tbody>
          </ColumnSettingsTable>
        </div>
      )}
    </div>
  );
}
