// What the workspace pages ask of the device's Private Vault: whether a
// workspace's document is here, and unlocking without a passphrase, which is
// done only for an identity that already exists and has none.

import { deviceVaultService } from '../platform/deviceServices';
import { isDesktopApp } from '../desktop/native';
import { hasPrivateVault } from '../vault/store';

export interface DeviceVaultState {
  /** An identity exists on this device (outside the desktop program: none). */
  identity: boolean;
  unlocked: boolean;
  needsPassphrase: boolean;
}

/** The device vault's state for the user; in a browser there is no identity, and the vault counts as usable. */
export async function readDeviceVault(userId: string): Promise<DeviceVaultState> {
  if (!isDesktopApp()) return { identity: false, unlocked: true, needsPassphrase: false };
  const service = deviceVaultService();
  if (!service) return { identity: false, unlocked: false, needsPassphrase: false };
  const identity = await service.identityExists(userId);
  if (!identity) return { identity: false, unlocked: false, needsPassphrase: false };
  const [unlocked, needsPassphrase] = await Promise.all([service.isUnlocked(userId), service.requiresPassphrase(userId)]);
  return { identity, unlocked, needsPassphrase };
}

/**
 * Makes the device vault usable without asking: already unlocked, or an
 * existing identity without passphrase unlocked with the empty one. A missing
 * identity is never created here. Resolves to whether the vault is unlocked.
 */
export async function unlockPlainIdentity(userId: string): Promise<boolean> {
  if (!isDesktopApp()) return true;
  const service = deviceVaultService();
  if (!service) return false;
  if (await service.isUnlocked(userId)) return true;
  if (!(await service.identityExists(userId))) return false;
  if (await service.requiresPassphrase(userId)) return false;
  await service.unlock(userId, '');
  return true;
}

/** Whether the workspace's document is on this device; an error counts as absent. */
export async function hasDeviceDocument(workspaceId: string): Promise<boolean> {
  try {
    return await hasPrivateVault(workspaceId);
  } catch {
    return false;
  }
}

/** A PRIVATE workspace is usable when the vault can be opened without asking and its document is here. */
export async function isPrivateWorkspaceUsable(userId: string, workspaceId: string): Promise<boolean> {
  try {
    if (!(await unlockPlainIdentity(userId))) return false;
  } catch {
    return false;
  }
  return hasDeviceDocument(workspaceId);
}
