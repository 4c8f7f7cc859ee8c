// The read cache over `api`: bounded per workspace, a minimum lifetime for
// reads of the selected PRIVATE workspace, entries marked stale rather than
// dropped when data changed in the background, and dropped outright after
// imports, transfers and restores.

import { subscribeSelectedWorkspace } from '../platform/selectedWorkspace';
import {
  clearApiReadCache,
  entries,
  generationsOf,
  nextRequestId,
  sameGenerations,
  touch,
  type CacheEntry,
  type InvalidationMark,
} from './cacheCore';
import { api, isPrivateVaultRead, privateVaultReadMaxAgeMs, privateVaultWorkerClient, type ApiRequestOptions } from './client';
import { ALL_DATA_DOMAINS, cacheKey, privateVaultResourceDomains, type DataDomain } from './keys';
import { effectiveToken } from './token';

export interface ReadOptions {
  maxAgeMs?: number;
  force?: boolean;
  dependsOn?: readonly DataDomain[];
}

export interface PeekedRead<T> {
  value: T;
  invalidation: InvalidationMark | null;
  fresh: boolean;
}

const isDomain = (value: unknown): value is DataDomain => (ALL_DATA_DOMAINS as readonly unknown[]).includes(value);

function headersOf(options?: RequestInit): Headers {
  return new Headers(options?.headers);
}

function workspaceOf(options?: RequestInit): string | null {
  return headersOf(options).get('x-workspace-id');
}

/**
 * The lifetime of a read: for the selected PRIVATE workspace at least
 * 300,000 ms; otherwise the requested age, or unlimited (Infinity) when none.
 */
export function apiReadMaxAgeMs(options: RequestInit | undefined, maxAgeMs?: number): number {
  const given = typeof maxAgeMs === 'number' && Number.isFinite(maxAgeMs) ? maxAgeMs : null;
  if (isPrivateVaultRead(options)) return Math.max(privateVaultReadMaxAgeMs, given ?? privateVaultReadMaxAgeMs);
  return given ?? Infinity;
}

function keyOf(path: string, options: RequestInit | undefined, token: string | null | undefined): string {
  return cacheKey(effectiveToken(token), path, headersOf(options));
}

/** Reads through the cache; a request that is not a GET or has a body goes straight to `api`. */
export function apiCached<T = unknown>(
  path: string,
  options: ApiRequestOptions = {},
  token?: string | null,
  read: ReadOptions = {},
): Promise<T> {
  const method = (options.method ?? 'GET').toUpperCase();
  if (method !== 'GET' || (options.body !== undefined && options.body !== null)) return api<T>(path, options, token);
  installVaultWriteListener();
  const key = keyOf(path, options, token);
  const workspaceId = workspaceOf(options);
  const requested = read.dependsOn ?? privateVaultResourceDomains(path);
  const background = options.vaultPriority === 'background';
  const existing = entries.get(key);
  if (existing) {
    touch(key, existing);
    for (const domain of requested) existing.dependsOn.add(domain);
    if (existing.inflight) {
      if (existing.background && !background) {
        existing.background = false;
        if (isPrivateVaultRead(options) && workspaceId) {
          privateVaultWorkerClient()
            .then((worker) => worker?.promotePrivateVaultWorkerRead(workspaceId, path))
            .catch(() => {});
        }
      }
      return existing.inflight as Promise<T>;
    }
    if (!read.force && existing.hasValue && existing.expiresAt > Date.now()) return Promise.resolve(existing.value as T);
  }

  const requestId = nextRequestId();
  const generations = generationsOf(workspaceId);
  const entry: CacheEntry = {
    requestId,
    path,
    workspaceId,
    expiresAt: Date.now() + apiReadMaxAgeMs(options, read.maxAgeMs),
    dependsOn: new Set([...(existing?.dependsOn ?? []), ...requested]),
    background,
    invalidation: read.force ? 'mutation' : (existing?.invalidation ?? null),
    hasValue: existing?.hasValue ?? false,
    value: existing?.value,
    inflight: null,
    staleOnArrival: false,
  };
  const promise = api<T>(path, options, token).then(
    (value) => {
      const current = entries.get(key);
      if (current && current.requestId === requestId && sameGenerations(generations, workspaceId)) {
        current.value = value;
        current.hasValue = true;
        current.inflight = null;
        if (current.staleOnArrival) {
          current.expiresAt = 0;
          current.staleOnArrival = false;
        } else {
          current.invalidation = null;
        }
      } else if (current && current.requestId === requestId) {
        entries.delete(key);
      }
      return value;
    },
    (error: unknown) => {
      const current = entries.get(key);
      if (current && current.requestId === requestId) {
        if (current.hasValue) {
          current.inflight = null;
          current.expiresAt = 0;
        } else {
          entries.delete(key);
        }
      }
      throw error;
    },
  );
  entry.inflight = promise;
  touch(key, entry);
  return promise;
}

