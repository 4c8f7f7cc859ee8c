// Interactive Brokers: the Flex Query (XML or CSV) and the Activity Statement CSV.

import { createRowCollector, type RowCollector } from '../collector.ts';
import { BrokerImportError } from '../errors.ts';
import { normaliseExchange, validIsin, type ListingQuery, type ResolvedListing } from '../listing.ts';
import { formatImportNumber, parseStatementDate, parseStatementNumber } from '../numbers.ts';
import { decodePolish, readCsv } from '../text.ts';
import type { ImportResult, ImportType } from '../types.ts';
import { bytesOf, guarded, listingResolver, normaliseName, type ReaderInput } from './shared.ts';

const CODE = 'INVALID_IBKR_REPORT';
export const IBKR_UNRECOGNISED = 'Expected an Interactive Brokers Flex Query (XML or CSV) or Activity Statement CSV.';
export const IBKR_NO_STATEMENT = 'The Flex Query file contains no statement. Run the Flex Query again for a period with activity.';
export const IBKR_TRANSACTION_HISTORY =
  'The Interactive Brokers Transaction History report is not supported. Export a Flex Query (XML) or an Activity Statement (CSV).';

type IbRecord = Record<string, string>;

interface Security {
  symbol: string;
  isin: string;
  listingexchange: string;
  description: string;
}

type Securities = Map<string, Security>;

const SUMMARY_LEVELS = new Set(['SYMBOL_SUMMARY', 'ASSET_SUMMARY', 'SUMMARY', 'CURRENCY_SUMMARY']);
const DROPPED_TRADE_LEVELS = new Set(['CLOSED_LOT', ...SUMMARY_LEVELS]);
const STOCK_CATEGORIES = new Set(['STK', 'STOCKS', 'ETF', 'FUND', 'FUNDS']);

export const CURRENCY_CONVERSION = 'Currency conversions are not imported: Brannoway settles each trade in its own currency.';
const NO_INSTRUMENT = 'The trade has no instrument symbol or ISIN; currency conversions are not imported.';
const NOT_STOCK = 'Only stock and ETF trades are imported from Interactive Brokers.';
const CANCELLED = 'Cancelled trade.';
const CASH_NOT_IMPORTED = 'This Interactive Brokers cash operation is not imported.';
const TAX_REFUND = 'Withholding tax refund recorded as dividend income. Confirm this row before import.';
const FEE_REFUND = 'Fee refund recorded as a deposit. Confirm or edit this row before import.';
const CORPORATE_ACTION = 'Corporate actions are not imported; record them manually.';

const first = (record: IbRecord, ...names: string[]) => {
  for (const name of names) {
    const value = record[name];
    if (value !== undefined && value !== '') return value;
  }
  return '';
};

const level = (record: IbRecord) => (record.levelofdetail ?? '').trim().toUpperCase();

function addSecurity(securities: Securities, record: IbRecord, isinField: string, exchangeField: string): void {
  const security: Security = {
    symbol: record.symbol ?? '',
    isin: validIsin(record.isin) || validIsin(record[isinField]),
    listingexchange: record[exchangeField] ?? '',
    description: record.description ?? '',
  };
  for (const key of [record.conid ?? '', security.isin, security.symbol.toUpperCase()]) {
    if (key !== '' && !securities.has(key)) securities.set(key, security);
  }
}

function findSecurity(securities: Securities, record: IbRecord): Security | undefined {
  const isin = validIsin(record.isin) || validIsin(record.securityid);
  for (const key of [record.conid ?? '', isin, (record.symbol ?? '').toUpperCase()]) {
    if (key !== '' && securities.has(key)) return securities.get(key);
  }
  return undefined;
}

// ------------------------------------------------------------------------------- rules

type Resolve = (query: ListingQuery) => ResolvedListing;

