// The vault worker's message loop: requests of the selected workspace run one
// after another through the local service (foreground before background),
// host results settle the worker's calls to the page, and the first summary
// read of a workspace warms the reads the pages are likely to ask next.

import { installPrivateVaultHost } from '../host.ts';
import { createLocalService, type LocalServiceBundle } from '../service.ts';
import { subscribeWorkerLog, readWorkerLog, VAULT_HISTORY_KINDS, type WorkerLog } from '../../platform/workerLog.ts';
import { PrivateVaultStore } from '../store.ts';
import {
  CHANGING_OPERATIONS,
  OPERATION_METHOD_MESSAGE,
  serializeError,
  UNSUPPORTED_OPERATION_MESSAGE,
  WARM_PATHS,
  WARM_ROUTE,
  WORKER_SCOPE_MESSAGE,
  type ApiMessage,
  type SerializedBody,
  type WorkerRequestContext,
  type WorkerToPage,
} from './protocol.ts';
import { VaultRequestQueue } from './queue.ts';
import { VaultWorkerHost, type WorkerPort } from './workerHost.ts';
import { WorkerVaultState, type WorkerVaultOptions } from './workerStore.ts';

export interface VaultWorkerRuntimeOptions extends WorkerVaultOptions {
  /** Ends the worker (the global scope's `close`). */
  close?: () => void;
  now?: () => number;
  hostCallTimeoutMs?: number;
  /** Installs the worker host as the context's host (off in tests that run several runtimes). */
  install?: boolean;
}

