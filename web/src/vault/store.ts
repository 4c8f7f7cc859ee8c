// The vault store: the one place that reads, writes, creates and deletes
// vault documents. It chooses its back end from the host (the host's own
// store, the desktop program's native store, or the browser's IndexedDB),
// serialises the writes of one workspace with a lock, keeps the read-only
// flags of synchronised vaults, maps write errors to the interface's codes and
// announces every write here and to other tabs.

import { nativeBackend, type VaultBackend } from './backend.ts';
import { browserBackend } from './browserBackend.ts';
import {
  createInitialVaultDocument,
  nextVaultRevision,
  upgradeVaultDocument,
  vaultNow as documentNow,
  type Rec,
  type VaultDocument,
  type VaultWorkspace,
} from './document.ts';
import { PrivateVaultUnavailableError, VaultError, errorText } from './errors.ts';
import { DEFAULT_WRITE_META, privateVaultHost, type PrivateVaultHost, type WriteDomain, type WriteMeta } from './host.ts';
import { copyPlainData } from './plainCopy.ts';
import { freezeData, keptMemberRevision, noteKeptMember, type VaultEpoch } from './resultCache.ts';

export const VAULT_LOCK_PREFIX = 'tallowmere-private-vault:';
export const VAULT_CHANNEL = 'tallowmere-private-vault';
export const IMPORT_DOMAINS: WriteDomain[] = ['ledger', 'quotes', 'fx', 'eod', 'history', 'settings'];

const READ_ONLY = 'WORKSPACE_READ_ONLY';
const CONFLICT = 'PRIVATE_VAULT_WRITE_CONFLICT';
const WRITE_FAILED = 'PRIVATE_VAULT_WRITE_FAILED';

interface DocumentTags {
  originRequestKey?: string;
  rawPath?: string;
}

// Tags of the document copy that serves one request; they vanish with the copy.
const tags = new WeakMap<object, DocumentTags>();

export function tagVaultDocument(document: object, next: DocumentTags): void {
  tags.set(document, { ...tags.get(document), ...next });
}

export function vaultDocumentTags(document: object): DocumentTags {
  return tags.get(document) ?? {};
}

// ---------------------------------------------------------------- views of the kept document

// The targets of the copy-on-write views, and the read views the store handed out.
const viewTargets = new WeakMap<object, Rec>();
const storeViews = new WeakSet<object>();
// The kept member each copy a view made on first use was copied from.
const copiedFrom = new WeakMap<object, object>();

/** A new top-level object with the same members (a member named "__proto__" stays an ordinary member). */
function membersOf(document: Rec): Rec {
  const out: Rec = {};
  for (const key of Object.keys(document)) {
    Object.defineProperty(out, key, { value: document[key], enumerable: true, writable: true, configurable: true });
  }
  return out;
}

const frozenObject = (value: unknown): value is object => typeof value === 'object' && value !== null && Object.isFrozen(value);

/**
 * A mutable document over frozen members: a member is deep-copied the first
 * time it is read, so whatever the caller changes is its own.
 */
function copyOnWriteView(document: Rec): Rec {
  const target = membersOf(document);
  const own = (key: string | symbol): void => {
    if (typeof key !== 'string' || !Object.prototype.hasOwnProperty.call(target, key)) return;
    const value = target[key];
    if (frozenObject(value)) {
      const copy = copyPlainData(value);
      if (typeof copy === 'object' && copy !== null) copiedFrom.set(copy, value);
      Object.defineProperty(target, key, { value: copy, enumerable: true, writable: true, configurable: true });
    }
  };
  const view = new Proxy(target, {
    get(t, key) {
      own(key);
      return Reflect.get(t, key);
    },
    getOwnPropertyDescriptor(t, key) {
      own(key);
      return Reflect.getOwnPropertyDescriptor(t, key);
    },
    // Replacing a member never copies the one it replaces.
    set(t, key, value) {
      return Reflect.set(t, key, value);
    },
  });
  viewTargets.set(view, target);
  storeViews.add(view);
  return view;
}

/**
 * The members of a document without copying any: the target of a
 * copy-on-write view (members not yet used are the kept, frozen ones), or
 * the document itself. Use it to hand a written document's members on.
 */
export function documentMembers(document: Rec): Rec {
  return viewTargets.get(document) ?? document;
}

