// Number and date readers shared by the statement readers.

/** Writes a finite number in plain decimal notation (never with an exponent). */
export function plainNumber(value: number): string {
  if (!Number.isFinite(value)) return '';
  if (Object.is(value, -0)) return '0';
  const text = String(value);
  const match = /^(-?)(\d+)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (!match) return text;
  const [, sign, intPart, fracPart = '', expText] = match;
  const exponent = Number(expText);
  const digits = intPart + fracPart;
  const pointAt = intPart.length + exponent;
  let out: string;
  if (pointAt <= 0) out = `0.${'0'.repeat(-pointAt)}${digits}`;
  else if (pointAt >= digits.length) out = digits + '0'.repeat(pointAt - digits.length);
  else out = `${digits.slice(0, pointAt)}.${digits.slice(pointAt)}`;
  out = out.replace(/^0+(?=\d)/, '');
  if (out.includes('.')) out = out.replace(/0+$/, '').replace(/\.$/, '');
  return sign + out;
}

/** A finite number rounded to 15 significant digits in its shortest decimal form; '' when not finite. */
export function formatImportNumber(value: number): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '';
  return plainNumber(Number(value.toPrecision(15)));
}

export type DecimalHint = ',' | '.' | null | undefined;

/** Reads a number as statements print it, with an optional hint of the decimal mark. */
export function parseStatementNumber(text: unknown, hint?: DecimalHint): number {
  if (typeof text === 'number') return Number.isFinite(text) ? text : NaN;
  if (typeof text !== 'string') return NaN;
  let s = text.trim().replace(/\u2212/g, '-');
  if (s === '' || s === '-' || s === '\u2014') return NaN;
  let negative = false;
  if (s.length >= 2 && s.startsWith('(') && s.endsWith(')')) {
    negative = true;
    s = s.slice(1, -1);
  }
  s = s.replace(/[\s\u00a0\u202f']/g, '').replace(/[A-Za-zł€$£¥₣₹]/g, '');
  for (let i = 0; i < 2 && (s.startsWith('-') || s.startsWith('+')); i += 1) {
    if (s[0] === '-') negative = !negative;
    s = s.slice(1);
  }
  if (!/^[\d.,]+$/.test(s) || !/\d/.test(s)) return NaN;
  const comma = s.lastIndexOf(',');
  const point = s.lastIndexOf('.');
  if (comma >= 0 && point >= 0) {
    s = comma > point ? s.replace(/\./g, '').replace(',', '.') : s.replace(/,/g, '');
  } else if (comma >= 0) {
    const count = s.split(',').length - 1;
    if (count >= 2 || (hint === '.' && /^\d{1,3},\d{3}$/.test(s))) s = s.replace(/,/g, '');
    else s = s.replace(',', '.');
  } else if (point >= 0) {
    const count = s.split('.').length - 1;
    if (count >= 2 || (hint === ',' && /^\d{1,3}\.\d{3}$/.test(s))) s = s.replace(/\./g, '');
  }
  if (!/^\d*\.?\d*$/.test(s)) return NaN;
  const value = Number(s);
  if (!Number.isFinite(value)) return NaN;
  return negative ? -value : value;
}

/** The first decimal number anywhere in the text (white space and commas removed). */
export function parseLooseNumber(text: unknown): number {
  if (typeof text === 'number') return Number.isFinite(text) ? text : NaN;
  if (typeof text !== 'string') return NaN;
  const match = /[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/.exec(text.trim().replace(/[\s,]/g, ''));
  return match ? Number(match[0]) : NaN;
}

/** "0.5BTC" gives 0.5 and "BTC"; anything else NaN and ''. */
export function parseAmountWithAsset(text: unknown): { amount: number; asset: string } {
  if (typeof text !== 'string') return { amount: NaN, asset: '' };
  const match = /^([-+]?(?:\d+\.?\d*|\.\d+))([A-Za-z][A-Za-z0-9]*)$/.exec(text.trim().replace(/[\s,]/g, ''));
  if (!match) return { amount: NaN, asset: '' };
  return { amount: Number(match[1]), asset: match[2].toUpperCase() };
}

/**
 * Template number rule: blanks, no-break spaces and "zł" removed; a lone comma (no point) is the
 * decimal mark, otherwise commas are dropped. Empty reads as 0.
 */
export function parseTemplateNumber(text: unknown): number {
  if (typeof text === 'number') return text;
  if (text === null || text === undefined) return 0;
  let s = String(text).replace(/[\s\u00a0\u202f]/g, '').replace(/zł/gi, '');
  if (s === '') return 0;
  if (s.includes(',') && !s.includes('.')) s = s.replace(',', '.');
  else s = s.replace(/,/g, '');
  if (!/^[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?$/.test(s)) return NaN;
  return Number(s);
}

// ------------------------------------------------------------------------------- dates

const MONTH_PREFIXES: readonly (readonly string[])[] = [
  ['jan', 'sty'],
  ['feb', 'fév', 'fev', 'lut'],
  ['mar', 'mrt', 'mär', 'mrz', 'mars'],
  ['apr', 'avr', 'kwi'],
  ['may', 'mei', 'mai', 'maj'],
  ['jun', 'juin', 'cze'],
  ['jul', 'juil', 'lip'],
  ['aug', 'aoû', 'aou', 'sie'],
  ['sep', 'wrz'],
  ['oct', 'okt', 'paź', 'paz'],
  ['nov', 'lis'],
  ['dec', 'dez', 'déc', 'gru'],
];

/** Month number 1..12 of a month name recognised by its start, or 0. */
export function monthOfName(name: string): number {
  const lower = name.toLowerCase();
  if (lower.length < 3) return 0;
  for (let i = 0; i < MONTH_PREFIXES.length; i += 1) {
    if (MONTH_PREFIXES[i].some((prefix) => lower.startsWith(prefix))) return i + 1;
  }
  return 0;
}

function pad(value: number): string {
  return String(value).padStart(2, '0');
}

/** YYYY-MM-DD when the day exists and the year is at least 1900, else ''. */
export function isoDateOf(year: number, month: number, day: number): string {
  if (!Number.isInteger(year) || !Number.isInteger(month) || !Number.isInteger(day)) return '';
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1) return '';
  const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
  if (day > last) return '';
  return `${year}-${pad(month)}-${pad(day)}`;
}

/** A date at the start of a statement cell as YYYY-MM-DD, or ''. */
export function parseStatementDate(text: unknown): string {
  if (typeof text !== 'string') return '';
  const s = text.trim();
  let m = /^(\d{4})-(\d{2})-(\d{2})/.exec(s);
  if (m) return isoDateOf(+m[1], +m[2], +m[3]);
  m = /^(\d{4})(\d{2})(\d{2})(?!\d)/.exec(s);
  if (m) return isoDateOf(+m[1], +m[2], +m[3]);
  m = /^(\d{1,2})([./-])(\d{1,2})\2(\d{4})/.exec(s);
  if (m) return isoDateOf(+m[4], +m[3], +m[1]);
  m = /^(\d{1,2})[\s./-]+(\p{L}{3,})\.?[\s./-]+(\d{4})/u.exec(s);
  if (m) {
    const month = monthOfName(m[2]);
    return month ? isoDateOf(+m[3], month, +m[1]) : '';
  }
  m = /^(\p{L}{3,})\.?\s+(\d{1,2}),?\s+(\d{4})/u.exec(s);
  if (m) {
    const month = monthOfName(m[1]);
    return month ? isoDateOf(+m[3], month, +m[2]) : '';
  }
  return '';
}

/** Dates of the crypto exports: ISO-like dates, day-first dates, else any date-time read in UTC. */
export function parseSimpleDate(text: unknown): string {
  if (typeof text !== 'string') return '';
  const s = text.trim();
  if (s === '') return '';
  let m = /^(\d{4})[-/.](\d{2})[-/.](\d{2})/.exec(s);
  if (m) return `${m[1]}-${m[2]}-${m[3]}`;
  m = /^(\d{1,2})[-/.](\d{1,2})[-/.](\d{4})/.exec(s);
  if (m) return `${m[3]}-${pad(+m[2])}-${pad(+m[1])}`;
  const instant = Date.parse(s);
  if (!Number.isFinite(instant)) return '';
  return new Date(instant).toISOString().slice(0, 10);
}
