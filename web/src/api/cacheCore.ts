// State of the read cache: entries per key in recency order, the in-flight
// de-duplication of identical GETs, generations, and invalidation.

import { privateVaultOriginKey, privateVaultResourceDomains, type DataDomain } from './keys';

export type InvalidationMark = 'mutation' | 'background';

export interface CacheEntry {
  requestId: number;
  path: string;
  workspaceId: string | null;
  /** Milliseconds since the epoch; 0 is expired, Infinity never expires. */
  expiresAt: number;
  dependsOn: Set<DataDomain>;
  background: boolean;
  invalidation: InvalidationMark | null;
  hasValue: boolean;
  value: unknown;
  inflight: Promise<unknown> | null;
  staleOnArrival: boolean;
}

export const MAX_ENTRIES_PER_WORKSPACE = 64;

/** Insertion order is recency order: the first entry is the least recently used. */
export const entries = new Map<string, CacheEntry>();

interface InflightCall {
  promise: Promise<unknown>;
  path: string;
  workspaceId: string | null;
}

/** Identical GETs in flight through `api`, by cache key. */
export const inflightCalls = new Map<string, InflightCall>();

let requestCounter = 0;
let globalGeneration = 0;
const workspaceGenerations = new Map<string, number>();

export const nextRequestId = () => (requestCounter += 1);

export interface Generations {
  global: number;
  workspace: number;
}

export function generationsOf(workspaceId: string | null): Generations {
  return { global: globalGeneration, workspace: workspaceId === null ? 0 : (workspaceGenerations.get(workspaceId) ?? 0) };
}

export function sameGenerations(a: Generations, workspaceId: string | null): boolean {
  const b = generationsOf(workspaceId);
  return a.global === b.global && a.workspace === b.workspace;
}

/** Moves an entry to the newest place and drops the oldest of its workspace beyond the bound. */
export function touch(key: string, entry: CacheEntry): void {
  entries.delete(key);
  entries.set(key, entry);
  let count = 0;
  for (const other of entries.values()) if (other.workspaceId === entry.workspaceId) count += 1;
  if (count <= MAX_ENTRIES_PER_WORKSPACE) return;
  for (const [otherKey, other] of entries) {
    if (count <= MAX_ENTRIES_PER_WORKSPACE) break;
    if (other.workspaceId !== entry.workspaceId) continue;
    entries.delete(otherKey);
    count -= 1;
  }
}

function meets(a: Iterable<DataDomain>, b: readonly DataDomain[]): boolean {
  for (const domain of a) if (b.includes(domain)) return true;
  return false;
}

/**
 * Invalidates matching entries: an entry matches when its path begins with the
 * prefix, its workspace equals the given one, its domains meet the given ones
 * (each only when given), and it is not an in-flight read with the given
 * origin key. Without a mark the entries (and matching in-flight calls) are
 * removed and generations advance; with a mark they stay, expired and marked.
 */
export function clearApiReadCache(
  pathPrefix?: string | null,
  workspaceId?: string | null,
  domains?: readonly DataDomain[] | null,
  originKey?: string | null,
  mark?: InvalidationMark | null,
): void {
  const matches = (path: string, entryWorkspace: string | null, dependsOn: Iterable<DataDomain>, inflight: boolean) =>
    (!pathPrefix || path.startsWith(pathPrefix)) &&
    (workspaceId === undefined || workspaceId === null || entryWorkspace === workspaceId) &&
    (!domains || meets(dependsOn, domains)) &&
    !(inflight && originKey && privateVaultOriginKey(path) === originKey);

  if (!mark) {
    for (const [key, call] of inflightCalls) {
      if (matches(call.path, call.workspaceId, privateVaultResourceDomains(call.path), true)) inflightCalls.delete(key);
    }
    for (const [key, entry] of entries) {
      if (matches(entry.path, entry.workspaceId, entry.dependsOn, entry.inflight !== null)) entries.delete(key);
    }
    const hasWorkspace = workspaceId !== undefined && workspaceId !== null;
    if (!pathPrefix && !hasWorkspace) globalGeneration += 1;
    if (hasWorkspace && !domains && !originKey) {
      workspaceGenerations.set(workspaceId, (workspaceGenerations.get(workspaceId) ?? 0) + 1);
    }
    return;
  }
  for (const entry of entries.values()) {
    if (!matches(entry.path, entry.workspaceId, entry.dependsOn, entry.inflight !== null)) continue;
    entry.expiresAt = 0;
    entry.invalidation = mark;
    if (entry.inflight) entry.staleOnArrival = true;
  }
}
