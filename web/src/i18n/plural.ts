// Plural forms. The dictionary has no plural machinery: callers choose among
// keys ending in One / Few / Many and pass the count as `count`.

import type { TranslationKey } from './dictionary';
import { textOf } from './texts';
import { LOCALE_TAGS, type Language } from '../platform/languages';

export type PluralForm = 'one' | 'few' | 'many';

const rulesCache = new Map<Language, Intl.PluralRules>();

/** The platform's plural category of a number in an interface language. */
export function pluralCategory(language: Language, count: number): Intl.LDMLPluralRule {
  let rules = rulesCache.get(language);
  if (!rules) {
    rules = new Intl.PluralRules(LOCALE_TAGS[language]);
    rulesCache.set(language, rules);
  }
  return rules.select(count);
}

/** `base` + One, Few or Many by the platform's plural category ("one", "few", any other). */
export function pluralKey<B extends string>(base: B, language: Language, count: number): `${B}${'One' | 'Few' | 'Many'}` {
  const category = pluralCategory(language, count);
  if (category === 'one') return `${base}One`;
  if (category === 'few') return `${base}Few`;
  return `${base}Many`;
}

/** `base` + One for exactly 1, else `base` + Many. */
export function exactlyOneKey<B extends string>(base: B, count: number): `${B}${'One' | 'Many'}` {
  return count === 1 ? `${base}One` : `${base}Many`;
}

/**
 * The Polish rule: 1 takes the singular; a whole number whose last digit is 2, 3
 * or 4 and whose last two digits are below 10 or at least 20 takes "few"; every
 * other number takes "many" (konto, konta, kont).
 */
export function polishPluralForm(count: number): PluralForm {
  const n = Math.abs(count);
  if (n === 1) return 'one';
  if (!Number.isInteger(n)) return 'many';
  const lastDigit = n % 10;
  const lastTwo = n % 100;
  if (lastDigit >= 2 && lastDigit <= 4 && (lastTwo < 10 || lastTwo >= 20)) return 'few';
  return 'many';
}

/** For component text tables: the Polish rule in Polish, one form for 1 and another otherwise elsewhere. */
export function pickPlural<T>(language: Language, count: number, forms: { one: T; few?: T; many: T }): T {
  if (language === 'pl') {
    const form = polishPluralForm(count);
    return form === 'few' ? (forms.few ?? forms.many) : forms[form];
  }
  return count === 1 ? forms.one : forms.many;
}

const YEAR_KEYS: Record<string, TranslationKey> = {
  one: 'home.estimator.yearOne',
  few: 'home.estimator.yearFew',
  many: 'home.estimator.yearMany',
};

function text(key: TranslationKey, language: Language): string {
  return textOf(language, key) ?? key;
}

/** A duration such as "3 lata 4 mies.": whole years with their word (left out when zero), then months. */
export function formatYearsMonths(totalMonths: number, language: Language): string {
  const whole = Number.isFinite(totalMonths) ? Math.max(0, Math.round(totalMonths)) : 0;
  const years = Math.floor(whole / 12);
  const months = whole % 12;
  const monthsText = `${months} ${text('home.estimator.months', language)}`;
  if (years === 0) return monthsText;
  const yearKey = YEAR_KEYS[pluralCategory(language, years)] ?? 'home.estimator.yearOther';
  return `${years} ${text(yearKey, language)} ${monthsText}`;
}
