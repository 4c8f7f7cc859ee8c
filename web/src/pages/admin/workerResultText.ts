// How the console writes a worker run's result or an issue's problem: by the
// code and values the stand-in stored beside its sentence, in the console's
// language; an older row without a code, or a code without a text, shows the
// stored sentence.

import type { TranslationKey } from '../../i18n/dictionary';
import type { Language } from '../../platform/languages';
import { pluralKey } from '../../i18n/plural';
import type { TranslationVariables } from '../../i18n/placeholders';
import { isTranslationKey } from '../../i18n/texts';
import { codedText } from './external/statusText';
import { formatAdminDay } from './adminRules';

type Translate = (key: TranslationKey, variables?: TranslationVariables) => string;

export function workerResultText(
  t: Translate,
  language: Language,
  code: string | null | undefined,
  params: Record<string, string | number> | null | undefined,
  stored: string | null,
): string {
  const fallback = stored ?? '—';
  if (!code) return fallback;
  const values: TranslationVariables = { ...params };
  const count = params?.count;
  if (typeof count === 'number') values.count = count.toLocaleString(language);
  if (typeof params?.through === 'string') values.through = formatAdminDay(params.through, language);
  const base = `admin.workerResult.${code}`;
  const key = typeof count === 'number' && !isTranslationKey(base) ? pluralKey(base, language, count) : base;
  const text = isTranslationKey(key) ? t(key, values) : codedText(language, code, fallback, values);
  // An older row holds the code without the values its text needs.
  return /\{\{?\w+\}?\}/.test(text) ? fallback : text;
}
