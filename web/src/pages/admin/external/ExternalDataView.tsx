// The console's request statistics of one area: an external data section,
// the authentication providers or the AI provider. Totals, providers, the
// minute activity with its error log, the request ledger, the legacy log,
// the instrument inventory and, for the EOD sections, the EOD recovery and
// coverage.

import { useCallback, useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { api } from '../../../api/client';
import { ApiError } from '../../../api/apiError';
import { useI18n } from '../../../i18n/I18nProvider';
import type { TranslationKey } from '../../../i18n/dictionary';
import { Button, Callout, Card, Field } from '../../../ui/basics';
import { AdminFilterForm } from '../AdminFilterForm';
import { AdminTable, WithSub } from '../AdminTable';
import { MetricCard } from '../MetricCard';
import { adminFilterQuery, formatAdminDuration, initialAdminFilters, type AdminFilters } from '../adminRules';
import { EodCoverage, providerName } from './EodCoverage';
import { EodRecovery } from './EodRecovery';
import { bucketFailures, minuteErrorLog } from './externalDataRules';
import type { Attempt, Statistics } from './externalDataTypes';
import { codedText, statusText, textOr } from './statusText';
import './externalData.css';
import { dateLocale } from '../../../platform/languages';

/** The area a view shows: an external data section, or the authentication or AI request page. */
export type StatisticsArea = { kind: 'section'; section: string } | { kind: 'authentication' } | { kind: 'ai' };

export interface RequestFilters {
  provider: string;
  purpose: string;
  origin: string;
  requestStatus: string;
  requestSearch: string;
}

const EMPTY_REQUEST_FILTERS: RequestFilters = { provider: '', purpose: '', origin: '', requestStatus: '', requestSearch: '' };
const MINUTES_SHOWN = 120;
const PENDING_RELOAD_MS = 5_000;
const EOD_SECTIONS = new Set(['market-quotes-eod', 'crypto-market-quotes-eod']);

function pathOf(area: StatisticsArea): string {
  if (area.kind === 'authentication') return '/admin/authentication';
  if (area.kind === 'ai') return '/admin/ai-requests';
  return `/admin/external-data/${encodeURIComponent(area.section)}`;
}

const blanks = (value: string) => value.replaceAll('_', ' ');

/** `panel` takes the place of the instrument inventory (the ETF compositions section's own panel). */
export function ExternalDataView({
  area,
  filters,
  panel,
}: {
  area: StatisticsArea;
  filters?: { applied: AdminFilters; onApply: (filters: AdminFilters) => void };
  panel?: (answer: Statistics, reload: () => void) => ReactNode;
}) {
  const { t, language } = useI18n();
  const [ownFilters, setOwnFilters] = useState<AdminFilters>(() => initialAdminFilters(new Date()));
  // The page may keep the shared filters across its sections; otherwise the view keeps its own.
  const applied = filters?.applied ?? ownFilters;
  const setApplied = filters?.onApply ?? setOwnFilters;
  const [draft, setDraft] = useState<RequestFilters>(EMPTY_REQUEST_FILTERS);
  const [requestFilters, setRequestFilters] = useState<RequestFilters>(EMPTY_REQUEST_FILTERS);
  const [reloads, setReloads] = useState(0);
  const [answer, setAnswer] = useState<Statistics | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [openMinute, setOpenMinute] = useState<string | null>(null);
  const latest = useRef(0);
  const path = pathOf(area);
  const eodSection = area.kind === 'section' && EOD_SECTIONS.has(area.section);

  const load = useCallback(async () => {
    const mine = ++latest.current;
    setLoading(true);
    try {
      const data = await api<Statistics>(`${path}?${adminFilterQuery(applied, { ...requestFilters })}`);
      if (mine !== latest.current) return;
      setAnswer(data);
      setError(null);
    } catch (failure) {
      if (mine === latest.current) setError(failure instanceof ApiError && failure.message ? failure.message : t('admin.loadFailed'));
    } finally {
      if (mine === latest.current) setLoading(false);
    }
  }, [path, applied, requestFilters, t]);

  useEffect(() => {
    void load();
  }, [load, reloads]);

  // While a refresh waits for the worker, the view follows it.
  const pending = answer?.eodInstruments?.some((row) => row.demandStatus === 'PENDING') ?? false;
  useEffect(() => {
    if (!pending) return;
    const timer = window.setTimeout(() => setReloads((n) => n + 1), PENDING_RELOAD_MS);
    return () => window.clearTimeout(timer);
  }, [pending, answer]);

  const reload = () => setReloads((n) => n + 1);
  const number = (value: number) => value.toLocaleString(language);
  const time = (iso: string | null) => (iso ? new Date(iso).toLocaleString(dateLocale(language), { dateStyle: 'short', timeStyle: 'medium' }) : '—');
  const purposeLabel = (purpose: string) => textOr(t, `adminExternal.purpose.${purpose}`, blanks(purpose));
  const originLabel = (origin: string) => (origin === 'WORKER' ? t('adminExternal.processWorker') : t('adminExternal.processApi'));

  const submit = (event: FormEvent) => {
    event.preventDefault();
    setRequestFilters(draft);
  };
  const clear = () => {
    setDraft(EMPTY_REQUEST_FILTERS);
    setRequestFilters(EMPTY_REQUEST_FILTERS);
  };

  const totals = answer?.totals;
  const buckets = (answer?.buckets ?? []).slice(0, MINUTES_SHOWN);
  const busiest = Math.max(1, ...buckets.map((b) => b.requestCount));
  const errorLog = openMinute && answer ? minuteErrorLog(answer.attempts, openMinute) : [];
  const attempts = answer ? [...answer.attempts].sort((a, b) => b.startedAt.localeCompare(a.startedAt) || Number(b.id) - Number(a.id)) : [];
  const showLegacy = answer ? answer.legacyTotals.requests > 0 || answer.failures.length > 0 : false;
  const note = area.kind === 'authentication' ? 'adminExternal.note.authentication' : area.kind === 'ai' ? 'adminExternal.note.ai' : 'adminExternal.note.external';

  return (
    <>
      <AdminFilterForm applied={applied} loading={loading} onApply={setApplied} />
      <form className="admin-filters ext-request-filters" aria-label={t('adminExternal.requestFilters')} onSubmit={submit}>
        <Field label={t('adminExternal.searchRequest')}>
          <input type="search" placeholder={t('adminExternal.searchPlaceholder')} value={draft.requestSearch} onChange={(e) => setDraft({ ...draft, requestSearch: e.target.value })} />
        </Field>
        <Field label={t('adminExternal.provider')}>
          <select value={draft.provider} onChange={(e) => setDraft({ ...draft, provider: e.target.value })}>
            <option value="">{t('adminExternal.allProviders')}</option>
            {(answer?.filterOptions.providers ?? []).map((p) => (
              <option key={p.value} value={p.value}>
                {providerName(t, p.value, p.label)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('adminExternal.purpose')}>
          <select value={draft.purpose} onChange={(e) => setDraft({ ...draft, purpose: e.target.value })}>
            <option value="">{t('adminExternal.allPurposes')}</option>
            {(answer?.filterOptions.purposes ?? []).map((p) => (
              <option key={p} value={p}>
                {purposeLabel(p)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('adminExternal.process')}>
          <select value={draft.origin} onChange={(e) => setDraft({ ...draft, origin: e.target.value })}>
            <option value="">{t('adminExternal.processAll')}</option>
            <option value="API">{t('adminExternal.processApi')}</option>
            <option value="WORKER">{t('adminExternal.processWorker')}</option>
          </select>
        </Field>
        <Field label={t('adminExternal.status')}>
          <select value={draft.requestStatus} onChange={(e) => setDraft({ ...draft, requestStatus: e.target.value })}>
            <option value="">{t('adminExternal.allStatuses')}</option>
            {(answer?.filterOptions.statuses ?? []).map((s) => (
              <option key={s} value={s}>
                {statusText(t, s)}
              </option>
            ))}
          </select>
        </Field>
        <Button type="submit">{t('adminExternal.filterRequests')}</Button>
        <Button variant="secondary" onClick={clear}>
          {t('adminExternal.clear')}
        </Button>
      </form>
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {!answer && loading ? <p className="muted">{t('adminExternal.loading')}</p> : null}
      {totals ? (
        <section className="admin-metrics" aria-label={t('adminExternal.summary')}>
          <MetricCard label={t('adminExternal.totalRequests')} value={number(totals.requests)} tone="accent" />
          <MetricCard label={t('adminExternal.apiProcess')} value={number(totals.apiRequests)} />
          <MetricCard label={t('adminExternal.workerProcess')} value={number(totals.workerRequests)} />
          <MetricCard label={t('adminExternal.successful')} value={number(totals.successes)} tone="positive" />
          <MetricCard label={t('adminExternal.failed')} value={number(totals.failures)} tone={totals.failures > 0 ? 'negative' : undefined} />
          <MetricCard label={t('adminExternal.notFinalized')} value={number(totals.started)} tone={totals.started > 0 ? 'negative' : undefined} />
        </section>
      ) : null}
      {answer && eodSection ? (
        <>
          <EodRecovery crypto={area.kind === 'section' && area.section === 'crypto-market-quotes-eod'} onImported={reload} />
          <EodCoverage rows={answer.eodInstruments ?? []} onChanged={reload} />
        </>
      ) : null}
      {answer ? (
        <>
          <div className="ext-columns">
            <Card title={t('adminExternal.providersTitle')} subtitle={t('adminExternal.providersSubtitle')}>
              <div className="admin-table-wrap">
                <table className="admin-table ext-table ext-providers">
                  <thead>
                    <tr>
                      <th>{t('adminExternal.provider')}</th>
                      <th>{t('adminExternal.colRequests')}</th>
                      <th>{t('adminExternal.colApi')}</th>
                      <th>{t('adminExternal.colWorker')}</th>
                      <th>{t('adminExternal.colSuccess')}</th>
                      <th>{t('adminExternal.colFailed')}</th>
                      <th>{t('adminExternal.colStarted')}</th>
                      <th>{t('adminExternal.avgLatency')}</th>
                    </tr>
                  </thead>
                  {answer.providerGroups.map((group) => (
                    <tbody key={group.purpose}>
                      <tr className="ext-group">
                        <th colSpan={8} scope="rowgroup">
                          {purposeLabel(group.purpose)}
                          <span className="admin-cell-sub">
                            {textOr(t, `adminExternal.purposeText.${group.purpose}`, group.description)} · {number(group.providers.reduce((n, p) => n + p.requests, 0))}{' '}
                            {t('adminExternal.requestsWord')}
                          </span>
                        </th>
                      </tr>
                      {group.providers.map((p) => (
                        <tr key={p.provider} data-provider={p.provider}>
                          <td>
                            <strong>{providerName(t, p.provider, p.label)}</strong>
                            <span className="admin-cell-sub">{textOr(t, `adminExternal.providerRole.${p.provider}`, p.role)}</span>
                            <span className="admin-cell-sub">{textOr(t, `adminExternal.providerDetail.${p.provider}`, p.detail)}</span>
                          </td>
                          <td>{number(p.requests)}</td>
                          <td>{number(p.apiRequests)}</td>
                          <td>{number(p.workerRequests)}</td>
                          <td>{number(p.successes)}</td>
                          <td className={p.failures > 0 ? 'ext-negative' : undefined}>{number(p.failures)}</td>
                          <td className={p.started > 0 ? 'ext-negative' : undefined}>{number(p.started)}</td>
                          <td>{p.averageDurationMs === null ? '—' : t('adminExternal.latencyValue', { value: number(p.averageDurationMs) })}</td>
                        </tr>
                      ))}
                    </tbody>
                  ))}
                </table>
              </div>
            </Card>
            <Card title={t('adminExternal.minuteTitle')}>
              {buckets.length === 0 ? (
                <p className="muted">{t('adminExternal.noBuckets')}</p>
              ) : (
                <ol className="ext-minutes">
                  {buckets.map((bucket) => {
                    const failures = bucketFailures(bucket);
                    const width = Math.max(2, (bucket.requestCount / busiest) * 100);
                    const minute = new Date(bucket.bucketStart).toLocaleTimeString(dateLocale(language), { hour: '2-digit', minute: '2-digit' });
                    const body = (
                      <>
                        <span className="ext-minute-time">{minute}</span>
                        <span className="ext-minute-bar" aria-hidden="true">
                          <span style={{ width: `${width}%` }} className={failures > 0 ? 'ext-bar-failed' : undefined} />
                        </span>
                        <span className="ext-minute-count">{number(bucket.requestCount)}</span>
                        <span className={failures > 0 ? 'ext-negative' : 'ext-healthy'}>{failures > 0 ? t('adminExternal.failedView', { value1: number(failures) }) : t('adminExternal.healthy')}</span>
                      </>
                    );
                    return (
                      <li key={bucket.bucketStart} data-minute={bucket.bucketStart}>
                        {failures > 0 ? (
                          <button
                            type="button"
                            className="ext-minute"
                            aria-expanded={openMinute === bucket.bucketStart}
                            onClick={() => setOpenMinute(openMinute === bucket.bucketStart ? null : bucket.bucketStart)}
                          >
                            {body}
                          </button>
                        ) : (
                          <div className="ext-minute">{body}</div>
                        )}
                      </li>
                    );
                  })}
                </ol>
              )}
              {openMinute ? (
                <section className="ext-error-log" aria-label={t('adminExternal.errorLogRegion')}>
                  <header>
                    <h3>
                      {t('adminExternal.errorLog')} · {new Date(openMinute).toLocaleString(dateLocale(language), { dateStyle: 'medium', timeStyle: 'short' })}
                    </h3>
                    <button type="button" className="ext-close" aria-label={t('adminExternal.closeErrorLog')} onClick={() => setOpenMinute(null)}>
                      ×
                    </button>
                  </header>
                  {errorLog.length === 0 ? (
                    <p className="muted">{t('adminExternal.predates')}</p>
                  ) : (
                    <ul>
                      {errorLog.map((attempt) => (
                        <li key={attempt.id} data-attempt-id={attempt.id}>
                          <strong>{providerName(t, attempt.provider, attempt.providerLabel)}</strong> <span className="muted">{time(attempt.startedAt)}</span>
                          <p>{attempt.errorMessage ? codedText(language, attempt.errorCode, attempt.errorMessage) : statusText(t, attempt.status)}</p>
                          <dl>
                            <dt>{t('adminExternal.operation')}</dt>
                            <dd>{attempt.operation}</dd>
                            <dt>{t('adminExternal.target')}</dt>
                            <dd className="ext-mono">{attempt.target ?? '—'}</dd>
                            <dt>{t('adminExternal.httpStatus')}</dt>
                            <dd>{attempt.statusCode ?? statusText(t, attempt.status)}</dd>
                            <dt>{t('adminExternal.workspace')}</dt>
                            <dd>{attempt.workspaceName ?? '—'}</dd>
                          </dl>
                        </li>
                      ))}
                    </ul>
                  )}
                </section>
              ) : null}
            </Card>
          </div>

          <Card
            title={t('adminExternal.ledgerTitle')}
            subtitle={t(note)}
            actions={
              <span className="muted">
                {number(answer.audit.shown)} {t('adminExternal.shown')}
                {answer.totals.requests > answer.audit.limit ? ` ${t('adminExternal.newest', { value1: number(answer.audit.limit) })}` : ''}
              </span>
            }
          >
            <AdminTable
              className="ext-table ext-ledger"
              rows={attempts}
              rowKey={(attempt) => attempt.id}
              rowAttributes={(attempt) => ({ 'data-attempt-id': attempt.id, 'data-origin': attempt.origin, 'data-status': attempt.status })}
              empty={t('adminExternal.noAttempts')}
              columns={[
                {
                  key: 'started',
                  header: t('adminExternal.colStartedAt'),
                  cell: (attempt) => (
                    <WithSub sub={attempt.completedAt ? t('adminExternal.completedAt', { value1: time(attempt.completedAt) }) : t('adminExternal.notFinalized')}>{time(attempt.startedAt)}</WithSub>
                  ),
                },
                {
                  key: 'provider',
                  header: t('adminExternal.colProvider'),
                  cell: (attempt) => <WithSub sub={purposeLabel(attempt.purpose)}>{providerName(t, attempt.provider, attempt.providerLabel)}</WithSub>,
                },
                {
                  key: 'process',
                  header: t('adminExternal.colProcess'),
                  cell: (attempt) => <span className={`ext-origin ext-origin-${attempt.origin.toLowerCase()}`}>{originLabel(attempt.origin)}</span>,
                },
                {
                  key: 'status',
                  header: t('adminExternal.colStatus'),
                  cell: (attempt) => (
                    <WithSub sub={attempt.errorMessage ? codedText(language, attempt.errorCode, attempt.errorMessage) : null}>
                      <span className={`ext-status ext-status-${attempt.status === 'SUCCEEDED' ? 'completed' : attempt.status === 'STARTED' ? 'running' : 'failed'}`}>{statusText(t, attempt.status)}</span>
                    </WithSub>
                  ),
                },
                {
                  key: 'request',
                  header: t('adminExternal.colRequest'),
                  cell: (attempt) => (
                    <>
                      {attempt.operation}
                      <span className="admin-cell-sub ext-mono">
                        {attempt.method} {attempt.host}
                        {attempt.path}
                      </span>
                    </>
                  ),
                },
                { key: 'target', header: t('adminExternal.colTarget'), className: 'ext-mono', cell: (attempt) => attempt.target ?? '—' },
                { key: 'workspace', header: t('adminExternal.colWorkspace'), cell: (attempt) => <WithSub sub={attempt.ownerEmail || null}>{attempt.workspaceName ?? '—'}</WithSub> },
                { key: 'http', header: t('adminExternal.colHttp'), cell: (attempt) => attempt.statusCode ?? '—' },
                { key: 'duration', header: t('adminExternal.colDuration'), cell: (attempt) => (attempt.durationMs === null ? '—' : formatAdminDuration(attempt.durationMs)) },
              ]}
            />
          </Card>

          {showLegacy ? (
            <Card title={t('adminExternal.legacyTitle')} subtitle={t('adminExternal.legacySubtitle')}>
              <AdminTable
                className="ext-table"
                rows={answer.failures}
                rowKey={(f) => f.id}
                empty={t('adminExternal.noLegacy')}
                columns={[
                  { key: 'occurred', header: t('adminExternal.colOccurred'), cell: (f) => time(f.occurredAt) },
                  { key: 'provider', header: t('adminExternal.colProvider'), cell: (f) => <WithSub sub={purposeLabel(f.purpose)}>{f.providerLabel}</WithSub> },
                  { key: 'operation', header: t('adminExternal.colOperation'), cell: (f) => f.operation },
                  { key: 'target', header: t('adminExternal.colTarget'), className: 'ext-mono', cell: (f) => f.target ?? '—' },
                  { key: 'http', header: t('adminExternal.colHttp'), cell: (f) => f.statusCode ?? t('adminExternal.connectionError') },
                  { key: 'error', header: t('adminExternal.colError'), cell: (f) => f.message ?? '—' },
                  { key: 'workspace', header: t('adminExternal.colWorkspace'), cell: (f) => <WithSub sub={f.ownerEmail || null}>{f.workspaceName ?? '—'}</WithSub> },
                ]}
              />
            </Card>
          ) : null}

          {panel ? panel(answer, reload) : null}
          {answer.instruments && !panel ? (
            <Card
              title={t('adminExternal.inventoryTitle')}
              subtitle={t('adminExternal.inventorySubtitle')}
              actions={
                <span className="muted">
                  {number(answer.instruments.length)} {t('adminExternal.records')}
                </span>
              }
            >
              <AdminTable
                className="ext-table ext-inventory"
                rows={answer.instruments}
                rowKey={(row) => row.id}
                empty={t('adminExternal.noInventory')}
                columns={[
                  { key: 'marketplace', header: t('adminExternal.colMarketplace'), cell: (row) => row.marketplace },
                  {
                    key: 'instrument',
                    header: t('adminExternal.colInstrument'),
                    cell: (row) => (
                      <WithSub sub={row.currency}>
                        <strong>{row.ticker}</strong>
                      </WithSub>
                    ),
                  },
                  { key: 'name', header: t('adminExternal.colName'), cell: (row) => row.name || '—' },
                  { key: 'workspace', header: t('adminExternal.colWorkspace'), cell: (row) => row.workspaceName },
                  { key: 'customer', header: t('adminExternal.colCustomer'), cell: (row) => row.ownerEmail ?? '—' },
                  { key: 'transactions', header: t('adminExternal.colTransactions'), cell: (row) => number(row.transactionCount) },
                ]}
              />
            </Card>
          ) : null}
        </>
      ) : null}
    </>
  );
}

/** Labels of the sections, for their tabs. */
export const sectionLabelKey = (section: string) => `adminExternal.section.${section}` as TranslationKey;
