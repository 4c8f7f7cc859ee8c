// Route prefetch: the reads most pages need, fetched into the read cache
// once per scope (user, workspace, storage mode) and then, one at a time in
// idle moments, the wider list.

import { apiCached } from '../../api/readCache';
import { subscribeApiWorkspaceWrites } from '../../api/readCache';
import { privateVaultResourceDomains, type DataDomain } from '../../api/keys';
import { subscribeSelectedWorkspace } from '../../platform/selectedWorkspace';
import { onSessionReset } from '../../platform/sessionReset';
import { prefetchEtfAnnualPerformance, selectEtfInstruments } from '../../etf/returns';

export const PREFETCH_MAX_AGE_MS = 30_000;
export const FIRST_BATCH_LIMIT_MS = 8_000;
const REQUEUE_DELAY_MS = 1_000;

export const CORE_PATHS = ['/dashboard/summary', '/accounts', '/portfolios', '/papers'];

export interface PrefetchFeatures {
  allocationPlan: boolean;
  benchmarks: boolean;
  fireAccess: boolean;
  privateMode: boolean;
  /** The FIRE page is registered (its compact projection is read only then). */
  firePage: boolean;
}

const under = (path: string, prefix: string) => path === prefix || path.startsWith(`${prefix}/`);

/** The paths the current page is likely to read first. */
export function routePaths(pathname: string, features: PrefetchFeatures): string[] {
  if (under(pathname, '/allocation-plan')) return features.allocationPlan ? ['/allocation-plan'] : [];
  if (under(pathname, '/benchmarks')) return features.benchmarks ? ['/account-history', '/benchmarks', '/benchmarks/performance'] : [];
  if (under(pathname, '/history')) return ['/account-history'];
  if (under(pathname, '/transactions')) return ['/transactions'];
  if (under(pathname, '/etf-analysis')) return ['/papers', '/portfolios', '/asset-classes', '/transactions', '/etf-look-through'];
  if (under(pathname, '/papers')) return ['/papers', '/portfolios', '/asset-classes'];
  if (under(pathname, '/accounts')) return ['/dashboard/summary', '/accounts'];
  return ['/dashboard/summary'];
}

/** Everything worth having in the cache for the workspace. */
export function fullPaths(features: PrefetchFeatures): string[] {
  const list = [...CORE_PATHS];
  if (features.allocationPlan) list.push('/allocation-plan');
  if (features.benchmarks) list.push('/benchmarks', '/benchmarks/performance');
  list.push('/account-history', '/transactions', '/asset-classes', '/properties/types');
  if (features.fireAccess) {
    list.push(
      '/dashboard/summary?eod=true',
      '/net-worth/history?fireOnly=true',
      '/account-history?fireOnly=true',
      '/properties',
      '/wealth-assets',
      '/fire-plan?eod=true',
      '/net-worth?eod=true',
    );
    if (!features.privateMode && features.firePage) list.push('/fire-plan/projection?detail=compact');
  }
  return list;
}

const prefetchedScopes = new Set<string>();
let scopeHooksInstalled = false;

function installScopeHooks(): void {
  if (scopeHooksInstalled) return;
  scopeHooksInstalled = true;
  onSessionReset(() => prefetchedScopes.clear());
  subscribeSelectedWorkspace(() => prefetchedScopes.clear());
}

export function prefetchScope(userId: string, workspaceId: string, privateMode: boolean): string {
  return JSON.stringify([userId, workspaceId, privateMode]);
}

export function isScopePrefetched(scope: string): boolean {
  return prefetchedScopes.has(scope);
}

/** Forgets every prefetched scope (tests). */
export function forgetPrefetchedScopes(): void {
  prefetchedScopes.clear();
}

export interface PrefetchRun {
  /** Resolves when the first batch settled or was abandoned (at once when the scope was done before). */
  firstBatch: Promise<void>;
  stop(): void;
}

interface IdleWindow {
  requestIdleCallback?: (callback: () => void, options?: { timeout: number }) => number;
}

function idle(): Promise<void> {
  return new Promise((resolve) => {
    const w = window as unknown as IdleWindow;
    if (typeof w.requestIdleCallback === 'function') w.requestIdleCallback(() => resolve(), { timeout: 1_000 });
    else setTimeout(resolve, 0);
  });
}

