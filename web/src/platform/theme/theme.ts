// Appearance values (theme, accent, text size): their stored keys, how each is
// read at start and how it reaches the document element, where the style
// sheet keys on the data attributes.

import { readPreference, writePreference } from '../storage/consent';
import {
  ACCENT_MIGRATED_STORAGE_KEY,
  ACCENT_STORAGE_KEY,
  FONT_SIZE_STORAGE_KEY,
  THEME_STORAGE_KEY,
} from '../storage/storageKeys';

export const THEMES = ['light', 'dark'] as const;
export type Theme = (typeof THEMES)[number];

/** The accents in the order the appearance settings list them. */
export const ACCENTS = ['graphite', 'brannoway', 'teal', 'indigo', 'orange'] as const;
export type Accent = (typeof ACCENTS)[number];
export const DEFAULT_ACCENT: Accent = 'brannoway';
/** The accent's earlier name, read as the default accent. */
export const LEGACY_ACCENT = 'sapphire';

export const FONT_SIZES = ['small', 'default', 'large'] as const;
export type FontSize = (typeof FONT_SIZES)[number];
export const DEFAULT_FONT_SIZE: FontSize = 'default';
/** Root font size in CSS pixels for each text size. */
export const FONT_SIZE_PIXELS: Readonly<Record<FontSize, number>> = { small: 12, default: 14, large: 16 };

export const THEME_ATTRIBUTE = 'data-theme';
export const ACCENT_ATTRIBUTE = 'data-accent';
export const FONT_SIZE_ATTRIBUTE = 'data-font-size';

export function isTheme(value: unknown): value is Theme {
  return typeof value === 'string' && (THEMES as readonly string[]).includes(value);
}

export function isAccent(value: unknown): value is Accent {
  return typeof value === 'string' && (ACCENTS as readonly string[]).includes(value);
}

export function isFontSize(value: unknown): value is FontSize {
  return typeof value === 'string' && (FONT_SIZES as readonly string[]).includes(value);
}

/** An accent id with the earlier name mapped to the default; null for anything else. */
export function normalizeAccent(value: unknown): Accent | null {
  if (value === LEGACY_ACCENT) return DEFAULT_ACCENT;
  return isAccent(value) ? value : null;
}

const hasWindow = () => typeof window !== 'undefined';

let systemPrefersDark: boolean | null = null;

/** Whether the system asks for a dark colour scheme; read once per page. */
export function systemPrefersDarkScheme(): boolean {
  if (systemPrefersDark === null) {
    try {
      systemPrefersDark = hasWindow() && typeof window.matchMedia === 'function'
        ? window.matchMedia('(prefers-color-scheme: dark)').matches
        : false;
    } catch {
      systemPrefersDark = false;
    }
  }
  return systemPrefersDark;
}

/** Forgets the system preference read earlier (tests only). */
export function forgetSystemScheme(): void {
  systemPrefersDark = null;
}

/** The starting theme: the given one, else the stored one, else the system's preference. */
export function resolveTheme(initial?: Theme | null): Theme {
  if (!hasWindow()) return 'light';
  if (isTheme(initial)) return initial;
  const stored = readPreference(THEME_STORAGE_KEY);
  if (isTheme(stored)) return stored;
  return systemPrefersDarkScheme() ? 'dark' : 'light';
}

/**
 * The starting accent. A device that stored "graphite" or "sapphire" before the
 * default accent was renamed gets the default once (and stores it); afterwards
 * every stored accent is kept.
 */
export function resolveAccent(): Accent {
  if (!hasWindow()) return DEFAULT_ACCENT;
  let stored = readPreference(ACCENT_STORAGE_KEY);
  if (readPreference(ACCENT_MIGRATED_STORAGE_KEY) !== '1') {
    if (stored === 'graphite' || stored === LEGACY_ACCENT) {
      stored = DEFAULT_ACCENT;
      writePreference(ACCENT_STORAGE_KEY, DEFAULT_ACCENT);
    }
    writePreference(ACCENT_MIGRATED_STORAGE_KEY, '1');
  }
  return normalizeAccent(stored) ?? DEFAULT_ACCENT;
}

/** The starting text size: the stored one when valid, else the default. */
export function resolveFontSize(): FontSize {
  if (!hasWindow()) return DEFAULT_FONT_SIZE;
  const stored = readPreference(FONT_SIZE_STORAGE_KEY);
  return isFontSize(stored) ? stored : DEFAULT_FONT_SIZE;
}

function applyAttribute(attribute: string, key: string, value: string): void {
  if (typeof document !== 'undefined') document.documentElement.setAttribute(attribute, value);
  writePreference(key, value);
}

/** Sets the document attribute and stores the value (a storage failure leaves the attribute set). */
export function applyTheme(theme: Theme): void {
  applyAttribute(THEME_ATTRIBUTE, THEME_STORAGE_KEY, theme);
}

export function applyAccent(accent: Accent): void {
  applyAttribute(ACCENT_ATTRIBUTE, ACCENT_STORAGE_KEY, accent);
}

export function applyFontSize(fontSize: FontSize): void {
  applyAttribute(FONT_SIZE_ATTRIBUTE, FONT_SIZE_STORAGE_KEY, fontSize);
}
