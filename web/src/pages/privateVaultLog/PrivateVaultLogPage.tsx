// "/private-vault-log": the server requests made while this Private Vault is
// selected, read from the encrypted log on this device, with status filters,
// paging and clearing.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Callout, PageHeading } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import * as requestLog from '../../platform/requestLog';
import type { RequestLogCursor, RequestLogEntry, RequestLogListOptions, RequestLogPage } from '../../platform/requestLog';
import { logTime, mergeStatuses, sentDataText } from './logView';
import './privateVaultLog.css';

const PAGE_SIZE = 100;

export interface RequestLogSource {
  listRequestLog(workspaceId: string, options?: RequestLogListOptions): Promise<RequestLogPage>;
  clearRequestLog(workspaceId: string): Promise<void>;
}

const pageLog: RequestLogSource = {
  listRequestLog: (workspaceId, options) => requestLog.listRequestLog(workspaceId, options),
  clearRequestLog: (workspaceId) => requestLog.clearRequestLog(workspaceId),
};

export function PrivateVaultLogPage({ source = pageLog }: { source?: RequestLogSource }) {
  const { t, language } = useI18n();
  const workspaceId = useSelectedWorkspace()?.id ?? null;
  const [filter, setFilter] = useState('ALL');
  const [entries, setEntries] = useState<RequestLogEntry[]>([]);
  const [cursor, setCursor] = useState<RequestLogCursor | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadedOnce, setLoadedOnce] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);
  const [statuses, setStatuses] = useState<number[]>([]);
  const [hasAny, setHasAny] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [clearError, setClearError] = useState(false);
  // Each load and each clearing takes a new generation; an answer of an older one is dropped.
  const generation = useRef(0);

  const load = useCallback(() => {
    const mine = (generation.current += 1);
    if (!workspaceId) {
      setEntries([]);
      setCursor(null);
      setLoading(false);
      return;
    }
    setLoading(true);
    source.listRequestLog(workspaceId, { limit: PAGE_SIZE, statusFilter: filter }).then(
      (page) => {
        if (mine !== generation.current) return;
        setEntries(page.entries);
        setCursor(page.nextCursor);
        setStatuses((known) => mergeStatuses(known, page.entries));
        if (filter === 'ALL') setHasAny(page.entries.length > 0);
        setLoading(false);
        setLoadedOnce(true);
      },
      () => {
        if (mine !== generation.current) return;
        setEntries([]);
        setCursor(null);
        setLoading(false);
        setLoadedOnce(true);
      },
    );
  }, [source, workspaceId, filter]);

  useEffect(() => {
    load();
    window.addEventListener(requestLog.REQUEST_LOG_CHANGED_EVENT, load);
    return () => window.removeEventListener(requestLog.REQUEST_LOG_CHANGED_EVENT, load);
  }, [load]);

  const loadMore = useCallback(() => {
    if (!workspaceId || !cursor || loadingMore) return;
    const mine = generation.current;
    setLoadingMore(true);
    source.listRequestLog(workspaceId, { limit: PAGE_SIZE, statusFilter: filter, cursor }).then(
      (page) => {
        if (mine !== generation.current) return;
        setEntries((shown) => {
          const ids = new Set(shown.map((entry) => entry.id));
          return [...shown, ...page.entries.filter((entry) => !ids.has(entry.id))];
        });
        setCursor(page.nextCursor);
        setStatuses((known) => mergeStatuses(known, page.entries));
        setLoadingMore(false);
      },
      () => {
        if (mine === generation.current) setLoadingMore(false);
      },
    );
  }, [source, workspaceId, filter, cursor, loadingMore]);

  // "Load more" runs by itself once its area comes within 300 pixels of the viewport.
  const moreArea = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const area = moreArea.current;
    if (!area || !cursor || typeof IntersectionObserver === 'undefined') return undefined;
    const observer = new IntersectionObserver((seen) => {
      if (seen.some((item) => item.isIntersecting)) loadMore();
    }, { rootMargin: '300px' });
    observer.observe(area);
    return () => observer.disconnect();
  }, [cursor, loadMore]);

  async function confirmClear() {
    if (!workspaceId) return;
    generation.current += 1;
    setClearing(true);
    setClearError(false);
    try {
      await source.clearRequestLog(workspaceId);
      generation.current += 1;
      setEntries([]);
      setCursor(null);
      setStatuses([]);
      setHasAny(false);
      setLoading(false);
      setConfirming(false);
    } catch {
      // A load that was running has been discarded; show what was there before.
      setLoading(false);
      setLoadingMore(false);
      setClearError(true);
    } finally {
      setClearing(false);
    }
  }

  const empty = !loading && filter === 'ALL' && entries.length === 0;

  return (
    <div className="private-vault-log-page">
      <PageHeading
        title={t('privateVaultLog.title')}
        subtitle={t('privateVaultLog.subtitle')}
        actions={
          <Button
            variant="secondary"
            disabled={!hasAny || clearing}
            onClick={() => {
              setClearError(false);
              setConfirming(true);
            }}
          >
            {t('privateVaultLog.clear')}
          </Button>
        }
      />
      <Callout tone="info" title={t('privateVaultLog.localTitle')}>
        {t('privateVaultLog.localCopy')}
      </Callout>

      {loading ? (
        <p className="muted" role="status">
          {t('common.loading')}
        </p>
      ) : null}
      {!loadedOnce ? null : empty ? (
        <div className="vault-log-empty">
          <h2>{t('privateVaultLog.emptyTitle')}</h2>
          <p className="muted">{t('privateVaultLog.emptyCopy')}</p>
        </div>
      ) : (
        <>
          <div className="vault-log-filters">
            <label className="ui-field vault-log-filter">
              <span className="ui-field-label">{t('journal.status')}</span>
              <select name="statusFilter" value={filter} onChange={(event) => setFilter(event.target.value)}>
                <option value="ALL">{t('support.allStatuses')}</option>
                <option value="ERROR">{t('journal.errors')}</option>
                <option value="SUCCESS">{t('journal.successful')}</option>
                <option value="NETWORK_ERROR">{t('privateVaultLog.networkError')}</option>
                {statuses.map((status) => (
                  <option key={status} value={`HTTP_${status}`}>
                    HTTP {status}
                  </option>
                ))}
              </select>
            </label>
            <Button variant="secondary" aria-pressed={filter === 'ERROR'} onClick={() => setFilter(filter === 'ERROR' ? 'ALL' : 'ERROR')}>
              {t('journal.onlyErrors')}
            </Button>
            <span className="muted" aria-live="polite">
              {t('journal.loadedEntries', { count: entries.length })}
            </span>
          </div>
          <div className="table-card">
            <table className="vault-log-table">
              <thead>
                <tr>
                  <th>{t('privateVaultLog.time')}</th>
                  <th>{t('privateVaultLog.request')}</th>
                  <th>{t('privateVaultLog.sentData')}</th>
                  <th>{t('privateVaultLog.result')}</th>
                  <th>{t('privateVaultLog.duration')}</th>
                </tr>
              </thead>
              <tbody>
                {entries.map((entry) => (
                  <tr key={entry.id}>
                    <td>{logTime(entry.requestedAt, language)}</td>
                    <td className="vault-log-request">
                      <strong>{entry.method}</strong> <code>{entry.url}</code>
                    </td>
                    <td className="vault-log-sent">
                      {sentDataText(entry, t, language)}
                      {entry.bodyPreview !== null ? (
                        <details className="vault-log-body">
                          <summary>{t('privateVaultLog.viewBody')}</summary>
                          <pre>{entry.bodyPreview}</pre>
                          {entry.bodyTruncated ? <p className="muted">{t('privateVaultLog.bodyTruncated')}</p> : null}
                        </details>
                      ) : null}
                    </td>
                    <td>
                      <span className={`vault-log-result ${entry.outcome === 'SUCCESS' ? 'success' : 'error'}`}>
                        {entry.status ?? t('privateVaultLog.networkError')}
                      </span>
                    </td>
                    <td>
                      {Math.round(entry.durationMs)} {t('privateVaultLog.milliseconds')}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          {entries.length === 0 ? <p className="muted">{t('journal.noEntriesMatchFilters')}</p> : null}
          {cursor ? (
            <div ref={moreArea} className="vault-log-more">
              <Button variant="secondary" disabled={loadingMore} onClick={loadMore}>
                {loadingMore ? t('journal.loadingMore') : t('journal.loadMore')}
              </Button>
            </div>
          ) : null}
        </>
      )}

      {confirming ? (
        <Modal
          onClose={() => setConfirming(false)}
          canClose={!clearing}
          title={t('privateVaultLog.clearConfirm')}
          footer={
            <>
              <Button variant="secondary" disabled={clearing} onClick={() => setConfirming(false)}>
                {t('common.cancel')}
              </Button>
              <Button variant="danger" disabled={clearing} onClick={() => void confirmClear()}>
                {clearing ? t('common.deleting') : t('privateVaultLog.clear')}
              </Button>
            </>
          }
        >
          {clearError ? <Callout tone="danger">{t('privateVaultLog.clearError')}</Callout> : null}
        </Modal>
      ) : null}
    </div>
  );
}