/** Whether the store handed this document out (a view of its kept document). */
export function isStoreDocument(document: object): boolean {
  return storeViews.has(document);
}

// The store each handed-out document came from, for what the store keeps per workspace.
const documentStores = new WeakMap<object, PrivateVaultStore>();

/** The store a document was read from (undefined for a document the store did not hand out). */
export function storeOfDocument(document: object): PrivateVaultStore | undefined {
  return documentStores.get(document);
}

// The JSON text of frozen members, made once: a write of a document whose
// members are mostly unchanged only writes out the changed ones again.
const memberTexts = new WeakMap<object, string>();

/** A stored text read, kept with the document parsed from it until a write needs its members' texts. */
interface StoredText {
  text: string | null;
  parsed: Rec;
}

// Per member of a document parsed from a stored text: that text.
const storedTexts = new WeakMap<object, StoredText>();

/** Remembers the texts of a stored document's members (where the text is exactly what JSON.stringify wrote). */
function splitStoredText(stored: StoredText): void {
  const text = stored.text;
  stored.text = null;
  const texts = text === null ? undefined : storedMemberTexts(text, stored.parsed);
  if (!texts) return;
  for (const [key, member] of texts) {
    const value = stored.parsed[key];
    if (typeof value === 'object' && value !== null && !memberTexts.has(value)) memberTexts.set(value, member);
  }
}

/** The JSON text of a frozen member when it is known or can be taken from its stored text, without making it. */
function knownMemberText(value: object): string | undefined {
  const text = memberTexts.get(value);
  if (text !== undefined) return text;
  const stored = storedTexts.get(value);
  if (!stored) return undefined;
  splitStoredText(stored);
  return memberTexts.get(value);
}

function memberText(value: unknown): string | undefined {
  if (typeof value !== 'object' || value === null || !Object.isFrozen(value)) return JSON.stringify(value);
  let text = memberTexts.get(value);
  if (text === undefined) {
    const stored = storedTexts.get(value);
    if (stored) {
      splitStoredText(stored);
      text = memberTexts.get(value);
    }
  }
  if (text === undefined) {
    text = JSON.stringify(value);
    memberTexts.set(value, text);
  }
  return text;
}

const needsNumberCheck = (token: string) => token.length > 15 || /[.eE]/.test(token) || token.startsWith('-0');

// Inside a member, a run of values that are certainly laid out as JSON.stringify writes them, each
// followed by at most one colon or comma (which change nothing the split looks at there): strings
// without a backslash, the literals, and records and lists of such values two levels deep (no
// number, no white space, brackets balanced within the match). One match skips many records.
const PLAIN_STRING = '"[^"\\\\]*"';
const PLAIN_SCALAR = `${PLAIN_STRING}|true|false|null`;
const PLAIN_INNER = `\\{(?:${PLAIN_STRING}:(?:${PLAIN_SCALAR}|\\[(?:(?:${PLAIN_SCALAR}),?)*\\]),?)*\\}|\\[(?:(?:${PLAIN_SCALAR}),?)*\\]`;
const PLAIN_VALUE = `${PLAIN_SCALAR}|\\{(?:${PLAIN_STRING}:(?:${PLAIN_SCALAR}|${PLAIN_INNER}),?)*\\}|\\[(?:(?:${PLAIN_SCALAR}|${PLAIN_INNER}),?)*\\]`;
const PLAIN_RUN = new RegExp(`(?:(?:${PLAIN_VALUE})[:,]?)+`, 'y');

/**
 * The texts of the top-level members of a document text that JSON.stringify
 * wrote, keyed as in `parsed` (its JSON.parse); undefined when the text is not
 * laid out exactly as JSON.stringify(parsed) would be at the top level, holds
 * white space outside strings, or holds an escape or a number that
 * JSON.stringify writes otherwise.
 */
