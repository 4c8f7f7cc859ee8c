// The universal import template: column rules, CSV splitting, the validator and the format document.

import { isoDateOf, parseTemplateNumber } from './numbers.ts';
import { splitCsvLine, stripBom } from './text.ts';
import { IMPORT_TYPES, type ImportAccount, type ImportPreviewRow, type ImportType } from './types.ts';
import { isCashTicker, retailBondTypeOf, round2, RETAIL_BOND_TYPES } from './retailBond.ts';

export const TEMPLATE_COLUMNS = [
  'Data',
  'Rodzaj',
  'Giełda',
  'Ticker',
  'Waluta',
  'Liczba',
  'Cena jednostkowa',
  'Kwota operacji',
  'Prowizja',
  'Kurs do PLN',
  'Suma w PLN',
  'Komentarz',
] as const;

export const TEMPLATE_TEXT_LIMIT = 500000;
export const TEMPLATE_XLSX_PATH = '/imports/tallowmere-import-template.xlsx';

/** Exchange codes offered for imports and the transaction form, with their names. */
export const SUPPORTED_EXCHANGES: readonly { code: string; name: string }[] = [
  { code: 'WSE', name: 'Warsaw Stock Exchange' },
  { code: 'NASDAQ', name: 'Nasdaq' },
  { code: 'NYSE', name: 'New York Stock Exchange' },
  { code: 'NYSEARCA', name: 'NYSE Arca' },
  { code: 'NYSEAMERICAN', name: 'NYSE American' },
  { code: 'ETR', name: 'Xetra' },
  { code: 'FRA', name: 'Frankfurt Stock Exchange' },
  { code: 'LON', name: 'London Stock Exchange' },
  { code: 'AMS', name: 'Euronext Amsterdam' },
  { code: 'EPA', name: 'Euronext Paris' },
  { code: 'EBR', name: 'Euronext Brussels' },
  { code: 'ELI', name: 'Euronext Lisbon' },
  { code: 'BIT', name: 'Borsa Italiana' },
  { code: 'SWX', name: 'SIX Swiss Exchange' },
  { code: 'VTX', name: 'SIX Swiss Exchange (blue chips)' },
  { code: 'BME', name: 'Bolsa de Madrid' },
  { code: 'STO', name: 'Nasdaq Stockholm' },
  { code: 'HEL', name: 'Nasdaq Helsinki' },
  { code: 'CPH', name: 'Nasdaq Copenhagen' },
  { code: 'VIE', name: 'Vienna Stock Exchange' },
  { code: 'HKG', name: 'Hong Kong Stock Exchange' },
  { code: 'TYO', name: 'Tokyo Stock Exchange' },
  { code: 'TSX', name: 'Toronto Stock Exchange' },
  { code: 'TSXV', name: 'TSX Venture Exchange' },
  { code: 'ASX', name: 'Australian Securities Exchange' },
  { code: 'SGX', name: 'Singapore Exchange' },
];

/** The seven types in the order the template names them. */
export const TEMPLATE_TYPES: readonly ImportType[] = ['DEPOSIT', 'WITHDRAWAL', 'BUY', 'SELL', 'DIVIDEND', 'INTEREST', 'COST'];

const SUPPORTED_CODES = new Set(SUPPORTED_EXCHANGES.map((e) => e.code));

export const TYPE_ALIASES: readonly (readonly [ImportType, readonly string[]])[] = [
  ['BUY', ['buy', 'stock purchase', 'kupno', 'zakup']],
  ['SELL', ['sell', 'stock sale', 'sprzedaż', 'sprzedaz']],
  ['DEPOSIT', ['deposit', 'wpłata', 'wplata']],
  ['WITHDRAWAL', ['withdrawal', 'wypłata', 'wyplata']],
  ['DIVIDEND', ['dividend', 'dywidenda']],
  ['INTEREST', ['interest', 'free-funds interest', 'odsetki']],
  ['COST', ['cost', 'koszt', 'fee', 'tax', 'podatek']],
];

const TYPE_BY_ALIAS: ReadonlyMap<string, ImportType> = new Map(TYPE_ALIASES.flatMap(([type, aliases]) => aliases.map((a) => [a, type] as const)));

function collapse(text: unknown): string {
  return String(text ?? '').trim().toLowerCase().replace(/\s+/g, ' ');
}

