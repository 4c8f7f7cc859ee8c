// eToro account statement: the "Account Activity" sheet of the workbook, or the same table as CSV.

import { createRowCollector } from '../collector.ts';
import { BrokerImportError } from '../errors.ts';
import { formatImportNumber, parseStatementDate, parseStatementNumber } from '../numbers.ts';
import { decodePolish, findHeaderRow, readCsv } from '../text.ts';
import type { ImportResult, ImportType } from '../types.ts';
import { readWorkbook, sheetRows, usesDate1904, workbookCellText } from '../workbookFile.ts';
import { bytesOf, cellOf, guarded, listingResolver, type ReaderInput } from './shared.ts';

const CODE = 'INVALID_ETORO_STATEMENT';
export const ETORO_UNREADABLE = 'The file is not a readable eToro account statement.';
export const ETORO_NO_SHEET = 'Expected an eToro account statement with an "Account Activity" worksheet.';
export const ETORO_MISSING_COLUMNS = 'Expected the eToro "Account Activity" sheet with Date, Type, Details, Amount and Units columns.';

export interface EtoroOptions {
  /** Currency of the destination account; USD when not given. */
  accountCurrency?: string | null;
}

type Field = 'date' | 'type' | 'details' | 'amount' | 'units' | 'position' | 'assetType';

const ALIASES: Record<Field, string[]> = {
  date: ['Date'],
  type: ['Type'],
  details: ['Details'],
  amount: ['Amount'],
  units: ['Units', 'Units / Contracts'],
  position: ['Position ID'],
  assetType: ['Asset type'],
};

const SUFFIX_EXCHANGES: Record<string, string> = {
  L: 'LON',
  DE: 'FRA',
  PA: 'EPA',
  MI: 'BIT',
  MC: 'BME',
  AS: 'AMS',
  NV: 'AMS',
  BR: 'EBR',
  LSB: 'ELI',
  LS: 'ELI',
  ZU: 'SWX',
  SW: 'SWX',
  ST: 'STO',
  HE: 'HEL',
  CO: 'CPH',
  HK: 'HKG',
  VI: 'VIE',
  TO: 'TSX',
  AX: 'ASX',
  T: 'TYO',
  WA: 'WSE',
};

/** Rows of the statement as texts, with their 1-based row numbers. */
function statementRows(bytes: Uint8Array): Array<{ line: number; cells: string[] }> {
  const zip = bytes[0] === 0x50 && bytes[1] === 0x4b;
  const compound = bytes[0] === 0xd0 && bytes[1] === 0xcf;
  if (!zip && !compound) return readCsv(decodePolish(bytes)).map((cells, i) => ({ line: i + 1, cells }));
  let book;
  try {
    book = readWorkbook(bytes, ETORO_UNREADABLE, { xls: true });
  } catch (error) {
    if (error instanceof BrokerImportError && error.code === 'FILE_TOO_LARGE') throw error;
    throw new BrokerImportError(CODE, ETORO_UNREADABLE);
  }
  const name = book.SheetNames.find((sheet) => sheet.toLowerCase().replace(/\s+/g, '') === 'accountactivity');
  if (name === undefined) throw new BrokerImportError(CODE, ETORO_NO_SHEET);
  const date1904 = usesDate1904(book);
  return sheetRows(book.Sheets[name]).map(({ index, cells }) => {
    const texts: string[] = [];
    for (let c = 0; c < cells.length; c += 1) texts.push(workbookCellText(cells[c], date1904, formatImportNumber));
    return { line: index + 1, cells: texts };
  });
}

/** Ticker, exchange and currency of details such as "BARC.L/GBX" or "AAPL/USD". */
function instrumentOf(details: string): { ticker: string; exchangeCode: string; currency: string } {
  const slash = details.indexOf('/');
  const symbol = (slash >= 0 ? details.slice(0, slash) : details).trim();
  let currency = slash >= 0 ? details.slice(slash + 1).trim().toUpperCase() : '';
  if (currency === 'GBX') currency = 'GBP';
  const suffix = /^(.*)\.([A-Za-z]+)$/.exec(symbol);
  if (!suffix) return { ticker: symbol, exchangeCode: '', currency };
  return { ticker: suffix[1], exchangeCode: SUFFIX_EXCHANGES[suffix[2].toUpperCase()] ?? '', currency };
}

