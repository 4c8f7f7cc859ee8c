// "/admin/workers": worker totals, the job queue, problems to act on, and
// the execution history, for the console's filters.

import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../../api/client';
import { ApiError } from '../../api/apiError';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Button, Callout, Card, Field } from '../../ui/basics';
import { showToast } from '../../ui/toast';
import { AdminHeader, AdminOnly } from './AdminFrame';
import { AdminFilterForm, RunStatusFilter } from './AdminFilterForm';
import { AdminTable, WithSub } from './AdminTable';
import { MetricCard } from './MetricCard';
import { textOr } from './external/statusText';
import { workerResultText } from './workerResultText';
import { adminFilterQuery, formatAdminDuration, initialAdminFilters, jobLabelKey, type AdminFilters } from './adminRules';
import { dateLocale } from '../../platform/languages';

type IssueStatus = 'OPEN' | 'RETRY_REQUESTED' | 'IGNORED' | 'RESOLVED';

interface Issue {
  id: string;
  status: IssueStatus;
  target: string;
  operation: string;
  job: string;
  instrument: { name: string } | null;
  summary: string;
  code: string;
  /** The values the code's text is filled with; absent on older rows. */
  params?: Record<string, string | number>;
  workspaceName: string | null;
  ownerEmail: string | null;
  failureCount: number;
  firstOccurredAt: string;
  lastOccurredAt: string;
}

interface Run {
  id: string;
  startedAt: string;
  job: string;
  workspaceId: string | null;
  workspaceName: string | null;
  ownerEmail: string | null;
  status: 'RUNNING' | 'COMPLETED' | 'FAILED';
  durationMs: number | null;
  daysRecalculated: number;
  accountsRecalculated: number;
  instrumentsProcessed: number;
  summary: string | null;
  /** The result's code and values; absent or null on older rows, which show their summary. */
  summaryCode?: string | null;
  summaryParams?: Record<string, string | number>;
}

export interface WorkersAnswer {
  totals: { runs: number; running: number; completed: number; failed: number; daysRecalculated: number; accountsRecalculated: number; instrumentsProcessed: number };
  marketPipeline: {
    outbox: Array<{ status: string; count: number }>;
    jobs: Array<{ id: string; domain: string; status: string; attemptCount: number; updatedAt: string; lastError: string | null; lastErrorCode?: string | null; lastErrorParams?: Record<string, string | number>; retryAt: string | null }>;
    events: Array<{ id: string; createdAt: string; stage: string; state: string; publicKey: string | null; revision: string | number | null; latencyMs: number | null }>;
    generations: Array<{
      id: string;
      startedAt: string;
      status: string;
      marketRevision: string | number | null;
      from: string | null;
      through: string | null;
      failureCode: string | null;
      publishedAt: string | null;
      inputFingerprint: string | null;
    }>;
  };
  issues: Issue[];
  issueTotals: { open: number; retryRequested: number };
  runs: Run[];
}

/** How many pipeline events and generations are listed. */
const PIPELINE_ROWS = 30;

const ISSUE_FILTERS = ['ACTION', 'OPEN', 'RETRY_REQUESTED', 'IGNORED', 'RESOLVED', 'ALL'] as const;
type IssueFilter = (typeof ISSUE_FILTERS)[number];

function issueMatches(issue: Issue, filter: IssueFilter, search: string): boolean {
  if (filter === 'ACTION' && issue.status !== 'OPEN' && issue.status !== 'RETRY_REQUESTED') return false;
  if (filter !== 'ACTION' && filter !== 'ALL' && issue.status !== filter) return false;
  const needle = search.trim().toLocaleLowerCase();
  if (!needle) return true;
  return [issue.target, issue.code, issue.summary, issue.workspaceName, issue.ownerEmail, issue.instrument?.name].some((v) => (v ?? '').toLocaleLowerCase().includes(needle));
}

/** Sets an issue's status (ignored, open again) and reloads the console. */
function IssueStatusButton({
  issue,
  status,
  label,
  act,
}: {
  issue: Issue;
  status: 'IGNORED' | 'OPEN';
  label: string;
  act: (call: () => Promise<unknown>, message: TranslationKey) => Promise<void>;
}) {
  return (
    <Button
      variant="secondary"
      onClick={() => void act(() => api(`/admin/worker-issues/${encodeURIComponent(issue.id)}/status`, { method: 'PATCH', body: JSON.stringify({ status }) }), 'admin.issueUpdated')}
    >
      {label}
    </Button>
  );
}

