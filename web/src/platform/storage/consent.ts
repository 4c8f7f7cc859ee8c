// Consent to optional preference storage, and the one gate through which every
// preference key is read and written.

import { isDesktopApp } from '../../desktop/native';
import {
  expireCookie,
  readCookie,
  storageGet,
  storageKeys,
  storageRemove,
  storageSet,
  writeCookie,
} from './browserStorage';
import {
  ACCENT_STORAGE_KEY,
  FONT_SIZE_STORAGE_KEY,
  LANGUAGE_STORAGE_KEY,
  THEME_STORAGE_KEY,
  WORKING_STATE_KEYS,
  isAlwaysAllowedKey,
  isPurgedOnWithdrawal,
} from './storageKeys';

export const CONSENT_COOKIE = 'tallowmere_cookie_consent';
export const CONSENT_MAX_AGE_SECONDS = 180 * 24 * 60 * 60;
export const NATIVE_CONSENT_KEY = WORKING_STATE_KEYS.nativeCookieConsent;
export const LANGUAGE_COOKIE = 'tallowmere_language';
export const LANGUAGE_COOKIE_MAX_AGE_SECONDS = 31_536_000;

export const CONSENT_CHANGED_EVENT = 'tallowmere:cookie-consent-changed';
export const OPEN_COOKIE_SETTINGS_EVENT = 'tallowmere:open-cookie-settings';

export interface ConsentRecord {
  version: 1;
  preferences: boolean;
  decidedAt: string;
}

function decodeRecord(text: string | null): ConsentRecord | null {
  if (text === null || text === '') return null;
  try {
    const value: unknown = JSON.parse(decodeURIComponent(text));
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
    const record = value as Record<string, unknown>;
    if (record.version !== 1 || typeof record.preferences !== 'boolean' || typeof record.decidedAt !== 'string') {
      return null;
    }
    return { version: 1, preferences: record.preferences, decidedAt: record.decidedAt };
  } catch {
    return null;
  }
}

function encodeRecord(record: ConsentRecord): string {
  return encodeURIComponent(JSON.stringify(record));
}

/** The current consent record, or null when no valid decision is stored. */
export function readConsent(): ConsentRecord | null {
  if (typeof window === 'undefined') return null;
  const desktop = isDesktopApp();
  if (desktop) {
    const copy = decodeRecord(storageGet(NATIVE_CONSENT_KEY));
    if (copy) return copy;
  }
  const cookieText = readCookie(CONSENT_COOKIE);
  const fromCookie = decodeRecord(cookieText);
  if (fromCookie && desktop && cookieText !== null) storageSet(NATIVE_CONSENT_KEY, cookieText);
  return fromCookie;
}

/** True only when the visitor allowed preference storage. */
export function hasPreferenceConsent(): boolean {
  return readConsent()?.preferences === true;
}

function mayUse(key: string): boolean {
  return isAlwaysAllowedKey(key) || hasPreferenceConsent();
}

/** Reads a preference key through the gate: null without consent (always-allowed keys excepted). */
export function readPreference(key: string): string | null {
  if (typeof window === 'undefined' || !mayUse(key)) return null;
  return storageGet(key);
}

/** Writes a preference key through the gate; skipped without consent (always-allowed keys excepted). */
export function writePreference(key: string, value: string): void {
  if (typeof window === 'undefined' || !mayUse(key)) return;
  storageSet(key, value);
}

/** Removes a local-storage key without any check. */
export function removeStoredKey(key: string): void {
  storageRemove(key);
}

function purgePreferences(): void {
  const keys = storageKeys();
  for (let i = keys.length - 1; i >= 0; i -= 1) {
    if (isPurgedOnWithdrawal(keys[i])) storageRemove(keys[i]);
  }
  expireCookie(LANGUAGE_COOKIE);
}

/** Records a consent decision, purges preferences when refused, and announces the new record. */
export function decideConsent(preferences: boolean): ConsentRecord {
  const record: ConsentRecord = { version: 1, preferences, decidedAt: new Date().toISOString() };
  const encoded = encodeRecord(record);
  if (isDesktopApp()) storageSet(NATIVE_CONSENT_KEY, encoded);
  writeCookie(CONSENT_COOKIE, encoded, CONSENT_MAX_AGE_SECONDS);
  if (!preferences) purgePreferences();
  if (typeof window !== 'undefined') {
    window.dispatchEvent(new CustomEvent<ConsentRecord>(CONSENT_CHANGED_EVENT, { detail: record }));
  }
  return record;
}

/** Asks the cookie settings dialog to open. */
export function openCookieSettings(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(OPEN_COOKIE_SETTINGS_EVENT));
}

/** Subscribes to requests to open the cookie settings; returns the unsubscribe function. */
export function onOpenCookieSettings(listener: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const handler = () => listener();
  window.addEventListener(OPEN_COOKIE_SETTINGS_EVENT, handler);
  return () => window.removeEventListener(OPEN_COOKIE_SETTINGS_EVENT, handler);
}

/** Subscribes to consent decisions; returns the unsubscribe function. */
export function onConsentChanged(listener: (record: ConsentRecord) => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const handler = (event: Event) => listener((event as CustomEvent<ConsentRecord>).detail);
  window.addEventListener(CONSENT_CHANGED_EVENT, handler);
  return () => window.removeEventListener(CONSENT_CHANGED_EVENT, handler);
}

/** The language cookie, read only with preference consent. */
export function readLanguageCookie(): string | null {
  if (!hasPreferenceConsent()) return null;
  const text = readCookie(LANGUAGE_COOKIE);
  if (text === null) return null;
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

/** Writes the language cookie, only with preference consent. */
export function writeLanguageCookie(language: string): void {
  if (!hasPreferenceConsent()) return;
  writeCookie(LANGUAGE_COOKIE, encodeURIComponent(language), LANGUAGE_COOKIE_MAX_AGE_SECONDS);
}

/** After an acceptance, stores the appearance and language the document currently shows. */
export function persistAppearanceAfterConsent(): void {
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  const language = root.getAttribute('lang');
  if (language) {
    writePreference(LANGUAGE_STORAGE_KEY, language);
    writeLanguageCookie(language);
  }
  const pairs: [string, string][] = [
    ['data-theme', THEME_STORAGE_KEY],
    ['data-font-size', FONT_SIZE_STORAGE_KEY],
    ['data-accent', ACCENT_STORAGE_KEY],
  ];
  for (const [attribute, key] of pairs) {
    const value = root.getAttribute(attribute);
    if (value) writePreference(key, value);
  }
}
