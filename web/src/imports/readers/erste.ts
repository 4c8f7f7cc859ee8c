// Erste Brokerage exports: "Raport transakcji" (trades) and "Historia finansowa" (cash), semicolon CSV.

import { createRowCollector, type RowCollector } from '../collector.ts';
import { BrokerImportError } from '../errors.ts';
import { normaliseExchange } from '../listing.ts';
import { parseStatementDate, parseStatementNumber } from '../numbers.ts';
import { decodePolish, findHeaderByNames, readCsv } from '../text.ts';
import type { ImportResult, ImportType } from '../types.ts';
import { CASH_ROW_INVALID, columnOf, looksLikeTicker, matchCashRule, signedCashAmount, type CashRule } from './mbank.ts';
import { bytesOf, guarded, listingResolver, type ReaderInput } from './shared.ts';

const CODE = 'INVALID_ERSTE_CSV';
export const ERSTE_UNRECOGNISED_FILE = 'Expected an Erste Brokerage "Raport transakcji" or "Historia finansowa" CSV export.';

const ISIN = '[A-Z]{2}[A-Z0-9]{9}\\d';
const WORD = '[\\p{L}\\p{N}]+';

const ERSTE_CASH_RULES: readonly CashRule[] = [
  { pattern: new RegExp(`^NOT: \\d+ ZLC: \\d+ PW: ${ISIN}$`), ignore: 'Trade settlement: import trades from the Erste "Raport transakcji" export instead.' },
  { pattern: new RegExp(`^Dywidenda: DP: \\d{4}-\\d{2}-\\d{2} ${ISIN} \\([^()]*\\);?$`), direction: 'credit', type: 'DIVIDEND' },
  { pattern: new RegExp(`^Podatek od dywidendy: DP: \\d{4}-\\d{2}-\\d{2} ${ISIN} \\([^()]*\\);?$`), direction: 'debit', type: 'COST' },
  { pattern: new RegExp(`^DYW\\.;${WORD};\\d+$`, 'u'), direction: 'credit', type: 'DIVIDEND' },
  { pattern: new RegExp(`^PD;DYW;${WORD};\\d+$`, 'u'), direction: 'debit', type: 'COST' },
  { pattern: new RegExp(`^WYK\\.;${WORD};\\d+$`, 'u'), ignore: 'Possible share buy-out: record it manually after checking the securities history.' },
  { pattern: /^op\.mie\.za\.prow\.rach\d{2}\/\d{2}$/i, direction: 'debit', type: 'COST' },
  { pattern: /^Księgowanie prowizji od dyspozycji przelewu: \d+$/u, direction: 'debit', type: 'COST' },
  { pattern: /^Przelew na rachunek bankowy /u, direction: 'debit', type: 'WITHDRAWAL' },
  {
    pattern: /^(?!(?:dywidenda|dyw(?![\p{L}\p{N}])|podatek|prowizja|opłata|odsetki|zwrot|korekta|księgowanie|not:|\p{L}{1,6}\.?;))(?=.*\S)/iu,
    direction: 'credit',
    type: 'DEPOSIT',
  },
];

const TRADE_NAMES = ['Czas zawarcia', 'Walor', 'Oferta', 'Ilość', 'Kurs rozl.', 'Wartość'];
const CASH_NAMES = ['Data operacji', 'Typ operacji', 'Kwota', 'Waluta Kwota', 'Opis'];

const cell = (row: readonly string[], column: number) => (column >= 0 ? (row[column] ?? '').trim() : '');

