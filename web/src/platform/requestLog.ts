// The Private Vault request log: every server request the page sends while a
// PRIVATE workspace is selected, kept on this device only. Entries are
// sealed with AES-256-GCM under a device key that cannot be exported, bound
// to their workspace id, and the workspace keeps its latest 1,000 requests.
// Bodies are summarised with secrets redacted; headers are never recorded.

export const REQUEST_LOG_DATABASE = 'tallowmere-private-vault-request-log';
export const REQUEST_LOG_CHANGED_EVENT = 'tallowmere:private-vault-request-log-changed';
export const REQUEST_LOG_PREVIEW_LIMIT = 131_072;
export const REQUEST_LOG_KEEP = 1_000;
export const REQUEST_LOG_PRUNE_ABOVE = 1_100;
export const REQUEST_LOG_BATCH = 50;
export const REQUEST_LOG_DEFAULT_LIMIT = 100;
export const REQUEST_LOG_MAX_LIMIT = 250;
const FLUSH_DELAY_MS = 1_000;
const LIST_PAGE = 200;
const REDACTED = '[REDACTED]';

export type RequestBodyKind = 'NONE' | 'JSON' | 'TEXT' | 'FORM' | 'BINARY';
export type RequestOutcome = 'SUCCESS' | 'ERROR';

export interface RequestBodyDescription {
  bodyKind: RequestBodyKind;
  bodyFields: string[];
  bodyBytes: number | null;
  bodyPreview: string | null;
  bodyTruncated: boolean;
}

/** What the API client reports about one request. */
export interface RequestLogInput extends RequestBodyDescription {
  workspaceId: string;
  requestedAt: string;
  method: string;
  url: string;
  status: number | null;
  durationMs: number;
  outcome: RequestOutcome;
}

export interface RequestLogEntry extends RequestLogInput {
  id: string;
}

export interface RequestLogCursor {
  requestedAt: string;
  id: string;
}

/** "ALL", "ERROR", "SUCCESS", "NETWORK_ERROR" or "HTTP_" and a status number. */
export type RequestLogStatusFilter = string;

export interface RequestLogListOptions {
  limit?: number;
  cursor?: RequestLogCursor | null;
  statusFilter?: RequestLogStatusFilter;
}

export interface RequestLogPage {
  entries: RequestLogEntry[];
  nextCursor: RequestLogCursor | null;
}

// ---------------------------------------------------------------- redaction

const SECRET_PARTS = [
  'password',
  'passphrase',
  'secret',
  'authorization',
  'cookie',
  'credential',
  'apiKey',
  'privateKey',
  'accessToken',
  'refreshToken',
  'idToken',
  'verificationToken',
  'recoveryCode',
  'recoveryCodes',
  'twoFactorCode',
  'totpCode',
  'oneTimeCode',
  'verificationCode',
].map((part) => part.toLowerCase());

// Names that are secrets only as a whole: `exchangeCode` or `tokenCount` stay visible.
const SECRET_NAMES = new Set(['token', 'code', 'challengetoken']);

/** True for a field or parameter name whose value is never recorded. */
export function isSecretName(name: string): boolean {
  const lower = name.toLowerCase();
  return SECRET_NAMES.has(lower) || SECRET_PARTS.some((part) => lower.includes(part));
}

/** The value with every secret-named member replaced, at any depth. */
export function redactValue(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(redactValue);
  if (typeof value === 'object' && value !== null) {
    const out: Record<string, unknown> = {};
    for (const [key, inner] of Object.entries(value)) out[key] = isSecretName(key) ? REDACTED : redactValue(inner);
    return out;
  }
  return value;
}

function decodeQueryPart(text: string): string {
  try {
    return decodeURIComponent(text.replace(/\+/g, ' '));
  } catch {
    return text;
  }
}

