// The shell's counters: unread support replies for everyone; for
// administrators also unread support tickets, the number of users and ETF
// compositions awaiting download. Each is read again (forced) when the path
// changes or its event fires; failures leave the badge out. A counter is read
// only while the page it belongs to is registered.

import { useEffect, useState } from 'react';
import { apiCached } from '../../api/readCache';
import type { PageRegistry } from '../pageRegistry';

export const SUPPORT_COUNT_EVENT = 'tallowmere:support-count-changed';
export const ETF_COUNT_EVENT = 'tallowmere:admin-etf-composition-count-changed';

export interface ShellCounters {
  supportUnread: number | null;
  adminSupportUnread: number | null;
  users: number | null;
  pendingEtf: number | null;
}

const countOf = (answer: unknown): number | null => {
  const value = (answer as { count?: unknown } | null)?.count;
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
};

async function read(path: string, token: string): Promise<number | null> {
  try {
    return countOf(await apiCached(path, {}, token, { force: true }));
  } catch {
    return null;
  }
}

export function useShellCounters(token: string | null, admin: boolean, path: string, pages: PageRegistry): ShellCounters {
  const supportPage = pages.has('/support');
  const supportQueuePage = admin && pages.has('/support/queue');
  const adminPage = admin && pages.has('/admin');
  const [counters, setCounters] = useState<ShellCounters>({ supportUnread: null, adminSupportUnread: null, users: null, pendingEtf: null });
  const [supportTick, setSupportTick] = useState(0);
  const [etfTick, setEtfTick] = useState(0);

  useEffect(() => {
    const onSupport = () => setSupportTick((n) => n + 1);
    const onEtf = () => setEtfTick((n) => n + 1);
    window.addEventListener(SUPPORT_COUNT_EVENT, onSupport);
    window.addEventListener(ETF_COUNT_EVENT, onEtf);
    return () => {
      window.removeEventListener(SUPPORT_COUNT_EVENT, onSupport);
      window.removeEventListener(ETF_COUNT_EVENT, onEtf);
    };
  }, []);

  useEffect(() => {
    if (!token) return;
    let live = true;
    if (supportPage) {
      void read('/support/tickets/unread-count', token).then((count) => live && setCounters((c) => ({ ...c, supportUnread: count })));
    }
    if (supportQueuePage) {
      void read('/admin/support/tickets/unread-count', token).then((count) => live && setCounters((c) => ({ ...c, adminSupportUnread: count })));
    }
    return () => {
      live = false;
    };
  }, [token, supportPage, supportQueuePage, path, supportTick]);

  useEffect(() => {
    if (!token || !adminPage) return;
    let live = true;
    void read('/admin/users/count', token).then((count) => live && setCounters((c) => ({ ...c, users: count })));
    void read('/admin/external-data/etf-compositions/pending-count', token).then((count) => live && setCounters((c) => ({ ...c, pendingEtf: count })));
    return () => {
      live = false;
    };
  }, [token, adminPage, path, etfTick]);

  return counters;
}
