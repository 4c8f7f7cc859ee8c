// The Private Vault host inside the vault worker: what the page alone can
// reach (native commands, the server session, the request log) is asked of
// the page by host calls; writes, fresh quotes and measures are announced to
// the page by events; texts stay in English for the page to localise.

import type { HostResponse, PrivateVaultHost, VaultDescriptor, VaultHostContext, VaultRole, WriteMeta } from '../host.ts';
import { createWorkerLog, type WorkerLog } from '../../platform/workerLog.ts';
import {
  errorFromSerialized,
  HOST_CALL_TIMEOUT_MS,
  HOST_TIMEOUT_MESSAGE,
  type WorkerRequestContext,
  type WorkerToPage,
} from './protocol.ts';

/** Where the worker posts its messages (the worker's global scope, or a port in tests). */
export interface WorkerPort {
  postMessage(message: unknown, transfer?: Transferable[]): void;
}

export interface WorkerHostOptions {
  /** The vault's clock (tests freeze it). */
  now?: () => number;
  hostCallTimeoutMs?: number;
}

interface PendingCall {
  resolve(value: unknown): void;
  reject(error: unknown): void;
  timer: ReturnType<typeof setTimeout>;
}

const INITIAL_CONTEXT: WorkerRequestContext = {
  selectedWorkspaceId: null,
  storageMode: 'PRIVATE',
  language: 'en',
  native: false,
  timezone: 'UTC',
  perf: { enabled: false, navigation: 0, route: '' },
};

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true });

function plainHeaders(headers: HeadersInit | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  new Headers(headers).forEach((value, name) => (out[name] = value));
  return out;
}

export class VaultWorkerHost implements PrivateVaultHost {
  readonly workerOwned = true;
  readonly broadcast = true;
  /** The log of jobs run in this worker; the page receives its entries as events. */
  readonly workerLog: WorkerLog = createWorkerLog({ storage: { read: () => null, write: () => {} } });
  private requestContext: WorkerRequestContext = INITIAL_CONTEXT;
  private isVisible = true;
  private readonly visibilityListeners = new Set<() => void>();
  private readonly calls = new Map<string, PendingCall>();
  private serial = 0;
  private perfTags: Record<string, unknown> = {};
  private readonly perfCounts = new Map<string, number>();
  readonly now?: () => number;

  constructor(
    private readonly port: WorkerPort,
    private readonly options: WorkerHostOptions = {},
  ) {
    if (options.now) this.now = options.now;
    // The store and its back ends call members detached from the host.
    const self = this as unknown as Record<string, unknown>;
    for (const name of Object.getOwnPropertyNames(VaultWorkerHost.prototype)) {
      const member = self[name];
      if (name !== 'constructor' && typeof member === 'function') self[name] = member.bind(this);
    }
  }

  // ---------------------------------------------------------------- host calls

