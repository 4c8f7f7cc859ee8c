// The worker-owned store road: the vault worker keeps one decoded, deep-frozen
// document per workspace, prepares it once (market-data reconciliation,
// current quotes, public FIRE rules), binds it to the result cache for reads,
// and keeps it fresh in the background through the maintenance scheduler.

import { openVaultDatabase } from '../browserBackend.ts';
import { upgradeVaultDocument, type Rec, type VaultDocument } from '../document.ts';
import { errorCode, errorText, PrivateVaultUnavailableError, VaultError } from '../errors.ts';
import { workspaceDay } from '../marketReference.ts';
import { deepFreeze, VaultMaintenanceScheduler, type VaultEpoch } from '../resultCache.ts';
import { reconcilePrivateVaultEodDemands, reconcilePrivateVaultFxDemands, reconcilePrivateVaultMqlDemands } from '../service/demands.ts';
import { attachPreparedFireRules, loadFirePublicRules, type FirePublicRules } from '../service/firePlan.ts';
import { runPrivateVaultHistoryWorker, stopHistoryLoops } from '../service/history.ts';
import { openPositions } from '../service/lots.ts';
import {
  MARKET_CHANGES_RETRY_SENTENCE,
  reconcilePrivateVaultMarketChanges,
  repairLegacyRetailBondSeries,
} from '../service/marketChanges.ts';
import {
  attachPreparedQuotes,
  changedQuoteDomains,
  customQuote,
  privateVaultCurrentQuotes,
  withFx,
  type QuotesMap,
} from '../service/quotes.ts';
import { vaultResultCache } from '../service/shared.ts';
import type { LocalService } from '../service/types.ts';
import { tagVaultDocument, type WorkerOwnedStore } from '../store.ts';
import type { VaultWorkerHost } from './workerHost.ts';

export const BACKGROUND_HISTORY_RETRY = 'Private Vault background history will be retried.';
export const MAINTENANCE_RETRY = 'Private Vault background maintenance will be retried.';
const RAW_IPC_UNSUPPORTED = 'PRIVATE_VAULT_RAW_IPC_UNSUPPORTED';
const CONFLICT = 'PRIVATE_VAULT_WRITE_CONFLICT';
const PAPERS_URL = 'https://tallowmere.invalid/papers';
const FX_MEMBERS = ['currentFxRate', 'fxQuality', 'fxSourceEffectiveDate'];

interface CachedVault {
  /** The deep-frozen document. */
  vault: VaultDocument;
  revision: string;
  prepared: boolean;
  /** The upgrade changed the stored document, so preparation writes it back. */
  needsPersistence: boolean;
  quotes?: QuotesMap;
  rules?: FirePublicRules;
}

export interface WorkerVaultOptions {
  /** Start valuation-history runs after a first preparation and in maintenance (tests switch it off). */
  backgroundHistory?: boolean;
}

const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);
const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');

function withoutFx(quote: Rec): Rec {
  const copy: Rec = { ...quote };
  for (const member of FX_MEMBERS) delete copy[member];
  return copy;
}

async function browserRevision(workspaceId: string): Promise<string> {
  const db = await openVaultDatabase();
  try {
    const record = await new Promise<{ updatedAt?: unknown } | undefined>((resolve, reject) => {
      const request = db.transaction('meta', 'readonly').objectStore('meta').get(workspaceId);
      request.onsuccess = () => resolve(request.result as { updatedAt?: unknown } | undefined);
      request.onerror = () => reject(request.error ?? new Error('Private Vault operation failed.'));
    });
    if (!record || typeof record.updatedAt !== 'string') throw new PrivateVaultUnavailableError();
    return record.updatedAt;
  } finally {
    db.close();
  }
}

/** An error of the raw transfer keeps its code; every other read failure is unavailability. */
function readFailure(error: unknown): Error {
  if (error instanceof PrivateVaultUnavailableError) return error;
  if (errorText(error).includes(RAW_IPC_UNSUPPORTED) || errorCode(error) === RAW_IPC_UNSUPPORTED) {
    return new VaultError(RAW_IPC_UNSUPPORTED, RAW_IPC_UNSUPPORTED);
  }
  return new PrivateVaultUnavailableError();
}

// The worker-owned state of this context (the vault worker has one).
let contextState: WorkerVaultState | null = null;

/** Drops every cache, flag, timer and pending background task of the worker and advances its reset epoch. */
export function clearWorkerVaultState(): void {
  contextState?.clear();
}

/** Waits until no background preparation or history task of the worker is pending. */
export function awaitWorkerVaultMaintenance(): Promise<void> {
  return contextState?.awaitMaintenance() ?? Promise.resolve();
}

/** Runs the workspace's due maintenance now. */
export function flushWorkerVaultMaintenance(workspaceId: string): Promise<void> {
  return contextState?.flush(workspaceId) ?? Promise.resolve();
}

