// Guarded access to the browser's storage areas and cookies. Storage can be
// blocked, full or absent (pre-rendering); every failure reads as absent and
// every failed write is skipped, so callers never see a storage error.

export type StorageArea = 'local' | 'session';

function area(kind: StorageArea): Storage | null {
  if (typeof window === 'undefined') return null;
  try {
    return kind === 'local' ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

/** Reads a key; null when absent or when storage cannot be read. */
export function storageGet(key: string, kind: StorageArea = 'local'): string | null {
  try {
    return area(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes a key; answers false when the write failed (quota, blocked storage). */
export function storageSet(key: string, value: string, kind: StorageArea = 'local'): boolean {
  const target = area(kind);
  if (!target) return false;
  try {
    target.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

/** Removes a key; failures are ignored. */
export function storageRemove(key: string, kind: StorageArea = 'local'): void {
  try {
    area(kind)?.removeItem(key);
  } catch {
    // blocked storage: nothing to remove
  }
}

/** Every key of a storage area, in index order; empty when storage cannot be read. */
export function storageKeys(kind: StorageArea = 'local'): string[] {
  const target = area(kind);
  if (!target) return [];
  const keys: string[] = [];
  try {
    for (let i = 0; i < target.length; i += 1) {
      const key = target.key(i);
      if (key !== null) keys.push(key);
    }
  } catch {
    return keys;
  }
  return keys;
}

/** Reads and parses a JSON value; null when absent or unreadable. */
export function storageGetJson<T = unknown>(key: string, kind: StorageArea = 'local'): T | null {
  const text = storageGet(key, kind);
  if (text === null) return null;
  try {
    return JSON.parse(text) as T;
  } catch {
    return null;
  }
}

function documentOrNull(): Document | null {
  return typeof document === 'undefined' ? null : document;
}

/** The raw text of the first cookie of that name, or null. */
export function readCookie(name: string): string | null {
  const doc = documentOrNull();
  if (!doc) return null;
  let all: string;
  try {
    all = doc.cookie;
  } catch {
    return null;
  }
  const prefix = `${name}=`;
  for (const part of all.split(';')) {
    const text = part.trim();
    if (text.startsWith(prefix)) return text.slice(prefix.length);
  }
  return null;
}

/** Writes a cookie on path "/" with SameSite=Lax, Secure on HTTPS pages. The value must be cookie-safe. */
export function writeCookie(name: string, value: string, maxAgeSeconds: number): void {
  const doc = documentOrNull();
  if (!doc) return;
  const secure = typeof location !== 'undefined' && location.protocol === 'https:' ? '; Secure' : '';
  try {
    doc.cookie = `${name}=${value}; Path=/; Max-Age=${Math.max(0, Math.floor(maxAgeSeconds))}; SameSite=Lax${secure}`;
  } catch {
    // cookies blocked
  }
}

/** Expires a cookie written by writeCookie. */
export function expireCookie(name: string): void {
  writeCookie(name, '', 0);
}