/** The cached value (null when none) with its mark and freshness; a hit counts as use. */
export function peekApiCached<T = unknown>(path: string, options?: RequestInit, token?: string | null): PeekedRead<T> | null {
  const key = keyOf(path, options, token);
  const entry = entries.get(key);
  if (!entry || !entry.hasValue) return null;
  touch(key, entry);
  return { value: entry.value as T, invalidation: entry.invalidation, fresh: !entry.inflight && entry.expiresAt > Date.now() };
}

/**
 * Like `apiCached`, but never hands out a value that was marked stale while
 * its read was in flight: such a read is repeated with `force`.
 */
export async function apiCachedSettled<T = unknown>(
  path: string,
  options: ApiRequestOptions = {},
  token?: string | null,
  read: ReadOptions = {},
): Promise<T> {
  const value = await apiCached<T>(path, options, token, read);
  const peeked = peekApiCached<T>(path, options, token);
  if (peeked?.fresh) return peeked.value;
  if (peeked && peeked.value === value && peeked.invalidation) return apiCached<T>(path, options, token, { ...read, force: true });
  return value;
}

// ---------------------------------------------------------------- vault-written events

export const PRIVATE_VAULT_WRITTEN_EVENT = 'tallowmere:private-vault-written';

export interface VaultWrittenDetail {
  workspaceId: string;
  updatedAt: string;
  domains: DataDomain[];
  source: string;
  originRequestKey?: string;
  forceInvalidation?: boolean;
}

interface Subscriber {
  workspaceId: string | null;
  options: RequestInit | undefined;
  domains: readonly DataDomain[];
  callback: (detail: VaultWrittenDetail) => void;
}

const subscribers = new Set<Subscriber>();
const applied = new Map<string, { updatedAt: string; domains: Set<DataDomain> }>();
let listening = false;

export function handleVaultWritten(raw: unknown): void {
  if (typeof raw !== 'object' || raw === null) return;
  const detail = raw as Record<string, unknown>;
  if (typeof detail.workspaceId !== 'string' || typeof detail.updatedAt !== 'string') return;
  const workspaceId = detail.workspaceId;
  const listed = Array.isArray(detail.domains) ? detail.domains : [...ALL_DATA_DOMAINS];
  const domains = [...new Set(listed.filter(isDomain))];
  if (domains.length === 0) return;
  const source = typeof detail.source === 'string' ? detail.source : 'legacy';
  const last = applied.get(workspaceId);
  if (detail.forceInvalidation !== true && last && last.updatedAt === detail.updatedAt && domains.every((d) => last.domains.has(d))) {
    return;
  }
  if (last && last.updatedAt === detail.updatedAt) domains.forEach((d) => last.domains.add(d));
  else applied.set(workspaceId, { updatedAt: detail.updatedAt, domains: new Set(domains) });
  const originKey = typeof detail.originRequestKey === 'string' ? detail.originRequestKey : undefined;
  const hard = source === 'vault-import' || source === 'vault-transfer';
  clearApiReadCache(undefined, workspaceId, domains, originKey, hard ? null : 'background');
  const event: VaultWrittenDetail = {
    workspaceId,
    updatedAt: detail.updatedAt,
    domains,
    source,
    ...(originKey ? { originRequestKey: originKey } : {}),
    ...(detail.forceInvalidation === true ? { forceInvalidation: true } : {}),
  };
  for (const subscriber of [...subscribers]) {
    if (subscriber.workspaceId !== workspaceId || !isPrivateVaultRead(subscriber.options)) continue;
    if (!subscriber.domains.some((d) => domains.includes(d))) continue;
    subscriber.callback(event);
  }
}

function installVaultWriteListener(): void {
  if (listening || typeof window === 'undefined') return;
  listening = true;
  window.addEventListener(PRIVATE_VAULT_WRITTEN_EVENT, (event) => handleVaultWritten((event as CustomEvent).detail));
}

/** Calls back on vault writes of the options' (selected PRIVATE) workspace that touch the given domains. */
export function subscribeApiWorkspaceWrites(
  options: RequestInit | undefined,
  callback: (detail: VaultWrittenDetail) => void,
  domains: readonly DataDomain[] = ALL_DATA_DOMAINS,
): () => void {
  installVaultWriteListener();
  const subscriber: Subscriber = { workspaceId: workspaceOf(options), options, domains, callback };
  subscribers.add(subscriber);
  return () => {
    subscribers.delete(subscriber);
  };
}

// A change of the selected workspace (here or in another tab) drops everything.
subscribeSelectedWorkspace(() => clearApiReadCache());

export { clearApiReadCache };
