// The local service that answers requests of the selected PRIVATE workspace
// on this device. The vault modules register it at load; until they do, such
// a request fails with a clear error and is never sent to the server.

import { clientApiError } from './apiError';
import type { RequestLogRecord } from './requestLog';

export type VaultRequestInit = RequestInit;

export type PrivateVaultWorkerOperation =
  | { kind: 'people-missing' }
  | { kind: 'people-repair'; people: unknown[] }
  | { kind: 'people-pending-cleanup' }
  | { kind: 'people-confirm-cleanup'; ids: string[] }
  | { kind: 'papers-revision' };

export interface PrivateVaultWorkerClient {
  requestPrivateVaultWorker(
    workspaceId: string,
    path: string,
    init: VaultRequestInit,
    preloaded: null,
    originKey: string | undefined,
    background: boolean,
  ): Promise<unknown>;
  requestPrivateVaultWorkerOperation(workspaceId: string, operation: PrivateVaultWorkerOperation): Promise<unknown>;
  promotePrivateVaultWorkerRead(workspaceId: string, path: string): unknown;
}

export interface PrivateVaultLocalService {
  handlePrivateVaultApi(
    workspaceId: string,
    path: string,
    init: VaultRequestInit,
    preloaded: null,
    warmUp: false,
    originKey: string | undefined,
  ): Promise<unknown>;
  missingPrivateVaultPersonIds(workspaceId: string): Promise<string[]>;
  repairPrivateVaultPeople(workspaceId: string, people: unknown[]): Promise<string[]>;
  pendingPrivateVaultServerPersonCleanupIds(workspaceId: string): Promise<string[]>;
  confirmPrivateVaultServerPersonCleanup(workspaceId: string, ids: string[]): Promise<void>;
  /** The papers revision of the workspace's current document (changes whenever the papers answer would). */
  readPrivateVaultPapersRevision?(workspaceId: string): Promise<string>;
  /** The encrypted request log of server requests made while a PRIVATE workspace is selected. */
  appendPrivateVaultRequestLog?(record: RequestLogRecord): Promise<unknown>;
  /** Loads the vault worker's client (on first use). */
  loadVaultWorkerClient?(): Promise<PrivateVaultWorkerClient>;
  /** Receives the client's public-data request function and a reader of the session token. */
  connectVaultHost?(
    requestText: (path: string, init?: RequestInit) => Promise<{ status: number; ok: boolean; text: string }>,
    readToken: () => string | null,
  ): void;
}

let service: PrivateVaultLocalService | null = null;
const listeners = new Set<(service: PrivateVaultLocalService | null) => void>();

export function registerPrivateVaultService(next: PrivateVaultLocalService | null): void {
  service = next;
  for (const listener of listeners) listener(next);
}

export function privateVaultService(): PrivateVaultLocalService | null {
  return service;
}

export function onPrivateVaultServiceRegistered(listener: (service: PrivateVaultLocalService | null) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function requirePrivateVaultService(): PrivateVaultLocalService {
  if (!service) {
    throw clientApiError('PRIVATE_VAULT_UNAVAILABLE', 'errors.privateVaultUnavailable');
  }
  return service;
}
