// Texts and counts of the two log pages, kept apart from the components.

import type { TranslationKey } from '../../i18n/dictionary';
import { dateLocale, type Language, LOCALE_TAGS } from '../../platform/languages';
import type { TranslationVariables } from '../../i18n/placeholders';
import { DATE_LOCALES } from '../../ui/dom';
import type { RequestLogEntry } from '../../platform/requestLog';
import type { WorkerLogEntry } from '../../platform/workerLog';

type Translate = (key: TranslationKey, variables?: TranslationVariables) => string;

const numberFormats = new Map<Language, Intl.NumberFormat>();
const timeFormats = new Map<Language, Intl.DateTimeFormat>();

/** A whole number grouped by the interface language ("2,048" in English). */
export function groupedNumber(value: number, language: Language): string {
  let format = numberFormats.get(language);
  if (!format) numberFormats.set(language, (format = new Intl.NumberFormat(LOCALE_TAGS[language], { maximumFractionDigits: 0 })));
  return format.format(value);
}

/** A short date and a medium time in the interface language. */
export function logTime(iso: string, language: Language): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  let format = timeFormats.get(language);
  if (!format) timeFormats.set(language, (format = new Intl.DateTimeFormat(dateLocale(DATE_LOCALES[language]), { dateStyle: 'short', timeStyle: 'medium' })));
  return format.format(date);
}

/** "No request body", or the field names (else the body kind) and, when known, the size. */
export function sentDataText(
  entry: Pick<RequestLogEntry, 'bodyKind' | 'bodyFields' | 'bodyBytes'>,
  t: Translate,
  language: Language,
): string {
  if (entry.bodyKind === 'NONE') return t('privateVaultLog.noBody');
  const what = entry.bodyFields.length > 0 ? entry.bodyFields.join(', ') : entry.bodyKind;
  return entry.bodyBytes === null ? what : `${what} · ${groupedNumber(entry.bodyBytes, language)} ${t('privateVaultLog.bytes')}`;
}

/** The known statuses with those of new entries added, ascending. */
export function mergeStatuses(known: readonly number[], entries: readonly Pick<RequestLogEntry, 'status'>[]): number[] {
  const all = new Set(known);
  for (const entry of entries) if (typeof entry.status === 'number') all.add(entry.status);
  return [...all].sort((a, b) => a - b);
}

/** How many entries of the whole log share each kind and input key. */
export function runCounts(entries: readonly Pick<WorkerLogEntry, 'kind' | 'inputKey'>[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const entry of entries) {
    const key = runKey(entry);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}

export const runKey = (entry: Pick<WorkerLogEntry, 'kind' | 'inputKey'>) => `${entry.kind}\u0000${entry.inputKey}`;
