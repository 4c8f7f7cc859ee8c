// The formatting family for amounts, percentages and dates. Numbers follow the
// workspace's value format; masks follow amount privacy. Display marks: "−"
// (U+2212) for minus, "—" for a missing value, "•••" for a hidden amount.

import { isAmountsHidden } from './amountPrivacy';
import { dateAtNoon, isIsoDate, parseInstant } from './dates';
import { currentValueFormat, NUMBER_STYLE_MARKS, type ValueFormatSettings } from './valueFormat';
import { dateLocale } from '../platform/languages';

export const MINUS_SIGN = '\u2212';
export const MISSING_VALUE = '\u2014';
export const HIDDEN_AMOUNT = '\u2022\u2022\u2022';

/** A number, or a decimal string (formatted exactly, without going through binary floating point). */
export type FormattableValue = number | string | bigint | null | undefined;

type NumericInput = number | bigint | Intl.StringNumericLiteral;

/** The value as formatter input, or null when it is missing, blank or not a finite number. */
function numericInput(value: unknown): NumericInput | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'bigint') return value;
  if (typeof value === 'string') {
    const text = value.trim();
    if (text === '' || !Number.isFinite(Number(text))) return null;
    return text as Intl.StringNumericLiteral;
  }
  return null;
}

function isPresent(value: unknown): boolean {
  return value !== null && value !== undefined && !(typeof value === 'string' && value.trim() === '');
}

function isAboveZero(input: NumericInput): boolean {
  return typeof input === 'bigint' ? input > 0n : Number(input) > 0;
}

const formatterCache = new Map<string, Intl.NumberFormat>();

function numberFormatter(locale: string, options: Intl.NumberFormatOptions): Intl.NumberFormat {
  const key = `${locale}|${JSON.stringify(options)}`;
  let formatter = formatterCache.get(key);
  if (!formatter) {
    formatter = new Intl.NumberFormat(locale, options);
    if (formatterCache.size > 500) formatterCache.clear();
    formatterCache.set(key, formatter);
  }
  return formatter;
}

/**
 * Formats with the platform's number formatter (the given locale for the
 * LANGUAGE style, "en-US" otherwise, ungrouped for the PLAIN styles) and
 * rewrites the parts: minus signs become U+2212, and for the explicit styles
 * group separators and decimal marks become the style's own.
 */
export function formatNumber(
  value: number | bigint | string,
  locale: string,
  options: Intl.NumberFormatOptions = {},
  settings: Readonly<ValueFormatSettings> = currentValueFormat(),
): string {
  const input = numericInput(value);
  if (input === null) return MISSING_VALUE;
  const effective: Intl.NumberFormatOptions = { signDisplay: 'negative', ...options };
  const style = settings.numberStyle;
  if (style === 'LANGUAGE') {
    return numberFormatter(locale, effective)
      .formatToParts(input)
      .map((part) => (part.type === 'minusSign' ? MINUS_SIGN : part.value))
      .join('');
  }
  const marks = NUMBER_STYLE_MARKS[style];
  if (marks.group === null) effective.useGrouping = false;
  return numberFormatter('en-US', effective)
    .formatToParts(input)
    .map((part) => {
      if (part.type === 'minusSign') return MINUS_SIGN;
      if (part.type === 'group') return marks.group ?? '';
      if (part.type === 'decimal') return marks.decimal;
      return part.value;
    })
    .join('');
}

const symbolCache = new Map<string, string>();

/** The locale's narrow symbol of a currency ("$", "zł"), or the code when the platform has none. */
export function currencySymbol(currency: string, locale: string): string {
  const key = `${locale}|${currency}`;
  let symbol = symbolCache.get(key);
  if (symbol === undefined) {
    try {
      const parts = new Intl.NumberFormat(locale, {
        style: 'currency',
        currency,
        currencyDisplay: 'narrowSymbol',
      }).formatToParts(0);
      symbol = parts.find((part) => part.type === 'currency')?.value ?? currency;
    } catch {
      symbol = currency;
    }
    symbolCache.set(key, symbol);
  }
  return symbol;
}

