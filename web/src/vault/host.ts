// The Private Vault host: the one object through which the vault store and
// the local service reach their environment (native commands, the server's
// public paths, write announcements, texts, instrumentation). One host is
// installed per execution context.

import type { VaultBackend } from './backend.ts';

export type VaultRole = 'OWNER' | 'ADMIN' | 'EDITOR' | 'VIEWER';
export type WriteDomain = 'ledger' | 'quotes' | 'fx' | 'eod' | 'history' | 'settings' | 'bookkeeping';

export interface WriteMeta {
  domains: WriteDomain[];
  source: string;
  originRequestKey?: string;
}

export const DEFAULT_WRITE_META: Readonly<WriteMeta> = Object.freeze({ domains: ['ledger'] as WriteDomain[], source: 'legacy' });

export interface VaultHostContext {
  native: boolean;
  selectedWorkspaceId: string | null;
  storageMode: 'PRIVATE' | 'CLOUD';
  accessToken: string | null;
  language: string;
  timezone: string;
}

export interface HostResponse {
  status: number;
  ok: boolean;
  text: string;
}

export interface VaultDescriptor {
  revision: string;
  readOnly: boolean;
}

export interface PrivateVaultHost {
  context(): VaultHostContext;
  sessionContext(): Promise<VaultHostContext>;
  /** A public server request (market reference, FIRE rules) on the vault's behalf. */
  networkRequest(path: string, init?: RequestInit): Promise<HostResponse>;
  nativeDescriptor?(workspaceId: string): Promise<VaultDescriptor>;
  nativeRevision?(workspaceId: string): Promise<string>;
  nativeRead?(workspaceId: string): Promise<unknown>;
  nativeWrite?(document: unknown, expectedUpdatedAt: string | undefined): Promise<void>;
  nativeReadRaw?(workspaceId: string): Promise<ArrayBuffer>;
  nativeWriteRaw?(workspaceId: string, bytes: ArrayBuffer, expectedUpdatedAt: string | undefined): Promise<void>;
  nativeHas?(workspaceId: string): Promise<boolean>;
  nativeDelete?(workspaceId: string): Promise<void>;
  clearRequestLog(workspaceId: string): Promise<void>;
  /** Runs `run` as one logged background job of the workspace (the worker log); absent where nothing is logged. */
  logPhase?<T>(workspaceId: string, kind: string, input: unknown, run: () => Promise<T>): Promise<T>;
  visible(): boolean;
  onVisibility(listener: () => void): () => void;
  /** Announces a write (the page raises the window event). */
  written(workspaceId: string, updatedAt: string, force: boolean, meta: WriteMeta): void;
  localizeError(code: string, message: string): string;
  countPerf(name: string): void;
  startPerf(label: string, args?: Record<string, unknown>): (() => void) | void;
  tagPerf(tags: Record<string, unknown>): void;
  /** The role of the selected workspace, read by the role-guarded routes. */
  vaultRole(): VaultRole;
  /** True only in the vault worker's host. */
  workerOwned: boolean;
  /**
   * False where requests arrive with the workspace's market data and history
   * already kept up by the caller (the stand-in's read-model threads): they
   * then skip that upkeep. Absent: requests keep them up themselves.
   */
  marketUpkeep?: boolean;
  /** A storage of the host's own (the Node host); otherwise the desktop or browser store is chosen by `context().native`. */
  backend?: VaultBackend;
  /** Whether writes are announced to other tabs of the profile. */
  broadcast?: boolean;
  /** The clock of the vault (tests freeze it). */
  now?(): number;
  /**
   * Reads the rows of an XTB workbook off the calling thread, with the host's own limits (the
   * server's host); absent, the route reads the workbook itself.
   */
  readXtbWorkbook?(bytes: Uint8Array, options: { accountCurrency: string }): Promise<Array<Record<string, unknown> & { date: string; fxRate?: string }>>;
}

let installed: PrivateVaultHost | null = null;
const installListeners = new Set<(host: PrivateVaultHost | null) => void>();

export function installPrivateVaultHost(host: PrivateVaultHost | null): void {
  installed = host;
  for (const listener of installListeners) listener(host);
}

export function privateVaultHost(): PrivateVaultHost {
  if (!installed) throw new Error('Private Vault host is not initialized.');
  return installed;
}

export function onPrivateVaultHostInstalled(listener: (host: PrivateVaultHost | null) => void): () => void {
  installListeners.add(listener);
  return () => installListeners.delete(listener);
}