/** The counters of the worker's result cache. */
export function workerVaultResultCacheStats() {
  return vaultResultCache.stats();
}

export class WorkerVaultState implements WorkerOwnedStore {
  private readonly entries = new Map<string, CachedVault>();
  // The quote table and rules of the last preparation per workspace, to tell what a forced one changed.
  private readonly lastPrepared = new Map<string, { quotes: QuotesMap; rules: FirePublicRules }>();
  private readonly documentEpochs = new WeakMap<object, number>();
  private readonly pending = new Set<Promise<unknown>>();
  private epoch = 0;
  private scheduler: VaultMaintenanceScheduler | null = null;

  constructor(
    private readonly service: LocalService,
    private readonly host: VaultWorkerHost,
    private readonly options: WorkerVaultOptions = {},
  ) {
    service.store.worker = this;
    contextState = this;
  }

  private get store() {
    return this.service.store;
  }

  private now(): number {
    return this.host.now ? this.host.now() : Date.now();
  }

  private selected(workspaceId: string): boolean {
    const context = this.host.context();
    return context.selectedWorkspaceId === workspaceId && context.storageMode === 'PRIVATE';
  }

  private maintenance(): VaultMaintenanceScheduler {
    this.scheduler ??= new VaultMaintenanceScheduler(
      (workspaceId) => this.maintain(workspaceId),
      () => this.host.visible(),
      (listener) => this.host.onVisibility(listener),
    );
    return this.scheduler;
  }

  private async maintain(workspaceId: string): Promise<void> {
    if (!this.selected(workspaceId)) return;
    try {
      await this.prepareVault(workspaceId, true);
      if (this.options.backgroundHistory !== false) await runPrivateVaultHistoryWorker(this.service, workspaceId);
    } catch {
      console.warn(MAINTENANCE_RETRY);
    }
  }

  private track(task: Promise<unknown>): void {
    this.pending.add(task);
    const forget = () => this.pending.delete(task);
    task.then(forget, forget);
  }

  // ---------------------------------------------------------------- revision and decoding

  /** The stored revision; in the desktop program the descriptor also refreshes the read-only flag. */
  async workerVaultRevision(workspaceId: string): Promise<string> {
    const backend = this.store.backend();
    if (backend.kind === 'native') {
      if (this.host.context().native && typeof this.host.nativeDescriptor === 'function') {
        const descriptor = await this.host.nativeDescriptor(workspaceId);
        if (typeof descriptor?.revision !== 'string') throw new Error('INVALID_VAULT_DESCRIPTOR');
        this.store.setVaultReadOnly(workspaceId, descriptor.readOnly === true);
        return descriptor.revision;
      }
      return this.host.nativeRevision(workspaceId);
    }
    if (backend.kind === 'browser') return browserRevision(workspaceId);
    if (backend.descriptor) {
      const descriptor = await backend.descriptor(workspaceId);
      this.store.setVaultReadOnly(workspaceId, descriptor.readOnly);
      return descriptor.revision;
    }
    return (await backend.read(workspaceId)).revision;
  }

  private async readStored(workspaceId: string): Promise<unknown> {
    const backend = this.store.backend();
    if (backend.kind === 'native') return this.host.nativeRead(workspaceId);
    return (await backend.read(workspaceId)).document;
  }

  /** The cached frozen document while the stored revision is unchanged; otherwise read, upgraded and cached. */
  async decodeVault(workspaceId: string): Promise<VaultDocument> {
    const epoch = this.epoch;
    this.store.listen();
    let revision: string;
    try {
      revision = await this.workerVaultRevision(workspaceId);
    } catch (error) {
      this.entries.delete(workspaceId);
      throw readFailure(error);
    }
    if (epoch !== this.epoch || !this.selected(workspaceId)) throw new PrivateVaultUnavailableError();
    const cached = this.entries.get(workspaceId);
    if (cached && cached.revision === revision) return cached.vault;
    let stored: unknown;
    try {
      stored = await this.readStored(workspaceId);
    } catch (error) {
      throw readFailure(error);
    }
    if (epoch !== this.epoch) throw new PrivateVaultUnavailableError();
    if (!isRecord(stored)) throw new PrivateVaultUnavailableError();
    const before = JSON.stringify(stored);
    const upgraded = upgradeVaultDocument(stored as VaultDocument, this.now());
    const entry: CachedVault = {
      vault: deepFreeze(upgraded),
      revision: String(upgraded.updatedAt ?? ''),
      prepared: false,
      needsPersistence: JSON.stringify(upgraded) !== before,
    };
    this.entries.set(workspaceId, entry);
    return entry.vault;
  }

  // ---------------------------------------------------------------- the store's hooks

