// Saxo transactions CSV (English, Dutch and German headers).

import { createRowCollector } from '../collector.ts';
import { BrokerImportError } from '../errors.ts';
import { normaliseExchange } from '../listing.ts';
import { parseStatementDate, parseStatementNumber } from '../numbers.ts';
import { decodePolish, findHeaderRow, readCsv } from '../text.ts';
import type { ImportResult, ImportType } from '../types.ts';
import { atPrecisionOf, bytesOf, cellOf, guarded, listingResolver, type ReaderInput } from './shared.ts';

const CODE = 'INVALID_SAXO_CSV';
export const SAXO_MISSING_COLUMNS = 'Expected a Saxo transactions CSV with Trade Date, Type, Instrument currency, Event and Amount columns.';
const INCONSISTENT = 'Settlement is inconsistent with the execution value. Confirm this row before import.';
const UNRECOGNISED_CREDIT = 'Unrecognised Saxo credit recorded as a deposit. Confirm or edit this row before import.';

type Field =
  | 'tradeDate'
  | 'valueDate'
  | 'type'
  | 'instrument'
  | 'isin'
  | 'currency'
  | 'exchange'
  | 'symbol'
  | 'event'
  | 'amount'
  | 'order'
  | 'rate';

const ALIASES: Record<Field, string[]> = {
  tradeDate: ['Trade Date', 'Transactiedatum', 'Handelstag'],
  valueDate: ['Value Date', 'Valutadatum'],
  type: ['Type'],
  instrument: ['Instrument'],
  isin: ['Instrument ISIN', 'ISIN'],
  currency: ['Instrument currency', 'Instrumentvaluta'],
  exchange: ['Exchange Description'],
  symbol: ['Instrument Symbol', 'Symbol'],
  event: ['Event'],
  amount: ['Amount', 'Bedrag', 'Betrag'],
  order: ['Order ID'],
  rate: ['Conversion Rate'],
};

const TRADE_EVENT = /^(buy|sell|koop|verkoop|kauf|verkauf|achat|vente|kupno|sprzedaż|sprzedaz)\s+([-+]?[\d.,]+)\s*@\s*([\d.,]+)\s*(?:([A-Za-z]{3})(?![A-Za-z]))?/iu;
const SELL_VERBS = /^(sell|verkoop|verkauf|vente|sprzeda)/i;

function cashKind(type: string, event: string, amount: number): { type: ImportType; warning?: string } | null {
  const e = event.toLowerCase();
  const positive = amount > 0;
  if (e.includes('dividend')) return { type: positive ? 'DIVIDEND' : 'COST' };
  if (e.includes('withholding') || e.includes('tax')) return { type: amount < 0 ? 'COST' : 'DIVIDEND' };
  if (e.includes('interest')) return { type: positive ? 'INTEREST' : 'COST' };
  if (type.toLowerCase() === 'cash transfer' || ['deposit', 'withdrawal', 'storting', 'opname'].some((w) => e.includes(w))) {
    return { type: positive ? 'DEPOSIT' : 'WITHDRAWAL' };
  }
  if (type.toLowerCase() === 'cash amount' || ['fee', 'commission', 'cost', 'kosten'].some((w) => e.includes(w))) {
    return amount < 0 ? { type: 'COST' } : { type: 'DEPOSIT', warning: UNRECOGNISED_CREDIT };
  }
  return null;
}

/** The file's rate or its inverse, whichever lies within 3 % of settled / execution value. */
function tradeRate(fileRate: number, settled: number, execution: number): number | undefined {
  if (!(settled > 0 && execution > 0)) return undefined;
  const implied = settled / execution;
  for (const candidate of [fileRate, 1 / fileRate]) {
    if (Number.isFinite(candidate) && candidate > 0 && Math.abs(candidate - implied) <= 0.03 * implied) return candidate;
  }
  return undefined;
}

/**
 * The decimal mark the file's amounts are written with: the first amount whose mark cannot be
 * read both ways decides ("-252,50" or "1.234,56" a comma, "-252.50" or "1,234.56" a point).
 */
function amountDecimalMark(amounts: readonly string[]): ',' | '.' {
  for (const text of amounts) {
    const s = text.replace(/[^\d.,]/g, '');
    const comma = s.lastIndexOf(',');
    const point = s.lastIndexOf('.');
    if (comma >= 0 && point >= 0) return comma > point ? ',' : '.';
    const mark = comma >= 0 ? ',' : point >= 0 ? '.' : '';
    if (mark === '' || s.split(mark).length > 2) continue;
    // One mark followed by exactly three digits may be a thousands separator.
    if (!/^\d{1,3}[.,]\d{3}$/.test(s)) return mark as ',' | '.';
  }
  return '.';
}

