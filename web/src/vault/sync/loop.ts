// Decides when the selected Private Vault workspace is synchronised with
// the cloud inside the desktop program: at start, on window focus, when the
// network returns, after an unlock, every minute and 2 s after a local
// write. The native pass does the work under its own guards; this loop only
// schedules it, retries what is worth retrying and tells the read cache when
// the workspace's data changed underneath it.

import { onSessionReset } from '../../platform/sessionReset.ts';
import { PRIVATE_VAULT_WRITTEN_EVENT } from '../../api/readCache.ts';
import {
  NATIVE_VAULT_UNLOCKED_EVENT,
  cancelNativeVaultSync,
  isNativeVaultUnlocked,
  syncNativeVault,
} from '../nativeClient.ts';
import { createSyncScheduler } from './scheduler.ts';

export const SYNC_SOURCE = 'icloud-sync';
export const SYNC_INTERVAL_MS = 60_000;

const INVALIDATED_DOMAINS = ['ledger', 'history', 'settings'];
const QUIET_DOMAINS = new Set(['quotes', 'fx', 'eod', 'bookkeeping']);
const RELOAD_CODES = [
  'ICLOUD_ACCOUNT_CHANGED',
  'ICLOUD_PERMISSION_DENIED',
  'ICLOUD_NOT_FOUND',
  'ICLOUD_ACCOUNT_UNAVAILABLE',
  'ICLOUD_NOT_CONFIGURED',
  'EDITOR_REVOKED',
  'REVISION_CONFLICT',
  'ICLOUD_INVALID_RESPONSE',
  'INVALID_SYNC_DOCUMENT',
  'ENCRYPTED_VAULT_',
  'VAULT_KEYCHAIN_',
];
const RETRY_CODES = ['ICLOUD_SESSION_CHANGED', 'ICLOUD_BUSY', 'SYNC_PENDING_CONFLICT'];

/** Whether a vault write should lead to a pass. */
function triggersPass(detail: unknown, workspaceId: string): boolean {
  if (typeof detail !== 'object' || detail === null) return false;
  const written = detail as { workspaceId?: unknown; source?: unknown; domains?: unknown };
  if (written.workspaceId !== workspaceId || written.source === SYNC_SOURCE) return false;
  const domains = Array.isArray(written.domains) ? written.domains : [];
  return domains.length === 0 || !domains.every((domain) => QUIET_DOMAINS.has(domain as string));
}

/** Starts the loop of one user's workspace; answers its end. */
export function startIcloudSyncLoop(userId: string, workspaceId: string): () => void {
  let active = true;
  let reset = false;

  const announce = (updatedAt: string) => {
    window.dispatchEvent(
      new CustomEvent(PRIVATE_VAULT_WRITTEN_EVENT, {
        detail: { workspaceId, updatedAt, domains: [...INVALIDATED_DOMAINS], source: SYNC_SOURCE, forceInvalidation: true },
      }),
    );
  };

  const scheduler = createSyncScheduler(
    async () => {
      if (!active || reset) throw new Error('ICLOUD_SESSION_CHANGED');
      if (!(await isNativeVaultUnlocked(userId))) throw new Error('ICLOUD_VAULT_LOCKED');
      // The answer may have arrived after a reset.
      if (!active || reset) throw new Error('ICLOUD_SESSION_CHANGED');
      return syncNativeVault(workspaceId);
    },
    (localRevision) => {
      if (active && !reset) announce(localRevision);
    },
    (error) => {
      const text = String(error);
      if (RELOAD_CODES.some((code) => text.includes(code))) announce('');
      if (RETRY_CODES.some((code) => text.includes(code)) && active && !reset) scheduler.schedule();
    },
  );

  const now = () => {
    if (!reset) scheduler.schedule(0);
  };
  const onUnlocked = () => {
    reset = false;
    scheduler.schedule(0);
  };
  const onWritten = (event: Event) => {
    if (!reset && triggersPass((event as CustomEvent).detail, workspaceId)) scheduler.schedule();
  };
  const removeResetHook = onSessionReset(() => {
    reset = true;
    cancelNativeVaultSync().catch(() => {});
  });
  const interval = setInterval(now, SYNC_INTERVAL_MS);
  window.addEventListener('focus', now);
  window.addEventListener('online', now);
  window.addEventListener(NATIVE_VAULT_UNLOCKED_EVENT, onUnlocked);
  window.addEventListener(PRIVATE_VAULT_WRITTEN_EVENT, onWritten);

  // A pass of an earlier user or workspace must not finish into this one.
  cancelNativeVaultSync().then(
    () => {
      if (active && !reset) scheduler.schedule(0);
    },
    () => scheduler.stop(),
  );

  return () => {
    active = false;
    scheduler.stop();
    removeResetHook();
    clearInterval(interval);
    window.removeEventListener('focus', now);
    window.removeEventListener('online', now);
    window.removeEventListener(NATIVE_VAULT_UNLOCKED_EVENT, onUnlocked);
    window.removeEventListener(PRIVATE_VAULT_WRITTEN_EVENT, onWritten);
    cancelNativeVaultSync().catch(() => {});
  };
}