/** The type a Rodzaj cell names: an alias, else the cell in upper case. */
export function templateType(cell: string): string {
  return TYPE_BY_ALIAS.get(collapse(cell)) ?? cell.trim().toUpperCase();
}

/** A Data cell as YYYY-MM-DD; day-first dates and spreadsheet serial days are converted, the rest kept. */
export function templateDate(cell: string): string {
  const s = cell.trim();
  if (/^\d{4}-\d{2}-\d{2}$/.test(s)) return s;
  const m = /^(\d{1,2})[./-](\d{1,2})[./-](\d{4})$/.exec(s);
  if (m) return isoDateOf(+m[3], +m[2], +m[1]) || s;
  if (/^\d+(?:[.,]\d+)?$/.test(s)) {
    const serial = Number(s.replace(',', '.'));
    if (serial > 20000 && serial < 100000) {
      return new Date(Date.UTC(1899, 11, 30) + Math.floor(serial) * 86400000).toISOString().slice(0, 10);
    }
  }
  return s;
}

export interface TemplateCsv {
  delimiter: ',' | ';';
  rows: string[][];
}

/** Splits a template CSV: lines at line breaks, blank lines dropped, semicolon or comma delimiter. */
export function splitTemplateCsv(text: string): TemplateCsv {
  const lines = stripBom(text)
    .split(/\r\n|\r|\n/)
    .filter((line) => line.trim() !== '');
  const first = lines[0] ?? '';
  const delimiter = splitCsvLine(first, ';').length > splitCsvLine(first, ',').length ? ';' : ',';
  return { delimiter, rows: lines.map((line) => splitCsvLine(line, delimiter)) };
}

export type TemplateCheck = { ok: true; dataRows: string[][] } | { ok: false; reason: 'NOT_TEMPLATE' | 'NO_TRANSACTIONS' };

/** Checks the header row and collects the data rows after it. */
export function checkTemplateRows(rows: readonly (readonly string[])[]): TemplateCheck {
  const header = rows[0] ?? [];
  if (header.length < TEMPLATE_COLUMNS.length || TEMPLATE_COLUMNS.some((name, i) => collapse(header[i]) !== collapse(name))) {
    return { ok: false, reason: 'NOT_TEMPLATE' };
  }
  const dataRows = rows.slice(1).filter((row) => row.some((cell) => String(cell ?? '').trim() !== '')).map((row) => row.map((c) => String(c ?? '')));
  if (dataRows.length === 0) return { ok: false, reason: 'NO_TRANSACTIONS' };
  return { ok: true, dataRows };
}

function cellAt(row: readonly string[], index: number): string {
  return (row[index] ?? '').trim();
}

/** Maps template data rows to preview rows of one account and account money. */
export function mapTemplateRows(dataRows: readonly (readonly string[])[], account: Pick<ImportAccount, 'name'>, accountCurrency: string): ImportPreviewRow[] {
  return dataRows.map((cells, position) => {
    const ticker = cellAt(cells, 3);
    const cash = isCashTicker(ticker);
    const currency = cellAt(cells, 4);
    const row: ImportPreviewRow = {
      line: 2 + position,
      account: account.name,
      date: templateDate(cellAt(cells, 0)),
      type: templateType(cellAt(cells, 1)),
      exchangeCode: cellAt(cells, 2),
      ticker: cash ? 'Cash' : ticker,
      currency,
      name: cash ? 'Cash' : '',
      assetClass: cash ? 'Cash' : 'Other',
      quantity: cellAt(cells, 5) || (cash ? '1' : ''),
      unitPrice: cellAt(cells, 6) || (cash ? '1' : ''),
      commission: cellAt(cells, 8) || '0',
      fxRate: cellAt(cells, 9) || (currency.toUpperCase() === 'PLN' ? '1' : ''),
      nominalPrice: '1',
      sheetTotal: cellAt(cells, 10),
      calculatedTotal: '',
      totalDifference: '',
      comment: cellAt(cells, 11),
      accountCurrency: accountCurrency.trim().toUpperCase(),
      errors: [],
      warnings: [],
    };
    // Kwota operacji is the amount of a cash row, also of a row edited into one later.
    row.cashAmount = cellAt(cells, 7);
    return row;
  });
}

// ------------------------------------------------------------------------------- validator