function readSaxo(input: ReaderInput): ImportResult {
  const rows = readCsv(decodePolish(bytesOf(input)));
  const header = findHeaderRow(rows, ALIASES, ['tradeDate', 'type', 'event', 'amount', 'currency']);
  if (!header) throw new BrokerImportError(CODE, SAXO_MISSING_COLUMNS);
  const cell = (row: string[], field: Field) => cellOf(row, header.columns, field);
  const data = rows.slice(header.index + 1).map((row, i) => ({ row, line: header.index + i + 2 }));

  // The account's own money: the currency met most often on rows that name no instrument.
  const counts = new Map<string, number>();
  for (const { row } of data) {
    const currency = cell(row, 'currency').toUpperCase();
    if (cell(row, 'isin') === '' && cell(row, 'instrument') === '' && /^[A-Z]{3}$/.test(currency)) counts.set(currency, (counts.get(currency) ?? 0) + 1);
  }
  let accountCurrency = '';
  for (const [currency, count] of counts) if (count > (counts.get(accountCurrency) ?? 0)) accountCurrency = currency;

  const mark = amountDecimalMark(data.map(({ row }) => cell(row, 'amount')));

  const collector = createRowCollector();
  const resolveListing = listingResolver();
  for (const { row, line } of data) {
    const event = cell(row, 'event');
    const type = cell(row, 'type');
    const label = `${type} · ${event}`;
    const date = parseStatementDate(cell(row, 'tradeDate'));
    const amount = parseStatementNumber(cell(row, 'amount'), null);
    const symbol = cell(row, 'symbol');
    const colon = symbol.indexOf(':');
    const symbolTicker = colon >= 0 ? symbol.slice(0, colon) : symbol;
    const symbolExchange = colon >= 0 ? symbol.slice(colon + 1) : '';
    const money = accountCurrency || cell(row, 'currency').toUpperCase();
    const order = cell(row, 'order');
    const comment = ['Saxo', event, symbol || cell(row, 'instrument'), order !== '' ? `order ${order}` : ''].filter((p) => p !== '').join(' · ');

    const trade = TRADE_EVENT.exec(event);
    if (trade) {
      const tradeType: ImportType = SELL_VERBS.test(trade[1]) ? 'SELL' : 'BUY';
      const quantity = Math.abs(parseStatementNumber(trade[2], mark));
      const price = parseStatementNumber(trade[3], mark);
      const currency = (trade[4] ?? cell(row, 'currency')).toUpperCase();
      const listing = resolveListing({
        isin: cell(row, 'isin'),
        ticker: symbolTicker,
        name: cell(row, 'instrument'),
        currency,
        exchangeCode: normaliseExchange(symbolExchange) || normaliseExchange(cell(row, 'exchange')),
      });
      const settled = Math.abs(amount);
      const execution = quantity * price;
      const instrumentCurrency = listing.instrumentCurrency || money;
      const rate = instrumentCurrency === money ? 1 : tradeRate(parseStatementNumber(cell(row, 'rate'), null), settled, execution);
      if (rate !== undefined) {
        const converted = settled / rate;
        const difference = atPrecisionOf(tradeType === 'BUY' ? converted - execution : execution - converted, Math.max(converted, execution));
        // A commission above the settled value itself is no commission: the row is inconsistent.
        const impossible = difference > converted;
        collector.trade({
          line,
          date,
          type: tradeType,
          listing,
          accountCurrency: money,
          quantity,
          unitPrice: price,
          commission: impossible ? 0 : Math.max(0, difference),
          tradeFxRate: rate,
          amount: settled,
          comment,
          operation: label,
          warning: difference < -0.01 || impossible ? INCONSISTENT : undefined,
        });
      } else {
        collector.trade({ line, date, type: tradeType, listing, accountCurrency: money, quantity, accountUnitPrice: settled / quantity, amount: settled, comment, operation: label });
      }
      continue;
    }

    const kind = Number.isFinite(amount) ? cashKind(type, event, amount) : cashKind(type, event, 0);
    if (!kind) {
      collector.skip(line, label, 'This Saxo operation is not imported.');
      continue;
    }
    collector.cash({ line, date, type: kind.type, currency: money, amount, comment, operation: label, warning: kind.warning });
  }
  return collector.result('SAXO_TRANSACTIONS');
}

/** Reads a Saxo transactions CSV. */
export function parseSaxoCsv(input: ReaderInput): ImportResult {
  return guarded(CODE, SAXO_MISSING_COLUMNS, () => readSaxo(input));
}
