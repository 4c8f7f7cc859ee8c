// Binance: the Spot Trade History export, or the Transaction History ledger whose trade,
// Convert and Auto-Invest legs are put back together into spot rows.

import { BrokerImportError } from '../errors.ts';
import { STABLECOINS } from '../listing.ts';
import { formatImportNumber, parseAmountWithAsset, parseLooseNumber, parseSimpleDate, plainNumber } from '../numbers.ts';
import { decodeLenient, findHeaderRow, readCsv, type HeaderMatch } from '../text.ts';
import type { CryptoSpotRow, SkippedRow } from '../types.ts';
import { addSpotTrade, byLine, bytesOf, cryptoSpotRow, eachRowBelow, guarded, skipRow, type CryptoResult, type ReaderInput } from './shared.ts';

const CODE = 'INVALID_BINANCE_CSV';
export const BINANCE_UNRECOGNISED =
  'Expected a Binance Spot Trade History CSV or a Transaction History CSV with Time, Account, Operation, Coin and Change columns.';

type LedgerField = 'time' | 'account' | 'operation' | 'coin' | 'change' | 'user' | 'remark';
const LEDGER_ALIASES: Record<LedgerField, string[]> = {
  time: ['Time', 'UTC Time', 'Date(UTC)', 'Date UTC'],
  account: ['Account', 'Wallet'],
  operation: ['Operation', 'Type'],
  coin: ['Coin', 'Asset'],
  change: ['Change', 'Amount'],
  user: ['User ID', 'User_ID', 'UID'],
  remark: ['Remark', 'Notes', 'Comment'],
};

type SpotField = 'date' | 'pair' | 'side' | 'price' | 'executed' | 'total' | 'fee';
const SPOT_ALIASES: Record<SpotField, string[]> = {
  date: ['Date(UTC)', 'Date UTC', 'Time', 'UTC Time'],
  pair: ['Pair', 'Symbol', 'Market'],
  side: ['Side', 'Type'],
  price: ['Price'],
  executed: ['Executed', 'Filled', 'Quantity', 'Amount'],
  total: ['Amount', 'Total', 'Quote Quantity'],
  fee: ['Fee', 'Commission'],
};

/** Fiat money and stablecoins, as Convert and Auto-Invest settle them. */
const CASH_ASSETS = new Set([...STABLECOINS, 'USD', 'EUR', 'GBP', 'PLN', 'CHF', 'AUD', 'CAD', 'JPY']);

// ------------------------------------------------------------------------------- spot trades

function readSpotTrades(rows: string[][], header: HeaderMatch<SpotField>): CryptoResult {
  const out: CryptoResult = { rows: [], skipped: [] };
  eachRowBelow(rows, header, (cell, line) => {
    const side = cell('side').toUpperCase();
    const pair = cell('pair');
    if (side !== 'BUY' && side !== 'SELL') {
      skipRow(out.skipped, line, cell('side'), 'Only spot BUY and SELL trades are supported.');
      return;
    }
    const executed = parseAmountWithAsset(cell('executed'));
    const total = parseAmountWithAsset(cell('total'));
    const feeText = cell('fee');
    const fee = parseAmountWithAsset(feeText);
    const quote = total.asset;
    const pairCode = pair.toUpperCase().replace(/[^A-Z0-9]/g, '');
    const base = executed.asset || (quote !== '' && pairCode.endsWith(quote) ? pairCode.slice(0, -quote.length) : '');
    const date = parseSimpleDate(cell('date'));
    let quantity = Math.abs(executed.amount);
    let price = Math.abs(parseLooseNumber(cell('price')));
    const totalAmount = Math.abs(total.amount);
    let commission = 0;
    let warning: string | undefined;
    if (fee.amount > 0) {
      if (fee.asset === quote) {
        if (side === 'BUY') commission = fee.amount;
        else if (totalAmount > fee.amount) price = (totalAmount - fee.amount) / quantity;
      } else if (fee.asset === base) {
        // The coins bought are fewer by the fee, the money spent is the same: the price follows.
        quantity = side === 'BUY' ? quantity - fee.amount : quantity + fee.amount;
        if (totalAmount > 0) price = totalAmount / quantity;
      } else {
        warning = `The ${plainNumber(fee.amount)} ${fee.asset || 'third-asset'} fee is retained in the comment but not deducted from this trade.`;
      }
    }
    const comment = `Binance spot ${pair}${feeText !== '' ? ` · fee ${feeText}` : ''}`;
    addSpotTrade(out, `${side} ${pair}`, { sourceLine: line, date, type: side, asset: base, quote, quantity, unitPrice: price, commission, comment, warning }, plainNumber);
  });
  return out;
}