function readTrades(rows: string[][], headerIndex: number, collector: RowCollector): void {
  const header = rows[headerIndex];
  const col = (name: string) => columnOf(header, name);
  const c = {
    time: col('Czas zawarcia'),
    instrument: col('Walor'),
    market: col('Giełda'),
    quoteCurrency: col('Waluta notowania'),
    side: col('Oferta'),
    quantity: col('Ilość'),
    price: col('Kurs rozl.'),
    priceCurrency: col('Waluta Kurs rozl.'),
    value: col('Wartość'),
    valueCurrency: col('Waluta Wartość'),
    fee: col('Prowizja'),
    feeCurrency: col('Waluta Prowizja'),
    id: col('Numer transakcji'),
    status: col('Status zlecenia'),
    rate: col('Kurs przewalutowania'),
  };
  const resolve = listingResolver();

  for (let index = headerIndex + 1; index < rows.length; index += 1) {
    const row = rows[index];
    const line = index + 1;
    const time = cell(row, c.time);
    const instrument = cell(row, c.instrument);
    if (time === '' && instrument === '') continue;
    const side = cell(row, c.side);
    const operation = `${side} ${instrument}`.trim();
    const status = cell(row, c.status);
    if (status !== '' && !/^zrealizowan/i.test(status)) {
      collector.skip(line, operation, `Order status "${status}" is not a completed trade.`);
      continue;
    }
    const type: ImportType | null = /^kup/i.test(side) ? 'BUY' : /^sprzeda/i.test(side) ? 'SELL' : null;
    if (!type) {
      collector.skip(line, operation, 'Only Erste buy and sell trades are imported.');
      continue;
    }
    const priceCurrency = (cell(row, c.priceCurrency) || cell(row, c.quoteCurrency)).toUpperCase();
    const valueCurrency = cell(row, c.valueCurrency).toUpperCase() || priceCurrency;
    const feeCurrency = cell(row, c.feeCurrency).toUpperCase() || valueCurrency;
    const quantity = parseStatementNumber(cell(row, c.quantity), ',');
    const price = parseStatementNumber(cell(row, c.price), ',');
    const value = Math.abs(parseStatementNumber(cell(row, c.value), ','));
    const feeText = cell(row, c.fee);
    const fee = feeText === '' ? 0 : Math.abs(parseStatementNumber(feeText, ','));

    const fileRate = parseStatementNumber(cell(row, c.rate), ',');
    const rate = priceCurrency === valueCurrency ? 1 : fileRate > 0 ? fileRate : value / (quantity * price);

    let accountFee: number;
    if (feeCurrency === valueCurrency) accountFee = fee;
    else if (feeCurrency === priceCurrency) accountFee = fee * rate;
    else {
      collector.skip(line, operation, `The ${feeCurrency} commission cannot be converted.`);
      continue;
    }

    let unitPrice = price;
    if (rate === 1 && quantity > 0 && value > 0 && Math.abs(value / quantity - price) <= Math.max(0.01, 0.01 * price)) unitPrice = value / quantity;

    const listing = resolve({
      name: instrument,
      ticker: looksLikeTicker(instrument) ? instrument : '',
      currency: priceCurrency,
      exchangeCode: normaliseExchange(cell(row, c.market)),
    });
    const id = cell(row, c.id);
    collector.trade({
      line,
      date: parseStatementDate(time),
      type,
      listing,
      accountCurrency: valueCurrency,
      quantity,
      unitPrice,
      commission: accountFee / rate,
      tradeFxRate: rate,
      amount: value > 0 ? (type === 'BUY' ? value + accountFee : value - accountFee) : undefined,
      comment: `Erste · ${side} ${instrument} · ${id || time}`,
      operation,
    });
  }
}

function readCash(rows: string[][], headerIndex: number, collector: RowCollector): void {
  const header = rows[headerIndex];
  const col = (name: string) => columnOf(header, name);
  const c = { date: col('Data operacji'), direction: col('Typ operacji'), amount: col('Kwota'), currency: col('Waluta Kwota'), description: col('Opis'), id: col('Id operacji') };

  for (let index = headerIndex + 1; index < rows.length; index += 1) {
    const row = rows[index];
    const line = index + 1;
    // Trailing semicolons stay: some of the rules below end with one.
    const description = cell(row, c.description).replace(/\s+/g, ' ');
    const amount = signedCashAmount(cell(row, c.amount), cell(row, c.direction));
    const date = parseStatementDate(cell(row, c.date));
    if (date === '' || description === '' || !Number.isFinite(amount) || amount === 0) {
      collector.skip(line, description, CASH_ROW_INVALID);
      continue;
    }
    const rule = matchCashRule(ERSTE_CASH_RULES, description, amount);
    if (!rule || !rule.type) {
      collector.skip(line, description, rule?.ignore ?? 'Unrecognised Erste cash operation.');
      continue;
    }
    const id = cell(row, c.id);
    collector.cash({
      line,
      date,
      type: rule.type,
      currency: cell(row, c.currency),
      amount,
      comment: `Erste · ${description.replace(/;$/, '')}${id ? ` · ID ${id}` : ''}`,
      operation: description,
    });
  }
}

/** Reads an Erste Brokerage trade report or financial history. */
export function parseErsteCsv(input: ReaderInput): ImportResult {
  return guarded(CODE, ERSTE_UNRECOGNISED_FILE, () => {
    const rows = readCsv(decodePolish(bytesOf(input)), ';');
    const collector = createRowCollector();
    const trades = findHeaderByNames(rows, TRADE_NAMES, 20);
    if (trades >= 0) {
      readTrades(rows, trades, collector);
      return collector.result('ERSTE_TRADES');
    }
    const cash = findHeaderByNames(rows, CASH_NAMES, 20);
    if (cash < 0) throw new BrokerImportError(CODE, ERSTE_UNRECOGNISED_FILE);
    readCash(rows, cash, collector);
    return collector.result('ERSTE_CASH');
  });
}
