import { afterEach, expect, it } from 'vitest';
import {
  editableDecimal,
  formatCurrencyAmount,
  formatDate,
  formatFixed,
  formatMaskedNumber,
  formatMoney,
  formatMoneyDigits,
  formatNumber,
  formatSignedPercent,
  formatWithValueFormat,
  makeFormatter,
} from './formatters';
import { dispatchAmountPrivacy, reloadAmountPrivacy } from './amountPrivacy';
import { describeInTimeZones } from './testTimeZones';
import { DEFAULT_VALUE_FORMAT, resetValueFormat, setValueFormat, type ValueFormatSettings } from './valueFormat';

const NBSP = '\u00a0';
const NNBSP = '\u202f';
const MINUS = '\u2212';

const codePoints = (text: string) => [...text].map((c) => `U+${c.codePointAt(0)!.toString(16).padStart(4, '0')}`).join(' ');
// Compares code point by code point, so a plain blank never passes for a non-breaking one.
const expectExact = (actual: string, expected: string) => expect(codePoints(actual)).toBe(codePoints(expected));

const settings = (over: Partial<ValueFormatSettings>): ValueFormatSettings => ({ ...DEFAULT_VALUE_FORMAT, ...over });

// Every formatter must give the same text whatever the device's time zone.
describeInTimeZones('formatting', () => {  afterEach(() => {
    resetValueFormat();
    localStorage.clear();
    reloadAmountPrivacy();
  });

  it.each([
    ['pl', `1${NBSP}234${NBSP}567,89`],
    ['fr', `1${NNBSP}234${NNBSP}567,89`],
    ['de', '1.234.567,89'],
    ['en', '1,234,567.89'],
  ])('follows the %s language with its own separators', (locale, expected) => {
    expectExact(formatFixed(1234567.891, locale), expected);
    expectExact(formatFixed(-5, locale), `${MINUS}5${locale === 'en' ? '.' : ','}00`);
  });

  it.each([
    ['LANGUAGE', 'pl', '1234567,125', '0,1', ''],
    ['LANGUAGE', 'en', '1234567.125', '0.1', ''],
    ['DOT_COMMA', 'en', '1234567,125', '0,1', ''],
    ['APOSTROPHE_DOT', 'pl', '1234567.125', '0.1', ''],
  ] as const)('a stored decimal in the %s style (%s) is edited ungrouped with every digit', (numberStyle, locale, long, tenth, missing) => {
    setValueFormat('w1', { numberStyle });
    expectExact(editableDecimal('1234567.125', locale), long);
    expectExact(editableDecimal(0.1, locale), tenth);
    expectExact(editableDecimal('0.00012345678901234', locale), `0${tenth[1]}00012345678901234`);
    // A sign the field reads back, and every digit past twenty decimals.
    expectExact(editableDecimal('-5.5', locale), `-5${tenth[1]}5`);
    expectExact(editableDecimal('0.000000000000000000000001', locale), `0${tenth[1]}${'0'.repeat(23)}1`);
    expectExact(editableDecimal('1e-7', locale), `0${tenth[1]}0000001`);
    expect(editableDecimal(null, locale)).toBe(missing);
  });

  it.each([
    ['SPACE_COMMA', '1 234 567,89'],
    ['COMMA_DOT', '1,234,567.89'],
    ['DOT_COMMA', '1.234.567,89'],
    ['APOSTROPHE_DOT', "1'234'567.89"],
    ['SPACE_DOT', '1 234 567.89'],
    ['PLAIN_COMMA', '1234567,89'],
    ['PLAIN_DOT', '1234567.89'],
  ] as const)('style %s writes 1234567.891 as %s in every language', (numberStyle, expected) => {
    setValueFormat('w1', { numberStyle });
    for (const locale of ['en', 'pl', 'de', 'fr']) {
      expectExact(formatFixed(1234567.891, locale), expected);
      expect(formatFixed(-5, locale).startsWith(MINUS)).toBe(true);
    }
  });

  it.each([
    [settings({ currencyDisplay: 'SYMBOL', currencyPosition: 'BEFORE' }), -12.5, 'USD', 'en', `${MINUS}$ 12.50`],
    [settings({}), -12.5, 'USD', 'en', `${MINUS}12.50 USD`],
    [settings({ currencyDisplay: 'SYMBOL' }), 12345.5, 'PLN', 'pl', `12${NBSP}345,50 zł`],
    [settings({ currencyDisplay: 'SYMBOL' }), 1234.5, 'EUR', 'fr', `1${NNBSP}234,50 €`],
    [settings({ currencyPosition: 'BEFORE' }), 1234.5, 'CHF', 'de', 'CHF 1.234,50'],
    [settings({ numberStyle: 'APOSTROPHE_DOT', currencyDisplay: 'SYMBOL' }), 1234.5, 'CHF', 'de', "1'234.50 CHF"],
  ])('currency amount %#', (format, value, currency, locale, expected) => {
    expectExact(formatCurrencyAmount(value, currency, locale, {}, format), expected);
  });

  it('currency amounts honour the fraction options and compact notation', () => {
    expect(formatCurrencyAmount(1.23456, 'USD', 'en', { maximumFractionDigits: 4 })).toBe('1.2346 USD');
    expect(formatCurrencyAmount(3, 'USD', 'en', { maximumFractionDigits: 0 })).toBe('3 USD');
    expect(formatCurrencyAmount(1500000, 'USD', 'en', { notation: 'compact' })).toBe('1.5M USD');
    expect(formatCurrencyAmount(1.5, 'USD', 'en', { minimumFractionDigits: 4 })).toBe('1.5000 USD');
  });

  it('signed amounts keep + in front of the label and give zero no sign', () => {
    setValueFormat('w1', { currencyPosition: 'BEFORE' });
    expect(formatMoneyDigits(12.5, 'USD', 'en', 2, true)).toBe('+USD 12.50');
    expect(formatMoneyDigits(0, 'USD', 'en', 2, true)).toBe('USD 0.00');
    expectExact(formatMoneyDigits(-3, 'USD', 'en', 0, true), `${MINUS}USD 3`);
  });

  it('formats decimal strings exactly, without binary rounding', () => {
    expect(formatFixed('12345678901234567.125', 'en')).toBe('12,345,678,901,234,567.13');
    expect(formatFixed('-0.125', 'en')).toBe(`${MINUS}0.13`);
    expect(formatMoney('1e3', 'EUR', 'en')).toBe('1,000.00 EUR');
  });

  it('never shows a negative zero', () => {
    expect(formatFixed(-0.001, 'en')).toBe('0.00');
    expect(formatFixed(-0, 'pl')).toBe('0,00');
  });

  it.each([null, undefined, '', '   ', 'abc', Number.NaN, Number.POSITIVE_INFINITY])('shows a dash for %s', (value) => {
    expect(formatFixed(value as never, 'en')).toBe('—');
    expect(formatMoney(value as never, 'EUR', 'en')).toBe('—');
    expect(formatSignedPercent(value as never, 'en')).toBe('—');
  });

  it('percentages carry + above zero and are never masked', () => {
    dispatchAmountPrivacy({ type: 'settings', settings: { mode: 'hidden' } });
    expect(formatSignedPercent(1.234, 'en')).toBe('+1.23%');
    expect(formatSignedPercent(0, 'en')).toBe('0.00%');
    expectExact(formatSignedPercent(-1.2, 'fr'), `${MINUS}1,20%`);
  });

  it('masks present amounts while hidden, and only those', () => {
    dispatchAmountPrivacy({ type: 'settings', settings: { mode: 'hidden' } });
    expect(formatMoney(12, 'EUR', 'en')).toBe('•••');
    expect(formatMoneyDigits(12, 'EUR', 'en', 4, true)).toBe('•••');
    expect(formatMaskedNumber(12, 'en')).toBe('•••');
    expect(formatMoney(null, 'EUR', 'en')).toBe('—');
    expect(formatMaskedNumber('', 'en')).toBe('—');
    dispatchAmountPrivacy({ type: 'toggle' });
    expect(formatMoney(12, 'EUR', 'en')).toBe('12.00 EUR');
    expect(formatMaskedNumber(12, 'en', 1)).toBe('12.0');
  });

  it.each([
    ['2024-05-31', 'en', false, '31/05/2024'],
    ['2024-05-31', 'en-US', false, '31/05/2024'],
    ['2026-05-12', 'en-US', true, 'Tue, 12/05/2026'],
    ['2024-05-31', 'pl', false, '31.05.2024'],
    ['2024-05-31', 'de', false, '31.05.2024'],
    ['2024-05-31', 'fr', false, '31/05/2024'],
    ['2024-05-31', 'fr', true, 'ven. 31/05/2024'],
    ['2024-01-01', 'en', true, 'Mon, 01/01/2024'],
    ['2026-12-17', 'en-US', false, '17/12/2026'],
    ['2024-05-31T23:30:00Z', 'pl', false, '31.05.2024'],
    ['2024-06-01T00:30:00+02:00', 'de', false, '31.05.2024'],
  ])('formatDate(%s, %s, weekday %s) = %s', (value, locale, weekday, expected) => {
    expectExact(formatDate(value, locale, weekday), expected);
  });

  it('formatDate shows a dash for empty and impossible dates', () => {
    for (const value of ['', null, undefined, '2024-02-30', 'yesterday']) expect(formatDate(value, 'en')).toBe('—');
    expect(formatDate(Date.UTC(2024, 1, 29, 22), 'en')).toBe('29/02/2024');
  });

  it('formatWithValueFormat and makeFormatter route currency options to the currency formatter', () => {
    setValueFormat('w1', { numberStyle: 'SPACE_COMMA', currencyPosition: 'BEFORE' });
    expect(formatWithValueFormat(1234.5, 'en', { style: 'currency', currency: 'EUR', currencyDisplay: 'name' })).toBe(
      'EUR 1 234,50',
    );
    expect(makeFormatter('en', { maximumFractionDigits: 1 }).format(98765.43)).toBe('98 765,4');
    document.documentElement.setAttribute('lang', 'de');
    resetValueFormat();
    expect(formatWithValueFormat(1234.5)).toBe('1.234,5');
    document.documentElement.setAttribute('lang', 'en');
  });

  it('formatNumber passes other options through', () => {
    expect(formatNumber(0.256, 'en', { style: 'percent', maximumFractionDigits: 1 })).toBe('25.6%');
  });
});