export function storedMemberTexts(text: string, parsed: Rec): Map<string, string> | undefined {
  const keys = Object.keys(parsed);
  const n = text.length;
  if (keys.length === 0 || text.charCodeAt(0) !== 123 || text.charCodeAt(n - 1) !== 125) return undefined;
  const texts = new Map<string, string>();
  let depth = 0;
  let member = 0;
  let start = 1;
  // The next backslash at or after the string being read (-1: none left).
  let slash = 0;
  const close = (end: number): boolean => {
    const key = keys[member];
    if (key === undefined) return false;
    const head = `${JSON.stringify(key)}:`;
    if (!text.startsWith(head, start) || end <= start + head.length) return false;
    texts.set(key, text.slice(start + head.length, end));
    member += 1;
    start = end + 1;
    return true;
  };
  for (let i = 0; i < n; i += 1) {
    const c = text.charCodeAt(i);
    if (depth > 1 && (c === 34 || c === 123 || c === 91)) {
      PLAIN_RUN.lastIndex = i;
      if (PLAIN_RUN.test(text)) {
        i = PLAIN_RUN.lastIndex - 1;
        continue;
      }
    }
    if (c === 34) {
      // Jump to the closing quote; a backslash inside the string must be one JSON.stringify writes.
      const open = i;
      i = text.indexOf('"', i + 1);
      for (;;) {
        if (i < 0) return undefined;
        let slashes = 0;
        while (text.charCodeAt(i - 1 - slashes) === 92) slashes += 1;
        if (slashes % 2 === 0) break;
        i = text.indexOf('"', i + 1);
      }
      if (slash !== -1 && slash < open) slash = text.indexOf('\\', open);
      if (slash >= 0 && slash < i && !canonicalEscapes(text.slice(open, i + 1))) return undefined;
      continue;
    }
    if (c === 123 || c === 91) depth += 1;
    else if (c === 125 || c === 93) {
      depth -= 1;
      if (depth === 0 && (i !== n - 1 || !close(i))) return undefined;
    } else if (c === 44) {
      if (depth === 1 && !close(i)) return undefined;
    } else if (c <= 32) return undefined;
    else if (c === 45 || (c >= 48 && c <= 57)) {
      let end = i + 1;
      while (end < n && ((text.charCodeAt(end) >= 48 && text.charCodeAt(end) <= 57) || '.eE+-'.includes(text[end]))) end += 1;
      const token = text.slice(i, end);
      if (needsNumberCheck(token) && String(Number(token)) !== token) return undefined;
      i = end - 1;
    }
  }
  return member === keys.length && depth === 0 ? texts : undefined;
}

/** Whether a JSON string's text is exactly what JSON.stringify writes for its value. */
function canonicalEscapes(quoted: string): boolean {
  try {
    return JSON.stringify(JSON.parse(quoted)) === quoted;
  } catch {
    return false;
  }
}

/** Exactly `JSON.stringify(members)` for a plain top-level object, reusing the texts of frozen members. */
export function documentText(members: Rec): string {
  // Joined by concatenation: the engine keeps the pieces until the text is read, instead of copying them into one.
  let text = '';
  for (const key of Object.keys(members)) {
    const member = memberText(members[key]);
    if (member !== undefined) text += `${text === '' ? '' : ','}${JSON.stringify(key)}:${member}`;
  }
  return `{${text}}`;
}

/**
 * Notes the stored revision each member of a kept document entered the store
 * at. A copy a view made of a kept member, written back with the same text,
 * is the member it was copied from and keeps that one's revision.
 */
function noteKept(document: Rec, revision: string): Rec {
  for (const key of Object.keys(document)) {
    const member = document[key];
    if (typeof member !== 'object' || member === null || keptMemberRevision(member) !== undefined) continue;
    const source = copiedFrom.get(member);
    const sourceRevision = source === undefined ? undefined : keptMemberRevision(source);
    if (source !== undefined && sourceRevision !== undefined) {
      const text = memberTexts.get(member);
      if (text !== undefined && text === knownMemberText(source)) {
        noteKeptMember(member, sourceRevision);
        continue;
      }
    }
    noteKeptMember(member, revision);
  }
  return document;
}

interface BroadcastMessage {
  workspaceId: string;
  updatedAt: string;
  domains?: unknown;
  source?: unknown;
  originRequestKey?: unknown;
}

/** Turns a store or native write error into the interface's codes, with their texts in the user's language. */
export function mapVaultWriteError(error: unknown, host: Pick<PrivateVaultHost, 'localizeError'>): unknown {
  const text = errorText(error);
  if (text.includes('PRIVATE_VAULT_READ_ONLY')) return new VaultError(host.localizeError(READ_ONLY, text), READ_ONLY);
  for (const code of [CONFLICT, WRITE_FAILED]) {
    if (text.includes(code)) return new VaultError(host.localizeError(code, text), code);
  }
  return error;
}