/** Path and query of a request URL, with the values of secret-named query parameters redacted. */
export function requestLogUrl(url: string): string {
  const parsed = new URL(url, 'https://tallowmere.invalid');
  if (!parsed.search) return parsed.pathname;
  const parameters = parsed.search
    .slice(1)
    .split('&')
    .map((part) => {
      const at = part.indexOf('=');
      const name = at < 0 ? part : part.slice(0, at);
      return isSecretName(decodeQueryPart(name)) ? `${name}=${REDACTED}` : part;
    });
  return `${parsed.pathname}?${parameters.join('&')}`;
}

// ---------------------------------------------------------------- body description

const byteLength = (text: string) => new TextEncoder().encode(text).length;
const sortedDistinct = (names: Iterable<string>) => [...new Set(names)].sort();

function preview(text: string): Pick<RequestBodyDescription, 'bodyPreview' | 'bodyTruncated'> {
  return text.length > REQUEST_LOG_PREVIEW_LIMIT
    ? { bodyPreview: text.slice(0, REQUEST_LOG_PREVIEW_LIMIT), bodyTruncated: true }
    : { bodyPreview: text, bodyTruncated: false };
}

function fieldsPreview(entries: [string, unknown][]): string {
  const grouped = new Map<string, unknown[]>();
  for (const [name, value] of entries) {
    const shown =
      typeof value === 'string'
        ? value
        : { fileName: (value as File).name ?? null, type: (value as Blob).type, bytes: (value as Blob).size };
    const list = grouped.get(name) ?? [];
    list.push(shown);
    grouped.set(name, list);
  }
  const out: Record<string, unknown> = {};
  for (const [name, values] of grouped) out[name] = isSecretName(name) ? REDACTED : values.length === 1 ? values[0] : values;
  return JSON.stringify(out, null, 2);
}

const none = (): RequestBodyDescription => ({ bodyKind: 'NONE', bodyFields: [], bodyBytes: null, bodyPreview: null, bodyTruncated: false });
const binary = (bytes: number | null): RequestBodyDescription => ({
  bodyKind: 'BINARY',
  bodyFields: [],
  bodyBytes: bytes,
  bodyPreview: null,
  bodyTruncated: false,
});

/** Kind, field names, size and redacted preview of a request body. */
export function describeRequestBody(body: unknown): RequestBodyDescription {
  if (body === null || body === undefined) return none();
  if (typeof body === 'string') {
    let parsed: unknown;
    try {
      parsed = JSON.parse(body);
    } catch {
      return { bodyKind: 'TEXT', bodyFields: [], bodyBytes: byteLength(body), ...preview(body) };
    }
    const fields = typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? Object.keys(parsed).sort() : [];
    return { bodyKind: 'JSON', bodyFields: fields, bodyBytes: byteLength(body), ...preview(JSON.stringify(redactValue(parsed), null, 2)) };
  }
  if (typeof FormData !== 'undefined' && body instanceof FormData) {
    const entries = [...body.entries()] as [string, unknown][];
    return { bodyKind: 'FORM', bodyFields: sortedDistinct(entries.map(([name]) => name)), bodyBytes: null, ...preview(fieldsPreview(entries)) };
  }
  if (typeof URLSearchParams !== 'undefined' && body instanceof URLSearchParams) {
    const entries = [...body.entries()] as [string, unknown][];
    return {
      bodyKind: 'FORM',
      bodyFields: sortedDistinct(entries.map(([name]) => name)),
      bodyBytes: byteLength(body.toString()),
      ...preview(fieldsPreview(entries)),
    };
  }
  if (typeof Blob !== 'undefined' && body instanceof Blob) return binary(body.size);
  if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return binary(body.byteLength);
  return binary(null);
}

// ---------------------------------------------------------------- storage

/** One stored record: only the indexing fields are in the clear. */
export interface StoredRequestRecord {
  id: string;
  workspaceId: string;
  requestedAt: string;
  iv: Uint8Array<ArrayBuffer>;
  ciphertext: ArrayBuffer;
}