function tradeRule(collector: RowCollector, record: IbRecord, line: number, securities: Securities, resolve: Resolve): void {
  const category = first(record, 'assetcategory', 'assetclass').toUpperCase();
  const symbol = record.symbol ?? '';
  const quantity = parseStatementNumber(record.quantity ?? '', '.');
  const buySell = (record.buysell ?? '').trim().toUpperCase();
  const recordIsin = validIsin(record.isin) || validIsin(record.securityid);
  const operation = `${buySell || (quantity < 0 ? 'SELL' : 'BUY')} ${symbol || recordIsin}`.trim();

  if (category === 'CASH' || /^[A-Za-z]{3}\.[A-Za-z]{3}$/.test(symbol)) return collector.skip(line, operation, CURRENCY_CONVERSION);
  if (symbol === '' && recordIsin === '') return collector.skip(line, operation, NO_INSTRUMENT);
  if (!STOCK_CATEGORIES.has(category)) return collector.skip(line, operation, NOT_STOCK);
  if (buySell.includes('CA.')) return collector.skip(line, operation, CANCELLED);

  const type: ImportType = buySell.startsWith('SELL') || (buySell === '' && quantity < 0) ? 'SELL' : 'BUY';
  const currency = first(record, 'currency', 'currencyprimary').toUpperCase();
  const price = parseStatementNumber(first(record, 'tradeprice', 'price', 'tprice'), '.');
  const commissionText = first(record, 'ibcommission', 'commfee', 'commission');
  let commission = commissionText === '' ? 0 : Math.abs(parseStatementNumber(commissionText, '.'));
  if (Number.isNaN(commission)) commission = 0;
  const commissionCurrency = (record.ibcommissioncurrency || currency).trim().toUpperCase();
  let retained = '';
  if (commission > 0 && commissionCurrency !== currency) {
    retained = `${formatImportNumber(commission)} ${commissionCurrency}`;
    commission = 0;
  }

  const security = findSecurity(securities, record);
  const isin = recordIsin || security?.isin || '';
  const ticker = symbol || security?.symbol || '';
  const exchangeText = record.listingexchange || security?.listingexchange || record.exchange || '';
  const listing = resolve({
    isin,
    ticker,
    name: record.description || security?.description || '',
    currency,
    exchangeCode: normaliseExchange(exchangeText),
  });

  const netCash = Math.abs(parseStatementNumber(record.netcash ?? '', '.'));
  const id = first(record, 'tradeid', 'transactionid', 'ibexecid', 'execid');
  const when = first(record, 'datetime', 'tradedate');
  const comment = [
    `Interactive Brokers · ${type} ${ticker || isin}`,
    id !== '' ? `ID ${id}` : when,
    retained !== '' ? `commission ${retained}` : '',
  ]
    .filter((part) => part !== '')
    .join(' · ');

  collector.trade({
    line,
    date: parseStatementDate(first(record, 'tradedate', 'datetime', 'date')),
    type,
    listing,
    accountCurrency: currency,
    quantity: Math.abs(quantity),
    unitPrice: price,
    commission,
    tradeFxRate: 1,
    amount: retained === '' && netCash > 0 ? netCash : undefined,
    comment,
    operation,
    warning: retained !== '' ? `The ${retained} commission is retained in the comment but not deducted from this trade.` : undefined,
  });
}

function cashType(type: string, amount: number): { type: ImportType; warning?: string } | null {
  const t = type.toLowerCase();
  const positive = amount > 0;
  if (['deposit', 'withdrawal', 'cash receipts', 'electronic fund'].some((word) => t.includes(word))) return { type: positive ? 'DEPOSIT' : 'WITHDRAWAL' };
  if (t.includes('dividend')) return { type: positive ? 'DIVIDEND' : 'COST' };
  if (t.includes('tax')) return positive ? { type: 'DIVIDEND', warning: TAX_REFUND } : { type: 'COST' };
  if (t.includes('interest')) return { type: positive ? 'INTEREST' : 'COST' };
  if (t.includes('fee') || t.includes('commission')) return positive ? { type: 'DEPOSIT', warning: FEE_REFUND } : { type: 'COST' };
  return null;
}

function cashRule(collector: RowCollector, record: IbRecord, line: number, givenType = ''): void {
  const type = record.type || givenType;
  const amount = parseStatementNumber(record.amount ?? '', '.');
  const description = record.description ?? '';
  const comment = ['Interactive Brokers', type, description, record.transactionid ? `ID ${record.transactionid}` : '']
    .filter((part) => part !== '')
    .join(' · ');
  const operation = type || description;
  if (!(Number.isFinite(amount) && amount !== 0)) return collector.skip(line, operation, 'Missing or zero amount.');
  const kind = cashType(type, amount);
  if (!kind) return collector.skip(line, operation, CASH_NOT_IMPORTED);
  collector.cash({
    line,
    date: parseStatementDate(first(record, 'settledate', 'datetime', 'date', 'reportdate')),
    type: kind.type,
    currency: first(record, 'currency', 'currencyprimary'),
    amount,
    comment,
    operation,
    warning: kind.warning,
  });
}

