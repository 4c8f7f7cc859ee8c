// How the console writes a request, demand or issue status: its own words
// where the dictionary has them, else the value in lower case with blanks.

import { isTranslationKey, type TranslationKey } from '../../../i18n/dictionary';

type Translate = (key: TranslationKey) => string;

export function statusText(t: Translate, status: string): string {
  const key = `adminExternal.status.${status}`;
  return isTranslationKey(key) ? t(key) : status.toLowerCase().replaceAll('_', ' ');
}

/** A dictionary text when the key exists, else the fallback the server sent. */
export function textOr(t: Translate, key: string, fallback: string): string {
  return isTranslationKey(key) ? t(key) : fallback;
}