export interface ValidatedRow {
  line: number;
  type: string;
  date: string;
  ticker: string | null;
  errors: string[];
  warnings: string[];
  calculatedTotalPln: string | null;
}

export interface ImportFileValidation {
  readyToImport: boolean;
  delimiter: ',' | ';';
  accountCurrency: string;
  rows: number;
  rowsWithErrors: number;
  rowsWithWarnings: number;
  fileErrors: string[];
  countsByType: Record<string, number>;
  problemRows: ValidatedRow[];
  omittedProblemRows: number;
  notChecked: string[];
}

export const NOT_CHECKED: readonly string[] = [
  'whether the chosen account supports each currency',
  'duplicates of transactions already saved in the account',
  'whether each exchange and ticker is a real listing (Brannoway checks this against market data when the file is loaded)',
];

const MAX_PROBLEM_ROWS = 40;

/** A number read from a cell that is finite and above zero. */
const positive = (value: number) => Number.isFinite(value) && value > 0;

function validateRow(cells: readonly string[], line: number, accountCurrency: string): ValidatedRow {
  const errors: string[] = [];
  const warnings: string[] = [];
  const rawType = cellAt(cells, 1);
  const type = templateType(rawType);
  const rawDate = cellAt(cells, 0);
  const date = templateDate(rawDate);
  const exchange = cellAt(cells, 2).toUpperCase();
  const tickerCell = cellAt(cells, 3);
  const currency = cellAt(cells, 4).toUpperCase();
  if (!(IMPORT_TYPES as readonly string[]).includes(type)) errors.push(`Unknown transaction type "${rawType}". Use one of ${TEMPLATE_TYPES.join(', ')}.`);
  const real = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!real || isoDateOf(+real[1], +real[2], +real[3]) === '') errors.push(`Invalid date "${rawDate}". Use YYYY-MM-DD.`);
  if (currency === '') errors.push('Missing currency (Waluta).');
  else if (!/^[A-Z]{3}$/.test(currency)) errors.push(`Currency "${cellAt(cells, 4)}" must be a 3-letter code such as PLN, EUR or USD.`);

  const rateCell = cellAt(cells, 9);
  const rate = rateCell !== '' ? parseTemplateNumber(rateCell) : currency === 'PLN' ? 1 : 0;
  const cash = isCashTicker(tickerCell);
  let total: number | null = null;
  if (cash) {
    if (type === 'BUY' || type === 'SELL') errors.push('BUY and SELL need an instrument: fill in Giełda and Ticker.');
    const amount = parseTemplateNumber(cellAt(cells, 7));
    if (!positive(amount)) errors.push('Kwota operacji must be a positive number; the type decides whether money comes in or goes out.');
    if (currency !== 'PLN' && !positive(rate)) errors.push(`Kurs do PLN is required for ${currency}: the ${currency}/PLN rate on the operation date.`);
    if (cellAt(cells, 5) !== '' || cellAt(cells, 6) !== '' || cellAt(cells, 8) !== '') warnings.push('Liczba, Cena jednostkowa and Prowizja are ignored for cash operations.');
    if (positive(amount) && positive(rate)) total = round2(amount * rate);
  } else {
    const isTradeType = type === 'BUY' || type === 'SELL';
    if (!isTradeType && (IMPORT_TYPES as readonly string[]).includes(type)) {
      errors.push(`${type} is a cash operation: leave Giełda and Ticker empty and enter Kwota operacji.`);
    }
    const bondType = retailBondTypeOf({ type, exchangeCode: exchange, currency, ticker: tickerCell });
    if (exchange === '' && bondType === '') errors.push('Missing stock exchange (Giełda).');
    if (exchange !== '' && !SUPPORTED_CODES.has(exchange)) {
      warnings.push(`Giełda "${cellAt(cells, 2)}" is not one of Brannoway's exchange codes; check it against the list in get_import_file_format.`);
    }
    const quantity = parseTemplateNumber(cellAt(cells, 5));
    const price = parseTemplateNumber(cellAt(cells, 6));
    const commission = parseTemplateNumber(cellAt(cells, 8));
    if (!positive(quantity)) errors.push('Liczba must be a positive number of units.');
    if (!positive(price)) errors.push('Cena jednostkowa must be a positive price in the instrument currency.');
    if (!(Number.isFinite(commission) && commission >= 0)) errors.push('Prowizja must be empty, zero or a positive number.');
    if (!positive(rate)) {
      if (accountCurrency === 'PLN') {
        const named = currency || 'a foreign currency';
        errors.push(`Kurs do PLN is required for ${named}: the ${currency}/PLN rate on the trade date.`);
      } else errors.push(`Kurs do PLN is required: the ${accountCurrency}/PLN rate on the trade date.`);
    }
    if (accountCurrency !== 'PLN' && currency !== '' && currency !== accountCurrency) {
      warnings.push(
        `In a ${accountCurrency} account the template has no rate between ${currency} and ${accountCurrency}; use instruments quoted in ${accountCurrency} or import them into a PLN account.`,
      );
    }
    if (bondType !== '') warnings.push(`Recognised as Polish retail Treasury bond ${bondType}.`);
    if (positive(quantity) && positive(price) && Number.isFinite(commission) && commission >= 0 && positive(rate)) {
      const gross = quantity * price + (type === 'SELL' ? -commission : commission);
      total = accountCurrency === 'PLN' ? round2(gross * rate) : round2(gross) * rate;
    }
    const sheet = cellAt(cells, 10);
    if (total !== null && sheet !== '') {
      const difference = parseTemplateNumber(sheet) - total;
      if (Math.abs(difference) >= 0.005) warnings.push(`Suma w PLN differs from the calculated ${total.toFixed(2)} PLN by ${difference.toFixed(2)} PLN.`);
    }
  }
  return {
    line,
    type,
    date,
    ticker: cash ? null : tickerCell.toUpperCase(),
    errors,
    warnings,
    calculatedTotalPln: total === null ? null : total.toFixed(2),
  };
}

