// For a PRIVATE workspace: when the window regains focus or becomes visible,
// reads the local papers revision and reloads the assets in the background
// when the data changed since the last answer (e.g. written by another tab).

import { useEffect, useRef } from 'react';
import { privateVaultPapersRevision } from '../../api/client';

export const FRESHNESS_INTERVAL_MS = 60_000;

/** Whether a freshness check may run now. */
export function freshnessCheckDue(options: { hidden: boolean; loading: boolean; lastCheckMs: number; nowMs: number }): boolean {
  return !options.hidden && !options.loading && options.nowMs - options.lastCheckMs >= FRESHNESS_INTERVAL_MS;
}

export function usePrivateVaultFreshness(options: {
  workspaceId: string | null;
  enabled: boolean;
  /** The `localRevision` of the last answer. */
  revision: string | null | undefined;
  loading: boolean;
  reloadBackground: () => void;
}): void {
  const { workspaceId, enabled, revision, loading, reloadBackground } = options;
  const latest = useRef({ revision, loading, reloadBackground });
  latest.current = { revision, loading, reloadBackground };
  useEffect(() => {
    if (!enabled || !workspaceId) return undefined;
    // The first check waits a full interval from page open.
    let lastCheck = Date.now();
    let running = false;
    const check = async () => {
      const now = Date.now();
      if (running || !freshnessCheckDue({ hidden: document.visibilityState === 'hidden', loading: latest.current.loading, lastCheckMs: lastCheck, nowMs: now })) return;
      lastCheck = now;
      running = true;
      try {
        const current = await privateVaultPapersRevision(workspaceId);
        const known = latest.current.revision;
        if (known && current && current !== known) {
          console.debug('Private Vault assets refresh', { kind: 'LOCAL_DATA_CHANGED' });
          latest.current.reloadBackground();
        }
      } catch {
        // The next focus checks again.
      } finally {
        running = false;
      }
    };
    const onVisible = () => {
      if (document.visibilityState === 'visible') void check();
    };
    const onFocus = () => void check();
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [enabled, workspaceId]);
}
