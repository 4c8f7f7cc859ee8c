// The dashboard summary as the pages and the desktop widget read it: its shape,
// one cached resource plus the refresh schedule (background reloads, retries
// after failures, paused while hidden).

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useApiResource, type ApiResource } from '../api/useApiResource';

export interface SummaryAccountRow {
  accountId: string;
  account: string;
  portfolio?: string | null;
  kind?: string | null;
  accountValueBase?: string | number | null;
  netDepositsBase?: string | number | null;
  cashBase?: string | number | null;
  dailyChangeBase?: string | number | null;
  dailyChangePercent?: string | number | null;
  unrealizedProfitBase?: string | number | null;
  realizedProfitBase?: string | number | null;
  xirr?: string | number | null;
  dividendsBase?: string | number | null;
  commissionsBase?: string | number | null;
}

export interface ChartPoint {
  date: string;
  accountValueBase?: string | number | null;
  netDepositsBase?: string | number | null;
  profitLossBase?: string | number | null;
  valuationQuality?: string | null;
  riskMetricsReliable?: boolean;
  marketDataIssues?: unknown;
  [extra: string]: unknown;
}

export interface DashboardSummary {
  baseCurrency?: string;
  asOfDate?: string | null;
  total?: Partial<SummaryAccountRow> | null;
  accounts?: SummaryAccountRow[];
  inactiveAccounts?: SummaryAccountRow[];
  valuationQuality?: string | null;
  chart?: ChartPoint[];
  recalculation?: { state?: string; affectedFrom?: string | null; targetDate?: string | null } | null;
  missingMarketData?: unknown[];
  historyMissingMarketData?: unknown[];
  historyProvisionalMarketData?: unknown[];
  estimateInstruments?: unknown[];
  [extra: string]: unknown;
}

const PRIVATE_INTERVAL_MS = 5 * 60_000;
const RECALCULATING_INTERVAL_MS = 15_000;
const DEFAULT_INTERVAL_MS = 60_000;
const RETRY_DELAYS_MS = [1_000, 2_000, 4_000];

/** The delay until the next background reload, or null when none is due. */
export function nextSummaryReload(options: {
  privateWorkspace: boolean;
  hasData: boolean;
  failed: boolean;
  failures: number;
  recalculationState: string | null | undefined;
}): number | null {
  if (options.failed && !options.hasData) return options.failures < RETRY_DELAYS_MS.length ? RETRY_DELAYS_MS[options.failures] : null;
  if (options.privateWorkspace) return PRIVATE_INTERVAL_MS;
  if (options.recalculationState && options.recalculationState !== 'READY') return RECALCULATING_INTERVAL_MS;
  return DEFAULT_INTERVAL_MS;
}

interface SummaryLoader extends ApiResource<DashboardSummary> {
  /** Reloads in the foreground and resets the retry count ("Try again"). */
  retry: () => void;
}

export function useDashboardSummary(options: { workspaceId: string | null; token: string | null; privateWorkspace: boolean; path?: string }): SummaryLoader {
  const headers = useMemo(() => (options.workspaceId ? { 'X-Workspace-Id': options.workspaceId } : undefined), [options.workspaceId]);
  const resource = useApiResource<DashboardSummary>(options.path ?? '/dashboard/summary', {
    headers,
    token: options.token,
    enabled: Boolean(options.workspaceId && options.token),
    refreshOnWorkspaceWrite: true,
  });
  const failures = useRef(0);
  // Bumped whenever the schedule (or "Try again") starts a reload, so the timer
  // is armed again even when the request and its answer reach React in one
  // update and no busy render is ever seen.
  const [round, setRound] = useState(0);
  const { data, error, loading, refreshing, backgroundRefreshing, reload, reloadBackground } = resource;
  const busy = loading || refreshing || backgroundRefreshing;
  const failed = Boolean(error);
  const state = data?.recalculation?.state ?? null;
  const privateWorkspace = options.privateWorkspace;

  useEffect(() => {
    if (busy || !options.workspaceId || !options.token) return undefined;
    if (!failed) failures.current = 0;
    const delay = nextSummaryReload({ privateWorkspace, hasData: data !== null, failed, failures: failures.current, recalculationState: state });
    if (delay === null) return undefined;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const arm = () => {
      timer = setTimeout(() => {
        if (failed && data === null) failures.current += 1;
        reloadBackground(true);
        setRound((n) => n + 1);
      }, delay);
    };
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') {
        if (timer) clearTimeout(timer);
        timer = null;
      } else if (!timer) arm();
    };
    if (privateWorkspace || document.visibilityState !== 'hidden') arm();
    if (!privateWorkspace) document.addEventListener('visibilitychange', onVisibility);
    return () => {
      if (timer) clearTimeout(timer);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [busy, failed, data, state, privateWorkspace, options.workspaceId, options.token, reloadBackground, round]);

  const retry = useCallback(() => {
    failures.current = 0;
    reload(true);
    setRound((n) => n + 1);
  }, [reload]);
  return { ...resource, retry };
}
