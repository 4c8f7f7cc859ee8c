// Reads the public status of the held listings (four at a time) when the page
// opens, regains focus or becomes visible, and every five minutes — never
// while hidden and never while a previous run is still going — and renders the
// row notice of a listing with an issue.

import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { apiCached } from '../../api/readCache';
import { hasListingIssue, publicKeyOf, readInBatches, type ListingStatus } from '../../holdings/marketStatus';
import type { HoldingRow } from '../../holdings/rows';
import { useI18n } from '../../i18n/I18nProvider';
import { Callout } from '../../ui/basics';

const INTERVAL_MS = 300_000;

export function useListingStatuses(keys: readonly string[], token: string | null, enabled: boolean): ReadonlyMap<string, ListingStatus> {
  const [statuses, setStatuses] = useState<ReadonlyMap<string, ListingStatus>>(new Map());
  const keyText = keys.join('|');
  useEffect(() => {
    if (!enabled || keyText === '') return undefined;
    let alive = true;
    // Runs of one set of listings never overlap; a changed set starts its own
    // run at once, since the answers of the previous set's run are dropped.
    let running = false;
    const list = keyText.split('|');
    const run = () => {
      if (running || document.visibilityState === 'hidden') return;
      running = true;
      readInBatches(list, (key) => {
        const parts = key.split(':');
        const query = new URLSearchParams({ exchangeCode: parts[0], ticker: parts.slice(1, -1).join(':'), currency: parts[parts.length - 1] });
        return apiCached<ListingStatus>(`/market-reference/instrument-status?${query}`, {}, token, { maxAgeMs: INTERVAL_MS });
      })
        .then((found) => {
          if (alive) setStatuses((current) => new Map([...current, ...found]));
        })
        .finally(() => {
          running = false;
        });
    };
    run();
    const timer = setInterval(run, INTERVAL_MS);
    const onVisible = () => document.visibilityState === 'visible' && run();
    window.addEventListener('focus', run);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      alive = false;
      clearInterval(timer);
      window.removeEventListener('focus', run);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [keyText, token, enabled]);
  return statuses;
}

export function ListingNotice({ row, statuses, editor, onCorrect }: {
  row: HoldingRow;
  statuses: ReadonlyMap<string, ListingStatus>;
  editor: boolean;
  /** Opens the settlement-currency correction of the row's instrument (editors). */
  onCorrect?: (row: HoldingRow) => void;
}) {
  const { t } = useI18n();
  const key = publicKeyOf(row);
  const status = key ? statuses.get(key) : undefined;
  if (!key || !hasListingIssue(status)) return null;
  if (status!.state === 'DISABLED') {
    return (
      <Callout tone="warning" compact title={t('papers.disabledTitle')}>
        {t('papers.disabledText')}
      </Callout>
    );
  }
  if (editor && onCorrect && row.instrumentId) {
    return (
      <button type="button" className="holdings-quality listing-correct" data-listing-issue={key} title={t('papers.checkSettings')} aria-label={t('papers.checkSettings')} onClick={() => onCorrect(row)}>
        !
      </button>
    );
  }
  const [exchange, ...rest] = key.split(':');
  const ticker = rest.slice(0, -1).join(':');
  const query = new URLSearchParams({ instrument: `${exchange}:${ticker}`, from: '1900-01-01', to: '' });
  return (
    <details className="listing-notice" data-listing-issue={key}>
      <summary>
        <span className="holdings-quality" aria-hidden="true">!</span> {t('papers.checkSettings')}
      </summary>
      <p>{t('papers.currencyMismatch', { requested: status!.requestedCurrency ?? row.currency, observed: (status!.observedCurrencies ?? []).join(', ') })}</p>
      <p className="muted">{t('papers.currencyMismatchText')}</p>
      {editor ? <Link to={`/transactions/transactions?${query}`}>{t('papers.reviewTransactions')}</Link> : null}
    </details>
  );
}