type Rule = { kind: 'skip'; reason: string } | { kind: 'cash'; type: ImportType } | { kind: 'trade'; type: ImportType };

function ruleOf(type: string, assetType: string, amount: number): Rule {
  const t = type.toLowerCase();
  const asset = assetType.toLowerCase();
  if (asset === 'cfd' || t.includes('overnight') || t.includes('rollover')) return { kind: 'skip', reason: 'CFD activity is not imported.' };
  if (asset === 'crypto') return { kind: 'skip', reason: 'eToro crypto positions are not imported into an investment account.' };
  if (t === 'deposit') return { kind: 'cash', type: 'DEPOSIT' };
  if (t === 'withdraw request' || t === 'withdrawal request' || t === 'withdrawal') return { kind: 'cash', type: 'WITHDRAWAL' };
  if (t === 'dividend') return { kind: 'cash', type: amount > 0 ? 'DIVIDEND' : 'COST' };
  if (t.includes('interest')) return { kind: 'cash', type: amount > 0 ? 'INTEREST' : 'COST' };
  if (['fee', 'sdrt', 'stamp duty', 'tax'].some((w) => t.includes(w))) {
    return amount > 0 ? { kind: 'skip', reason: 'Positive fee entries are not imported.' } : { kind: 'cash', type: 'COST' };
  }
  if (t === 'open position') return { kind: 'trade', type: 'BUY' };
  if (t === 'position closed') return { kind: 'trade', type: 'SELL' };
  return { kind: 'skip', reason: 'This eToro account activity is not imported.' };
}

function readEtoro(input: ReaderInput, options: EtoroOptions): ImportResult {
  const rows = statementRows(bytesOf(input));
  const header = findHeaderRow(
    rows.map((r) => r.cells),
    ALIASES,
    ['date', 'type', 'details', 'amount', 'units'],
  );
  if (!header) throw new BrokerImportError(CODE, ETORO_MISSING_COLUMNS);
  const accountCurrency = (options.accountCurrency ?? '').trim().toUpperCase() || 'USD';
  const collector = createRowCollector();
  const resolveListing = listingResolver();
  for (const { line, cells } of rows.slice(header.index + 1)) {
    const cell = (field: Field) => cellOf(cells, header.columns, field);
    const type = cell('type');
    const details = cell('details');
    const position = cell('position');
    const comment = ['eToro', type, details !== '-' ? details : '', position !== '' && position !== '-' ? `position ${position}` : '']
      .filter((p) => p !== '')
      .join(' · ');
    const amount = parseStatementNumber(cell('amount'), '.');
    const date = parseStatementDate(cell('date'));
    const rule = ruleOf(type, cell('assetType'), amount);
    if (rule.kind === 'skip') {
      collector.skip(line, type, rule.reason);
    } else if (rule.kind === 'cash') {
      if (amount === 0) collector.skip(line, type, 'Zero amount.');
      else collector.cash({ line, date, type: rule.type, currency: accountCurrency, amount, comment, operation: type });
    } else {
      const instrument = instrumentOf(details);
      const listing = resolveListing(instrument);
      const instrumentCurrency = listing.instrumentCurrency || accountCurrency;
      const quantity = Math.abs(parseStatementNumber(cell('units'), '.'));
      const settled = Math.abs(amount);
      const unitValue = settled / quantity;
      const trade = { line, date, type: rule.type, listing, accountCurrency, quantity, amount: settled, comment, operation: type };
      if (instrumentCurrency === accountCurrency) collector.trade({ ...trade, unitPrice: unitValue, tradeFxRate: 1 });
      else collector.trade({ ...trade, accountUnitPrice: unitValue });
    }
  }
  return collector.result('ETORO_ACCOUNT_ACTIVITY');
}

/** Reads the eToro account statement (XLSX, XLS or CSV). */
export function parseEtoroStatement(input: ReaderInput, options: EtoroOptions = {}): ImportResult {
  return guarded(CODE, ETORO_UNREADABLE, () => readEtoro(input, options));
}
