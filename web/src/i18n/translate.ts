// Looking up a dictionary text outside React (workers, services, tests).

import type { TranslationKey } from './dictionary';
import type { Language } from '../platform/languages';
import { fillPlaceholders, type TranslationVariables } from './placeholders';
import { textOf } from './texts';

/**
 * The text of a key in a language with its placeholders filled. There is no
 * fallback to another language; an unknown key (a programming error), or one
 * whose texts are not downloaded, answers the key itself.
 */
export function translate(language: Language, key: TranslationKey, variables?: TranslationVariables): string {
  const text = textOf(language, key);
  if (text === undefined) return key;
  return fillPlaceholders(text, variables);
}