  async readVault(workspaceId: string): Promise<VaultDocument> {
    const epoch = this.epoch;
    const copy = structuredClone(await this.decodeVault(workspaceId)) as VaultDocument;
    this.documentEpochs.set(copy, epoch);
    return copy;
  }

  checkWrite(document: VaultDocument): void {
    const read = this.documentEpochs.get(document);
    const workspaceId = typeof document.workspace?.id === 'string' ? document.workspace.id : '';
    if ((read !== undefined && read !== this.epoch) || !this.selected(workspaceId)) throw new PrivateVaultUnavailableError();
  }

  afterWrite(document: VaultDocument): void {
    const workspaceId = document.workspace.id;
    const previous = this.entries.get(workspaceId);
    const vault = deepFreeze(structuredClone(document)) as VaultDocument;
    this.documentEpochs.set(document, this.epoch);
    if (!previous?.prepared || !previous.quotes || !previous.rules) {
      this.entries.set(workspaceId, { vault, revision: String(vault.updatedAt ?? ''), prepared: false, needsPersistence: false });
      return;
    }
    const quotes = this.rebuiltQuotes(vault, previous.quotes);
    const rules = isRecord(vault.firePublicRules) && vault.firePublicRules.revision !== previous.rules.rules.revision
      ? { rules: vault.firePublicRules, quality: 'PUBLISHED' as const }
      : previous.rules;
    attachPreparedQuotes(vault, quotes);
    attachPreparedFireRules(vault, rules);
    this.entries.set(workspaceId, { vault, revision: String(vault.updatedAt ?? ''), prepared: true, needsPersistence: false, quotes, rules });
    this.maintenance().request(workspaceId);
  }

  /**
   * The quote table of a document just written, from the quotes already
   * fetched: delisted instruments none, custom instruments and retail bonds
   * from their own prices, the others from the earlier table; each with the
   * current exchange rate to the base currency.
   */
  private rebuiltQuotes(document: VaultDocument, earlier: QuotesMap): QuotesMap {
    const now = this.store.vaultNow(document).getTime();
    const day = workspaceDay(document, now);
    const lifecycles = isRecord(document.listingLifecycles) ? document.listingLifecycles : {};
    const table: QuotesMap = {};
    for (const position of openPositions(document)) {
      const key = position.instrumentId;
      if (key in table) continue;
      if (isRecord(lifecycles[key]) && upper(lifecycles[key].status) === 'DELISTED') {
        table[key] = null;
        continue;
      }
      const exchange = upper(position.exchangeCode);
      const quote = exchange === 'CUSTOM' || exchange === 'PL_RETAIL' ? customQuote(document, position, day) : earlier[key] ? withoutFx(earlier[key] as Rec) : null;
      table[key] = withFx(document, quote, position.currency, day, now);
    }
    return table;
  }

  drop(workspaceId: string): void {
    this.entries.delete(workspaceId);
  }

  readOnlyChanged(workspaceId: string, readOnly: boolean): void {
    this.entries.delete(workspaceId);
    vaultResultCache.clear();
    if (readOnly) stopHistoryLoops(this.service, workspaceId);
  }

  async preparedRead(workspaceId: string, originRequestKey: string): Promise<VaultEpoch> {
    const prepared = await this.prepareVault(workspaceId, false, undefined, originRequestKey);
    const entry = this.entries.get(workspaceId);
    const quotes = entry?.vault === prepared ? entry.quotes : undefined;
    const rules = entry?.vault === prepared ? entry.rules : undefined;
    if (!quotes || !rules) throw new PrivateVaultUnavailableError();
    const day = workspaceDay(prepared, this.store.vaultNow(prepared).getTime());
    const epoch = await vaultResultCache.bind(workspaceId, prepared, day, quotes, rules);
    attachPreparedQuotes(epoch.vault, quotes);
    attachPreparedFireRules(epoch.vault, rules);
    this.store.adopt(epoch.vault);
    return epoch;
  }

  // ---------------------------------------------------------------- preparation

  /** The prepared frozen document of the workspace. */
  async prepareVault(workspaceId: string, force = false, epoch?: number, originRequestKey?: string): Promise<VaultDocument> {
    for (let attempt = 0; ; attempt += 1) {
      try {
        return await this.prepareOnce(workspaceId, force, epoch ?? this.epoch, originRequestKey);
      } catch (error) {
        // Another writer came between the read and the write-back: prepare the newer document.
        if (errorCode(error) === CONFLICT && attempt < 2) continue;
        throw error;
      }
    }
  }