/**
 * The worker-owned part of the store (the vault worker): reads come from its
 * cache of prepared, frozen documents, writes are checked against the
 * session's reset epoch and refresh that cache.
 */
export interface WorkerOwnedStore {
  /** A mutable copy of the decoded document, tagged with the current reset epoch. */
  readVault(workspaceId: string): Promise<VaultDocument>;
  /** Fails with `PrivateVaultUnavailableError` when the document belongs to an earlier session or another workspace. */
  checkWrite(document: VaultDocument): void;
  /** Refreshes the cache from a document just written. */
  afterWrite(document: VaultDocument): void;
  /** Drops the cached document of the workspace (another context wrote or deleted it). */
  drop(workspaceId: string): void;
  readOnlyChanged(workspaceId: string, readOnly: boolean): void;
  /** The prepared document of a GET, bound to the result cache. */
  preparedRead(workspaceId: string, originRequestKey: string): Promise<VaultEpoch>;
}

export class PrivateVaultStore {
  /** Set in the vault worker. */
  worker: WorkerOwnedStore | null = null;
  private readonly readOnly = new Map<string, boolean>();
  /** The kept document per workspace: decoded, upgraded and deep-frozen, with its revision. */
  private readonly cache = new Map<string, { revision: string; document: Rec }>();
  private readonly readsInFlight = new Map<string, Promise<Rec>>();
  private readonly readGeneration = new Map<string, number>();
  private readonly writeChains = new Map<string, Promise<unknown>>();
  /**
   * Per workspace: the last "READY" recalculation status of its valuation
   * history and the key of what it was computed from (a fresh store knows none).
   */
  readonly readyRecalculations = new Map<string, { key: string; status: unknown }>();
  /** The last open positions computed from a copy of the transactions, with the copy's JSON text. */
  readonly recentPositions: Array<{ text: string; positions: unknown }> = [];
  private channel: BroadcastChannel | null = null;
  private chosen: VaultBackend | null = null;

  constructor(readonly host: PrivateVaultHost) {}

  private now(): number {
    return this.host.now ? this.host.now() : Date.now();
  }

  backend(): VaultBackend {
    if (this.host.backend) return this.host.backend;
    const native = this.host.context().native;
    if (!this.chosen || (this.chosen.kind === 'native') !== native) {
      this.chosen = native ? nativeBackend(this.host) : browserBackend();
    }
    return this.chosen;
  }

  private bumpGeneration(workspaceId: string): void {
    this.readGeneration.set(workspaceId, (this.readGeneration.get(workspaceId) ?? 0) + 1);
  }

  /** Forgets the kept document and the read in flight; a read begun before keeps nothing. */
  private forgetKept(workspaceId: string): void {
    this.cache.delete(workspaceId);
    this.readsInFlight.delete(workspaceId);
    this.bumpGeneration(workspaceId);
  }

  private dropCaches(workspaceId: string): void {
    this.worker?.drop(workspaceId);
    this.forgetKept(workspaceId);
  }

  // ---------------------------------------------------------------- read-only flag and time

  isReadOnly(workspaceId: string): boolean {
    return this.readOnly.get(workspaceId) === true;
  }

  setVaultReadOnly(workspaceId: string, readOnly: boolean): void {
    const known = this.readOnly.get(workspaceId);
    this.readOnly.set(workspaceId, readOnly);
    if (known !== undefined && known !== readOnly) this.worker?.readOnlyChanged(workspaceId, readOnly);
  }

  /** The instant at which the workspace's document is evaluated (frozen for a read-only vault). */
  vaultNow(document: Rec): Date {
    const id = typeof document.workspace?.id === 'string' ? document.workspace.id : '';
    return documentNow(document, this.isReadOnly(id), this.now());
  }

  // ---------------------------------------------------------------- read

  /**
   * A mutable document of the workspace: a view of the kept document whose
   * members are copied on first use, so a change never reaches the kept copy
   * and members nobody touches are never copied.
   */
  async readVault(workspaceId: string): Promise<VaultDocument> {
    const document = this.worker ? await this.worker.readVault(workspaceId) : copyOnWriteView(await this.keptDocument(workspaceId));
    return this.adopt(document) as VaultDocument;
  }