const CURRENCY_ONLY_OPTIONS = ['style', 'currency', 'currencyDisplay', 'currencySign'] as const;

function withoutCurrencyOptions(options: Intl.NumberFormatOptions): Intl.NumberFormatOptions {
  const rest: Record<string, unknown> = { ...options };
  for (const name of CURRENCY_ONLY_OPTIONS) delete rest[name];
  return rest as Intl.NumberFormatOptions;
}

/**
 * An amount with its currency label: the ISO code (CODE) or the locale's narrow
 * symbol (SYMBOL), after the number (AFTER: "12.50 USD") or before it with the
 * sign kept in front (BEFORE: "−$ 12.50").
 */
export function formatCurrencyAmount(
  value: number | bigint | string,
  currency: string,
  locale: string,
  options: Intl.NumberFormatOptions = {},
  settings: Readonly<ValueFormatSettings> = currentValueFormat(),
): string {
  // A caller asking for more minimum decimals than the default maximum gets them (the formatter refuses min > max).
  const maximumFractionDigits = options.maximumFractionDigits ?? Math.max(2, options.minimumFractionDigits ?? 0);
  const minimumFractionDigits =
    options.minimumFractionDigits ?? (options.notation === 'compact' ? 0 : Math.min(2, maximumFractionDigits));
  const number = formatNumber(
    value,
    locale,
    { ...withoutCurrencyOptions(options), minimumFractionDigits, maximumFractionDigits },
    settings,
  );
  if (number === MISSING_VALUE) return MISSING_VALUE;
  const label = settings.currencyDisplay === 'SYMBOL' ? currencySymbol(currency, locale) : currency;
  if (settings.currencyPosition === 'AFTER') return `${number} ${label}`;
  const sign = number.startsWith(MINUS_SIGN) || number.startsWith('+') ? number[0] : '';
  return `${sign}${label} ${number.slice(sign.length)}`;
}

/** The value with exactly `digits` decimals and grouping, or "—" when missing or not a number. */
export function formatFixed(value: FormattableValue, locale: string, digits = 2): string {
  const input = numericInput(value);
  if (input === null) return MISSING_VALUE;
  return formatNumber(input, locale, { minimumFractionDigits: digits, maximumFractionDigits: digits, useGrouping: true });
}

/**
 * A stored decimal ("1234.5") as a field shows it for editing: the number style's decimal
 * mark, every stored digit and no grouping, so the field's own reading (spaces dropped,
 * a comma taken as the point) gives the stored number back. Blank when missing.
 */
export function editableDecimal(value: FormattableValue, locale: string): string {
  // A number goes through its shortest text, so 0.1 stays 0.1 and not its binary expansion.
  const input = numericInput(typeof value === 'number' ? String(value) : value);
  if (input === null) return '';
  const plain = plainDecimal(String(input));
  if (plain === null) return formatNumber(input, locale, { useGrouping: false, maximumFractionDigits: 20 });
  // The style's decimal mark, as it writes one and a half; the sign stays the plain hyphen the field reads.
  const mark = formatNumber(1.5, locale, { useGrouping: false, minimumFractionDigits: 1, maximumFractionDigits: 1 }).slice(1, -1);
  return plain.replace('.', mark);
}

