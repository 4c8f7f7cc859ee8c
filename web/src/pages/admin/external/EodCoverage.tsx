// The EOD coverage of the listings followed by the daily EOD worker: the
// attention warning, the sortable coverage table and its refresh and delete
// actions.

import { useMemo, useState } from 'react';
import { api } from '../../../api/client';
import { ApiError } from '../../../api/apiError';
import { useI18n } from '../../../i18n/I18nProvider';
import type { TranslationKey } from '../../../i18n/dictionary';
import { Badge, Button, Callout, Card } from '../../../ui/basics';
import { showToast } from '../../../ui/toast';
import { formatAdminDuration } from '../adminRules';
import { DEFAULT_COVERAGE_SORT, nextCoverageSort, sortCoverage, type CoverageSortKey } from './externalDataRules';
import type { EodInstrument } from './externalDataTypes';
import { codedText, statusText, textOr } from './statusText';
import { dateLocale } from '../../../platform/languages';

const COLUMNS: ReadonlyArray<{ key: CoverageSortKey | null; label: TranslationKey }> = [
  { key: 'instrument', label: 'adminExternal.colInstrument' },
  { key: 'provider', label: 'adminExternal.colProvider' },
  { key: 'usedBy', label: 'adminExternal.colUsedBy' },
  { key: 'latestEod', label: 'adminExternal.colLatestEod' },
  { key: 'requiredFrom', label: 'adminExternal.colRequiredFrom' },
  { key: 'lastRequest', label: 'adminExternal.colLastRequest' },
  { key: 'status', label: 'adminExternal.colStatus' },
  { key: 'problem', label: 'adminExternal.colProblem' },
  { key: 'http', label: 'adminExternal.colHttpDuration' },
  { key: null, label: 'adminExternal.colActions' },
];

/** The status a row shows and its style. */
function rowStatus(row: EodInstrument): { status: string | null; tone: 'completed' | 'running' | 'failed' | 'untracked' } {
  if (row.listingStatus === 'DELISTED') return { status: 'DELISTED', tone: 'untracked' };
  const status = row.demandStatus ?? row.lastRequest?.status ?? null;
  if (status === null) return { status, tone: 'untracked' };
  if (status === 'SUCCEEDED' || status === 'READY') return { status, tone: 'completed' };
  if (status === 'STARTED' || status === 'PENDING') return { status, tone: 'running' };
  return { status, tone: 'failed' };
}