/** Checks a generated template CSV against the column rules without saving anything. */
export function validateImportFile(csv: string, accountCurrency?: unknown): ImportFileValidation {
  const account = typeof accountCurrency === 'string' && /^[A-Z]{3}$/.test(accountCurrency) ? accountCurrency : 'PLN';
  const result: ImportFileValidation = {
    readyToImport: false,
    delimiter: ',',
    accountCurrency: account,
    rows: 0,
    rowsWithErrors: 0,
    rowsWithWarnings: 0,
    fileErrors: [],
    countsByType: {},
    problemRows: [],
    omittedProblemRows: 0,
    notChecked: [...NOT_CHECKED],
  };
  if (csv.length > TEMPLATE_TEXT_LIMIT) {
    result.fileErrors.push(`The file is longer than ${TEMPLATE_TEXT_LIMIT} characters. Validate it in parts with the header line repeated in each part.`);
    return result;
  }
  const split = splitTemplateCsv(csv);
  result.delimiter = split.delimiter;
  const check = checkTemplateRows(split.rows);
  if (!check.ok) {
    result.fileErrors.push(
      check.reason === 'NOT_TEMPLATE'
        ? `The first line must be exactly these column names in this order: ${TEMPLATE_COLUMNS.join(split.delimiter)}`
        : 'The file contains no transactions.',
    );
    return result;
  }
  const counts = new Map<string, number>();
  const withErrors: ValidatedRow[] = [];
  const withWarnings: ValidatedRow[] = [];
  check.dataRows.forEach((cells, position) => {
    const row = validateRow(cells, 2 + position, account);
    counts.set(row.type, (counts.get(row.type) ?? 0) + 1);
    if (row.errors.length > 0) withErrors.push(row);
    else if (row.warnings.length > 0) withWarnings.push(row);
  });
  const problems = [...withErrors, ...withWarnings];
  result.rows = check.dataRows.length;
  // Type texts come from the file: they go into an object without a prototype.
  const byType: Record<string, number> = Object.create(null) as Record<string, number>;
  for (const [type, count] of counts) Object.defineProperty(byType, type, { value: count, enumerable: true, writable: true, configurable: true });
  result.countsByType = byType;
  result.rowsWithErrors = withErrors.length;
  result.rowsWithWarnings = problems.filter((r) => r.warnings.length > 0).length;
  result.readyToImport = withErrors.length === 0;
  result.problemRows = problems.slice(0, MAX_PROBLEM_ROWS);
  result.omittedProblemRows = Math.max(0, problems.length - MAX_PROBLEM_ROWS);
  return result;
}
