// Whether the selected workspace has what most pages need (at least one
// portfolio and one account). Answers are remembered per workspace for the
// page's lifetime; a failed check keeps the remembered answer.

import { useEffect, useState } from 'react';
import { apiCached } from '../../api/readCache';
import { onApiWrite } from '../../api/writeNotices';
import { isAtOrBelow } from './navigation';

export const READINESS_REPEAT_MS = 1_500;

/** Paths that need a ready workspace. "/accounts" counts only exactly. */
export const READINESS_PATHS = [
  '/dashboard',
  '/papers',
  '/benchmarks',
  '/etf-analysis',
  '/allocation-plan',
  '/properties',
  '/wealth-assets',
  '/net-worth',
  '/net-worth/history',
  '/accounts/limits',
  '/balance-accounts',
  '/account-history',
  '/history',
  '/transactions',
  '/corporate-actions',
  '/balances',
  '/fire',
];

export function needsReadyWorkspace(path: string): boolean {
  return path === '/accounts' || READINESS_PATHS.some((prefix) => isAtOrBelow(path, prefix));
}

const remembered = new Map<string, boolean>();
const checkTurns = new Map<string, number>();

// A workspace's portfolios or accounts changed: its readiness is checked again.
// A remembered "not ready" is forgotten at once (so the next answer, or a
// failed check, decides); a remembered "ready" stays until the check answers.
const recheckListeners = new Set<(workspaceId: string) => void>();
const touchesReadiness = (pathname: string) => isAtOrBelow(pathname, '/portfolios') || isAtOrBelow(pathname, '/accounts');
onApiWrite(({ pathname, workspaceId }) => {
  if (!workspaceId || !touchesReadiness(pathname)) return;
  if (remembered.get(workspaceId) === false) remembered.delete(workspaceId);
  for (const listener of [...recheckListeners]) listener(workspaceId);
});

const nonEmpty = (value: unknown) => Array.isArray(value) && value.length > 0;

/** null while there is no answer yet. */
export function useWorkspaceReadiness(workspaceId: string | null, token: string | null, pathname: string): boolean | null {
  const [answer, setAnswer] = useState<boolean | null>(() => (workspaceId ? (remembered.get(workspaceId) ?? null) : null));
  const [writes, setWrites] = useState(0);
  const polling = isAtOrBelow(pathname, '/portfolios-accounts');

  useEffect(() => {
    if (!workspaceId) return undefined;
    const listener = (written: string) => {
      if (written === workspaceId) setWrites((count) => count + 1);
    };
    recheckListeners.add(listener);
    return () => {
      recheckListeners.delete(listener);
    };
  }, [workspaceId]);

  useEffect(() => {
    if (!workspaceId || !token) {
      setAnswer(null);
      return;
    }
    setAnswer(remembered.get(workspaceId) ?? null);
    let cancelled = false;
    const options = { headers: { 'X-Workspace-Id': workspaceId } };
    const check = async () => {
      // Only the latest check of a workspace may change its answer: an earlier
      // one can still be in flight after a write started a newer one.
      const turn = (checkTurns.get(workspaceId) ?? 0) + 1;
      checkTurns.set(workspaceId, turn);
      try {
        const [portfolios, accounts] = await Promise.all([
          apiCached('/portfolios', options, token, { force: polling || writes > 0 }),
          apiCached('/accounts', options, token, { force: polling || writes > 0 }),
        ]);
        if (checkTurns.get(workspaceId) === turn) remembered.set(workspaceId, nonEmpty(portfolios) && nonEmpty(accounts));
      } catch {
        if (!remembered.has(workspaceId)) remembered.set(workspaceId, true);
      }
      if (!cancelled && checkTurns.get(workspaceId) === turn) setAnswer(remembered.get(workspaceId)!);
    };
    void check();
    const timer = polling ? setInterval(() => void check(), READINESS_REPEAT_MS) : null;
    return () => {
      cancelled = true;
      if (timer) clearInterval(timer);
    };
  }, [workspaceId, token, polling, writes]);

  return answer;
}

/** Forgets remembered answers (tests). */
export function forgetReadiness(): void {
  remembered.clear();
  checkTurns.clear();
}
