// The web interface's thin layer over the desktop program's vault and iCloud
// commands; the only web code that names them. It shares concurrent reads of
// one workspace, falls back when a shell lacks the descriptor command,
// announces a successful unlock and keeps the marker of an unfinished
// identity deletion.

import { onSessionReset, runSessionResetHooks } from '../platform/sessionReset.ts';
import { storageGet, storageRemove, storageSet } from '../platform/storage/browserStorage.ts';
import { WORKING_STATE_KEYS } from '../platform/storage/storageKeys.ts';
import { invoke, invokeRaw, isDesktopApp } from '../desktop/native.ts';
import { VaultError } from './errors.ts';
import type { VaultDescriptor } from './host.ts';

export const NATIVE_VAULT_UNLOCKED_EVENT = 'tallowmere:native-vault-unlocked';
const INVALID_DESCRIPTOR = 'INVALID_VAULT_DESCRIPTOR';
const RAW_BODY_REQUIRED = 'PRIVATE_VAULT_RAW_BODY_REQUIRED';
const RAW_UNSUPPORTED = 'PRIVATE_VAULT_RAW_IPC_UNSUPPORTED';
const PENDING_DELETION = WORKING_STATE_KEYS.pendingNativeIdentityDeletion;

export interface SyncResult {
  state: string;
  dirty: boolean;
  localRevision: string | null;
}

/** True when the page runs inside the desktop program. */
export const isDesktopShell = (): boolean => isDesktopApp();

interface ReadFlight {
  promise: Promise<unknown>;
  waiters: number;
  handed: number;
}

const readsInFlight = new Map<string, ReadFlight>();
let descriptorSupport: 'unknown' | 'supported' | 'unsupported' = 'unknown';

function forgetReads(): void {
  readsInFlight.clear();
}

function forgetRead(workspaceId: string): void {
  readsInFlight.delete(workspaceId);
}

async function aroundChange<T>(workspaceId: string, run: () => Promise<T>): Promise<T> {
  forgetRead(workspaceId);
  try {
    return await run();
  } finally {
    forgetRead(workspaceId);
  }
}

function rawError(error: unknown): unknown {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : null;
  if (text === RAW_UNSUPPORTED || text === RAW_BODY_REQUIRED) return new VaultError(text, text);
  return error;
}