/** Starts the prefetch for one scope; `stop` ends the background loop and its timers. */
export function startPrefetch(input: {
  userId: string;
  workspaceId: string;
  token: string;
  pathname: string;
  features: PrefetchFeatures;
}): PrefetchRun {
  installScopeHooks();
  const scope = prefetchScope(input.userId, input.workspaceId, input.features.privateMode);
  const options = { headers: { 'X-Workspace-Id': input.workspaceId } };
  const read = (path: string, background: boolean) =>
    apiCached(path, background ? { ...options, vaultPriority: 'background' } : options, input.token, { maxAgeMs: PREFETCH_MAX_AGE_MS });
  const full = fullPaths(input.features);
  const queue: string[] = [];
  let stopped = false;
  let running = false;
  let requeueTimer: ReturnType<typeof setTimeout> | null = null;
  const pendingDomains = new Set<DataDomain>();

  const enqueue = (paths: readonly string[]) => {
    for (const path of paths) if (!queue.includes(path)) queue.push(path);
  };

  const mayContinue = () => !stopped && (input.features.privateMode || document.visibilityState === 'visible');
  // The ETF step: the annual returns of the workspace's ETFs, once the queue is empty.
  let etfPending = input.features.benchmarks;
  const etfStep = async () => {
    try {
      // The papers are read along so that the returns section finds them in the cache.
      const [transactions] = await Promise.all([read('/transactions', true), read('/papers', true)]);
      const list = Array.isArray(transactions) ? transactions : (transactions as { rows?: unknown } | null)?.rows;
      const etfs = selectEtfInstruments(Array.isArray(list) ? list : []);
      const finished = await prefetchEtfAnnualPerformance(etfs, { token: input.token, active: mayContinue });
      // An interrupted step runs again on the next pass.
      if (finished) etfPending = false;
    } catch {
      etfPending = false;
    }
  };

  const loop = async () => {
    if (running) return;
    running = true;
    try {
      while (mayContinue() && queue.length > 0) {
        await idle();
        if (stopped) break;
        const path = queue.shift();
        if (!path) break;
        await read(path, true).catch(() => {});
      }
      if (etfPending && input.features.benchmarks && queue.length === 0 && mayContinue()) await etfStep();
    } finally {
      running = false;
    }
  };

  const onVisible = () => {
    if (document.visibilityState === 'visible') void loop();
  };
  document.addEventListener('visibilitychange', onVisible);

  const unsubscribe = subscribeApiWorkspaceWrites(options, (detail) => {
    for (const domain of detail.domains ?? []) pendingDomains.add(domain as DataDomain);
    if (requeueTimer) clearTimeout(requeueTimer);
    requeueTimer = setTimeout(() => {
      requeueTimer = null;
      const touched = [...pendingDomains];
      pendingDomains.clear();
      const again = full.filter((path) => privateVaultResourceDomains(path).some((domain) => touched.includes(domain)));
      enqueue(again);
      if (again.includes('/transactions') || again.includes('/papers')) etfPending = input.features.benchmarks;
      void loop();
    }, REQUEUE_DELAY_MS);
  });

  let firstBatch: Promise<void>;
  if (prefetchedScopes.has(scope)) {
    firstBatch = Promise.resolve();
    enqueue(full);
    void loop();
  } else {
    const paths = [...new Set([...CORE_PATHS, ...routePaths(input.pathname, input.features)])];
    const settled = Promise.allSettled(paths.map((path) => read(path, false))).then(() => undefined);
    const limit = new Promise<void>((resolve) => setTimeout(resolve, FIRST_BATCH_LIMIT_MS));
    firstBatch = Promise.race([settled, limit]).then(() => {
      if (stopped) return;
      prefetchedScopes.add(scope);
      enqueue(full);
      void loop();
    });
  }

  return {
    firstBatch,
    stop() {
      stopped = true;
      queue.length = 0;
      if (requeueTimer) clearTimeout(requeueTimer);
      unsubscribe();
      document.removeEventListener('visibilitychange', onVisible);
    },
  };
}
