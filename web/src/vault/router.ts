// The local service: answers the server's REST paths for a PRIVATE workspace
// from its vault document. One entry matches a request to a route of the
// route table, guards read-only vaults and viewers, parses the body, and
// writes changes through the mutation wrapper with its retries.

import { privateVaultResourceKey } from '../api/keys.ts';
import type { Rec, VaultDocument } from './document.ts';
import { errorCode, VaultError } from './errors.ts';
import type { PrivateVaultHost, WriteDomain } from './host.ts';
import { clearRequestMemo, openRequestMemo } from './resultCache.ts';
import { reconcilePrivateVaultMarketData } from './service/marketChanges.ts';
import { resumeHistoryLoop, scheduleWrittenHistory } from './service/history.ts';
import { vaultResultCache } from './service/shared.ts';
import { documentMembers, PrivateVaultStore, tagVaultDocument, vaultDocumentTags } from './store.ts';
import { copyPlainData } from './plainCopy.ts';

export const BROKER_FILE_SENTENCE =
  'Broker-file previews are not available in Private Vault yet. Add transactions manually to keep the file on this device.';
const READ_ONLY = 'WORKSPACE_READ_ONLY';
const CONFLICT = 'PRIVATE_VAULT_WRITE_CONFLICT';
const DUMMY_BASE = 'https://tallowmere.invalid';
// Reads whose answers are never shared through the worker's result cache.
const UNCACHED_READS = new Set(['/transactions/taxes', '/fx-rates/yesterday', '/benchmarks/performance']);

/** Whether a worker read of the path may be answered from the result cache. */
export function cacheableVaultRead(path: string): boolean {
  const pathname = new URL(path, DUMMY_BASE).pathname;
  return !pathname.startsWith('/market-reference/') && !UNCACHED_READS.has(pathname);
}
// Routes a viewer may never run, whichever handler serves them.
const VIEWER_REFUSED = new Set([
  'POST /position-transfers/cash',
  'POST /position-transfers/cash/preview',
  'POST /position-transfers',
  'POST /position-transfers/preview',
  'DELETE /position-transfers/{groupId}',
  'PUT /oki/settings',
]);
const SETTINGS_PATH =
  /^\/(?:fire-plan|allocation-plan|benchmarks|retirement-contributions|oki|household-profile|workspaces\/[^/?]+\/value-format)(?:[/?]|$)/;

export interface RequestOptions {
  method?: string;
  body?: unknown;
  headers?: HeadersInit;
}

/** What a route handler receives. */
export interface RouteContext {
  workspaceId: string;
  method: string;
  /** The raw request path with its query. */
  path: string;
  pathname: string;
  query: URLSearchParams;
  params: Record<string, string>;
  body: Rec;
  init: RequestOptions;
  document: VaultDocument;
  service: LocalService;
}

export interface Route {
  method: string;
  /** A literal path, or a pattern with `{name}` segments. */
  path: string;
  /** Refused with "WORKSPACE_READ_ONLY" for the vault role VIEWER (the router refuses its own list of such routes in any case). */
  viewerRefused?: boolean;
  handler(context: RouteContext): unknown;
}

interface CompiledRoute extends Route {
  pattern: RegExp | null;
  names: string[];
}

function compile(route: Route): CompiledRoute {
  const viewerRefused = route.viewerRefused === true || VIEWER_REFUSED.has(`${route.method.toUpperCase()} ${route.path}`);
  if (!route.path.includes('{')) return { ...route, viewerRefused, pattern: null, names: [] };
  const names: string[] = [];
  const source = route.path
    .split(/(\{[^}]+\})/)
    .map((part) => {
      const name = /^\{([^}]+)\}$/.exec(part);
      if (name) {
        names.push(name[1]);
        return '([^/]+)';
      }
      return part.replace(/[.*+?^$()|[\]\\]/g, '\\$&');
    })
    .join('');
  return { ...route, viewerRefused, pattern: new RegExp(`^${source}$`), names };
}

/** The write domains of a mutation of this path. */
export function mutationDomains(path: string): WriteDomain[] {
  return SETTINGS_PATH.test(path) ? ['settings'] : ['ledger'];
}

function parseBody(body: unknown): Rec {
  if (typeof body === 'string' && body !== '') {
    const parsed: unknown = JSON.parse(body);
    return typeof parsed === 'object' && parsed !== null ? (parsed as Rec) : {};
  }
  return {};
}

/** Copies every member of `from` onto `onto` without ever touching a prototype. */
function copyMembers(onto: Rec, from: Rec): void {
  for (const key of Object.keys(from)) {
    Object.defineProperty(onto, key, { value: from[key], enumerable: true, writable: true, configurable: true });
  }
}

/**
 * The answer with every frozen part (a member of the kept document, shared by
 * all requests) replaced by a copy, so the caller may change what it gets.
 */
export function detachAnswer(value: unknown, depth = 0): unknown {
  if (typeof value !== 'object' || value === null) return value;
  if (Object.isFrozen(value) || depth > 100) return copyPlainData(value);
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i += 1) {
      const item = value[i];
      if (typeof item === 'object' && item !== null) value[i] = detachAnswer(item, depth + 1);
    }
    return value;
  }
  const prototype = Object.getPrototypeOf(value);
  if (prototype !== Object.prototype && prototype !== null) return value;
  const record = value as Rec;
  for (const key of Object.keys(record)) {
    const item = record[key];
    if (typeof item === 'object' && item !== null) {
      const detached = detachAnswer(item, depth + 1);
      if (detached !== item) Object.defineProperty(record, key, { value: detached, enumerable: true, writable: true, configurable: true });
    }
  }
  return value;
}

export class LocalService {
  private readonly routes: CompiledRoute[];