/** The writes of one batch, all inside one read-write transaction. */
export interface RequestLogWrite {
  put(record: StoredRequestRecord): void;
  count(workspaceId: string): Promise<number>;
  /** Deletes the workspace's oldest records (by request time, then id). */
  deleteOldest(workspaceId: string, count: number): Promise<void>;
}

export interface RequestLogStorage {
  deviceKey(): Promise<CryptoKey>;
  write(run: (write: RequestLogWrite) => Promise<void>): Promise<void>;
  /** Up to `count` records of the workspace, newest first, strictly older than `below` when given. */
  newest(workspaceId: string, below: RequestLogCursor | null, count: number): Promise<StoredRequestRecord[]>;
  clear(workspaceId: string): Promise<void>;
}

const UNAVAILABLE = 'Private Vault request log is unavailable.';
const OPEN_FAILED = 'Unable to open Private Vault log.';
const OPERATION_FAILED = 'Private Vault log operation failed.';
const TRANSACTION_FAILED = 'Private Vault log transaction failed.';
const TRANSACTION_ABORTED = 'Private Vault log transaction was aborted.';
const DEVICE_KEY = 'private-vault-request-log-device-key';
const VERSION = 2;

function idbRequest<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(new Error(OPERATION_FAILED));
  });
}

function idbDone(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(new Error(TRANSACTION_FAILED));
    tx.onabort = () => reject(new Error(tx.error ? TRANSACTION_FAILED : TRANSACTION_ABORTED));
  });
}

const workspaceRange = (workspaceId: string, below: RequestLogCursor | null) =>
  below
    ? IDBKeyRange.bound([workspaceId], [workspaceId, below.requestedAt, below.id], false, true)
    : IDBKeyRange.bound([workspaceId], [workspaceId, []]);