export function EodCoverage({ rows, onChanged }: { rows: readonly EodInstrument[]; onChanged: () => void }) {
  const { t, language } = useI18n();
  const [sort, setSort] = useState(DEFAULT_COVERAGE_SORT);
  const [busy, setBusy] = useState<Record<string, 'refresh' | 'delete'>>({});
  const sorted = useMemo(() => sortCoverage(rows, sort.key, sort.descending), [rows, sort]);
  const attention = rows.filter((r) => r.requiresAttention);
  const time = (iso: string | null) => (iso ? new Date(iso).toLocaleString(dateLocale(language), { dateStyle: 'medium', timeStyle: 'short' }) : null);
  const date = (iso: string | null) => (iso ? new Date(`${iso.slice(0, 10)}T12:00:00Z`).toLocaleDateString(dateLocale(language), { dateStyle: 'medium', timeZone: 'UTC' }) : null);
  const message = (failure: unknown, fallback: TranslationKey) => (failure instanceof ApiError && failure.message ? failure.message : t(fallback));

  const run = async (row: EodInstrument, kind: 'refresh' | 'delete', call: () => Promise<unknown>, done: string, fallback: TranslationKey) => {
    setBusy((all) => ({ ...all, [row.key]: kind }));
    try {
      await call();
      showToast(done);
      onChanged();
    } catch (failure) {
      showToast(message(failure, fallback), 'error');
    } finally {
      setBusy(({ [row.key]: _done, ...rest }) => rest);
    }
  };
  const refresh = (row: EodInstrument, full: boolean) => {
    if (full && !window.confirm(t('admin.fetchFullConfirm', { value1: row.ticker }))) return;
    void run(
      row,
      'refresh',
      () => api(`/admin/quotes/eod/${encodeURIComponent(row.globalInstrumentId!)}/${full ? 'refresh-full' : 'refresh'}`, { method: 'POST' }),
      t(full ? 'admin.rebuildQueued' : 'admin.refreshQueued', { value1: row.ticker }),
      'admin.refreshFailed',
    );
  };
  const remove = (row: EodInstrument) => {
    if (!window.confirm(t('adminExternal.deleteConfirm', { value1: row.ticker }))) return;
    void run(
      row,
      'delete',
      () => api(`/admin/quotes/eod/${encodeURIComponent(row.globalInstrumentId!)}/demand`, { method: 'DELETE' }),
      t('adminExternal.deleted', { value1: row.ticker }),
      'adminExternal.deleteFailed',
    );
  };

  const usedBy = (row: EodInstrument) => {
    if (row.sourceScope === 'PRIVATE_VAULT') {
      return (
        <>
          {t('adminExternal.privateVault')}
          <span className="admin-cell-sub">{t('adminExternal.globalAnonymous')}</span>
        </>
      );
    }
    return (
      <>
        {t('adminExternal.customersCount', { count: row.customerCount.toLocaleString(language) })}
        {row.workspaceNames.length ? <span className="admin-cell-sub">{row.workspaceNames.join(', ')}</span> : null}
        {row.ownerEmails.length ? <span className="admin-cell-sub">{row.ownerEmails.join(', ')}</span> : null}
        {row.sourceScope === 'WORKSPACE_AND_PRIVATE_VAULT' ? <span className="admin-cell-sub">{t('adminExternal.alsoPrivateVault')}</span> : null}
      </>
    );
  };

  /** The demand's error, else the last request's, in the page's language where its code is known. */
  const rowError = (row: EodInstrument): string | null => {
    if (row.demandError) return codedText(language, row.demandErrorCode, row.demandError);
    const attempt = row.lastRequest;
    return attempt?.errorMessage ? codedText(language, attempt.errorCode, attempt.errorMessage) : null;
  };

  const problem = (row: EodInstrument) => {
    if (row.listingStatus === 'DELISTED') return <span className="muted">{t('adminExternal.delistedProvider')}</span>;
    if (row.issues.length > 0) {
      return row.issues.map((issue) => (
        <div key={issue.id} className="ext-issue">
          <Badge tone="danger">{statusText(t, issue.status)}</Badge> <strong className="ext-mono">{issue.code}</strong>
          <span className="admin-cell-sub">{codedText(language, issue.code, issue.summary)}</span>
          <span className="admin-cell-sub">
            {[issue.workspaceName, issue.ownerEmail, t('adminExternal.occurrences', { count: issue.failureCount.toLocaleString(language) })].filter(Boolean).join(' · ')}{' '}
            {t('adminExternal.lastAt')} {time(issue.lastOccurredAt)}
          </span>
        </div>
      ));
    }
    if (row.requiresAttention) {
      return (
        <>
          {rowError(row) ?? (row.canRefresh ? t('adminExternal.latestFailed') : t('adminExternal.noProvider'))}
          <span className="admin-cell-sub">{t('adminExternal.noIssueRecorded')}</span>
        </>
      );
    }
    return <span className="ext-healthy">{t('adminExternal.healthy')}</span>;
  };

  const problems = attention.length;
  return (
    <Card
      className="ext-coverage"
      title={t('adminExternal.coverageTitle')}
      actions={
        <span className="muted">
          {rows.length.toLocaleString(language)} {t('adminExternal.coverageInstruments')}{' '}
          <span className={problems > 0 ? 'ext-negative' : undefined}>{problems.toLocaleString(language)}</span> {t('adminExternal.coverageWithProblems')}
        </span>
      }
    >
      {problems > 0 ? (
        <Callout tone="warning" title={t('adminExternal.attentionTitle')}>
          <span>{t('adminExternal.attentionText')}</span>
          <span className="ext-attention-list" data-testid="attention-tickers">
            {attention.map((r) => r.ticker).join(', ')}
          </span>
        </Callout>
      ) : null}
      {rows.length === 0 ? (
        <p className="muted">{t('adminExternal.noCoverage')}</p>
      ) : (
        <div className="admin-table-wrap">
          <table className="admin-table ext-table ext-coverage-table">
            <thead>
              <tr>
                {COLUMNS.map((column) => {
                  const label = t(column.label);
                  if (column.key === null) return <th key={label}>{label}</th>;
                  const active = sort.key === column.key;
                  return (
                    <th key={column.key} aria-sort={active ? (sort.descending ? 'descending' : 'ascending') : 'none'}>
                      <button type="button" className="ext-sort" onClick={() => setSort(nextCoverageSort(sort, column.key!))}>
                        {label} <span className="ext-sort-mark" aria-hidden="true" data-mark={active ? (sort.descending ? '▼' : '▲') : '↕'} />
                      </button>
                    </th>
                  );
                })}
              </tr>
            </thead>
            <tbody>
              {sorted.map((row) => {
                const { status, tone } = rowStatus(row);
                const action = busy[row.key];
                const disabled = !row.canRefresh || action !== undefined;
                const tooltip = row.syncEnabled ? undefined : t('admin.disabledByAdmin');
                return (
                  <tr key={row.key} data-key={row.key} data-attention={row.requiresAttention ? 'true' : 'false'} className={row.requiresAttention ? 'ext-attention' : undefined}>
                    <td>
                      <strong title={row.name}>{row.ticker}</strong>
                      <span className="admin-cell-sub">{[row.marketplace, row.currency, row.name].join(' · ')}</span>
                    </td>
                    <td>{row.listingStatus === 'DELISTED' ? t('adminExternal.delistedProvider') : row.provider === 'UNSUPPORTED' ? t('adminExternal.noAutomaticProvider') : providerName(t, row.provider, row.providerLabel)}</td>
                    <td>{usedBy(row)}</td>
                    <td>{date(row.latestPriceDate) ?? <span className="muted">{t('adminExternal.noEodStored')}</span>}</td>
                    <td>{date(row.requestedFrom) ?? '—'}</td>
                    <td>
                      {time(row.lastRequest?.startedAt ?? row.demandLastRequestedAt) ?? t('adminExternal.never')}
                      {row.lastRequest?.target ? <span className="admin-cell-sub ext-mono">{row.lastRequest.target}</span> : null}
                    </td>
                    <td>
                      <span className={`ext-status ext-status-${tone}`} data-status={status ?? ''}>
                        {row.listingStatus === 'DELISTED'
                          ? t('adminExternal.delistedOn', { value1: date(row.listingLifecycle?.delistedAt ?? null) ?? '—' })
                          : status === null
                            ? t('adminExternal.neverRequested')
                            : statusText(t, status)}
                      </span>
                      {row.requiresAttention && rowError(row) ? <span className="admin-cell-sub">{rowError(row)}</span> : null}
                    </td>
                    <td className="ext-problem">{problem(row)}</td>
                    <td>
                      {row.lastRequest
                        ? [row.lastRequest.statusCode ?? '—', row.lastRequest.durationMs === null ? '—' : formatAdminDuration(row.lastRequest.durationMs)].join(' · ')
                        : '—'}
                    </td>
                    <td>
                      {row.globalInstrumentId ? (
                        <div className="ext-actions">
                          <Button variant="secondary" disabled={disabled} title={tooltip} onClick={() => refresh(row, false)}>
                            {action === 'refresh' ? t('adminExternal.queuing') : t('admin.fetchEod')}
                          </Button>
                          <Button variant="secondary" disabled={disabled} title={tooltip} onClick={() => refresh(row, true)}>
                            {t('admin.fetchFullHistory')}
                          </Button>
                          {row.sourceScope === 'PRIVATE_VAULT' && row.requiresAttention ? (
                            <Button variant="secondary" disabled={action !== undefined} onClick={() => remove(row)}>
                              {action === 'delete' ? t('adminExternal.deleting') : t('adminExternal.deleteEntry')}
                            </Button>
                          ) : null}
                        </div>
                      ) : null}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      <p className="muted ext-note">{t('adminExternal.coverageNote')}</p>
    </Card>
  );
}

/** A provider's name in the page's language, or the label the server sent. */
export function providerName(t: (key: TranslationKey) => string, provider: string | undefined, label: string): string {
  return textOr(t, `adminExternal.providerLabel.${provider ?? ''}`, label);
}