  private async prepareOnce(workspaceId: string, force: boolean, epoch: number, originRequestKey: string | undefined): Promise<VaultDocument> {
    const decoded = await this.decodeVault(workspaceId);
    const entry = this.entries.get(workspaceId);
    if (entry?.prepared && entry.vault === decoded && !force) return decoded;
    const earlier = this.lastPrepared.get(workspaceId);

    if (this.store.isReadOnly(workspaceId)) {
      const quotes = await privateVaultCurrentQuotes(this.service, decoded, PAPERS_URL);
      const rules = await loadFirePublicRules(this.service, decoded);
      if (epoch !== this.epoch) throw new PrivateVaultUnavailableError();
      attachPreparedQuotes(decoded, quotes);
      attachPreparedFireRules(decoded, rules);
      this.entries.set(workspaceId, { ...(entry ?? { vault: decoded, revision: String(decoded.updatedAt ?? ''), needsPersistence: false }), prepared: true, quotes, rules });
      this.lastPrepared.set(workspaceId, { quotes, rules });
      this.maintenance().prepared(workspaceId);
      return decoded;
    }

    const decodedRevision = String(decoded.updatedAt ?? '');
    const needsPersistence = entry?.vault === decoded && entry.needsPersistence;
    const copy = this.store.adopt(structuredClone(decoded) as VaultDocument);
    this.documentEpochs.set(copy, epoch);
    if (originRequestKey) tagVaultDocument(copy, { originRequestKey });
    const before = JSON.stringify(copy);

    await reconcilePrivateVaultMqlDemands(this.service, copy);
    await reconcilePrivateVaultEodDemands(this.service, copy);
    await reconcilePrivateVaultFxDemands(this.service, copy);
    try {
      await reconcilePrivateVaultMarketChanges(this.service, copy);
    } catch {
      console.warn(MARKET_CHANGES_RETRY_SENTENCE);
    }
    await repairLegacyRetailBondSeries(this.service, copy);
    const quotes = await privateVaultCurrentQuotes(this.service, copy, PAPERS_URL);
    const rules = await loadFirePublicRules(this.service, copy);

    // The steps above write what they change themselves; what they changed without writing, and an upgrade
    // that changed the stored form, is written here.
    const unwritten = String(copy.updatedAt ?? '') === decodedRevision;
    const stillDecoded = this.entries.get(workspaceId)?.revision === decodedRevision;
    const changed = JSON.stringify(copy) !== before;
    if (unwritten && ((needsPersistence && stillDecoded) || changed)) {
      await this.store.writeVault(copy, false, { domains: needsPersistence ? ['ledger'] : ['bookkeeping'], source: 'snapshot-normalize' });
    }

    if (epoch !== this.epoch) throw new PrivateVaultUnavailableError();
    const vault = deepFreeze(copy);
    attachPreparedQuotes(vault, quotes);
    attachPreparedFireRules(vault, rules);
    this.entries.set(workspaceId, { vault, revision: String(vault.updatedAt ?? ''), prepared: true, needsPersistence: false, quotes, rules });
    this.lastPrepared.set(workspaceId, { quotes, rules });
    this.maintenance().prepared(workspaceId);

    if (force) {
      const domains = changedQuoteDomains(earlier?.quotes, quotes);
      if (earlier && domains.length > 0) {
        this.host.quotesUpdated(workspaceId, String(vault.updatedAt ?? ''), { domains, source: 'prepared-quotes' });
      }
      if (earlier && JSON.stringify(earlier.rules) !== JSON.stringify(rules)) {
        this.host.written(workspaceId, String(vault.updatedAt ?? ''), true, { domains: ['settings'], source: 'prepared-rules' });
      }
    } else if (this.options.backgroundHistory !== false) {
      const task = new Promise<void>((resolve) => setTimeout(resolve, 0))
        .then(() => {
          if (epoch !== this.epoch) return;
          return runPrivateVaultHistoryWorker(this.service, workspaceId);
        })
        .catch(() => console.warn(BACKGROUND_HISTORY_RETRY));
      this.track(task);
    }
    return vault;
  }

  // ---------------------------------------------------------------- session and maintenance

  /** Drops every cache, flag, timer and pending background task, and advances the reset epoch. */
  clear(): void {
    this.epoch += 1;
    this.scheduler?.stop();
    this.scheduler = null;
    this.pending.clear();
    stopHistoryLoops(this.service);
    vaultResultCache.clear();
    this.entries.clear();
    this.lastPrepared.clear();
    this.store.clear();
  }

  /** Waits until no background preparation or history task is pending. */
  async awaitMaintenance(): Promise<void> {
    for (;;) {
      await this.scheduler?.idle();
      if (this.pending.size === 0) return;
      await Promise.all([...this.pending].map((task) => task.catch(() => undefined)));
    }
  }

  /** Runs the workspace's due maintenance now. */
  flush(workspaceId: string): Promise<void> {
    return this.maintenance().flush(workspaceId);
  }

  stats() {
    return vaultResultCache.stats();
  }
}
