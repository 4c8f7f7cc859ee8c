import { describe, expect, it } from 'vitest';
import { dictionary } from './dictionary';
import { ERROR_CODE_TEXTS, GENERIC_ERROR_TEXT } from './errorCodes';
import { LANGUAGES } from '../platform/languages';
import { fillPlaceholders } from './placeholders';
import { exactlyOneKey, formatYearsMonths, pickPlural, pluralCategory, pluralKey, polishPluralForm } from './plural';
import { translate } from './translate';

const placeholders = (text: string) => [...text.matchAll(/\{\{?[A-Za-z0-9_]+\}?\}/g)].map((m) => m[0]).sort();

describe('dictionary data', () => {
  it('every entry has four non-empty texts with the same placeholders', () => {
    const tables: [string, Record<string, string>][] = [
      ...[...dictionary].map(([key, entry]) => [key, entry] as [string, Record<string, string>]),
      ...Object.entries(ERROR_CODE_TEXTS),
      ['generic', GENERIC_ERROR_TEXT],
    ];
    const problems: string[] = [];
    for (const [key, entry] of tables) {
      for (const language of LANGUAGES) {
        if (typeof entry[language] !== 'string' || entry[language].trim() === '') problems.push(`${key}: ${language} missing`);
        else if (placeholders(entry[language]).join() !== placeholders(entry.en).join()) problems.push(`${key}: ${language} placeholders`);
      }
      if (Object.keys(entry).length !== 4) problems.push(`${key}: extra languages`);
    }
    expect(problems).toEqual([]);
  });

  it('holds the 150 error codes', () => {
    expect(Object.keys(ERROR_CODE_TEXTS)).toHaveLength(150);
  });

  it('keys are namespace-dotted names', () => {
    for (const key of dictionary.keys()) expect(key).toMatch(/^[A-Za-z0-9_$-]+(\.[A-Za-z0-9_$-]+)+$/);
  });
});

describe('placeholders', () => {
  it.each([
    ['fills both forms of the same name', '{{count}} / {count}', { count: 3 }, '3 / 3'],
    ['leaves placeholders without a variable', '{{name}} has {count}', { count: 2 }, '{{name}} has 2'],
    ['does not fill a value again with a later variable', 'Hello {{name}}, you have {count}', { name: '{count}', count: 5 }, 'Hello {count}, you have 5'],
    ['does not fill a value with an earlier variable either', '{b} {a}', { a: 'x', b: '{{a}}' }, '{{a}} x'],
    ['converts values to text', '{{a}} {b} {c}', { a: 0, b: false, c: 1.5 }, '0 false 1.5'],
    ['keeps surrounding braces', '{{{count}}}', { count: 1 }, '{1}'],
  ])('%s', (_label, text, variables, expected) => {
    expect(fillPlaceholders(text, variables)).toBe(expected);
  });

  it('without variables the text stays as it is', () => {
    expect(fillPlaceholders('{count}')).toBe('{count}');
  });

  it('translate has no fallback to another language', () => {
    expect(translate('pl', 'common.language')).toBe('Język');
    expect(translate('fr', 'privacy.toggleTitle', { action: 'Masquer les montants' })).toBe('Masquer les montants · Ctrl/⌘ Maj H');
  });
});

describe('plural forms', () => {
  const FEW = new Set([2, 3, 4, 22, 23, 24, 32, 33, 34, 42, 43, 44, 52, 53, 54, 62, 63, 64, 72, 73, 74, 82, 83, 84, 92, 93, 94, 102, 103, 104]);

  it('the Polish rule from 0 to 112 matches the listed few forms and the platform rules', () => {
    for (let n = 0; n <= 112; n += 1) {
      const expected = n === 1 ? 'one' : FEW.has(n) ? 'few' : 'many';
      expect([n, polishPluralForm(n)]).toEqual([n, expected]);
      expect([n, pluralCategory('pl', n)]).toEqual([n, expected]);
    }
  });

  it.each([
    [1, 'konto'], [2, 'konta'], [5, 'kont'], [12, 'kont'], [21, 'kont'], [22, 'konta'], [112, 'kont'], [0, 'kont'],
  ])('Polish component tables: %i %s', (n, word) => {
    expect(pickPlural('pl', n, { one: 'konto', few: 'konta', many: 'kont' })).toBe(word);
  });

  it('English, German and French component tables use one form for 1 and another otherwise', () => {
    for (const language of ['en', 'de', 'fr'] as const) {
      expect(pickPlural(language, 1, { one: 'a', many: 'b' })).toBe('a');
      expect(pickPlural(language, 0, { one: 'a', many: 'b' })).toBe('b');
      expect(pickPlural(language, 2, { one: 'a', few: 'c', many: 'b' })).toBe('b');
    }
  });

  it('keys by plural category and by exactly one', () => {
    expect(pluralKey('fire.dqCount', 'pl', 3)).toBe('fire.dqCountFew');
    expect(pluralKey('fire.dqCount', 'pl', 5)).toBe('fire.dqCountMany');
    expect(pluralKey('fire.dqCount', 'en', 1)).toBe('fire.dqCountOne');
    expect(pluralKey('fire.dqCount', 'fr', 0)).toBe('fire.dqCountOne');
    expect(pluralKey('fire.dqCount', 'de', 0)).toBe('fire.dqCountMany');
    expect(exactlyOneKey('accounts.accountCount', 1)).toBe('accounts.accountCountOne');
    expect(exactlyOneKey('accounts.accountCount', 0)).toBe('accounts.accountCountMany');
  });

  it.each([
    ['pl', 13, '1 rok 1 mies.'],
    ['pl', 26, '2 lata 2 mies.'],
    ['pl', 60, '5 lat 0 mies.'],
    ['pl', 5, '5 mies.'],
    ['en', 25, '2 years 1 mo.'],
    ['de', 12, '1 Jahr 0 Mon.'],
    ['fr', 30, '2 ans 6 mois'],
  ] as const)('formatYearsMonths in %s of %i months', (language, months, expected) => {
    expect(formatYearsMonths(months, language)).toBe(expected);
  });
});