/** A decimal text ("-1.5e-7") written out without exponent or redundant zeros ("-0.00000015"); null if it is not one. */
function plainDecimal(text: string): string | null {
  const parts = /^([+-]?)(\d*)(?:\.(\d*))?(?:e([+-]?\d+))?$/i.exec(text.trim());
  if (!parts || (parts[2] === '' && !parts[3])) return null;
  const [, sign, whole, fraction = '', exponent = '0'] = parts;
  const digits = whole + fraction;
  const point = whole.length + Number(exponent);
  let integer: string;
  let decimals: string;
  if (point <= 0) [integer, decimals] = ['0', '0'.repeat(-point) + digits];
  else if (point >= digits.length) [integer, decimals] = [digits + '0'.repeat(point - digits.length), ''];
  else [integer, decimals] = [digits.slice(0, point), digits.slice(point)];
  integer = integer.replace(/^0+(?=\d)/, '');
  decimals = decimals.replace(/0+$/, '');
  const zero = /^0$/.test(integer) && decimals === '';
  return `${sign === '-' && !zero ? '-' : ''}${integer}${decimals ? `.${decimals}` : ''}`;
}

/** As formatFixed, but "•••" while amounts are hidden. */
export function formatMaskedNumber(value: FormattableValue, locale: string, digits = 2): string {
  if (isPresent(value) && isAmountsHidden()) return HIDDEN_AMOUNT;
  return formatFixed(value, locale, digits);
}

/** An amount with its currency and exactly 2 decimals; "•••" while hidden, "—" when missing. */
export function formatMoney(value: FormattableValue, currency: string, locale: string): string {
  return formatMoneyDigits(value, currency, locale, 2, false);
}

/** As formatMoney with exactly `digits` decimals; when `signed`, positive amounts carry "+". */
export function formatMoneyDigits(
  value: FormattableValue,
  currency: string,
  locale: string,
  digits = 2,
  signed = false,
): string {
  if (isPresent(value) && isAmountsHidden()) return HIDDEN_AMOUNT;
  const input = numericInput(value);
  if (input === null) return MISSING_VALUE;
  return formatCurrencyAmount(input, currency, locale, {
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
    ...(signed ? { signDisplay: 'exceptZero' as const } : {}),
  });
}

/** A percentage with "+" above zero and "%" attached; never masked. */
export function formatSignedPercent(value: FormattableValue, locale: string, digits = 2): string {
  const input = numericInput(value);
  if (input === null) return MISSING_VALUE;
  return `${isAboveZero(input) ? '+' : ''}${formatFixed(input, locale, digits)}%`;
}

/**
 * A date or instant as two-digit day, two-digit month and four-digit year in
 * the locale's order, in UTC; a date-only value is anchored at noon UTC so no
 * viewer's offset shows another day.
 */
export function formatDate(value: string | number | Date | null | undefined, locale: string, withWeekday = false): string {
  let instant: number | null;
  if (typeof value === 'string' && value.length === 10) {
    instant = isIsoDate(value) ? dateAtNoon(value).getTime() : null;
  } else {
    instant = parseInstant(value);
  }
  if (instant === null) return MISSING_VALUE;
  return new Intl.DateTimeFormat(dateLocale(locale), {
    timeZone: 'UTC',
    day: '2-digit',
    month: '2-digit',
    year: 'numeric',
    ...(withWeekday ? { weekday: 'short' as const } : {}),
  }).format(instant);
}

function defaultLocale(): string {
  const fromDocument = typeof document === 'undefined' ? null : document.documentElement.getAttribute('lang');
  return fromDocument || 'en';
}

/** The general entry for callers passing platform formatter options. */
export function formatWithValueFormat(
  value: number | bigint | string,
  locale?: string,
  options: Intl.NumberFormatOptions = {},
): string {
  const resolvedLocale = locale || defaultLocale();
  if (options.style === 'currency' && options.currency) {
    return formatCurrencyAmount(value, options.currency, resolvedLocale, withoutCurrencyOptions(options));
  }
  return formatNumber(value, resolvedLocale, options);
}

export interface ValueFormatter {
  format(value: number | bigint | string): string;
}

/** A formatter object for chart axes and tables that expect one. */
export function makeFormatter(locale?: string, options: Intl.NumberFormatOptions = {}): ValueFormatter {
  return { format: (value) => formatWithValueFormat(value, locale, options) };
}