/** The browser storage: IndexedDB with one shared connection and one shared device key. */
export function indexedDbRequestLogStorage(): RequestLogStorage {
  let connection: Promise<IDBDatabase> | null = null;
  let key: Promise<CryptoKey> | null = null;

  const open = (): Promise<IDBDatabase> => {
    if (typeof indexedDB === 'undefined' || typeof crypto === 'undefined' || !crypto.subtle) return Promise.reject(new Error(UNAVAILABLE));
    connection ??= new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open(REQUEST_LOG_DATABASE, VERSION);
      request.onupgradeneeded = () => {
        const db = request.result;
        const requests = db.objectStoreNames.contains('requests')
          ? request.transaction!.objectStore('requests')
          : db.createObjectStore('requests', { keyPath: 'id' });
        if (!requests.indexNames.contains('workspaceId')) requests.createIndex('workspaceId', 'workspaceId', { unique: false });
        if (!requests.indexNames.contains('workspaceRequestedAt')) {
          requests.createIndex('workspaceRequestedAt', ['workspaceId', 'requestedAt', 'id'], { unique: true });
        }
        if (!db.objectStoreNames.contains('keys')) db.createObjectStore('keys');
      };
      request.onsuccess = () => {
        const db = request.result;
        db.onversionchange = () => {
          db.close();
          connection = null;
          key = null;
        };
        resolve(db);
      };
      request.onerror = () => reject(new Error(OPEN_FAILED));
      request.onblocked = () => reject(new Error(OPEN_FAILED));
    }).catch((error: unknown) => {
      connection = null;
      throw error;
    });
    return connection;
  };

  const readKey = async (db: IDBDatabase) =>
    (await idbRequest(db.transaction('keys', 'readonly').objectStore('keys').get(DEVICE_KEY))) as CryptoKey | undefined;

  const loadKey = async (): Promise<CryptoKey> => {
    const db = await open();
    const existing = await readKey(db);
    if (existing) return existing;
    const fresh = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    try {
      // `add` never replaces a key another tab stored first; the loser reads the winner's back.
      const tx = db.transaction('keys', 'readwrite');
      tx.objectStore('keys').add(fresh, DEVICE_KEY);
      await idbDone(tx);
      return fresh;
    } catch {
      const stored = await readKey(db);
      if (!stored) throw new Error(OPERATION_FAILED);
      return stored;
    }
  };

  return {
    deviceKey() {
      key ??= loadKey().catch((error: unknown) => {
        key = null;
        throw error;
      });
      return key;
    },
    async write(run) {
      const db = await open();
      const tx = db.transaction('requests', 'readwrite');
      const done = idbDone(tx);
      const store = tx.objectStore('requests');
      const write: RequestLogWrite = {
        put: (record) => void store.put(record),
        count: (workspaceId) => idbRequest(store.index('workspaceId').count(workspaceId)),
        deleteOldest: (workspaceId, count) =>
          new Promise<void>((resolve, reject) => {
            let left = count;
            if (left <= 0) return resolve();
            const cursor = store.index('workspaceRequestedAt').openCursor(workspaceRange(workspaceId, null), 'next');
            cursor.onerror = () => reject(new Error(OPERATION_FAILED));
            cursor.onsuccess = () => {
              const at = cursor.result;
              if (!at) return resolve();
              at.delete();
              left -= 1;
              if (left > 0) at.continue();
              else resolve();
            };
          }),
      };
      try {
        await run(write);
      } catch (error) {
        try {
          tx.abort();
        } catch {
          // already finished
        }
        await done.catch(() => {});
        throw error;
      }
      await done;
    },
    async newest(workspaceId, below, count) {
      const db = await open();
      const tx = db.transaction('requests', 'readonly');
      const index = tx.objectStore('requests').index('workspaceRequestedAt');
      return new Promise<StoredRequestRecord[]>((resolve, reject) => {
        const found: StoredRequestRecord[] = [];
        const cursor = index.openCursor(workspaceRange(workspaceId, below), 'prev');
        cursor.onerror = () => reject(new Error(OPERATION_FAILED));
        cursor.onsuccess = () => {
          const at = cursor.result;
          if (!at) return resolve(found);
          found.push(at.value as StoredRequestRecord);
          if (found.length >= count) resolve(found);
          else at.continue();
        };
      });
    },
    async clear(workspaceId) {
      const db = await open();
      const tx = db.transaction('requests', 'readwrite');
      const done = idbDone(tx);
      const store = tx.objectStore('requests');
      const keys = await idbRequest(store.index('workspaceId').getAllKeys(workspaceId));
      for (const id of keys) store.delete(id);
      await done;
    },
  };
}

/** Records kept in memory (no IndexedDB): the same ordering and pruning rules. */
export function memoryRequestLogStorage(): RequestLogStorage & { records: Map<string, StoredRequestRecord> } {
  const records = new Map<string, StoredRequestRecord>();
  let key: Promise<CryptoKey> | null = null;
  const order = (a: StoredRequestRecord, b: StoredRequestRecord) =>
    compareText(a.requestedAt, b.requestedAt) || compareText(a.id, b.id);
  const ofWorkspace = (workspaceId: string) => [...records.values()].filter((r) => r.workspaceId === workspaceId).sort(order);
  return {
    records,
    deviceKey() {
      key ??= crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
      return key;
    },
    async write(run) {
      // Changes are staged and applied only when the whole batch succeeds, as a transaction would.
      const staged = new Map(records);
      const list = (workspaceId: string) => [...staged.values()].filter((r) => r.workspaceId === workspaceId).sort(order);
      await run({
        put: (record) => void staged.set(record.id, record),
        count: async (workspaceId) => list(workspaceId).length,
        deleteOldest: async (workspaceId, count) => {
          for (const record of list(workspaceId).slice(0, Math.max(0, count))) staged.delete(record.id);
        },
      });
      records.clear();
      for (const [id, record] of staged) records.set(id, record);
    },
    async newest(workspaceId, below, count) {
      return ofWorkspace(workspaceId)
        .filter((r) => !below || order(r, { ...r, requestedAt: below.requestedAt, id: below.id }) < 0)
        .reverse()
        .slice(0, count);
    },
    async clear(workspaceId) {
      for (const record of ofWorkspace(workspaceId)) records.delete(record.id);
    },
  };
}