// ------------------------------------------------------------------------------- ledger

interface Entry {
  line: number;
  user: string;
  time: string;
  date: string;
  account: string;
  operation: string;
  key: string;
  coin: string;
  change: number;
  remark: string;
}

class Failure extends Error {}

/** A ledger time as an instant: UTC unless the text carries a zone. */
function instantOf(time: string): number {
  const m = /^(\d{4})-(\d{1,2})-(\d{1,2})[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?$/.exec(time.trim());
  if (m) return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +(m[6] ?? 0), Math.round(Number(`0.${m[7] ?? '0'}`) * 1000));
  return Date.parse(time);
}

const sumInto = (map: Map<string, number>, coin: string, amount: number) => map.set(coin, (map.get(coin) ?? 0) + amount);

/** The one coin with a positive sum, or null. */
function single(map: Map<string, number>): { coin: string; amount: number } | null {
  const positive = [...map].filter(([, amount]) => amount > 0);
  return positive.length === 1 ? { coin: positive[0][0], amount: positive[0][1] } : null;
}

const feeList = (fees: Array<[string, number]>) => fees.map(([coin, amount]) => `${formatImportNumber(amount)} ${coin}`).join(' + ');

function tradeGroupRow(entries: Entry[]): CryptoSpotRow {
  const sold = new Map<string, number>();
  const revenue = new Map<string, number>();
  const bought = new Map<string, number>();
  const spent = new Map<string, number>();
  const fees = new Map<string, number>();
  const counts = { sold: 0, revenue: 0, buy: 0, spend: 0 };
  for (const e of entries) {
    if (e.key === 'TRANSACTION SOLD') counts.sold += 1;
    if (e.key === 'TRANSACTION REVENUE') counts.revenue += 1;
    if (e.key.startsWith('TRANSACTION BUY')) counts.buy += 1;
    if (e.key.startsWith('TRANSACTION SP')) counts.spend += 1;
    if (e.key === 'TRANSACTION SOLD' && e.change < 0) sumInto(sold, e.coin, -e.change);
    else if (e.key === 'TRANSACTION REVENUE' && e.change > 0) sumInto(revenue, e.coin, e.change);
    else if (['TRANSACTION BUY', 'TRANSACTION BOUGHT', 'TRANSACTION PURCHASED'].includes(e.key) && e.change > 0) sumInto(bought, e.coin, e.change);
    else if (['TRANSACTION SPEND', 'TRANSACTION SPENT', 'TRANSACTION COST'].includes(e.key) && e.change < 0) sumInto(spent, e.coin, -e.change);
    else if (e.key === 'TRANSACTION FEE') sumInto(fees, e.coin, Math.abs(e.change));
  }
  let side: 'BUY' | 'SELL';
  let base: { coin: string; amount: number } | null;
  let quote: { coin: string; amount: number } | null;
  if (sold.size > 0 && revenue.size > 0 && bought.size === 0 && spent.size === 0) {
    [side, base, quote] = ['SELL', single(sold), single(revenue)];
  } else if (bought.size > 0 && spent.size > 0 && sold.size === 0 && revenue.size === 0) {
    [side, base, quote] = ['BUY', single(bought), single(spent)];
  } else {
    throw new Failure('The transaction ledger group does not contain one unambiguous bought/spent or sold/revenue asset pair.');
  }
  if (!base || !quote) throw new Failure('The transaction ledger group does not contain one unambiguous bought/spent or sold/revenue asset pair.');
  if (base.coin === quote.coin || !(base.amount > 0) || !(quote.amount > 0)) throw new Failure('The transaction ledger group contains invalid asset amounts.');

  const baseFee = fees.get(base.coin) ?? 0;
  const quoteFee = fees.get(quote.coin) ?? 0;
  const others = [...fees].filter(([coin, amount]) => coin !== base.coin && coin !== quote.coin && amount > 0);
  let quantity = base.amount;
  let price = quote.amount / quantity;
  let commission = 0;
  let quoteFeeUsed = false;
  if (baseFee > 0) {
    quantity = side === 'BUY' ? quantity - baseFee : quantity + baseFee;
    price = quote.amount / quantity;
  } else if (quoteFee > 0) {
    quoteFeeUsed = true;
    if (side === 'BUY') commission = quoteFee;
    else price = (quote.amount - quoteFee) / quantity;
  }
  if (!(quantity > 0) || !(price > 0) || (quoteFeeUsed && quoteFee >= quote.amount)) {
    throw new Failure('The transaction ledger group has a fee greater than its acquired value.');
  }
  const fills = Math.max(counts.sold, counts.revenue, counts.buy, counts.spend);
  const allFees: Array<[string, number]> = [
    ...(baseFee > 0 ? [[base.coin, baseFee] as [string, number]] : []),
    ...(quoteFee > 0 ? [[quote.coin, quoteFee] as [string, number]] : []),
    ...others,
  ];
  const first = entries[0];
  return cryptoSpotRow(
    {
      sourceLine: first.line,
      date: first.date,
      type: side,
      asset: base.coin,
      quote: quote.coin,
      quantity,
      unitPrice: price,
      commission,
      comment:
        `Binance Transaction History ${side.toLowerCase()} ${base.coin}/${quote.coin}` +
        (fills > 1 ? ` · ${fills} fills` : '') +
        (allFees.length > 0 ? ` · fee ${feeList(allFees)}` : ''),
      warning: others.length > 0 ? `The ${feeList(others)} third-asset fee is retained in the comment but not deducted from this trade.` : undefined,
    },
    formatImportNumber,
  );
}