function WorkersContent() {
  const { t, language } = useI18n();
  const [applied, setApplied] = useState<AdminFilters>(() => initialAdminFilters(new Date()));
  const [runStatus, setRunStatus] = useState('');
  const [answer, setAnswer] = useState<WorkersAnswer | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [issueFilter, setIssueFilter] = useState<IssueFilter>('ACTION');
  const [issueSearch, setIssueSearch] = useState('');
  const [restarting, setRestarting] = useState<string | null>(null);
  const latest = useRef(0);

  const errorText = useCallback((failure: unknown) => (failure instanceof ApiError && failure.message ? failure.message : t('admin.loadFailed')), [t]);

  const load = useCallback(async () => {
    const mine = ++latest.current;
    setLoading(true);
    try {
      const data = await api<WorkersAnswer>(`/admin/workers?${adminFilterQuery(applied, { runStatus })}`);
      if (mine !== latest.current) return;
      setAnswer(data);
      setError(null);
    } catch (failure) {
      if (mine === latest.current) setError(errorText(failure));
    } finally {
      if (mine === latest.current) setLoading(false);
    }
  }, [applied, runStatus, errorText]);

  useEffect(() => {
    void load();
  }, [load]);

  const act = async (call: () => Promise<unknown>, message: TranslationKey) => {
    try {
      await call();
      showToast(t(message));
      await load();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const number = (value: number) => value.toLocaleString(language);
  const day = (date: string | null) => (date ? new Date(`${date}T00:00:00Z`).toLocaleDateString(dateLocale(language), { timeZone: 'UTC', dateStyle: 'medium' }) : '—');
  const time = (iso: string | null) => (iso ? new Date(iso).toLocaleString(dateLocale(language), { dateStyle: 'medium', timeStyle: 'short' }) : '—');
  const label = (job: string) => {
    const key = jobLabelKey(job, 'console');
    return key ? t(key as TranslationKey) : job;
  };

  const totals = answer?.totals;
  const issues = answer ? answer.issues.filter((i) => issueMatches(i, issueFilter, issueSearch)) : [];
  return (
    <>
      <AdminFilterForm applied={applied} loading={loading} onApply={setApplied} />
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {totals ? (
        <div className="admin-metrics">
          <MetricCard label={t('admin.workerRuns')} value={number(totals.runs)} detail={t('admin.currentlyRunning', { value1: number(totals.running) })} tone="accent" />
          <MetricCard label={t('admin.completed')} value={number(totals.completed)} tone="positive" />
          <MetricCard label={t('admin.failed')} value={number(totals.failed)} tone="negative" />
          <MetricCard label={t('admin.daysRecalculated')} value={number(totals.daysRecalculated)} />
          <MetricCard label={t('admin.accountsProcessed')} value={number(totals.accountsRecalculated)} />
          <MetricCard label={t('admin.instrumentsProcessed')} value={number(totals.instrumentsProcessed)} />
        </div>
      ) : null}
      {answer ? (
        <>
          <Card title={t('admin.pipeline')} subtitle={t('admin.pipelineSubtitle')} actions={<span className="muted">{t('admin.pipelineEvents', { value1: number(answer.marketPipeline.events.length) })}</span>}>
            <div className="admin-metrics">
              {answer.marketPipeline.outbox.map((o) => (
                <MetricCard key={o.status} label={`${t('admin.outbox')} · ${textOr(t, `admin.jobStatus.${o.status}`, o.status)}`} value={number(o.count)} tone={o.status === 'FAILED' ? 'negative' : undefined} />
              ))}
              <MetricCard label={t('admin.valuationGenerations')} value={number(answer.marketPipeline.generations.length)} />
            </div>
            <div className="admin-table-wrap">
              <table className="admin-table">
                <thead>
                  <tr>
                    <th>{t('admin.colProcess')}</th>
                    <th>{t('admin.colStatus')}</th>
                    <th>{t('admin.colOccurrences')}</th>
                    <th>{t('admin.colLastAttempt')}</th>
                    <th>{t('admin.colResult')}</th>
                  </tr>
                </thead>
                <tbody>
                  {answer.marketPipeline.jobs.map((job) => (
                    <tr key={job.id}>
                      <td>{label(job.domain)}</td>
                      <td>{textOr(t, `admin.jobStatus.${job.status}`, job.status)}</td>
                      <td>{number(job.attemptCount)}</td>
                      <td>{time(job.updatedAt)}</td>
                      <td>{job.lastError ? workerResultText(t, language, job.lastErrorCode, job.lastErrorParams, job.lastError) : (job.retryAt ? t('admin.nextRetry', { value1: time(job.retryAt) }) : '—')}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
            {answer.marketPipeline.events.length > 0 ? (
              <AdminTable
                className="pipeline-events"
                rows={answer.marketPipeline.events.slice(0, PIPELINE_ROWS)}
                rowKey={(e) => e.id}
                columns={[
                  { key: 'started', header: t('admin.colStarted'), cell: (e) => time(e.createdAt) },
                  { key: 'stage', header: t('admin.colStage'), cell: (e) => label(e.stage) },
                  { key: 'state', header: t('admin.colStatus'), cell: (e) => textOr(t, `admin.jobStatus.${e.state}`, e.state) },
                  { key: 'target', header: t('admin.colTarget'), cell: (e) => e.publicKey ?? '—' },
                  { key: 'revision', header: t('admin.colRevision'), cell: (e) => e.revision ?? '—' },
                  { key: 'duration', header: t('admin.colDuration'), cell: (e) => (e.latencyMs === null ? '—' : formatAdminDuration(e.latencyMs)) },
                ]}
              />
            ) : null}
            {answer.marketPipeline.generations.length > 0 ? (
              <AdminTable
                className="pipeline-generations"
                rows={answer.marketPipeline.generations.slice(0, PIPELINE_ROWS)}
                rowKey={(g) => g.id}
                columns={[
                  { key: 'started', header: t('admin.colStarted'), cell: (g) => time(g.startedAt) },
                  { key: 'status', header: t('admin.colStatus'), cell: (g) => textOr(t, `admin.generationStatus.${g.status}`, g.status) },
                  { key: 'revision', header: t('admin.colRevision'), cell: (g) => g.marketRevision ?? '—' },
                  { key: 'range', header: t('admin.colDateRange'), cell: (g) => `${day(g.from)} – ${day(g.through)}` },
                  { key: 'result', header: t('admin.colResult'), cell: (g) => g.failureCode ?? (g.publishedAt ? time(g.publishedAt) : (g.inputFingerprint ?? '—')) },
                ]}
              />
            ) : null}
          </Card>

          <Card
            title={t('admin.problems')}
            subtitle={t('admin.problemsSubtitle')}
            actions={<span className="muted">{t('admin.actionable', { value1: number(answer.issueTotals.open + answer.issueTotals.retryRequested) })}</span>}
          >
            <div className="admin-filters">
              <Field label={t('admin.searchIssues')}>
                <input type="search" value={issueSearch} onChange={(e) => setIssueSearch(e.target.value)} />
              </Field>
              <Field label={t('admin.issueStatus')}>
                <select value={issueFilter} onChange={(e) => setIssueFilter(e.target.value as IssueFilter)}>
                  {ISSUE_FILTERS.map((f) => (
                    <option key={f} value={f}>
                      {f === 'ACTION' ? t('admin.actionRequired') : f === 'ALL' ? t('admin.allStatuses') : t(`admin.issue.${f}`)}
                    </option>
                  ))}
                </select>
              </Field>
            </div>
            <AdminTable
              className="worker-issues"
              rows={issues}
              rowKey={(issue) => issue.id}
              rowAttributes={(issue) => ({ 'data-issue-id': issue.id, 'data-status': issue.status })}
              empty={t('admin.noIssues')}
              columns={[
                {
                  key: 'target',
                  header: t('admin.colTarget'),
                  cell: (issue) => (
                    <WithSub sub={label(issue.job)}>
                      <strong>{issue.instrument?.name ?? issue.target}</strong>
                    </WithSub>
                  ),
                },
                { key: 'problem', header: t('admin.colProblem'), cell: (issue) => workerResultText(t, language, issue.code, issue.params, issue.summary) },
                { key: 'workspace', header: t('admin.workspace'), cell: (issue) => <WithSub sub={issue.ownerEmail ?? ''}>{issue.workspaceName ?? '—'}</WithSub> },
                { key: 'status', header: t('admin.colStatus'), cell: (issue) => t(`admin.issue.${issue.status}`) },
                { key: 'failures', header: t('admin.colFailures'), cell: (issue) => <WithSub sub={time(issue.lastOccurredAt)}>{number(issue.failureCount)}</WithSub> },
                {
                  key: 'actions',
                  header: t('admin.colActions'),
                  cell: (issue) => (
                    <>
                      {issue.status !== 'RETRY_REQUESTED' && issue.status !== 'RESOLVED' ? (
                        <Button variant="secondary" onClick={() => void act(() => api(`/admin/worker-issues/${encodeURIComponent(issue.id)}/retry`, { method: 'POST' }), 'admin.retryRequested')}>
                          {t('admin.retryNow')}
                        </Button>
                      ) : null}
                      {issue.status === 'OPEN' ? <IssueStatusButton issue={issue} status="IGNORED" label={t('admin.ignore')} act={act} /> : null}
                      {issue.status === 'IGNORED' || issue.status === 'RESOLVED' ? <IssueStatusButton issue={issue} status="OPEN" label={t('admin.reopen')} act={act} /> : null}
                    </>
                  ),
                },
              ]}
            />
          </Card>

          <Card title={t('admin.history')} subtitle={t('admin.historySubtitle')} actions={<span className="muted">{t('admin.runsCount', { value1: number(answer.totals.runs) })}</span>}>
            <div className="admin-filters">
              <RunStatusFilter value={runStatus} onChange={setRunStatus} />
              <span className="muted">{t('admin.visibleOf', { visible: number(answer.runs.length), total: number(answer.totals.runs) })}</span>
            </div>
            <AdminTable
              className="worker-runs"
              rows={answer.runs}
              rowKey={(run) => run.id}
              rowAttributes={(run) => ({ 'data-run-id': run.id, 'data-status': run.status })}
              empty={t('admin.noRuns')}
              columns={[
                { key: 'started', header: t('admin.colStarted'), cell: (run) => time(run.startedAt) },
                { key: 'process', header: t('admin.colProcess'), cell: (run) => label(run.job) },
                { key: 'workspace', header: t('admin.workspace'), cell: (run) => <WithSub sub={run.ownerEmail ?? ''}>{run.workspaceName ?? '—'}</WithSub> },
                { key: 'status', header: t('admin.colStatus'), className: (run) => `admin-run-status admin-run-${run.status.toLowerCase()}`, cell: (run) => t(`admin.run.${run.status}`) },
                { key: 'duration', header: t('admin.colDuration'), cell: (run) => (run.durationMs === null ? '—' : formatAdminDuration(run.durationMs)) },
                { key: 'days', header: t('admin.colDays'), cell: (run) => number(run.daysRecalculated) },
                { key: 'accounts', header: t('admin.colAccounts'), cell: (run) => number(run.accountsRecalculated) },
                { key: 'instruments', header: t('admin.colInstruments'), cell: (run) => number(run.instrumentsProcessed) },
                { key: 'result', header: t('admin.colResult'), cell: (run) => workerResultText(t, language, run.summaryCode, run.summaryParams, run.summary) },
                {
                  key: 'actions',
                  header: t('admin.colActions'),
                  cell: (run) =>
                    run.status === 'FAILED' && run.workspaceId ? (
                      <Button
                        variant="secondary"
                        disabled={restarting === run.id}
                        onClick={() => {
                          setRestarting(run.id);
                          void act(() => api(`/admin/workers/${encodeURIComponent(run.id)}/retry`, { method: 'POST' }), 'admin.restartRequested').finally(() => setRestarting(null));
                        }}
                      >
                        {restarting === run.id ? t('admin.requesting') : t('admin.restart')}
                      </Button>
                    ) : null,
                },
              ]}
            />
          </Card>
        </>
      ) : null}
    </>
  );
}

export default function AdminWorkersPage() {
  return (
    <AdminOnly>
      <div className="admin-page">
        <AdminHeader />
        <WorkersContent />
      </div>
    </AdminOnly>
  );
}
