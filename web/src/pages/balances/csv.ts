// Reading a file of balances: delimiter, header aliases, row validation and
// duplicates, and the template file. Messages are dictionary keys with their
// variables, so the page shows them in the interface language.

import type { TranslationKey } from '../../i18n/dictionary';
import { isIsoDate } from '../../money/dates';
import { splitCsvLine } from '../../imports/text';
import type { Account } from '../accounts/model';

export interface RowError {
  key: TranslationKey;
  variables?: Record<string, string | number>;
}

export interface PreviewRow {
  line: number;
  accountInput: string;
  accountId: string | null;
  accountLabel: string;
  positionInput: string;
  positionId: string | null;
  positionLabel: string;
  effectiveDate: string;
  currency: string;
  amount: string;
  fxRateToBase: string;
  errors: RowError[];
}

export type CsvColumn = 'account' | 'position' | 'date' | 'currency' | 'amount' | 'fxRate';

const ALIASES: Record<CsvColumn, string[]> = {
  account: ['account', 'accountid', 'konto', 'nazwakonta', 'kontosaldowe'],
  position: ['position', 'positionid', 'pozycja', 'nazwapozycji'],
  date: ['date', 'effectivedate', 'data', 'datasalda'],
  currency: ['currency', 'waluta'],
  amount: ['amount', 'balance', 'saldo', 'kwota'],
  fxRate: ['fxratetobase', 'fxrate', 'kurs', 'kursdowalutybazowej'],
};
const REQUIRED: CsvColumn[] = ['account', 'position', 'date', 'currency', 'amount'];

export type CsvParse = { ok: true; rows: PreviewRow[] } | { ok: false; error: RowError };

export function normalizeHeader(name: string): string {
  return name
    .trim()
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]/g, '');
}

/**
 * A lenient number: blanks, non-breaking spaces and "zł" dropped; a comma without a point is the
 * decimal mark, else commas go. A comma after the last point ("1.234,56") is the decimal mark too,
 * the points being thousands separators: dropping that comma would read the amount a thousand
 * times too small. What is left must be plain decimal notation.
 */
export function parseLenientNumber(text: string): number {
  let cleaned = text.replace(/[\s\u00a0\u202f]/g, '').replace(/zł/gi, '');
  const comma = cleaned.lastIndexOf(',');
  const point = cleaned.lastIndexOf('.');
  if (comma >= 0 && point < 0) cleaned = cleaned.replace(/,/g, '.');
  else if (comma > point) cleaned = cleaned.replace(/\./g, '').replace(',', '.');
  else cleaned = cleaned.replace(/,/g, '');
  // Only a sign, digits and one decimal point make a number: no hexadecimal, binary, exponents or "Infinity".
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(cleaned)) return Number.NaN;
  return Number(cleaned);
}

/** The number as plain decimal text (no exponent). */
export function decimalText(value: number): string {
  const text = String(value);
  if (!/e/i.test(text)) return text;
  return value.toFixed(20).replace(/\.?0+$/, '');
}

const lower = (text: string) => text.trim().toLowerCase();
const accountLabel = (account: Account) => `${account.name} — ${account.portfolio ?? ''}`;