function pairRow(label: string, entries: Entry[]): CryptoSpotRow {
  const sums = new Map<string, number>();
  for (const e of entries) sumInto(sums, e.coin, e.change);
  const received = [...sums].filter(([, amount]) => amount > 0);
  const spent = [...sums].filter(([, amount]) => amount < 0);
  if (received.length !== 1 || spent.length !== 1) throw new Failure(`${label} does not contain one unambiguous received and spent asset.`);
  const [[inCoin, inAmount]] = received;
  const [[outCoin, outAmount]] = spent;
  const inCash = CASH_ASSETS.has(inCoin);
  const outCash = CASH_ASSETS.has(outCoin);
  if (inCash && outCash) throw new Failure(`${label} only exchanges cash or stablecoin assets.`);
  if (!inCash && !outCash) throw new Failure(`${label} has no fiat or stablecoin leg and cannot be represented as one spot trade.`);
  const buy = outCash;
  const crypto = buy ? inCoin : outCoin;
  const fiat = buy ? outCoin : inCoin;
  const quantity = Math.abs(buy ? inAmount : outAmount);
  const price = Math.abs(buy ? outAmount : inAmount) / quantity;
  if (!(quantity > 0) || !(price > 0) || !Number.isFinite(price)) throw new Failure(`${label} contains an invalid asset amount.`);
  const remarks = [...new Set(entries.map((e) => e.remark).filter((r) => r !== ''))];
  return cryptoSpotRow(
    {
      sourceLine: entries[0].line,
      date: entries[0].date,
      type: buy ? 'BUY' : 'SELL',
      asset: crypto,
      quote: fiat,
      quantity,
      unitPrice: price,
      commission: 0,
      comment: [`Binance ${label} ${crypto}/${fiat}`, ...remarks].join(' · '),
    },
    formatImportNumber,
  );
}

