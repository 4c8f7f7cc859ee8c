// The four interface languages, public pages, and the start-up language choice.

import { isDesktopApp } from '../desktop/native';
import { readLanguageCookie } from './storage/consent';
import { storageGet } from './storage/browserStorage';
import { LANGUAGE_STORAGE_KEY } from './storage/storageKeys';

export const LANGUAGES = ['en', 'pl', 'de', 'fr'] as const;
export type Language = (typeof LANGUAGES)[number];
export const DEFAULT_LANGUAGE: Language = 'en';

export const LANGUAGE_OPTIONS: readonly { value: Language; label: string }[] = [
  { value: 'en', label: 'English' },
  { value: 'pl', label: 'Polski' },
  { value: 'de', label: 'Deutsch' },
  { value: 'fr', label: 'Français' },
];

export function isLanguage(value: unknown): value is Language {
  return typeof value === 'string' && (LANGUAGES as readonly string[]).includes(value);
}

/** The language part of a tag ("de-AT" → "de") when it is one of the four, else null. */
export function languageOfTag(tag: string | null | undefined): Language | null {
  if (!tag) return null;
  const base = tag.split('-')[0].toLowerCase();
  return isLanguage(base) ? base : null;
}

/** Paths whose language is addressed by the URL (outside the desktop program). */
export const PUBLIC_PATHS: readonly string[] = [
  '/',
  '/privacy',
  '/cookies',
  '/terms',
  '/supported-markets',
  '/download',
  '/download/macos',
  '/download/windows',
  '/login',
  '/register',
];

/** True for a public page: one of the public paths (one trailing "/" ignored), outside the desktop program. */
export function isPublicPath(pathname: string): boolean {
  if (isDesktopApp()) return false;
  const trimmed = pathname.endsWith('/') ? pathname.slice(0, -1) : pathname;
  return PUBLIC_PATHS.includes(trimmed === '' ? '/' : trimmed);
}

function queryLanguage(search: string): Language | null {
  const value = new URLSearchParams(search).get('lang');
  return isLanguage(value) ? value : null;
}

/** The language the page should start in; the first rule that answers wins. */
export function detectLanguage(): Language {
  if (typeof window === 'undefined') return DEFAULT_LANGUAGE;
  // A public page's language is addressed by its URL. The document's own lang
  // attribute is not a choice: the served document always says "en", so a
  // page opened without `lang` goes on to the stored choice and the browser.
  if (isPublicPath(window.location.pathname)) {
    const fromQuery = queryLanguage(window.location.search);
    if (fromQuery) return fromQuery;
  }
  const stored = storageGet(LANGUAGE_STORAGE_KEY);
  if (isLanguage(stored)) return stored;
  const fromCookie = readLanguageCookie();
  if (isLanguage(fromCookie)) return fromCookie;
  const nav = typeof navigator === 'undefined' ? undefined : navigator;
  const preferred = nav?.languages && nav.languages.length > 0 ? nav.languages : nav?.language ? [nav.language] : [];
  for (const tag of preferred) {
    const language = languageOfTag(tag);
    if (language) return language;
  }
  return DEFAULT_LANGUAGE;
}

/** The language shown by the document (its lang attribute), else the browser's, else English. */
export function documentLanguage(): Language {
  if (typeof document !== 'undefined') {
    const fromDocument = languageOfTag(document.documentElement.getAttribute('lang'));
    if (fromDocument) return fromDocument;
  }
  if (typeof navigator !== 'undefined') {
    const fromBrowser = languageOfTag(navigator.language);
    if (fromBrowser) return fromBrowser;
  }
  return DEFAULT_LANGUAGE;
}

/** The locale tag the platform formatters use for an interface language. */
export const LOCALE_TAGS: Record<Language, string> = { en: 'en-US', pl: 'pl-PL', de: 'de-DE', fr: 'fr-FR' };

/**
 * The locale tag dates are written with: English dates read day first, in the
 * British order, wherever they appear; numbers keep LOCALE_TAGS.
 */
export function dateLocale(locale: string): string {
  return /^en(?:-US)?$/i.test(locale) ? 'en-GB' : locale;
}
