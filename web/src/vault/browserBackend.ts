// The browser back end: documents in the IndexedDB database
// "tallowmere-private-vault", each encrypted with AES-256-GCM under a device
// key that cannot be exported, so a vault can be read only in the browser
// profile that wrote it.

import type { StoredRead, VaultBackend } from './backend.ts';
import { PrivateVaultUnavailableError, VaultError } from './errors.ts';

export const VAULT_DATABASE = 'tallowmere-private-vault';
const VERSION = 2;
const DEVICE_KEY = 'private-vault-device-key';
const DEVICE_KEY_LOCK = 'tallowmere-private-vault-device-key';
const UNSUPPORTED = 'Private Vault requires a browser with IndexedDB and Web Crypto support.';
const OPEN_FAILED = 'Unable to open Private Vault.';
const OPERATION_FAILED = 'Private Vault operation failed.';
const CONFLICT = 'PRIVATE_VAULT_WRITE_CONFLICT';
const WRITE_FAILED = 'PRIVATE_VAULT_WRITE_FAILED';

interface VaultRecord {
  workspaceId: string;
  iv: ArrayBuffer;
  ciphertext: ArrayBuffer;
  updatedAt: string;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error(OPERATION_FAILED));
  });
}

function completion(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onabort = () => reject(tx.error ?? new Error(OPERATION_FAILED));
    tx.onerror = () => reject(tx.error ?? new Error(OPERATION_FAILED));
  });
}

export function openVaultDatabase(): Promise<IDBDatabase> {
  if (typeof indexedDB === 'undefined' || typeof crypto === 'undefined' || !crypto.subtle) {
    return Promise.reject(new Error(UNSUPPORTED));
  }
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(VAULT_DATABASE, VERSION);
    open.onupgradeneeded = () => {
      const db = open.result;
      const tx = open.transaction!;
      if (!db.objectStoreNames.contains('vaults')) db.createObjectStore('vaults', { keyPath: 'workspaceId' });
      if (!db.objectStoreNames.contains('meta')) {
        const meta = db.createObjectStore('meta', { keyPath: 'workspaceId' });
        const cursor = tx.objectStore('vaults').openCursor();
        cursor.onsuccess = () => {
          const at = cursor.result;
          if (!at) return;
          const value = at.value as VaultRecord;
          meta.put({ workspaceId: value.workspaceId, updatedAt: value.updatedAt });
          at.continue();
        };
      }
      if (!db.objectStoreNames.contains('keys')) db.createObjectStore('keys');
    };
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error ?? new Error(OPEN_FAILED));
    open.onblocked = () => reject(new Error(OPEN_FAILED));
  });
}

async function readKey(db: IDBDatabase): Promise<CryptoKey | undefined> {
  const tx = db.transaction('keys', 'readonly');
  return (await request(tx.objectStore('keys').get(DEVICE_KEY))) as CryptoKey | undefined;
}

/**
 * The profile's one device key. Creating it is serialised across tabs (a Web
 * Lock where there is one) and stored with `add`, which never replaces a key
 * another tab stored first: the loser reads the winner's key back, so no
 * document is ever sealed under a key that is later replaced.
 */
async function createOrReadKey(db: IDBDatabase): Promise<CryptoKey> {
  const existing = await readKey(db);
  if (existing) return existing;
  const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  try {
    const tx = db.transaction('keys', 'readwrite');
    tx.objectStore('keys').add(key, DEVICE_KEY);
    await completion(tx);
    return key;
  } catch {
    const stored = await readKey(db);
    if (!stored) throw new Error(OPERATION_FAILED);
    return stored;
  }
}

export async function loadDeviceKey(db: IDBDatabase): Promise<CryptoKey> {
  const existing = await readKey(db);
  if (existing) return existing;
  const locks = typeof navigator !== 'undefined' ? navigator.locks : undefined;
  if (locks?.request) return (await locks.request(DEVICE_KEY_LOCK, () => createOrReadKey(db))) as CryptoKey;
  return createOrReadKey(db);
}

async function withDatabase<T>(run: (db: IDBDatabase) => Promise<T>): Promise<T> {
  const db = await openVaultDatabase();
  try {
    return await run(db);
  } finally {
    db.close();
  }
}

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true });

export function browserBackend(): VaultBackend {
  return {
    kind: 'browser',
    async read(workspaceId, knownRevision): Promise<StoredRead> {
      return withDatabase(async (db) => {
        const tx = db.transaction('vaults', 'readonly');
        const record = (await request(tx.objectStore('vaults').get(workspaceId))) as VaultRecord | undefined;
        if (!record) throw new PrivateVaultUnavailableError();
        if (knownRevision !== undefined && record.updatedAt === knownRevision) return { revision: record.updatedAt };
        const key = await loadDeviceKey(db);
        const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: record.iv }, key, record.ciphertext);
        const text = decoder.decode(plain);
        return { revision: record.updatedAt, document: JSON.parse(text), text };
      });
    },
    async revision(workspaceId) {
      return withDatabase(async (db) => {
        const tx = db.transaction('meta', 'readonly');
        const record = (await request(tx.objectStore('meta').get(workspaceId))) as { updatedAt?: unknown } | undefined;
        if (!record) throw new PrivateVaultUnavailableError();
        return { revision: String(record.updatedAt ?? '') };
      });
    },
    async write(workspaceId, document, expected) {
      // The text is taken at once: the caller's document may change after this call returns to it.
      await this.writeText!(workspaceId, JSON.stringify(document), String((document as { updatedAt?: unknown }).updatedAt ?? ''), expected);
    },
    async writeText(workspaceId, text, updatedAt, expected) {
      const plain = encoder.encode(text);
      await withDatabase(async (db) => {
        const key = await loadDeviceKey(db);
        const iv = crypto.getRandomValues(new Uint8Array(12));
        const ciphertext = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, plain);
        const tx = db.transaction(['vaults', 'meta'], 'readwrite');
        const done = completion(tx);
        let conflict = false;
        const meta = tx.objectStore('meta');
        const read = meta.get(workspaceId);
        read.onsuccess = () => {
          const stored = read.result as { updatedAt?: string } | undefined;
          if ((expected === undefined && stored) || (expected !== undefined && (!stored || stored.updatedAt !== expected))) {
            conflict = true;
            tx.abort();
            return;
          }
          const record: VaultRecord = { workspaceId, iv: iv.buffer, ciphertext, updatedAt };
          tx.objectStore('vaults').put(record);
          meta.put({ workspaceId, updatedAt });
        };
        try {
          await done;
        } catch (error) {
          if (conflict) throw new VaultError(CONFLICT, CONFLICT);
          throw error instanceof Error ? error : new VaultError(WRITE_FAILED, WRITE_FAILED);
        }
      });
    },
    async has(workspaceId) {
      try {
        return await withDatabase(async (db) => {
          const tx = db.transaction('meta', 'readonly');
          return (await request(tx.objectStore('meta').getKey(workspaceId))) !== undefined;
        });
      } catch {
        return false;
      }
    },
    async remove(workspaceId) {
      await withDatabase(async (db) => {
        const tx = db.transaction(['vaults', 'meta'], 'readwrite');
        tx.objectStore('vaults').delete(workspaceId);
        tx.objectStore('meta').delete(workspaceId);
        await completion(tx);
      });
    },
  };
}