export interface VaultWorkerRuntime {
  host: VaultWorkerHost;
  local: LocalServiceBundle;
  state: WorkerVaultState;
  queue: VaultRequestQueue;
  /** Handles one message from the page. */
  receive(message: unknown): void;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

function rebuildBody(body: SerializedBody | undefined): string | FormData | undefined {
  if (body === undefined || body === null || typeof body === 'string') return body ?? undefined;
  if (isRecord(body) && body.kind === 'form-data' && Array.isArray(body.entries)) {
    const form = new FormData();
    for (const entry of body.entries) {
      if (!Array.isArray(entry) || typeof entry[0] !== 'string') continue;
      const value = entry[1];
      if (typeof Blob !== 'undefined' && value instanceof Blob) form.append(entry[0], value);
      else form.append(entry[0], String(value));
    }
    return form;
  }
  return undefined;
}

/** Reports the worker's history-job entries to the page as they start and end. */
function reportWorkerLog(log: Pick<WorkerLog, 'subscribeWorkerLog' | 'readWorkerLog'>, host: VaultWorkerHost): void {
  const reported = new Map<string, string>();
  log.subscribeWorkerLog((workspaceId) => {
    for (const entry of log.readWorkerLog(workspaceId)) {
      if (!(VAULT_HISTORY_KINDS as readonly string[]).includes(entry.kind)) continue;
      const seen = `${entry.status}:${entry.finishedAt ?? ''}`;
      if (reported.get(entry.id) === seen) continue;
      reported.set(entry.id, seen);
      host.historyState(entry);
    }
    if (reported.size > 2_000) for (const id of [...reported.keys()].slice(0, 1_000)) reported.delete(id);
  });
}

export function createVaultWorkerRuntime(port: WorkerPort, options: VaultWorkerRuntimeOptions = {}): VaultWorkerRuntime {
  const host = new VaultWorkerHost(port, { now: options.now, hostCallTimeoutMs: options.hostCallTimeoutMs });
  if (options.install !== false) installPrivateVaultHost(host);
  const store = new PrivateVaultStore(host);
  const local = createLocalService(host, store);
  const state = new WorkerVaultState(local.service, host, options);
  const queue = new VaultRequestQueue();
  reportWorkerLog(host.workerLog, host);
  reportWorkerLog({ subscribeWorkerLog, readWorkerLog }, host);

  let current: string | null = null;
  let scope = 0;
  let lastContext: WorkerRequestContext | null = null;
  const warmed = new Set<string>();
  let closed = false;

  const post = (message: WorkerToPage) => {
    if (closed) return;
    try {
      port.postMessage(message);
    } catch (error) {
      if (message.kind === 'response' && message.ok) {
        // An answer that cannot be cloned is reported as a failure of the request.
        port.postMessage({ kind: 'response', id: message.id, ok: false, error: serializeError(error) } satisfies WorkerToPage);
      }
    }
  };

  async function runOperation(message: ApiMessage): Promise<unknown> {
    const operation = message.operation!;
    if (CHANGING_OPERATIONS.has(operation.kind) && message.method === 'GET') throw new Error(OPERATION_METHOD_MESSAGE);
    switch (operation.kind) {
      case 'people-missing':
        return local.missingPrivateVaultPersonIds(message.workspaceId);
      case 'people-pending-cleanup':
        return local.pendingPrivateVaultServerPersonCleanupIds(message.workspaceId);
      case 'people-repair':
        return local.repairPrivateVaultPeople(message.workspaceId, Array.isArray(operation.people) ? operation.people : []);
      case 'people-confirm-cleanup':
        return local.confirmPrivateVaultServerPersonCleanup(message.workspaceId, Array.isArray(operation.ids) ? operation.ids : []);
      case 'papers-revision':
        return local.readPrivateVaultPapersRevision(message.workspaceId);
      default:
        throw new Error(UNSUPPORTED_OPERATION_MESSAGE);
    }
  }

  async function runApi(message: ApiMessage): Promise<unknown> {
    const context = message.context;
    if (!isRecord(context) || context.storageMode !== 'PRIVATE' || context.selectedWorkspaceId !== message.workspaceId) {
      throw new Error(WORKER_SCOPE_MESSAGE);
    }
    host.setContext(context);
    lastContext = context;
    if (message.operation) return runOperation(message);
    const data = await local.handlePrivateVaultApi(
      message.workspaceId,
      message.path,
      { method: message.method, body: rebuildBody(message.body) },
      null,
      false,
      message.originRequestKey,
    );
    if (message.method === 'GET' && message.path === '/dashboard/summary') warmUp(message.workspaceId);
    return data;
  }

  function warmUp(workspaceId: string): void {
    if (warmed.has(workspaceId)) return;
    warmed.add(workspaceId);
    const warmScope = scope;
    for (const path of WARM_PATHS) {
      queue
        .enqueue(
          async () => {
            if (warmScope !== scope || current !== workspaceId || !lastContext) return;
            const restore = lastContext;
            host.setContext({ ...restore, perf: { ...restore.perf, route: WARM_ROUTE } });
            try {
              await local.handlePrivateVaultApi(workspaceId, path, { method: 'GET' }, null, true);
            } catch {
              // A warm-up read that fails is simply not ready; the page's own read reports the failure.
            } finally {
              host.setContext(restore);
            }
          },
          true,
          `${workspaceId}|${path}`,
        )
        .catch(() => undefined);
    }
  }

  function receiveApi(message: ApiMessage): void {
    if (message.workspaceId !== current) {
      current = message.workspaceId;
      scope += 1;
      queue.clearBackground();
      warmed.clear();
    }
    const method = typeof message.method === 'string' ? message.method.toUpperCase() : 'GET';
    const request: ApiMessage = { ...message, method };
    const background = message.background === true && method === 'GET';
    queue.enqueue(() => runApi(request), background, `${message.workspaceId}|${message.path}`).then(
      (data) => post({ kind: 'response', id: message.id, ok: true, data }),
      (error: unknown) => post({ kind: 'response', id: message.id, ok: false, error: serializeError(error) }),
    );
  }

  function receive(data: unknown): void {
    if (!isRecord(data) || closed) return;
    switch (data.kind) {
      case 'host-result':
        host.settle(String(data.id), data.ok === true, data.data, data.error);
        return;
      case 'visibility':
        host.setVisible(data.visible === true);
        return;
      case 'lock':
        scope += 1;
        queue.stop();
        state.clear();
        closed = true;
        host.abandonCalls(new Error('Private Vault worker was locked.'));
        options.close?.();
        return;
      case 'promote':
        if (data.workspaceId === current && typeof data.path === 'string') queue.promote(`${data.workspaceId}|${data.path}`);
        return;
      case 'api':
        if (typeof data.id === 'string' && typeof data.workspaceId === 'string' && typeof data.path === 'string') {
          receiveApi(data as unknown as ApiMessage);
        }
        return;
      default:
    }
  }

  return { host, local, state, queue, receive };
}
