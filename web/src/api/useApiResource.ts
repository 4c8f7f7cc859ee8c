// Binds one API path to a component: the cached value at once, then loading,
// refreshing (data shown while a foreground load runs) and background
// refreshing (data shown while a background load runs).

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { isPrivateVaultRead } from './client';
import { privateVaultOriginKey, privateVaultResourceDomains, sortedHeaderPairs, type DataDomain } from './keys';
import { apiCached, peekApiCached, subscribeApiWorkspaceWrites, type VaultWrittenDetail } from './readCache';

export interface ApiResourceOptions {
  headers?: HeadersInit;
  token?: string | null;
  maxAgeMs?: number;
  enabled?: boolean;
  dependsOn?: readonly DataDomain[];
  refreshOnWorkspaceWrite?: boolean;
}

export interface ApiResource<T> {
  data: T | null;
  loading: boolean;
  refreshing: boolean;
  backgroundRefreshing: boolean;
  error: unknown;
  reload: (force?: boolean) => void;
  reloadBackground: (force?: boolean) => void;
  setData: (value: T | null | ((current: T | null) => T | null)) => void;
}

const COMPARE_LIMIT = 200_000;
const WRITE_SETTLE_MS = 1_000;

/** The content size used to bound comparisons: string lengths, and 8 for every other value. */
function contentSize(value: unknown, budget: number): number {
  let size = 0;
  const stack: unknown[] = [value];
  while (stack.length > 0) {
    const item = stack.pop();
    if (typeof item === 'string') size += item.length;
    else size += 8;
    if (size > budget) return size;
    if (Array.isArray(item)) stack.push(...item);
    else if (item && typeof item === 'object') {
      for (const [key, inner] of Object.entries(item)) {
        size += key.length;
        stack.push(inner);
      }
    }
  }
  return size;
}

/** True when both values serialise alike; gives up (false) past the size bound. */
export function sameContent(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (contentSize(a, COMPARE_LIMIT) > COMPARE_LIMIT || contentSize(b, COMPARE_LIMIT) > COMPARE_LIMIT) return false;
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}

interface State<T> {
  scope: string;
  data: T | null;
  error: unknown;
  pending: boolean;
  background: boolean;
}

interface LoadRequest {
  force: boolean;
  background: boolean;
}

export function useApiResource<T = unknown>(path: string, options: ApiResourceOptions = {}): ApiResource<T> {
  const { token, maxAgeMs = 30_000, enabled = true, refreshOnWorkspaceWrite = false } = options;
  const headerPairs = sortedHeaderPairs(new Headers(options.headers));
  const headerKey = JSON.stringify(headerPairs);
  const requestOptions = useMemo<RequestInit>(
    () => ({ headers: headerPairs.map((pair) => [pair.slice(0, pair.indexOf(':')), pair.slice(pair.indexOf(':') + 1)] as [string, string]) }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [headerKey],
  );
  const dependsOn = useMemo(
    () => [...(options.dependsOn ?? privateVaultResourceDomains(path))],
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [JSON.stringify(options.dependsOn ?? null), path],
  );
  const scope = JSON.stringify([path, token ?? null, headerPairs, enabled]);

  const initial = (): State<T> => {
    const peeked = enabled ? peekApiCached<T>(path, requestOptions, token) : null;
    return {
      scope,
      data: peeked?.value ?? null,
      error: null,
      pending: enabled && !peeked?.fresh,
      background: peeked?.invalidation === 'background',
    };
  };
  const [state, setState] = useState<State<T>>(initial);
  let current = state;
  if (state.scope !== scope) {
    current = initial();
    setState(current);
  }

  const stateRef = useRef(current);
  stateRef.current = current;
  const sequence = useRef(0);
  const refreshWanted = useRef(false);
  const mounted = useRef(true);
  const settleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const load = useCallback(
    (request: LoadRequest) => {
      if (!enabled) return;
      const peeked = peekApiCached<T>(path, requestOptions, token);
      if (!request.force && peeked?.fresh) {
        apiCached<T>(path, requestOptions, token, { maxAgeMs, dependsOn }).catch(() => {});
        setState((s) =>
          s.scope !== scope
            ? s
            : { ...s, data: sameContent(s.data, peeked.value) ? s.data : peeked.value, pending: false, background: false },
        );
        return;
      }
      sequence.current += 1;
      const mine = sequence.current;
      const background = request.background || (!request.force && peeked?.invalidation === 'background');
      setState((s) =>
        s.scope !== scope ? s : { ...s, data: s.data ?? peeked?.value ?? null, pending: true, background },
      );
      const finish = (apply: (s: State<T>) => State<T>) => {
        if (!mounted.current || mine !== sequence.current) return;
        setState((s) => (s.scope !== scope ? s : apply(s)));
        if (refreshWanted.current) {
          refreshWanted.current = false;
          load({ force: false, background: true });
        }
      };
      apiCached<T>(path, requestOptions, token, { maxAgeMs, force: request.force, dependsOn }).then(
        (value) =>
          finish((s) => ({ ...s, data: sameContent(s.data, value) ? s.data : value, error: null, pending: false, background: false })),
        (error: unknown) => finish((s) => ({ ...s, error, pending: false, background: false })),
      );
    },
    // scope covers path, token, headers and the enabled flag
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [scope, maxAgeMs, dependsOn],
  );

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    refreshWanted.current = false;
    load({ force: false, background: false });
  }, [load]);

  const reload = useCallback((force = true) => load({ force, background: false }), [load]);
  const reloadBackground = useCallback(
    (force = false) => {
      const s = stateRef.current;
      if (s.pending && !s.background) refreshWanted.current = true;
      else load({ force, background: true });
    },
    [load],
  );

  useEffect(() => {
    if (!enabled || !refreshOnWorkspaceWrite || !isPrivateVaultRead(requestOptions)) return undefined;
    const originKey = privateVaultOriginKey(path);
    const onWrite = (detail: VaultWrittenDetail) => {
      if (detail.source === 'vault-import' || detail.source === 'vault-transfer') {
        setState((s) => (s.scope !== scope ? s : { ...s, data: null }));
        load({ force: true, background: false });
        return;
      }
      if (detail.originRequestKey === originKey && stateRef.current.pending) return;
      if (settleTimer.current) clearTimeout(settleTimer.current);
      settleTimer.current = setTimeout(() => {
        settleTimer.current = null;
        if (stateRef.current.pending) {
          refreshWanted.current = true;
          return;
        }
        const peeked = peekApiCached<T>(path, requestOptions, token);
        if (peeked?.invalidation === 'mutation') load({ force: false, background: false });
        else load({ force: false, background: true });
      }, WRITE_SETTLE_MS);
    };
    const unsubscribe = subscribeApiWorkspaceWrites(requestOptions, onWrite, dependsOn);
    return () => {
      unsubscribe();
      if (settleTimer.current) clearTimeout(settleTimer.current);
      settleTimer.current = null;
    };
  }, [enabled, refreshOnWorkspaceWrite, requestOptions, path, token, dependsOn, load, scope]);

  const setData = useCallback(
    (value: T | null | ((existing: T | null) => T | null)) =>
      setState((s) => ({
        ...s,
        data: typeof value === 'function' ? (value as (existing: T | null) => T | null)(s.data) : value,
      })),
    [],
  );

  const data = enabled ? current.data : null;
  const shown = data !== null && data !== undefined;
  return {
    data,
    loading: enabled && !shown && current.pending,
    refreshing: shown && current.pending && !current.background,
    backgroundRefreshing: shown && current.pending && current.background,
    error: current.error,
    reload,
    reloadBackground,
    setData,
  };
}