  /**
   * A document for reading: a new top-level object over the kept document's
   * deep-frozen members. Members may be replaced on it; one that is to be
   * changed in place must be replaced by a copy first.
   */
  async readVaultView(workspaceId: string): Promise<VaultDocument> {
    if (this.worker) return this.adopt(await this.worker.readVault(workspaceId)) as VaultDocument;
    const view = membersOf(await this.keptDocument(workspaceId));
    storeViews.add(view);
    return this.adopt(view) as VaultDocument;
  }

  /** Marks a document as read from this store (the vault worker's prepared documents too). */
  adopt<T extends object>(document: T): T {
    documentStores.set(document, this);
    return document;
  }

  /**
   * The decoded, upgraded and deep-frozen document of the stored revision.
   * The stored revision is asked for on every call (the desktop descriptor,
   * with its read-only flag; the browser's `meta` record), so a write by
   * another tab, the worker or the synchronisation layer is always seen.
   */
  private async keptDocument(workspaceId: string): Promise<Rec> {
    let flight = this.readsInFlight.get(workspaceId);
    if (!flight) {
      flight = this.loadKept(workspaceId);
      this.readsInFlight.set(workspaceId, flight);
      const forget = () => {
        if (this.readsInFlight.get(workspaceId) === flight) this.readsInFlight.delete(workspaceId);
      };
      flight.then(forget, forget);
    }
    return flight;
  }

  private async loadKept(workspaceId: string): Promise<Rec> {
    const backend = this.backend();
    const generation = this.readGeneration.get(workspaceId) ?? 0;
    const kept = this.cache.get(workspaceId);
    try {
      if (backend.revision) {
        const stored = await backend.revision(workspaceId);
        if (stored.readOnly !== undefined) this.setVaultReadOnly(workspaceId, stored.readOnly);
        if (kept && kept.revision === stored.revision && (this.readGeneration.get(workspaceId) ?? 0) === generation) return kept.document;
      } else if (backend.descriptor) {
        this.setVaultReadOnly(workspaceId, (await backend.descriptor(workspaceId)).readOnly);
      }
      const stored = await backend.read(workspaceId, backend.revision ? undefined : kept?.revision);
      if (stored.document === undefined) {
        if (kept && kept.revision === stored.revision) return kept.document;
        throw new PrivateVaultUnavailableError();
      }
      if (typeof stored.document !== 'object' || stored.document === null) throw new PrivateVaultUnavailableError();
      const document = this.keepRead(stored.document as Rec, stored.text, stored.revision);
      if ((this.readGeneration.get(workspaceId) ?? 0) === generation) this.cache.set(workspaceId, { revision: stored.revision, document });
      return document;
    } catch (error) {
      this.cache.delete(workspaceId);
      if (error instanceof PrivateVaultUnavailableError) throw error;
      throw new PrivateVaultUnavailableError();
    }
  }

  // ---------------------------------------------------------------- write

  /**
   * Writes the whole document with a new revision. On success the caller's
   * object carries the new `updatedAt`; on failure it keeps its previous one.
   * A document the store handed out becomes, member for member, the kept
   * document of the new revision: its members are frozen, and a view reading
   * them copies them again before any change.
   */
  async writeVault(document: VaultDocument, create: boolean, meta: WriteMeta = DEFAULT_WRITE_META): Promise<void> {
    const workspaceId = document.workspace?.id;
    if (typeof workspaceId !== 'string' || workspaceId === '') throw new Error('Private Vault workspace id is missing.');
    if (this.isReadOnly(workspaceId)) throw new VaultError(READ_ONLY, READ_ONLY);
    const origin = vaultDocumentTags(document).originRequestKey;
    const fullMeta: WriteMeta = { ...meta, domains: [...meta.domains], ...(origin && !meta.originRequestKey ? { originRequestKey: origin } : {}) };
    this.worker?.checkWrite(document);
    const previous = document.updatedAt;
    document.updatedAt = nextVaultRevision(previous, this.now());
    const backend = this.backend();
    const members = documentMembers(document);
    try {
      if (this.worker) {
        if (backend.kind === 'browser') this.dropCaches(workspaceId);
        await backend.write(workspaceId, copyPlainData(members), create ? undefined : previous);
        if (backend.kind === 'browser') this.dropCaches(workspaceId);
      } else {
        // A document the store handed out is frozen as it goes out: its members become those of the
        // kept document, and the text of a member written before is not made again.
        const handedOut = isStoreDocument(document);
        if (handedOut) for (const key of Object.keys(members)) freezeData(members[key]);
        this.forgetKept(workspaceId);
        if (handedOut && backend.writeText) {
          await backend.writeText(workspaceId, documentText(members), document.updatedAt, create ? undefined : previous);
        } else {
          // Every back end takes the document's text before its first pause, so no copy is needed.
          await backend.write(workspaceId, members, create ? undefined : previous);
        }
        this.forgetKept(workspaceId);
        if (handedOut && backend.revision) this.cache.set(workspaceId, { revision: document.updatedAt, document: this.keepWritten(members, document.updatedAt) });
      }
      this.worker?.checkWrite(document);
    } catch (error) {
      document.updatedAt = previous;
      throw mapVaultWriteError(error, this.host);
    }
    this.worker?.afterWrite(document);
    this.post({ workspaceId, updatedAt: document.updatedAt, ...fullMeta });
    this.host.countPerf(`vault-write:${fullMeta.source}`);
    this.host.written(workspaceId, document.updatedAt, false, fullMeta);
  }