  /** Asks the page for one of its services; fails after two minutes without an answer. */
  hostCall(service: string, args: unknown[], transfer: Transferable[] = []): Promise<unknown> {
    this.serial += 1;
    const id = `host-${this.serial}`;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        if (this.calls.delete(id)) reject(new Error(HOST_TIMEOUT_MESSAGE));
      }, this.options.hostCallTimeoutMs ?? HOST_CALL_TIMEOUT_MS);
      this.calls.set(id, { resolve, reject, timer });
      try {
        this.port.postMessage({ kind: 'host-call', id, service, args } satisfies WorkerToPage, transfer);
      } catch (error) {
        clearTimeout(timer);
        this.calls.delete(id);
        reject(error);
      }
    });
  }

  /** Settles a host call with the page's answer. */
  settle(id: string, ok: boolean, data: unknown, error: unknown): void {
    const call = this.calls.get(id);
    if (!call) return;
    this.calls.delete(id);
    clearTimeout(call.timer);
    if (ok) call.resolve(data);
    else call.reject(errorFromSerialized(error));
  }

  // ---------------------------------------------------------------- session

  setContext(context: WorkerRequestContext): void {
    this.requestContext = context;
  }

  requestContextOf(): WorkerRequestContext {
    return this.requestContext;
  }

  context(): VaultHostContext {
    const c = this.requestContext;
    return {
      native: c.native === true,
      selectedWorkspaceId: c.selectedWorkspaceId ?? null,
      storageMode: c.storageMode === 'PRIVATE' ? 'PRIVATE' : 'CLOUD',
      accessToken: null,
      language: typeof c.language === 'string' && c.language !== '' ? c.language : 'en',
      timezone: typeof c.timezone === 'string' && c.timezone !== '' ? c.timezone : 'UTC',
    };
  }

  async sessionContext(): Promise<VaultHostContext> {
    return (await this.hostCall('session.context', [])) as VaultHostContext;
  }

  vaultRole(): VaultRole {
    const role = this.requestContext.role;
    return role === 'ADMIN' || role === 'EDITOR' || role === 'VIEWER' ? role : 'OWNER';
  }

  // ---------------------------------------------------------------- server and native store

  async networkRequest(path: string, init: RequestInit = {}): Promise<HostResponse> {
    const { headers, signal: _signal, ...rest } = init;
    return (await this.hostCall('network.request', [path, { ...rest, headers: plainHeaders(headers) }])) as HostResponse;
  }

  async nativeDescriptor(workspaceId: string): Promise<VaultDescriptor> {
    return (await this.hostCall('native.vault.descriptor', [workspaceId])) as VaultDescriptor;
  }

  async nativeRevision(workspaceId: string): Promise<string> {
    return (await this.hostCall('native.vault.revision', [workspaceId])) as string;
  }

  async nativeReadRaw(workspaceId: string): Promise<ArrayBuffer> {
    return (await this.hostCall('native.vault.read-raw', [workspaceId])) as ArrayBuffer;
  }

  async nativeRead(workspaceId: string): Promise<unknown> {
    const bytes = await this.nativeReadRaw(workspaceId);
    return JSON.parse(decoder.decode(bytes));
  }

  async nativeWriteRaw(workspaceId: string, bytes: ArrayBuffer, expectedUpdatedAt: string | undefined): Promise<void> {
    await this.hostCall('native.vault.write-raw', [workspaceId, bytes, expectedUpdatedAt], [bytes]);
  }

  async nativeWrite(document: unknown, expectedUpdatedAt: string | undefined): Promise<void> {
    const workspaceId = (document as { workspace?: { id?: unknown } } | null)?.workspace?.id;
    const view = encoder.encode(JSON.stringify(document));
    const bytes = view.buffer.slice(view.byteOffset, view.byteOffset + view.byteLength) as ArrayBuffer;
    await this.nativeWriteRaw(typeof workspaceId === 'string' ? workspaceId : '', bytes, expectedUpdatedAt);
  }

  async nativeHas(workspaceId: string): Promise<boolean> {
    return (await this.hostCall('native.vault.has', [workspaceId])) === true;
  }

  async nativeDelete(workspaceId: string): Promise<void> {
    await this.hostCall('native.vault.delete', [workspaceId]);
  }

  async clearRequestLog(workspaceId: string): Promise<void> {
    await this.hostCall('request-log.clear', [workspaceId]);
  }

  logPhase<T>(workspaceId: string, kind: string, input: unknown, run: () => Promise<T>): Promise<T> {
    return this.workerLog.logPhase(workspaceId, kind, input, run);
  }

  // ---------------------------------------------------------------- visibility

  visible(): boolean {
    return this.isVisible;
  }

  setVisible(visible: boolean): void {
    this.isVisible = visible;
    for (const listener of [...this.visibilityListeners]) {
      try {
        listener();
      } catch {
        // One listener's failure does not keep the others from hearing the change.
      }
    }
  }

  onVisibility(listener: () => void): () => void {
    this.visibilityListeners.add(listener);
    return () => this.visibilityListeners.delete(listener);
  }

  // ---------------------------------------------------------------- announcements

  private event(event: string, data: unknown): void {
    try {
      this.port.postMessage({ kind: 'event', event, data } satisfies WorkerToPage);
    } catch {
      // The page learns of the change at its next read.
    }
  }

  private writeData(workspaceId: string, updatedAt: string, force: boolean, meta: WriteMeta) {
    return {
      workspaceId,
      updatedAt,
      domains: [...meta.domains],
      source: meta.source,
      ...(meta.originRequestKey ? { originRequestKey: meta.originRequestKey } : {}),
      ...(force ? { forceInvalidation: true } : {}),
    };
  }

  written(workspaceId: string, updatedAt: string, force: boolean, meta: WriteMeta): void {
    this.event('vault-written', this.writeData(workspaceId, updatedAt, force, meta));
  }

  quotesUpdated(workspaceId: string, updatedAt: string, meta: WriteMeta): void {
    this.event('quotes-updated', this.writeData(workspaceId, updatedAt, true, meta));
  }

  /** Reports a worker-log entry to the page. */
  historyState(entry: unknown): void {
    this.event('history-state', entry);
  }

  localizeError(_code: string, message: string): string {
    return message;
  }

  // ---------------------------------------------------------------- measures

  countPerf(name: string): void {
    if (!this.requestContext.perf?.enabled) return;
    this.perfCounts.set(name, (this.perfCounts.get(name) ?? 0) + 1);
  }

  tagPerf(tags: Record<string, unknown>): void {
    if (!this.requestContext.perf?.enabled) return;
    this.perfTags = { ...this.perfTags, ...tags };
  }

  startPerf(label: string, args: Record<string, unknown> = {}): (() => void) | void {
    const perf = this.requestContext.perf;
    if (!perf?.enabled) return undefined;
    const started = typeof performance !== 'undefined' ? performance.now() : Date.now();
    const tags = { ...this.perfTags, ...args };
    const countsBefore = new Map(this.perfCounts);
    return () => {
      const ended = typeof performance !== 'undefined' ? performance.now() : Date.now();
      const counts: Record<string, number> = {};
      for (const [name, count] of this.perfCounts) {
        const delta = count - (countsBefore.get(name) ?? 0);
        if (delta > 0) counts[name] = delta;
      }
      const method = typeof tags.method === 'string' ? tags.method : 'GET';
      const path = typeof tags.path === 'string' ? tags.path : '';
      this.event('perf', {
        navigation: perf.navigation,
        route: perf.route,
        name: `${method} ${path} · ${label}`,
        durationMs: ended - started,
        counts,
      });
    };
  }

  /** Fails every host call still waiting (the worker is closing). */
  abandonCalls(error: Error): void {
    for (const [id, call] of this.calls) {
      clearTimeout(call.timer);
      this.calls.delete(id);
      call.reject(error);
    }
  }
}