function isByteBuffer(value: unknown): value is ArrayBuffer {
  try {
    Reflect.apply(Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength')!.get!, value, []);
    return true;
  } catch {
    return false;
  }
}

// ---------------------------------------------------------------- identity and session

/**
 * Runs the session reset and waits for the lock it sends: each command goes
 * as its own request, and one sent before the lock has landed may be carried
 * out first (an unlock followed by the reset's lock leaves the vault locked).
 */
async function resetSession(): Promise<void> {
  runSessionResetHooks();
  await sessionLock;
}

export async function unlockNativeVault(userId: string, password: string): Promise<void> {
  await resetSession();
  if (!isDesktopShell()) return;
  forgetReads();
  await invoke('unlock_private_vault', { userId, password });
  window.dispatchEvent(new Event(NATIVE_VAULT_UNLOCKED_EVENT));
}

export async function lockNativeVault(): Promise<void> {
  await resetSession();
  if (!isDesktopShell()) return;
  forgetReads();
  await invoke('lock_private_vault');
}

export async function nativeIdentityExists(userId: string): Promise<boolean> {
  return isDesktopShell() ? (await invoke<boolean>('private_vault_identity_exists', { userId })) === true : false;
}

export async function nativeRequiresPassphrase(userId: string): Promise<boolean> {
  return isDesktopShell() ? (await invoke<boolean>('private_vault_requires_passphrase', { userId })) === true : false;
}

export async function enableNativePassphrase(userId: string, password: string): Promise<void> {
  if (!isDesktopShell()) return;
  await invoke('enable_private_vault_passphrase', { userId, password });
}

export async function isNativeVaultUnlocked(userId: string): Promise<boolean> {
  return isDesktopShell() ? (await invoke<boolean>('private_vault_is_unlocked', { userId })) === true : false;
}

export async function deleteNativeIdentity(userId: string): Promise<void> {
  await resetSession();
  if (!isDesktopShell()) return;
  forgetReads();
  await invoke('private_vault_delete_identity', { userId });
  if (storageGet(PENDING_DELETION) === userId) storageRemove(PENDING_DELETION);
}

export function markPendingIdentityDeletion(userId: string): void {
  if (isDesktopShell()) storageSet(PENDING_DELETION, userId);
}

export function pendingIdentityDeletion(): string | null {
  return isDesktopShell() ? storageGet(PENDING_DELETION) || null : null;
}

// ---------------------------------------------------------------- documents

export async function nativeHas(workspaceId: string): Promise<boolean> {
  return (await invoke<boolean>('private_vault_has', { workspaceId })) === true;
}

export async function nativeRevision(workspaceId: string): Promise<string> {
  return invoke<string>('private_vault_revision', { workspaceId });
}

function descriptorMissing(error: unknown): boolean {
  const text = (typeof error === 'string' ? error : error instanceof Error ? error.message : '').toLowerCase();
  return (
    /command.*private_vault_descriptor.*(not found|unknown)/s.test(text) || /unknown command.*private_vault_descriptor/s.test(text)
  );
}

export async function nativeDescriptor(workspaceId: string): Promise<VaultDescriptor> {
  if (descriptorSupport !== 'unsupported') {
    let answer: unknown;
    try {
      answer = await invoke('private_vault_descriptor', { workspaceId });
    } catch (error) {
      if (!descriptorMissing(error)) throw error;
      descriptorSupport = 'unsupported';
    }
    if (descriptorSupport !== 'unsupported') {
      const value = answer as { revision?: unknown; readOnly?: unknown } | null;
      if (typeof value !== 'object' || value === null || typeof value.revision !== 'string' || typeof value.readOnly !== 'boolean') {
        throw new VaultError(INVALID_DESCRIPTOR, INVALID_DESCRIPTOR);
      }
      descriptorSupport = 'supported';
      return { revision: value.revision, readOnly: value.readOnly };
    }
  }
  return { revision: await nativeRevision(workspaceId), readOnly: false };
}

/**
 * The stored document; concurrent reads of one workspace share one command,
 * each caller gets its own copy: the callers that shared it copy the answer
 * in turn and the last one takes the answer itself, so a sole caller pays no
 * copy.
 */
export async function nativeRead(workspaceId: string): Promise<unknown> {
  let flight = readsInFlight.get(workspaceId);
  if (!flight) {
    const started: ReadFlight = { promise: invoke('private_vault_read', { workspaceId }), waiters: 0, handed: 0 };
    flight = started;
    readsInFlight.set(workspaceId, started);
    const forget = () => {
      if (readsInFlight.get(workspaceId) === started) readsInFlight.delete(workspaceId);
    };
    started.promise.then(forget, forget);
  }
  flight.waiters += 1;
  const value = await flight.promise;
  flight.handed += 1;
  return flight.handed === flight.waiters ? value : structuredClone(value);
}

export async function nativeWrite(document: unknown, expectedUpdatedAt: string | undefined): Promise<void> {
  const workspaceId = String((document as { workspace?: { id?: unknown } } | null)?.workspace?.id ?? '');
  await aroundChange(workspaceId, () =>
    invoke('private_vault_write', expectedUpdatedAt === undefined ? { vault: document } : { vault: document, expectedUpdatedAt }),
  );
}

export async function nativeDelete(workspaceId: string): Promise<void> {
  await aroundChange(workspaceId, () => invoke('private_vault_delete', { workspaceId }));
}

export async function nativeReadRaw(workspaceId: string): Promise<ArrayBuffer> {
  let answer: unknown;
  try {
    answer = await invoke('private_vault_read_raw', { workspaceId });
  } catch (error) {
    throw rawError(error);
  }
  if (!isByteBuffer(answer)) throw new VaultError(RAW_BODY_REQUIRED, RAW_BODY_REQUIRED);
  return answer;
}

export async function nativeWriteRaw(workspaceId: string, bytes: ArrayBuffer, expectedUpdatedAt?: string): Promise<void> {
  if (!isByteBuffer(bytes)) throw new VaultError(RAW_BODY_REQUIRED, RAW_BODY_REQUIRED);
  const headers: Record<string, string> = { 'x-tallowmere-workspace-id': workspaceId };
  if (expectedUpdatedAt !== undefined) headers['x-tallowmere-expected-updated-at'] = expectedUpdatedAt;
  await aroundChange(workspaceId, async () => {
    try {
      await invokeRaw('private_vault_write_raw', bytes, { headers });
    } catch (error) {
      throw rawError(error);
    }
  });
}

// ---------------------------------------------------------------- synchronisation

export async function syncNativeVault(workspaceId: string): Promise<SyncResult> {
  return aroundChange(workspaceId, () => invoke<SyncResult>('icloud_vault_sync', { workspaceId }));
}

export async function cancelNativeVaultSync(): Promise<void> {
  await invoke('icloud_vault_cancel');
}

// The lock the latest session reset sent (settled either way).
let sessionLock: Promise<void> = Promise.resolve();

// Every session reset forgets the shared reads and locks the native session.
onSessionReset(() => {
  forgetReads();
  if (!isDesktopShell()) return;
  sessionLock = invoke('lock_private_vault').then(
    () => undefined,
    () => console.warn('Private Vault session could not be locked.'),
  );
});

/** For tests: forget whether the shell has the descriptor command. */
export function resetNativeVaultClientForTests(): void {
  descriptorSupport = 'unknown';
  forgetReads();
}
