// Per-user browser state removed at sign-out and after account deletion.

import { storageKeys, storageRemove } from '../platform/storage/browserStorage';
import { SESSION_STATE_KEYS, SESSION_STATE_PREFIXES, WORKING_STATE_KEYS } from '../platform/storage/storageKeys';

const AI_CHAT_PREFIX = SESSION_STATE_PREFIXES.aiChatLegacy; // "tallowmere:ai-chat:"
const KEPT_AI_CHAT_KEYS: readonly string[] = [WORKING_STATE_KEYS.aiChatLayout, WORKING_STATE_KEYS.aiChatSound];

/** Removes every AI chat key of local and session storage except the layout and sound choices. */
export function removeAiChatKeys(): void {
  for (const area of ['local', 'session'] as const) {
    for (const key of storageKeys(area)) {
      if (key.startsWith(AI_CHAT_PREFIX) && !KEPT_AI_CHAT_KEYS.includes(key)) storageRemove(key, area);
    }
  }
}

export function removePendingNativeTwoFactor(): void {
  storageRemove(SESSION_STATE_KEYS.nativeOauthTwoFactor, 'session');
}

type Cleanup = () => void | Promise<unknown>;
const cleanups = new Set<Cleanup>();

/**
 * Modules holding per-user state in memory that a sign-out must drop (for
 * example the AI chat store and the widget snapshot) register here; the
 * session calls each at sign-out and after account deletion.
 */
export function onSignOutCleanup(cleanup: Cleanup): () => void {
  cleanups.add(cleanup);
  return () => cleanups.delete(cleanup);
}

/** Runs every cleanup; failures are reported on the console and never stop the others. */
export async function runSignOutCleanup(): Promise<void> {
  removeAiChatKeys();
  for (const cleanup of [...cleanups]) {
    try {
      await cleanup();
    } catch (error) {
      console.error('Sign-out clean-up failed', error);
    }
  }
}
