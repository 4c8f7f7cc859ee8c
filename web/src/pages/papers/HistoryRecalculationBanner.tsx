// The notice about a valuation history that is out of date, with "Recalculate
// now" for editors while the recalculation is only queued.

import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { recalculationNotice, type HistoryRecalculation } from '../../holdings/recalculation';
import { Button, Callout } from '../../ui/basics';
import { showToast } from '../../ui/toast';
import { apiMessage, workspaceCall } from '../accounts/shared';

const TITLES = {
  running: 'papers.recalcRunningTitle',
  waitingForMarketData: 'papers.recalcMarketDataTitle',
  scheduled: 'papers.recalcQueuedTitle',
  queued: 'papers.recalcQueuedTitle',
} as const;
const BODIES = {
  running: 'papers.recalcRunningText',
  waitingForMarketData: 'papers.recalcMarketDataText',
  scheduled: 'papers.recalcScheduledText',
  queued: 'papers.recalcQueuedText',
} as const;

export interface HistoryRecalculationBannerProps {
  record: HistoryRecalculation | null | undefined;
  /** Set for editors: the workspace whose history "Recalculate now" starts. */
  recalculate?: { workspaceId: string; token: string | null; onStarted: () => void } | null;
}

export function HistoryRecalculationBanner({ record, recalculate }: HistoryRecalculationBannerProps) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const [running, setRunning] = useState(false);
  const [requested, setRequested] = useState(false);
  const busy = useRef(false);
  const state = record?.state ?? null;

  // After a successful request the button stays away until the record leaves "PENDING".
  useEffect(() => {
    if (state !== 'PENDING') setRequested(false);
  }, [state]);

  const notice = recalculationNotice(record, Date.now());
  if (!notice) return null;
  const date = notice.date ? new Date(`${notice.date}T00:00:00Z`).toLocaleDateString(dateLocale(locale), { timeZone: 'UTC', dateStyle: 'medium' }) : '';
  const time = notice.scheduledFor
    ? new Date(notice.scheduledFor).toLocaleString(dateLocale(locale), { day: 'numeric', month: 'long', year: 'numeric', hour: '2-digit', minute: '2-digit' })
    : null;

  const start = async () => {
    if (!recalculate || busy.current) return;
    busy.current = true;
    setRunning(true);
    try {
      await workspaceCall(recalculate.workspaceId, 'POST', '/account-history/recalculate', {}, recalculate.token);
      setRequested(true);
      recalculate.onStarted();
    } catch (error) {
      showToast(apiMessage(error, t('papers.recalcFailed')), 'error');
    } finally {
      busy.current = false;
      setRunning(false);
    }
  };

  return (
    <Callout tone={notice.tone} title={t(TITLES[notice.kind])} className="recalc-banner">
      <p>{t(BODIES[notice.kind], { date })}</p>
      {time ? <p className="muted">{t('papers.recalcScheduledAfter', { time })}</p> : null}
      {state === 'PENDING' && recalculate && !requested ? (
        <Button variant="secondary" disabled={running} onClick={start}>
          {running ? t('papers.recalcRunningTitle') : t('papers.recalcNow')}
        </Button>
      ) : null}
    </Callout>
  );
}

/**
 * Whether to show "Refreshing…": only once a refresh has lasted `delayMs`, and
 * once shown for at least `delayMs`, so quick reloads do not flicker.
 */
export function useRefreshingStatus(busy: boolean, delayMs = 600): boolean {
  const [shown, setShown] = useState(false);
  const shownAt = useRef(0);
  useEffect(() => {
    if (busy && !shown) {
      const timer = setTimeout(() => {
        shownAt.current = Date.now();
        setShown(true);
      }, delayMs);
      return () => clearTimeout(timer);
    }
    if (!busy && shown) {
      const timer = setTimeout(() => setShown(false), Math.max(0, shownAt.current + delayMs - Date.now()));
      return () => clearTimeout(timer);
    }
    return undefined;
  }, [busy, shown, delayMs]);
  return shown;
}