// IndexedDB compares strings by UTF-16 code units, as `<` does.
function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// ---------------------------------------------------------------- the log

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true });

async function seal(key: CryptoKey, entry: RequestLogEntry): Promise<StoredRequestRecord> {
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const ciphertext = await crypto.subtle.encrypt(
    { name: 'AES-GCM', iv, additionalData: encoder.encode(entry.workspaceId) },
    key,
    encoder.encode(JSON.stringify(entry)),
  );
  return { id: entry.id, workspaceId: entry.workspaceId, requestedAt: entry.requestedAt, iv, ciphertext };
}

async function open(key: CryptoKey, record: StoredRequestRecord, workspaceId: string): Promise<RequestLogEntry | null> {
  try {
    const plain = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: record.iv, additionalData: encoder.encode(workspaceId) },
      key,
      record.ciphertext,
    );
    const entry = JSON.parse(decoder.decode(plain)) as RequestLogEntry;
    return entry && typeof entry === 'object' && entry.workspaceId === workspaceId ? entry : null;
  } catch {
    return null;
  }
}

/** Whether an entry passes a status filter ("ALL" and unknown filters pass everything). */
export function matchesStatusFilter(entry: Pick<RequestLogEntry, 'status' | 'outcome'>, filter: RequestLogStatusFilter): boolean {
  if (filter === 'ERROR') return entry.outcome === 'ERROR';
  if (filter === 'SUCCESS') return entry.outcome === 'SUCCESS';
  if (filter === 'NETWORK_ERROR') return entry.status === null;
  const http = /^HTTP_(\d+)$/.exec(filter);
  if (http) return entry.status === Number(http[1]);
  return true;
}

/** The distinct known statuses of entries, ascending (the "HTTP_" filters to offer). */
export function requestLogStatuses(entries: readonly Pick<RequestLogEntry, 'status'>[]): number[] {
  const statuses = new Set<number>();
  for (const entry of entries) if (typeof entry.status === 'number') statuses.add(entry.status);
  return [...statuses].sort((a, b) => a - b);
}

/** `limit` clamped to 1..250; 100 when absent or not a number. */
export function clampRequestLogLimit(limit: unknown): number {
  if (typeof limit !== 'number' || Number.isNaN(limit)) return REQUEST_LOG_DEFAULT_LIMIT;
  return Math.min(REQUEST_LOG_MAX_LIMIT, Math.max(1, Math.floor(limit)));
}

export interface RequestLog {
  appendRequestLogEntry(entry: RequestLogInput): Promise<void>;
  flushRequestLog(): Promise<void>;
  listRequestLog(workspaceId: string, options?: RequestLogListOptions): Promise<RequestLogPage>;
  clearRequestLog(workspaceId: string): Promise<void>;
}

interface Queued {
  entry: RequestLogEntry;
  resolve: () => void;
  reject: (error: unknown) => void;
}

export interface RequestLogOptions {
  /** Raised after every stored batch and every clearing. */
  changed?: () => void;
}

function announceChange(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(REQUEST_LOG_CHANGED_EVENT));
}