// ------------------------------------------------------------------------------- Flex XML

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-fA-F]+|#\d+|amp|lt|gt|quot|apos);/g, (whole, ref: string) => {
    if (ref[0] !== '#') return ENTITIES[ref];
    const code = ref[1] === 'x' ? parseInt(ref.slice(2), 16) : parseInt(ref.slice(1), 10);
    return code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : whole;
  });
}

const ELEMENT = /<(Trade|CashTransaction|SecurityInfo|CorporateAction)\s((?:[^>"']|"[^"]*"|'[^']*')*)>/g;
const ATTRIBUTE = /([^\s=/]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;

function readFlexXml(text: string): ImportResult {
  if (!/<FlexStatement[\s>/]/.test(text)) throw new BrokerImportError(CODE, IBKR_NO_STATEMENT);
  const elements: Array<{ name: string; line: number; record: IbRecord }> = [];
  let line = 1;
  let scanned = 0;
  for (const match of text.matchAll(ELEMENT)) {
    for (let i = text.indexOf('\n', scanned); i !== -1 && i < match.index; i = text.indexOf('\n', i + 1)) line += 1;
    scanned = match.index;
    const record: IbRecord = Object.create(null) as IbRecord;
    for (const attribute of match[2].matchAll(ATTRIBUTE)) {
      const key = normaliseName(attribute[1]);
      if (!(key in record)) record[key] = decodeEntities(attribute[2] ?? attribute[3] ?? '').trim();
    }
    elements.push({ name: match[1], line, record });
  }

  const securities: Securities = new Map();
  for (const element of elements) if (element.name === 'SecurityInfo') addSecurity(securities, element.record, 'securityid', 'listingexchange');

  const collector = createRowCollector();
  const resolve = listingResolver();
  const trades = elements.filter((e) => e.name === 'Trade' && !DROPPED_TRADE_LEVELS.has(level(e.record)));
  const executionsOnly = trades.some((e) => level(e.record) === 'EXECUTION');
  for (const element of elements) {
    if (element.name === 'Trade') {
      if (DROPPED_TRADE_LEVELS.has(level(element.record))) continue;
      if (executionsOnly && level(element.record) !== 'EXECUTION') continue;
      tradeRule(collector, element.record, element.line, securities, resolve);
    } else if (element.name === 'CashTransaction' && !SUMMARY_LEVELS.has(level(element.record))) {
      cashRule(collector, element.record, element.line);
    } else if (element.name === 'CorporateAction' && !SUMMARY_LEVELS.has(level(element.record))) {
      const { description = '', symbol = '' } = element.record;
      collector.skip(element.line, description || symbol || 'Corporate action', CORPORATE_ACTION);
    }
  }
  return collector.result('IBKR_FLEX_XML');
}

// ------------------------------------------------------------------------------- CSV reports

/** The cells from `offset` on, keyed by the field names; the first cell for a name wins. */
function recordOf(fields: readonly string[], cells: readonly string[], offset = 0): IbRecord {
  const record: IbRecord = Object.create(null) as IbRecord;
  for (let i = 0; i < fields.length; i += 1) {
    const field = fields[i];
    if (field !== '' && record[field] === undefined) record[field] = (cells[i + offset] ?? '').trim();
  }
  return record;
}

function readActivityStatement(rows: string[][]): ImportResult {
  const fieldsBySection = new Map<string, string[]>();
  const records: Array<{ section: string; line: number; record: IbRecord }> = [];
  const securities: Securities = new Map();
  rows.forEach((row, index) => {
    const section = row[0] ?? '';
    const kind = row[1] ?? '';
    if (kind === 'Header') fieldsBySection.set(section, row.slice(2).map(normaliseName));
    else if (kind === 'Data') {
      const record = recordOf(fieldsBySection.get(section) ?? [], row, 2);
      if (section === 'Financial Instrument Information') addSecurity(securities, record, 'securityid', 'listingexch');
      else records.push({ section, line: index + 1, record });
    }
  });

  const collector = createRowCollector();
  const resolve = listingResolver();
  const cashSections = new Set(['dividends', 'withholding tax', 'interest', 'fees', 'deposits & withdrawals']);
  for (const { section, line, record } of records) {
    const name = section.toLowerCase();
    if (name === 'trades') {
      const discriminator = (record.datadiscriminator ?? '').toLowerCase();
      if (discriminator !== 'order' && discriminator !== 'trade') continue;
      // The record is this reader's own: it is adjusted in place.
      const category = (record.assetcategory ?? '').toLowerCase();
      record.netcash = '';
      if (category === 'stocks') record.assetcategory = 'STK';
      else if (category === 'forex') record.assetcategory = 'CASH';
      // "Comm in USD" is in dollars whatever the trade's currency: in another currency it is
      // retained like any commission charged in a currency other than the trade's.
      if (!record.commfee && record.comminusd) {
        record.commfee = record.comminusd;
        record.ibcommissioncurrency = 'USD';
      }
      tradeRule(collector, record, line, securities, resolve);
    } else if (name === 'corporate actions') {
      const category = record.assetcategory ?? '';
      if (category.toLowerCase().startsWith('total') || (record.currency ?? '').toLowerCase().startsWith('total')) continue;
      collector.skip(line, record.description || section, CORPORATE_ACTION);
    } else if (cashSections.has(name)) {
      const currency = record.currency ?? '';
      if (currency === '' || currency.toLowerCase().startsWith('total')) continue;
      const type = record.subtitle ? `${section} · ${record.subtitle}` : section;
      record.settledate = record.settledate || record.date || '';
      record.type = '';
      cashRule(collector, record, line, type);
    }
  }
  return collector.result('IBKR_ACTIVITY_CSV');
}

function readFlexCsv(rows: string[][]): ImportResult | null {
  const records: Array<{ kind: 'trade' | 'cash'; line: number; record: IbRecord }> = [];
  let fields: string[] | null = null;
  let kind: 'trade' | 'cash' = 'trade';
  let headers = 0;
  rows.forEach((row, index) => {
    const cells = row.map(normaliseName);
    const has = (name: string) => cells.includes(name);
    const currency = has('currencyprimary') || has('currency');
    if (has('quantity') && (has('tradeprice') || has('buysell')) && currency) {
      [fields, kind, headers] = [cells, 'trade', headers + 1];
    } else if (has('type') && has('amount') && currency && !has('quantity')) {
      [fields, kind, headers] = [cells, 'cash', headers + 1];
    } else if (fields) {
      records.push({ kind, line: index + 1, record: recordOf(fields, row) });
    }
  });
  if (headers === 0) return null;

  const collector = createRowCollector();
  const resolve = listingResolver();
  const noSecurities: Securities = new Map();
  const trades = records.filter((r) => r.kind === 'trade' && !DROPPED_TRADE_LEVELS.has(level(r.record)));
  const executionsOnly = trades.some((r) => level(r.record) === 'EXECUTION');
  for (const { kind: recordKind, line, record } of records) {
    if (recordKind === 'trade') {
      if (DROPPED_TRADE_LEVELS.has(level(record)) || (executionsOnly && level(record) !== 'EXECUTION')) continue;
      tradeRule(collector, record, line, noSecurities, resolve);
    } else if (!SUMMARY_LEVELS.has(level(record))) {
      cashRule(collector, record, line);
    }
  }
  return collector.result('IBKR_FLEX_CSV');
}

function readReport(input: ReaderInput): ImportResult {
  const text = decodePolish(bytesOf(input));
  if (/<(?:FlexQueryResponse|FlexStatement)[\s>/]/.test(text)) return readFlexXml(text);
  const rows = readCsv(text, ',');
  for (const row of rows) {
    if (row[0] === 'Trades' && row[1] === 'Header') return readActivityStatement(rows);
    if (row[0] === 'Transaction History' && row[1] === 'Header') throw new BrokerImportError(CODE, IBKR_TRANSACTION_HISTORY);
  }
  const flex = readFlexCsv(rows);
  if (!flex) throw new BrokerImportError(CODE, IBKR_UNRECOGNISED);
  return flex;
}

/** Reads an Interactive Brokers Flex Query (XML or CSV) or Activity Statement CSV. */
export function parseInteractiveBrokersReport(input: ReaderInput): ImportResult {
  return guarded(CODE, IBKR_UNRECOGNISED, () => readReport(input));
}

