// The vault worker in tests: the worker's message loop run in this process
// behind a MessageChannel, with the page's host calls answered by a test vault
// that plays the desktop program's native store.

import type { Rec } from '../document.ts';
import type { PrivateVaultHost } from '../host.ts';
import { createTestVault, memoryBackend, type TestVaultOptions } from '../service/testing.ts';
import { VaultWorkerClient, type VaultWorkerClientOptions, type VaultWorkerLike } from './client.ts';
import { dispatchVaultHostCall } from './hostCalls.ts';
import type { WorkerRequestContext } from './protocol.ts';
import { createVaultWorkerRuntime, type VaultWorkerRuntime, type VaultWorkerRuntimeOptions } from './runtime.ts';

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true });

/**
 * The page's host of a test vault as the desktop program offers it: the
 * selected PRIVATE workspace, and the native store's raw reads and writes
 * over the test vault's documents.
 */
export function nativePageHost(host: PrivateVaultHost, backend: ReturnType<typeof memoryBackend>, workspaceId: string): PrivateVaultHost {
  const stored = (id: string) => {
    const text = backend.texts.get(id);
    if (text === undefined) throw new Error('PRIVATE_VAULT_NOT_FOUND');
    return text;
  };
  return {
    ...host,
    backend: undefined,
    context: () => ({ ...host.context(), native: true, selectedWorkspaceId: workspaceId, storageMode: 'PRIVATE' }),
    nativeDescriptor: async (id) => ({ revision: String((JSON.parse(stored(id)) as Rec).updatedAt), readOnly: false }),
    nativeRevision: async (id) => String((JSON.parse(stored(id)) as Rec).updatedAt),
    nativeReadRaw: async (id) => encoder.encode(stored(id)).buffer as ArrayBuffer,
    nativeWriteRaw: (id, bytes, expected) => backend.write(id, JSON.parse(decoder.decode(bytes)), expected),
    nativeHas: async (id) => backend.texts.has(id),
    nativeDelete: async (id) => void backend.texts.delete(id),
  };
}

/** A worker whose other end runs the vault worker's message loop in this process. */
export interface ChannelWorker extends VaultWorkerLike {
  runtime: VaultWorkerRuntime;
  /** Messages the worker sent, before the client saw them. */
  fromWorker: unknown[];
  /** Drops the worker's messages matching the filter instead of delivering them. */
  drop?: (message: unknown) => boolean;
}

export function channelWorker(options: VaultWorkerRuntimeOptions = {}): ChannelWorker {
  const channel = new MessageChannel();
  const runtime = createVaultWorkerRuntime(channel.port2, { install: false, backgroundHistory: false, ...options });
  channel.port2.onmessage = (event) => runtime.receive(event.data);
  const worker: ChannelWorker = {
    runtime,
    fromWorker: [],
    postMessage: (message, transfer) => channel.port1.postMessage(message, transfer ?? []),
    terminate: () => {
      channel.port1.close();
      channel.port2.close();
    },
    onmessage: null,
    onerror: null,
    onmessageerror: null,
  };
  channel.port1.onmessage = (event) => {
    worker.fromWorker.push(event.data);
    if (worker.drop?.(event.data)) return;
    worker.onmessage?.(event);
  };
  return worker;
}

export function requestContext(workspaceId: string, extra: Partial<WorkerRequestContext> = {}): WorkerRequestContext {
  return {
    selectedWorkspaceId: workspaceId,
    storageMode: 'PRIVATE',
    language: 'en',
    native: true,
    timezone: 'UTC',
    perf: { enabled: false, navigation: 0, route: '' },
    ...extra,
  };
}

/**
 * A test vault served through the vault worker: `call` sends a request as the
 * page's client does; `workers` lists every worker the client started.
 */
export async function createWorkerTestVault(options: TestVaultOptions = {}, clientOptions: Partial<VaultWorkerClientOptions> = {}) {
  const vault = await createTestVault(options);
  const pageHost = nativePageHost(vault.host, vault.backend, vault.workspaceId);
  const workers: ChannelWorker[] = [];
  const events: Array<{ event: string; data: unknown }> = [];
  const client = new VaultWorkerClient({
    createWorker: () => {
      const worker = channelWorker({ now: () => vault.clock.now });
      workers.push(worker);
      return worker;
    },
    hostCall: (service, args) => dispatchVaultHostCall(pageHost, service, args),
    event: (event, data) => events.push({ event, data }),
    ...clientOptions,
  });
  return {
    vault,
    pageHost,
    client,
    workers,
    events,
    call(method: string, path: string, body?: unknown, extra: { background?: boolean; context?: WorkerRequestContext } = {}): Promise<any> {
      return client.request({
        workspaceId: vault.workspaceId,
        path,
        method,
        ...(body === undefined ? {} : { body: JSON.stringify(body) }),
        background: extra.background ?? false,
        context: extra.context ?? requestContext(vault.workspaceId),
      });
    },
    close(): void {
      client.lock();
      for (const worker of workers) worker.terminate();
    },
  };
}