  /**
   * The kept document of a stored document just parsed. The stored text is
   * kept with its members: where it is exactly what JSON.stringify wrote, the
   * first write that needs a member's text takes it from there instead of
   * making it again.
   */
  private keepRead(parsed: Rec, text: string | undefined, revision: string): Rec {
    if (typeof text !== 'string') return noteKept(freezeData(upgradeVaultDocument(parsed, this.now())), revision);
    const stored: StoredText = { text, parsed };
    for (const key of Object.keys(parsed)) {
      const value = parsed[key];
      if (typeof value === 'object' && value !== null) storedTexts.set(freezeData(value), stored);
    }
    return this.keepWritten(parsed, revision);
  }

  /**
   * The kept document of a revision just written: the written members,
   * frozen where they are not yet, upgraded as a read of the stored text
   * would upgrade them (a member the upgrade changes is copied first).
   */
  private keepWritten(members: Rec, revision: string): Rec {
    const trial = membersOf(members);
    // The upgrade always sets the FIRE plan's withdrawal sources anew.
    if (typeof trial.firePlan === 'object' && trial.firePlan !== null && !Array.isArray(trial.firePlan)) trial.firePlan = { ...trial.firePlan };
    try {
      upgradeVaultDocument(trial, this.now());
      return noteKept(freezeData(trial), revision);
    } catch (error) {
      if (!(error instanceof TypeError)) throw error;
    }
    const view = copyOnWriteView(members);
    upgradeVaultDocument(view, this.now());
    return noteKept(freezeData(membersOf(documentMembers(view))), revision);
  }

  async hasPrivateVault(workspaceId: string): Promise<boolean> {
    try {
      return await this.backend().has(workspaceId);
    } catch {
      return false;
    }
  }

  /** Writes the initial document of a new PRIVATE workspace; fails with a write conflict when one exists. */
  async createPrivateVault(workspace: VaultWorkspace): Promise<void> {
    await this.writeVault(createInitialVaultDocument(workspace, this.now()), true);
  }

  async deletePrivateVault(workspaceId: string): Promise<void> {
    this.dropCaches(workspaceId);
    this.readOnly.delete(workspaceId);
    this.readyRecalculations.delete(workspaceId);
    await this.backend().remove(workspaceId);
    this.post({ workspaceId, updatedAt: '', ...DEFAULT_WRITE_META });
    try {
      await this.host.clearRequestLog(workspaceId);
    } catch {
      // The request log is cleared on a best-effort basis.
    }
  }

  /** A plain, independent copy of the document (it may be cloned or sent anywhere). */
  async exportPrivateVault(workspaceId: string): Promise<VaultDocument> {
    if (this.worker) return this.worker.readVault(workspaceId);
    return copyPlainData(await this.keptDocument(workspaceId)) as VaultDocument;
  }

  /** Stores a transferred document as a creation, under the workspace lock. */
  async importPrivateVault(document: VaultDocument): Promise<void> {
    await this.withVaultLock(document.workspace.id, () =>
      this.writeVault(document, true, { domains: [...IMPORT_DOMAINS], source: 'vault-import' }),
    );
  }

