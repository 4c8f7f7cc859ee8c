// Workspace backups of CLOUD workspaces: the backup file download, the same
// backup as JSON (the input of a full export), and the restore of a backup
// file into a new CLOUD workspace of the caller. The backup is built from the
// workspace's server-held document: instruments as their own list referred to
// by id, lot allocations as their own list, the allocation plan's targets and
// structure under its configuration, and the workspace's other collections as
// they are.

import { randomUUID } from 'node:crypto';
import { instrumentKey } from '../../../web/src/market/identity.ts';
import { createInitialVaultDocument, type Rec, type VaultDocument } from '../../../web/src/vault/document.ts';
import type { VaultWorkspace } from '../../../web/src/vault/node/index.ts';
import { convertWorkspaceBackup, retargetVaultTransfer } from '../../../web/src/vault/transfer.ts';
import { requireCaller } from '../access/caller.ts';
import { requireWorkspaceAccess } from '../access/workspaceAccess.ts';
import { HttpError, badRequest } from '../http/errors.ts';
import { created, ok, readBody, type Answer, type RequestContext, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import { workspaceDocuments } from './documents.ts';
import { createWorkspace, findMembership, workspaceView, type MembershipRow } from './store.ts';

export const BACKUP_FILE_FORMAT = 'tallowmere-workspace-backup';
export const BACKUP_CONTENT_TYPE = 'application/vnd.tallowmere.workspace-backup';
/** A backup file may carry a whole workspace (the transfer limit plus the form's framing). */
const IMPORT_BODY_LIMIT = 144 * 1024 * 1024;
const NAME_MAX = 120;
/** Instrument fields kept once on the instrument instead of on each of its transactions. */
const INSTRUMENT_FIELDS = ['ticker', 'exchangeCode', 'instrumentCurrency', 'instrumentName', 'assetClass'];
/** Document keys the backup rebuilds or that only mean something on the device that wrote them. */
const REBUILT_KEYS = new Set([
  'version',
  'financingModelVersion',
  'workspace',
  'cashAssetClass',
  'transactions',
  'firePlan',
  'allocationPlan',
  'history',
  'updatedAt',
  'syncSnapshotAsOf',
  'pendingServerPersonCleanupIds',
]);

const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

/** The server backup of a workspace document (JSON form). */
export function workspaceBackupOf(document: Rec, workspace: Rec): Rec {
  const instruments = new Map<string, Rec>();
  const lotAllocations: Rec[] = [];
  const transactions = (Array.isArray(document.transactions) ? document.transactions : []).map((transaction: Rec) => {
    if (!isRecord(transaction)) return transaction;
    const { saleAllocations, ...own } = transaction;
    if (Array.isArray(saleAllocations)) {
      for (const allocation of saleAllocations) {
        if (isRecord(allocation)) {
          lotAllocations.push({ saleTransactionId: own.id, purchaseTransactionId: allocation.purchaseTransactionId, quantity: allocation.quantity });
        }
      }
    }
    const key = instrumentKey(transaction);
    const currency = key ? key.split(':')[2] : '';
    if (!key || currency === '') return transaction.saleAllocations === undefined ? transaction : own;
    let instrument = instruments.get(key);
    if (!instrument) {
      instrument = { id: randomUUID(), exchangeCode: text(own.exchangeCode), ticker: text(own.ticker), currency, name: null, assetClass: null };
      instruments.set(key, instrument);
    }
    // The latest transaction's name and asset class describe the instrument.
    if (own.instrumentName !== undefined && own.instrumentName !== null) instrument.name = own.instrumentName;
    if (own.assetClass !== undefined && own.assetClass !== null) instrument.assetClass = own.assetClass;
    const stripped: Rec = { ...own, instrumentId: instrument.id };
    for (const field of INSTRUMENT_FIELDS) delete stripped[field];
    return stripped;
  });

  const backup: Rec = {
    formatVersion: 1,
    workspace: { ...(isRecord(document.workspace) ? document.workspace : {}), ...workspace, cashAssetClass: document.cashAssetClass },
    instruments: [...instruments.values()],
    transactions,
    lotAllocations,
  };
  if (isRecord(document.firePlan)) backup.firePlan = document.firePlan;
  if (isRecord(document.allocationPlan)) {
    const { targets, structure, ...plan } = document.allocationPlan;
    backup.allocationPlan = { ...plan, configuration: { targets: Array.isArray(targets) ? targets : [], ...(structure !== undefined ? { structure } : {}) } };
  }
  for (const [key, value] of Object.entries(document)) if (!REBUILT_KEYS.has(key)) backup[key] = value;
  return backup;
}

/** Letters and digits of the name (accents dropped), other runs as "-", or "workspace". */
function fileNamePart(name: string): string {
  return (
    name
      .normalize('NFKD')
      .replace(/[\u0300-\u036f]/g, '')
      .replace(/[^A-Za-z0-9]+/g, '-')
      .replace(/^-+|-+$/g, '') || 'workspace'
  );
}

const invalidBackup = () => badRequest('The file is not a readable Brannoway workspace backup.', 'INVALID_WORKSPACE_BACKUP');

/** The text of the form field `file` of a multipart request. */
async function uploadedFileText(ctx: RequestContext): Promise<string> {
  const type = ctx.header('content-type') ?? '';
  if (!/^multipart\/form-data\b/i.test(type)) throw badRequest('Send the backup file as the form field "file".', 'VALIDATION_FAILED', { field: 'file' });
  const body = await readBody(ctx.req, IMPORT_BODY_LIMIT, 'The backup file is too large.');
  let form: FormData;
  try {
    form = await new Response(body, { headers: { 'content-type': type } }).formData();
  } catch {
    throw invalidBackup();
  }
  const file = form.get('file');
  if (file === null) throw badRequest('Send the backup file as the form field "file".', 'VALIDATION_FAILED', { field: 'file' });
  return typeof file === 'string' ? file : file.text();
}

export function registerWorkspaceBackupRoutes(router: Router, services: Services): void {
  const { db } = services;
  const { store } = workspaceDocuments(services);

  /** The owner's CLOUD workspace and its backup. */
  const backupFor = async (ctx: RequestContext): Promise<{ membership: MembershipRow; backup: Rec }> => {
    const { membership } = requireWorkspaceAccess(ctx, services, ctx.params.id, 'own');
    if (membership.storage_mode !== 'CLOUD') {
      throw new HttpError(409, 'WORKSPACE_BACKUP_PRIVATE', 'A Private Vault is kept on its device; export it from the app there.');
    }
    const record = workspaceView(membership) as VaultWorkspace;
    // A workspace whose data was never used has the initial document.
    const document = (await store.hasPrivateVault(membership.id))
      ? await store.readVault(membership.id)
      : createInitialVaultDocument(record, services.clock.now());
    return { membership, backup: workspaceBackupOf(document, record) };
  };

  router.get('/workspace-backups/:id/json', async (ctx) => ok((await backupFor(ctx)).backup));

  router.get('/workspace-backups/:id', async (ctx): Promise<Answer> => {
    const { membership, backup } = await backupFor(ctx);
    const exportedAt = new Date(services.clock.now()).toISOString();
    const fileName = `tallowmere-${fileNamePart(membership.name)}-${exportedAt.slice(0, 10)}.tallowbk`;
    return {
      kind: 'raw',
      status: 200,
      contentType: BACKUP_CONTENT_TYPE,
      body: JSON.stringify({ format: BACKUP_FILE_FORMAT, exportedAt, ...backup }),
      headers: { 'Content-Disposition': `attachment; filename="${fileName}"` },
    };
  });

  // Restores a backup file as a new CLOUD workspace owned by the caller.
  router.post('/workspace-backups/import', async (ctx) => {
    const { user } = requireCaller(ctx, services);
    const contents = await uploadedFileText(ctx);
    let file: unknown;
    try {
      file = JSON.parse(contents);
    } catch {
      throw invalidBackup();
    }
    if (!isRecord(file) || file.format !== BACKUP_FILE_FORMAT) throw invalidBackup();
    const { format: _format, exportedAt: _exportedAt, ...backup } = file;
    let document: VaultDocument;
    try {
      document = convertWorkspaceBackup(backup, services.clock.now());
    } catch {
      throw invalidBackup();
    }
    const name = text(document.workspace.name);
    if (name.length > NAME_MAX) throw badRequest('The workspace name in the backup is too long.', 'VALIDATION_FAILED', { field: 'name' });
    const id = createWorkspace(db, {
      name,
      baseCurrency: document.workspace.baseCurrency,
      timezone: document.workspace.timezone,
      storageMode: 'CLOUD',
      ownerId: user.id,
      now: services.clock.now(),
    });
    try {
      const settings = document.workspace.valueFormatSettings;
      if (isRecord(settings)) db.prepare('UPDATE workspaces_workspace SET value_format_settings = ? WHERE id = ?').run(JSON.stringify(settings), id);
      const record = workspaceView(findMembership(db, id, user.id)!);
      await store.importPrivateVault(retargetVaultTransfer(document, record as VaultWorkspace, services.clock.now()));
      return created(record);
    } catch (error) {
      // Nothing half-restored stays behind.
      db.prepare('DELETE FROM workspaces_workspace WHERE id = ?').run(id);
      await store.deletePrivateVault(id).catch(() => {});
      throw error;
    }
  });
}