export function createRequestLog(storage: RequestLogStorage, options: RequestLogOptions = {}): RequestLog {
  const changed = options.changed ?? announceChange;
  let queue: Queued[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  let chain: Promise<void> = Promise.resolve();
  let pagehide = false;

  async function storeBatch(batch: Queued[]): Promise<void> {
    try {
      const key = await storage.deviceKey();
      const sealed = await Promise.all(batch.map((item) => seal(key, item.entry)));
      const workspaces = [...new Set(batch.map((item) => item.entry.workspaceId))];
      await storage.write(async (write) => {
        for (const record of sealed) write.put(record);
        for (const workspaceId of workspaces) {
          const count = await write.count(workspaceId);
          if (count > REQUEST_LOG_PRUNE_ABOVE) await write.deleteOldest(workspaceId, count - REQUEST_LOG_KEEP);
        }
      });
    } catch (error) {
      for (const item of batch) item.reject(error);
      return;
    }
    try {
      changed();
    } catch {
      // a listener's failure is not the log's
    }
    for (const item of batch) item.resolve();
  }

  function flushRequestLog(): Promise<void> {
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
    const taken = queue;
    queue = [];
    for (let at = 0; at < taken.length; at += REQUEST_LOG_BATCH) {
      const batch = taken.slice(at, at + REQUEST_LOG_BATCH);
      chain = chain.then(() => storeBatch(batch));
    }
    return chain;
  }

  function appendRequestLogEntry(input: RequestLogInput): Promise<void> {
    // The API client imports this module, so it stays free of the local service's imports.
    const entry: RequestLogEntry = { ...input, id: globalThis.crypto.randomUUID() };
    if (!pagehide && typeof window !== 'undefined') {
      pagehide = true;
      window.addEventListener('pagehide', () => void flushRequestLog());
    }
    return new Promise<void>((resolve, reject) => {
      queue.push({ entry, resolve, reject });
      if (queue.length >= REQUEST_LOG_BATCH) void flushRequestLog();
      else timer ??= setTimeout(() => void flushRequestLog(), FLUSH_DELAY_MS);
    });
  }

  async function listRequestLog(workspaceId: string, options: RequestLogListOptions = {}): Promise<RequestLogPage> {
    await flushRequestLog();
    const limit = clampRequestLogLimit(options.limit);
    const filter = options.statusFilter ?? 'ALL';
    const key = await storage.deviceKey();
    const kept: RequestLogEntry[] = [];
    let below = options.cursor ?? null;
    while (kept.length <= limit) {
      const records = await storage.newest(workspaceId, below, LIST_PAGE);
      for (const record of records) {
        const entry = await open(key, record, workspaceId);
        if (entry && matchesStatusFilter(entry, filter)) kept.push(entry);
        if (kept.length > limit) break;
      }
      if (records.length < LIST_PAGE) break;
      const last = records[records.length - 1];
      below = { requestedAt: last.requestedAt, id: last.id };
    }
    const entries = kept.slice(0, limit);
    const lastShown = entries[entries.length - 1];
    return {
      entries,
      nextCursor: kept.length > limit && lastShown ? { requestedAt: lastShown.requestedAt, id: lastShown.id } : null,
    };
  }

  async function clearRequestLog(workspaceId: string): Promise<void> {
    await flushRequestLog();
    await storage.clear(workspaceId);
    try {
      changed();
    } catch {
      // ignored
    }
  }

  return { appendRequestLogEntry, flushRequestLog, listRequestLog, clearRequestLog };
}

// ---------------------------------------------------------------- the page's log

let pageLog: RequestLog | null = null;
const log = () => (pageLog ??= createRequestLog(indexedDbRequestLogStorage()));

/** Queues an entry under a new id; the promise settles when its batch is stored. */
export const appendRequestLogEntry = (entry: RequestLogInput): Promise<void> => log().appendRequestLogEntry(entry);
/** Stores every queued entry now, in batches of 50, one after another. */
export const flushRequestLog = (): Promise<void> => log().flushRequestLog();
/** The workspace's entries, newest first, one page at a time. */
export const listRequestLog = (workspaceId: string, options?: RequestLogListOptions): Promise<RequestLogPage> =>
  log().listRequestLog(workspaceId, options);
/** Deletes every entry of the workspace. */
export const clearRequestLog = (workspaceId: string): Promise<void> => log().clearRequestLog(workspaceId);
