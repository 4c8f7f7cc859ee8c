// Kraken ledgers export: the legs of a trade are put back together into one spot row.

import { BrokerImportError } from '../errors.ts';
import { STABLECOINS } from '../listing.ts';
import { formatImportNumber, parseSimpleDate, parseStatementNumber } from '../numbers.ts';
import { decodePolish, findHeaderRow, readCsv } from '../text.ts';
import type { CryptoSpotRow, SkippedRow } from '../types.ts';
import { byLine, bytesOf, cryptoSpotRow, eachRowBelow, guarded, skipRow, type CryptoResult, type ReaderInput } from './shared.ts';

const CODE = 'INVALID_KRAKEN_CSV';
export const KRAKEN_MISSING_COLUMNS = 'Expected a Kraken ledgers.csv export with txid, refid, time, type, asset, amount and fee columns.';

type Field = 'txid' | 'refid' | 'time' | 'type' | 'asset' | 'wallet' | 'amount' | 'fee';
const ALIASES: Record<Field, string[]> = {
  txid: ['txid'],
  refid: ['refid'],
  time: ['time'],
  type: ['type'],
  asset: ['asset'],
  wallet: ['wallet'],
  amount: ['amount'],
  fee: ['fee'],
};

const FIAT = new Set(['EUR', 'USD', 'GBP', 'CAD', 'JPY', 'AUD', 'CHF', 'PLN', ...STABLECOINS]);

const ASSET_CODES: Record<string, string> = {
  XXBT: 'BTC',
  XBT: 'BTC',
  XXDG: 'DOGE',
  XDG: 'DOGE',
  XETH: 'ETH',
  XXRP: 'XRP',
  XLTC: 'LTC',
  XXLM: 'XLM',
  XXMR: 'XMR',
  XZEC: 'ZEC',
  XETC: 'ETC',
  XREP: 'REP',
  XMLN: 'MLN',
  XICN: 'ICN',
  ZEUR: 'EUR',
  ZUSD: 'USD',
  ZGBP: 'GBP',
  ZCAD: 'CAD',
  ZJPY: 'JPY',
  ZAUD: 'AUD',
  ZCHF: 'CHF',
};

/** A Kraken asset code as the usual ticker: XXBT and XBT.S are BTC, ZEUR is EUR. */
export function krakenAsset(code: string): string {
  const plain = code.trim().toUpperCase().replace(/\.(S|M|F|B|P|HOLD)$/, '');
  return ASSET_CODES[plain] ?? plain;
}

interface Leg {
  line: number;
  asset: string;
  amount: number;
  fee: number;
  time: string;
}

function readKraken(input: ReaderInput): CryptoResult {
  const rows = readCsv(decodePolish(bytesOf(input)), ',');
  const header = findHeaderRow(rows, ALIASES, ['refid', 'time', 'type', 'asset', 'amount', 'fee']);
  if (!header) throw new BrokerImportError(CODE, KRAKEN_MISSING_COLUMNS);
  const result: CryptoSpotRow[] = [];
  const skipped: SkippedRow[] = [];
  const groups = new Map<string, Leg[]>();
  eachRowBelow(rows, header, (cell, line) => {
    const type = cell('type');
    if (!['trade', 'spend', 'receive'].includes(type.toLowerCase())) {
      skipRow(skipped, line, type, 'Deposits, withdrawals, staking, transfers and other ledger entries are not imported as spot trades.');
      return;
    }
    const wallet = cell('wallet');
    if (wallet !== '' && !wallet.toLowerCase().startsWith('spot')) {
      skipRow(skipped, line, type, 'Only Kraken spot wallet trades are imported.');
      return;
    }
    const key = cell('refid') || cell('txid');
    const fee = Math.abs(parseStatementNumber(cell('fee'), '.'));
    const leg: Leg = { line, asset: krakenAsset(cell('asset')), amount: parseStatementNumber(cell('amount'), '.'), fee: Number.isNaN(fee) ? 0 : fee, time: cell('time') };
    const group = groups.get(key);
    if (group) group.push(leg);
    else groups.set(key, [leg]);
  });

  for (const [reference, legs] of groups) {
    const line = legs[0].line;
    const fiatLegs = legs.filter((leg) => FIAT.has(leg.asset));
    const cryptoLegs = legs.filter((leg) => !FIAT.has(leg.asset));
    if (fiatLegs.length !== 1 || cryptoLegs.length !== 1) {
      const reason =
        fiatLegs.length > 1 || cryptoLegs.length > 1
          ? 'The trade has no fiat or stablecoin leg and cannot be represented as one spot trade.'
          : 'The trade is missing its matching ledger leg.';
      skipRow(skipped, line, 'trade', reason);
      continue;
    }
    const [fiat] = fiatLegs;
    const [crypto] = cryptoLegs;
    if (!(Number.isFinite(fiat.amount) && Number.isFinite(crypto.amount) && Math.sign(fiat.amount) * Math.sign(crypto.amount) === -1)) {
      skipRow(skipped, line, 'trade', 'The trade legs do not exchange one asset for another.');
      continue;
    }
    const buy = crypto.amount > 0;
    const quoteAmount = Math.abs(fiat.amount);
    let quantity = Math.abs(crypto.amount);
    let price = quoteAmount / quantity;
    let commission = 0;
    if (buy) {
      if (crypto.fee > 0) {
        quantity -= crypto.fee;
        price = quoteAmount / quantity;
      }
      if (fiat.fee > 0) commission = fiat.fee;
    } else {
      if (crypto.fee > 0) {
        quantity += crypto.fee;
        price = quoteAmount / quantity;
      }
      if (fiat.fee > 0) price = (quoteAmount - fiat.fee) / quantity;
    }
    const date = parseSimpleDate(crypto.time) || parseSimpleDate(fiat.time);
    const rowLine = Math.min(fiat.line, crypto.line);
    if (date === '' || !(quantity > 0) || !(price > 0) || !Number.isFinite(price)) {
      skipRow(skipped, rowLine, 'trade', 'Missing or invalid date, quantity or price.');
      continue;
    }
    const fees = [crypto, fiat].filter((leg) => leg.fee > 0).map((leg) => `${formatImportNumber(leg.fee)} ${leg.asset}`);
    const side = buy ? 'buy' : 'sell';
    result.push(
      cryptoSpotRow(
        {
          sourceLine: rowLine,
          date,
          type: buy ? 'BUY' : 'SELL',
          asset: crypto.asset,
          quote: fiat.asset,
          quantity,
          unitPrice: price,
          commission,
          comment: `Kraken ${side} ${crypto.asset}/${fiat.asset} · ${reference}${fees.length > 0 ? ` · fee ${fees.join(' + ')}` : ''}`,
        },
        formatImportNumber,
      ),
    );
  }
  return { rows: result.sort(byLine), skipped: skipped.sort(byLine) };
}

/** Reads a Kraken ledgers CSV. */
export function parseKrakenLedgerCsv(input: ReaderInput): CryptoResult {
  return guarded(CODE, KRAKEN_MISSING_COLUMNS, () => readKraken(input));
}