  constructor(
    readonly store: PrivateVaultStore,
    readonly host: PrivateVaultHost,
    routes: readonly Route[],
  ) {
    this.routes = routes.map(compile);
  }

  /**
   * Answers one request of the workspace with the payload the server would
   * put into `data`, or fails with the error the API client passes on.
   */
  async handlePrivateVaultApi(
    workspaceId: string,
    path: string,
    init: RequestOptions = {},
    vault: VaultDocument | null = null,
    warm = false,
    originKey?: string,
  ): Promise<unknown> {
    const method = (init.method ?? 'GET').toUpperCase();
    const worker = this.store.worker;
    if (!vault && this.host.workerOwned && worker && method === 'GET') {
      // The worker's reads run on the prepared, frozen document bound to the result cache.
      const endRead = this.host.startPerf(warm ? 'workerWarmRequest' : 'workerApiRequest', { workspaceId, path });
      try {
        const pathKey = privateVaultResourceKey(path);
        const epoch = await worker.preparedRead(workspaceId, originKey ?? pathKey);
        const read = () => this.handlePrivateVaultApi(workspaceId, path, init, epoch.vault as VaultDocument, warm, originKey);
        return cacheableVaultRead(path) ? await vaultResultCache.result(epoch, pathKey, read) : await read();
      } finally {
        if (typeof endRead === 'function') endRead();
      }
    }
    const end = this.host.startPerf('handlePrivateVaultApi', { workspaceId, path, method, warm });
    let closeMemo: () => void = () => {};
    try {
      // A read runs on a view of the kept document; a change on a document whose members are copied on first use.
      const document = method === 'GET' ? (vault ?? (await this.store.readVaultView(workspaceId))) : await this.store.readVault(workspaceId);
      tagVaultDocument(document, { rawPath: path });
      if (method === 'GET') {
        tagVaultDocument(document, { originRequestKey: originKey ?? privateVaultResourceKey(path) });
        closeMemo = openRequestMemo(document);
      }
      this.host.tagPerf({ workspaceId, path, method });
      if (this.store.isReadOnly(workspaceId) && method !== 'GET' && method !== 'HEAD') throw new VaultError(READ_ONLY, READ_ONLY);
      await this.keepMarketData(workspaceId, document);
      clearRequestMemo(document);

      const url = new URL(path, DUMMY_BASE);
      const pathname = url.pathname;
      const body = parseBody(init.body);
      for (const route of this.routes) {
        if (route.method !== method) continue;
        const params: Record<string, string> = {};
        if (route.pattern) {
          const match = route.pattern.exec(pathname);
          if (!match) continue;
          route.names.forEach((name, i) => (params[name] = match[i + 1]));
        } else if (route.path !== pathname) {
          continue;
        }
        if (route.path.startsWith('/workspaces/{workspaceId}') && params.workspaceId !== workspaceId) continue;
        if (route.viewerRefused && this.host.vaultRole() === 'VIEWER') throw new Error(READ_ONLY);
        const answer = await route.handler({
          workspaceId,
          method,
          path,
          pathname,
          query: url.searchParams,
          params,
          body,
          init,
          document,
          service: this,
        });
        // On the page an answer never shares an object with the kept document.
        return this.host.workerOwned ? answer : detachAnswer(answer);
      }
      if (method === 'POST' && pathname.startsWith('/transactions/import/')) throw new Error(BROKER_FILE_SENTENCE);
      throw new Error(`Private Vault does not support ${method} ${pathname}.`);
    } finally {
      closeMemo();
      if (typeof end === 'function') end();
    }
  }

  /** The upkeep before a request: the history loop and the market data of a writable vault, where this context keeps them. */
  private async keepMarketData(workspaceId: string, document: VaultDocument): Promise<void> {
    if (this.host.workerOwned || this.host.marketUpkeep === false || this.store.isReadOnly(workspaceId)) return;
    resumeHistoryLoop(this, workspaceId);
    await reconcilePrivateVaultMarketData(this, document);
  }

  /**
   * Runs the upkeep a GET of the path runs before its route, without
   * answering it: the caller answers the read elsewhere (another thread whose
   * host skips the upkeep) over the document this leaves stored.
   */
  async prepareRead(workspaceId: string, path: string): Promise<void> {
    const document = await this.store.readVaultView(workspaceId);
    tagVaultDocument(document, { rawPath: path, originRequestKey: privateVaultResourceKey(path) });
    const closeMemo = openRequestMemo(document);
    try {
      await this.keepMarketData(workspaceId, document);
    } finally {
      closeMemo();
    }
  }

  /**
   * Applies a change under the workspace's lock: re-reads the document, runs
   * the mutator on the fresh copy, writes it, and retries twice when another
   * writer got there first. The request's document then carries the result.
   */
  async mutatePrivateVault<T>(document: VaultDocument, mutator: (fresh: VaultDocument) => T): Promise<T> {
    const workspaceId = document.workspace.id;
    const rawPath = vaultDocumentTags(document).rawPath ?? '';
    const originRequestKey = vaultDocumentTags(document).originRequestKey;
    return this.store.withVaultLock(workspaceId, async () => {
      for (let attempt = 0; ; attempt += 1) {
        const fresh = await this.store.readVault(workspaceId);
        const result = mutator(fresh);
        try {
          await this.store.writeVault(fresh, false, {
            domains: mutationDomains(rawPath),
            source: 'mutation',
            ...(originRequestKey ? { originRequestKey } : {}),
          });
        } catch (error) {
          if (errorCode(error) === CONFLICT && attempt < 2) continue;
          throw error;
        }
        copyMembers(document, documentMembers(fresh));
        scheduleWrittenHistory(this, fresh);
        return result;
      }
    });
  }
}