/** Validates the file's text against the balance accounts; `today` is the UTC date that no row may pass. */
export function parseBalanceCsv(text: string, accounts: readonly Account[], today: string): CsvParse {
  const lines = text
    .replace(/^\uFEFF/, '')
    .split(/\r?\n/)
    .filter((line) => line.trim() !== '');
  if (lines.length < 2) return { ok: false, error: { key: 'balances.csvNoRows' } };
  const header = lines[0];
  const delimiter = header.split(';').length > header.split(',').length ? ';' : ',';
  const names = splitCsvLine(header, delimiter).map(normalizeHeader);
  const index = {} as Record<CsvColumn, number>;
  for (const column of Object.keys(ALIASES) as CsvColumn[]) index[column] = names.findIndex((name) => ALIASES[column].includes(name));
  const missing = REQUIRED.filter((column) => index[column] < 0);
  if (missing.length > 0) return { ok: false, error: { key: 'balances.csvMissingColumns', variables: { columns: missing.join(', ') } } };

  const balanceAccounts = accounts.filter((a) => a.kind === 'BALANCE');
  const rows = lines.slice(1).map((line, i): PreviewRow => {
    const fields = splitCsvLine(line, delimiter);
    const field = (column: CsvColumn) => (index[column] >= 0 ? (fields[index[column]] ?? '') : '');
    const errors: RowError[] = [];
    const accountInput = field('account');
    const wanted = lower(accountInput);
    const matches = wanted === '' ? [] : balanceAccounts.filter((a) => lower(a.id) === wanted || lower(a.name) === wanted || lower(accountLabel(a)) === wanted);
    const account = matches.length === 1 ? matches[0] : null;
    if (matches.length === 0) errors.push({ key: 'balances.csvUnknownAccount' });
    else if (matches.length > 1) errors.push({ key: 'balances.csvAmbiguousAccount' });

    const positionInput = field('position');
    const position =
      account && positionInput.trim() !== ''
        ? (account.balancePositions ?? []).find((p) => lower(p.id) === lower(positionInput) || lower(p.name) === lower(positionInput)) ?? null
        : null;
    if (!position) errors.push({ key: 'balances.csvUnknownPosition' });

    const effectiveDate = field('date');
    if (!isIsoDate(effectiveDate) || effectiveDate > today) errors.push({ key: 'balances.csvBadDate' });

    const currency = field('currency').toUpperCase();
    if (currency === '') errors.push({ key: 'balances.csvCurrencyRequired' });
    else if (account && !account.supportedCurrencies.includes(currency)) errors.push({ key: 'balances.csvUnsupportedCurrency', variables: { currency } });

    const amountNumber = parseLenientNumber(field('amount'));
    let amount = field('amount');
    if (!Number.isFinite(amountNumber) || amountNumber < 0) errors.push({ key: 'balances.csvBadAmount' });
    else amount = decimalText(amountNumber);

    let fxRateToBase = field('fxRate');
    if (fxRateToBase.trim() !== '') {
      const rate = parseLenientNumber(fxRateToBase);
      if (!Number.isFinite(rate) || rate <= 0) errors.push({ key: 'balances.csvBadRate' });
      else fxRateToBase = decimalText(rate);
    }
    return {
      line: i + 2,
      accountInput,
      accountId: account?.id ?? null,
      accountLabel: account ? accountLabel(account) : accountInput,
      positionInput,
      positionId: position?.id ?? null,
      positionLabel: position?.name ?? positionInput,
      effectiveDate,
      currency,
      amount,
      fxRateToBase: fxRateToBase.trim(),
      errors,
    };
  });

  const seen = new Set<string>();
  for (const row of rows) {
    if (!row.positionId || row.effectiveDate === '' || row.currency === '') continue;
    const key = JSON.stringify([row.positionId, row.effectiveDate, row.currency]);
    if (seen.has(key)) row.errors.push({ key: 'balances.csvDuplicate' });
    seen.add(key);
  }
  return { ok: true, rows };
}

const quote = (text: string) => `"${text.replace(/"/g, '""')}"`;

/** The template: header and one example line for the first balance account and its first position. */
export function balanceTemplate(accounts: readonly Account[], baseCurrency: string, today: string): string {
  const account = accounts.find((a) => a.kind === 'BALANCE');
  const position = account?.balancePositions?.[0];
  const currency = account?.supportedCurrencies[0] ?? baseCurrency;
  const example = [quote(account?.name ?? ''), quote(position?.name ?? ''), today, currency, '0', ''].join(',');
  return `\uFEFFaccount,position,date,currency,amount,fxRateToBase\n${example}\n`;
}