  // ---------------------------------------------------------------- lock

  /** Runs the action exclusively per workspace (a Web Lock shared by the profile's tabs, else a chain in this context). */
  withVaultLock<T>(workspaceId: string, action: () => Promise<T>): Promise<T> {
    const locks = typeof navigator !== 'undefined' ? navigator.locks : undefined;
    if (!this.host.backend && locks?.request) {
      return locks.request(`${VAULT_LOCK_PREFIX}${workspaceId}`, { mode: 'exclusive' }, action) as Promise<T>;
    }
    const previous = this.writeChains.get(workspaceId) ?? Promise.resolve();
    const run = previous.then(action, action);
    const tail = run.catch(() => undefined);
    this.writeChains.set(workspaceId, tail);
    void tail.then(() => {
      if (this.writeChains.get(workspaceId) === tail) this.writeChains.delete(workspaceId);
    });
    return run;
  }

  // ---------------------------------------------------------------- other contexts

  private openChannel(): BroadcastChannel | null {
    if (!this.host.broadcast || typeof BroadcastChannel === 'undefined') return null;
    if (!this.channel) {
      this.channel = new BroadcastChannel(VAULT_CHANNEL);
      this.channel.onmessage = (event: MessageEvent) => this.receive(event.data);
    }
    return this.channel;
  }

  /** Opens the broadcast channel so this context hears other tabs' writes. */
  listen(): void {
    this.openChannel();
  }

  private post(message: BroadcastMessage): void {
    try {
      this.openChannel()?.postMessage(message);
    } catch {
      // Another tab learns of the write at its next read.
    }
  }

  private receive(data: unknown): void {
    if (typeof data !== 'object' || data === null) return;
    const message = data as BroadcastMessage;
    if (typeof message.workspaceId !== 'string') return;
    this.dropCaches(message.workspaceId);
    const meta: WriteMeta = Array.isArray(message.domains)
      ? {
          domains: message.domains as WriteDomain[],
          source: typeof message.source === 'string' ? message.source : 'legacy',
          ...(typeof message.originRequestKey === 'string' ? { originRequestKey: message.originRequestKey } : {}),
        }
      : { ...DEFAULT_WRITE_META, domains: [...DEFAULT_WRITE_META.domains] };
    this.host.written(message.workspaceId, typeof message.updatedAt === 'string' ? message.updatedAt : '', false, meta);
  }

  /** Drops every cache and flag (session reset). */
  clear(): void {
    for (const id of new Set([...this.cache.keys(), ...this.readsInFlight.keys(), ...this.readGeneration.keys()])) this.bumpGeneration(id);
    this.cache.clear();
    this.readsInFlight.clear();
    this.readOnly.clear();
    this.readyRecalculations.clear();
    this.recentPositions.length = 0;
    this.channel?.close();
    this.channel = null;
  }
}

// ---------------------------------------------------------------- the installed host's store

let current: { host: PrivateVaultHost; store: PrivateVaultStore } | null = null;

/** The store of the installed host. */
export function vaultStore(): PrivateVaultStore {
  const host = privateVaultHost();
  if (!current || current.host !== host) current = { host, store: new PrivateVaultStore(host) };
  return current.store;
}

export const readVault = (workspaceId: string) => vaultStore().readVault(workspaceId);
export const writeVault = (document: VaultDocument, create: boolean, meta?: WriteMeta) => vaultStore().writeVault(document, create, meta);
export const hasPrivateVault = (workspaceId: string) => vaultStore().hasPrivateVault(workspaceId);
export const createPrivateVault = (workspace: VaultWorkspace) => vaultStore().createPrivateVault(workspace);
export const deletePrivateVault = (workspaceId: string) => vaultStore().deletePrivateVault(workspaceId);
export const exportPrivateVault = (workspaceId: string) => vaultStore().exportPrivateVault(workspaceId);
export const importPrivateVault = (document: VaultDocument) => vaultStore().importPrivateVault(document);
export const withVaultLock = <T>(workspaceId: string, action: () => Promise<T>) => vaultStore().withVaultLock(workspaceId, action);
export const setVaultReadOnly = (workspaceId: string, readOnly: boolean) => vaultStore().setVaultReadOnly(workspaceId, readOnly);
export const vaultNow = (document: Rec) => vaultStore().vaultNow(document);
