// Looking up a dictionary text outside React (workers, services, tests).

import { dictionary, type TranslationKey } from './dictionary';
import type { Language } from './languages';
import { fillPlaceholders, type TranslationVariables } from './placeholders';

/**
 * The text of a key in a language with its placeholders filled. There is no
 * fallback to another language; an unknown key (a programming error) answers
 * the key itself.
 */
export function translate(language: Language, key: TranslationKey, variables?: TranslationVariables): string {
  const entry = dictionary.get(key);
  if (!entry) return key;
  return fillPlaceholders(entry[language], variables);
}
