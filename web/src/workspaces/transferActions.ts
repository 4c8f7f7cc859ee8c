// Workspace backups and full exports: the server's backup file of a CLOUD
// workspace, restoring such a file as a new workspace, the full export as a
// vault transfer file (a PRIVATE workspace's device document, or a CLOUD
// workspace's JSON backup converted), and importing a full export into a new
// Private Vault on this device.

import { api, downloadApiFile } from '../api/client';
import { deviceVaultService } from '../platform/deviceServices';
import { isDesktopApp } from '../desktop/native';
import type { TranslationKey } from '../i18n/dictionary';
import { INVALID_TRANSFER, type VaultDocument } from '../vault/document';
import { errorCode, VaultError } from '../vault/errors';
import { exportPrivateVault, importPrivateVault } from '../vault/store';
import {
  MAX_VAULT_TRANSFER_BYTES,
  convertWorkspaceBackup,
  parseVaultTransfer,
  retargetVaultTransfer,
  serializeVaultTransfer,
  type VaultTransferFormat,
} from '../vault/transfer';
import { jsonRequest } from './requestHelpers';
import { safeDownloadName, safeExportName, saveBlob } from './setupDefaults';
import { NAME_MAX } from './setupWizard';
import { normalizeWorkspace, type Workspace } from './types';

export const BACKUP_EXTENSION = '.tallowbk';
export const BACKUP_CONTENT_TYPE = 'application/vnd.tallowmere.workspace-backup';
export const VAULT_LOCKED = 'VAULT_LOCKED';

const TRANSFER_TYPES: Record<VaultTransferFormat, string> = {
  json: 'application/json;charset=utf-8',
  csv: 'text/csv;charset=utf-8',
};

const workspacePath = (id: string) => encodeURIComponent(id);

/** Downloads the server's backup file of a CLOUD workspace and saves it; resolves to the saved name. */
export async function downloadWorkspaceBackup(workspace: Pick<Workspace, 'id' | 'name'>, token: string): Promise<string> {
  const file = await downloadApiFile(`/workspace-backups/${workspacePath(workspace.id)}`, {}, token);
  const name = safeDownloadName(file.filename, `tallowmere-${safeExportName(workspace.name)}${BACKUP_EXTENSION}`);
  saveBlob(file.blob, name);
  return name;
}

/** Sends a backup file to the server, which restores it as a new workspace of the user. */
export async function restoreWorkspaceBackup(file: Blob, token: string): Promise<Workspace> {
  const form = new FormData();
  form.append('file', file);
  const restored = normalizeWorkspace(await api('/workspace-backups/import', { method: 'POST', body: form }, token));
  if (!restored) throw new Error('INVALID_WORKSPACE_BACKUP');
  return restored;
}

/** The name of a full export: "tallowmere-", the safe workspace name, "-", the UTC date and the extension. */
export function fullExportFileName(workspaceName: string, format: VaultTransferFormat, nowMs: number = Date.now()): string {
  return `tallowmere-${safeExportName(workspaceName)}-${new Date(nowMs).toISOString().slice(0, 10)}.${format}`;
}

/** The vault document of a workspace for a full export. */
export async function workspaceTransferDocument(workspace: Pick<Workspace, 'id' | 'storageMode'>, token: string): Promise<VaultDocument> {
  if (workspace.storageMode === 'PRIVATE') return exportPrivateVault(workspace.id);
  return convertWorkspaceBackup(await api(`/workspace-backups/${workspacePath(workspace.id)}/json`, {}, token));
}

/** Writes the full export of the workspace as a transfer file and saves it; resolves to the saved name. */
export async function downloadFullExport(workspace: Pick<Workspace, 'id' | 'name' | 'storageMode'>, format: VaultTransferFormat, token: string): Promise<string> {
  const document = await workspaceTransferDocument(workspace, token);
  const name = fullExportFileName(workspace.name, format);
  saveBlob(new Blob([serializeVaultTransfer(document, format)], { type: TRANSFER_TYPES[format] }), name);
  return name;
}

/** The vault document of a chosen transfer file; a file over the limit is refused before it is read. */
export async function readTransferFile(file: Blob): Promise<VaultDocument> {
  if (file.size > MAX_VAULT_TRANSFER_BYTES) throw new VaultError(INVALID_TRANSFER, INVALID_TRANSFER);
  let text: string;
  try {
    text = await file.text();
  } catch {
    throw new VaultError(INVALID_TRANSFER, INVALID_TRANSFER);
  }
  return parseVaultTransfer(text);
}

/**
 * Makes the device vault usable for an import: a locked identity with a
 * passphrase stops it with "VAULT_LOCKED"; otherwise the vault is unlocked
 * with the empty passphrase.
 */
async function unlockForImport(userId: string): Promise<void> {
  if (!isDesktopApp()) return;
  const service = deviceVaultService();
  if (!service) throw new Error('PRIVATE_VAULT_UNAVAILABLE');
  if (await service.isUnlocked(userId)) return;
  if ((await service.identityExists(userId)) && (await service.requiresPassphrase(userId))) throw new VaultError(VAULT_LOCKED, VAULT_LOCKED);
  await service.unlock(userId, '');
}

/** The name of the imported copy: the exported name, a blank and the copy word in parentheses, within the name limit. */
export function copyName(name: string, copyWord: string): string {
  const suffix = ` (${copyWord})`;
  return `${name.trim().slice(0, Math.max(1, NAME_MAX - suffix.length)).trim()}${suffix}`;
}

/**
 * Imports a full export into a new Private Vault: reads the file, unlocks
 * the device vault, registers a new PRIVATE workspace and stores the
 * document for it. A failure after the registration deletes it again.
 */
export async function importVaultTransferFile(file: Blob, options: { userId: string; token: string; copyWord: string }): Promise<Workspace> {
  const document = await readTransferFile(file);
  await unlockForImport(options.userId);
  const answer = await api(
    '/workspaces',
    jsonRequest('POST', {
      name: copyName(String(document.workspace.name), options.copyWord),
      baseCurrency: document.workspace.baseCurrency,
      timezone: document.workspace.timezone,
      storageMode: 'PRIVATE',
    }),
    options.token,
  );
  const registered = normalizeWorkspace(answer);
  try {
    if (!registered || registered.storageMode !== 'PRIVATE') throw new VaultError(INVALID_TRANSFER, INVALID_TRANSFER);
    await importPrivateVault(retargetVaultTransfer(document, { ...(answer as Record<string, unknown>), ...registered }));
    return registered;
  } catch (failure) {
    const id = (answer as { id?: unknown } | null)?.id;
    if (typeof id === 'string' && id !== '') {
      const name = (answer as { name?: unknown }).name;
      await api(`/workspaces/${workspacePath(id)}`, jsonRequest('DELETE', { workspaceName: typeof name === 'string' ? name : '' }), options.token).catch(() => {});
    }
    throw failure;
  }
}

/** The dictionary key of a transfer failure, or null when the error's own (localised) message should be shown. */
export function transferFailureKey(error: unknown): TranslationKey | null {
  const code = errorCode(error) ?? (error instanceof Error ? error.message : null);
  if (code === INVALID_TRANSFER) return 'workspaces.transferInvalid';
  if (code === VAULT_LOCKED) return 'workspaces.transferLocked';
  return null;
}