function readLedger(rows: string[][], header: HeaderMatch<LedgerField>): CryptoResult {
  const result: CryptoSpotRow[] = [];
  const skipped: SkippedRow[] = [];
  const entries: Entry[] = [];
  eachRowBelow(rows, header, (cell, line) => {
    const operation = cell('operation');
    const entry: Entry = {
      line,
      user: cell('user'),
      time: cell('time'),
      date: parseSimpleDate(cell('time')),
      account: cell('account'),
      operation,
      key: operation.toUpperCase().replace(/\s+/g, ' '),
      coin: cell('coin').toUpperCase(),
      change: parseLooseNumber(cell('change')),
      remark: cell('remark'),
    };
    if (entry.date === '' || entry.account === '' || operation === '' || entry.coin === '' || !Number.isFinite(entry.change) || entry.change === 0) {
      skipRow(skipped, line, operation, 'Missing or invalid time, account, operation, asset, or change.');
      return;
    }
    entries.push(entry);
  });

  const used = new Set<Entry>();
  const attempt = (group: Entry[], build: () => CryptoSpotRow) => {
    group.forEach((e) => used.add(e));
    try {
      result.push(build());
    } catch (error) {
      const reason = error instanceof Failure ? error.message : 'The operation could not be reconstructed.';
      skipRow(skipped, group[0].line, group[0].operation, reason);
    }
  };
  const spot = (e: Entry) => e.account.toUpperCase() === 'SPOT';

  const groups = new Map<string, Entry[]>();
  for (const e of entries) {
    if (!spot(e) || !e.key.startsWith('TRANSACTION ')) continue;
    const key = JSON.stringify([e.user, e.account, e.time]);
    const group = groups.get(key);
    if (group) group.push(e);
    else groups.set(key, [e]);
  }
  for (const group of groups.values()) attempt(group, () => tradeGroupRow(group));

  const pairUp = (key: string, label: string, lone: string, close: (a: Entry, b: Entry) => boolean) => {
    const list = entries.filter((e) => spot(e) && e.key === key && !used.has(e));
    for (let i = 0; i < list.length; i += 1) {
      const a = list[i];
      const b = list[i + 1];
      if (b && a.user === b.user && a.account === b.account && Math.sign(a.change) === -Math.sign(b.change) && close(a, b)) {
        attempt([a, b], () => pairRow(label, [a, b]));
        i += 1;
      } else {
        used.add(a);
        skipRow(skipped, a.line, a.operation, lone);
      }
    }
  };
  const apart = (a: Entry, b: Entry) => Math.abs(instantOf(a.time) - instantOf(b.time));
  pairUp('BINANCE CONVERT', 'Convert', 'Binance Convert is missing its matching received or spent ledger leg.', (a, b) => apart(a, b) <= 2000);
  pairUp(
    'AUTO-INVEST TRANSACTION',
    'Auto-Invest',
    'Auto-Invest is missing its matching received or spent ledger leg.',
    (a, b) => a.date === b.date && apart(a, b) <= 60 * 60 * 1000,
  );

  for (const e of entries) {
    if (used.has(e)) continue;
    const reason = spot(e)
      ? 'Earn, rewards, transfers, deposits and other non-trade ledger operations are not imported.'
      : 'Only Binance Spot account operations are supported.';
    skipRow(skipped, e.line, e.operation, reason);
  }
  return { rows: result.sort(byLine), skipped: skipped.sort(byLine) };
}

function readBinance(input: ReaderInput): CryptoResult {
  const rows = readCsv(decodeLenient(bytesOf(input)));
  const ledger = findHeaderRow(rows, LEDGER_ALIASES, ['time', 'account', 'operation', 'coin', 'change']);
  if (ledger) return readLedger(rows, ledger);
  const spot = findHeaderRow(rows, SPOT_ALIASES, ['date', 'pair', 'side', 'price', 'executed', 'total']);
  if (spot) return readSpotTrades(rows, spot);
  throw new BrokerImportError(CODE, BINANCE_UNRECOGNISED);
}

/** Reads a Binance Spot Trade History or Transaction History CSV. */
export function parseBinanceSpotCsv(input: ReaderInput): CryptoResult {
  return guarded(CODE, BINANCE_UNRECOGNISED, () => readBinance(input));
}
