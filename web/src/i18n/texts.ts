// The texts of the interface languages as far as they are downloaded. A
// language's group arrives as one module of key -> text (written by the build
// from the dictionary, see scripts/textPacksPlugin.ts); the language shown is
// switched only once every group in use is there, so no key ever shows raw.

import type { TranslationKey } from './dictionary';
import type { Language } from '../platform/languages';
import { TEXT_GROUPS, type TextGroup } from './textGroups';

type Texts = Readonly<Record<string, string>>;
type Pack = () => Promise<{ default: Texts }>;

const PACKS: Readonly<Record<`${Language}/${TextGroup}`, Pack>> = {
  'en/start': () => import('virtual:texts/en/start'),
  'en/app': () => import('virtual:texts/en/app'),
  'en/console': () => import('virtual:texts/en/console'),
  'pl/start': () => import('virtual:texts/pl/start'),
  'pl/app': () => import('virtual:texts/pl/app'),
  'pl/console': () => import('virtual:texts/pl/console'),
  'de/start': () => import('virtual:texts/de/start'),
  'de/app': () => import('virtual:texts/de/app'),
  'de/console': () => import('virtual:texts/de/console'),
  'fr/start': () => import('virtual:texts/fr/start'),
  'fr/app': () => import('virtual:texts/fr/app'),
  'fr/console': () => import('virtual:texts/fr/console'),
};

const texts = new Map<Language, Map<string, string>>();
const installed = new Set<string>();
const loading = new Map<string, Promise<void>>();
/** The groups the pages opened so far need: a language switch brings them all. */
const inUse = new Set<TextGroup>(['start']);
let shown: Language | null = null;

/** Adds texts of a language (the build's modules, or the whole dictionary in tests and prerendering). */
export function installTexts(language: Language, group: TextGroup | 'all', entries: Texts): void {
  let table = texts.get(language);
  if (!table) texts.set(language, (table = new Map()));
  for (const [key, text] of Object.entries(entries)) table.set(key, text);
  for (const name of group === 'all' ? TEXT_GROUPS : [group]) installed.add(`${language}/${name}`);
}

export function hasTexts(language: Language, group: TextGroup): boolean {
  return installed.has(`${language}/${group}`);
}

/** Downloads one group of a language (at once when it is there). */
export function loadTexts(language: Language, group: TextGroup): Promise<void> {
  const name = `${language}/${group}` as const;
  if (installed.has(name)) return Promise.resolve();
  let pending = loading.get(name);
  if (!pending) {
    pending = PACKS[name]()
      .then((module) => installTexts(language, group, module.default))
      .finally(() => loading.delete(name));
    loading.set(name, pending);
  }
  return pending;
}

/** Downloads every group in use for a language: what has to be there before it is shown. */
export function loadLanguage(language: Language): Promise<void> {
  return Promise.all([...inUse].map((group) => loadTexts(language, group))).then(() => undefined);
}

export function isLanguageReady(language: Language): boolean {
  return [...inUse].every((group) => hasTexts(language, group));
}

/** Records the language on screen (the one a page opened later needs its texts in). */
export function setShownLanguage(language: Language): void {
  shown = language;
}

/** Marks a group as in use and downloads it in the language on screen. */
export function requireTexts(group: TextGroup): Promise<void> {
  inUse.add(group);
  return shown ? loadTexts(shown, group) : Promise.resolve();
}

/** The text of a key in a language, or undefined while (or if) it is not downloaded. */
export function textOf(language: Language, key: string): string | undefined {
  return texts.get(language)?.get(key);
}

/** True for a key of the dictionary (as far as it is downloaded in some language). */
export function isTranslationKey(key: string): key is TranslationKey {
  for (const table of texts.values()) if (table.has(key)) return true;
  return false;
}
