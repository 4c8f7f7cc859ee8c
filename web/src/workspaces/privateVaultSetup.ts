// Getting the device vault ready for a new PRIVATE workspace: an existing
// identity is unlocked (with its passphrase, when it has one); a new one is
// created with a passphrase, or without one when encryption stays off; an
// existing identity without passphrase gets one when encryption is asked for.

import { deviceVaultService } from '../platform/deviceServices';
import type { TranslationKey } from '../i18n/dictionary';
import { enableNativePassphrase } from '../vault/nativeClient';

export const PASSPHRASE_MIN = 12;

export interface VaultPassphraseEntry {
  passphrase: string;
  encrypt: boolean;
  newPassphrase: string;
  confirmation: string;
}

export const EMPTY_PASSPHRASE_ENTRY: VaultPassphraseEntry = { passphrase: '', encrypt: false, newPassphrase: '', confirmation: '' };

/** The problem with a new passphrase, or null. */
export function newPassphraseProblem(entry: VaultPassphraseEntry): TranslationKey | null {
  if (!entry.encrypt) return null;
  if (entry.newPassphrase.length < PASSPHRASE_MIN || entry.confirmation.length < PASSPHRASE_MIN) return 'workspaces.passphraseTooShort';
  if (entry.newPassphrase !== entry.confirmation) return 'workspaces.passphraseMismatch';
  return null;
}

export async function preparePrivateVault(userId: string, entry: VaultPassphraseEntry): Promise<void> {
  const service = deviceVaultService();
  if (!service) throw new Error('PRIVATE_VAULT_UNAVAILABLE');
  const exists = await service.identityExists(userId);
  if (exists) {
    const needsPassphrase = await service.requiresPassphrase(userId);
    if (!(await service.isUnlocked(userId))) await service.unlock(userId, needsPassphrase ? entry.passphrase : '');
    if (!needsPassphrase && entry.encrypt) await enableNativePassphrase(userId, entry.newPassphrase);
    return;
  }
  await service.unlock(userId, entry.encrypt ? entry.newPassphrase : '');
}
