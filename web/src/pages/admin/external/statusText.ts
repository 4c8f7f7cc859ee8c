// How the console writes a request, demand or issue status: its own words
// where the dictionary has them, else the value in lower case with blanks.

import type { TranslationKey } from '../../../i18n/dictionary';
import { isTranslationKey } from '../../../i18n/texts';
import { ERROR_CODE_TEXTS, isKnownErrorCode } from '../../../i18n/errorCodes';
import type { Language } from '../../../platform/languages';
import { fillPlaceholders, type TranslationVariables } from '../../../i18n/placeholders';

type Translate = (key: TranslationKey) => string;

export function statusText(t: Translate, status: string): string {
  const key = `adminExternal.status.${status}`;
  return isTranslationKey(key) ? t(key) : status.toLowerCase().replaceAll('_', ' ');
}

/** A dictionary text when the key exists, else the fallback the server sent. */
export function textOr(t: Translate, key: string, fallback: string): string {
  return isTranslationKey(key) ? t(key) : fallback;
}

/**
 * A message the stand-in stored or answered together with its error code: the
 * code's text in the page's language where one exists, else the message.
 */
export function codedText(language: Language, code: string | null | undefined, message: string, values?: TranslationVariables): string {
  return isKnownErrorCode(code) ? fillPlaceholders(ERROR_CODE_TEXTS[code][language], values) : message;
}
