// The plan that relabels an instrument's trades from a wrongly recorded listing
// currency to the one the reference data shows, and the audit note each
// corrected trade carries. A correction keeps every number; it only changes the
// currency label, so anything that would need numbers changed is blocked.

import { decimalMath } from '../money/decimalMath.ts';

export type CorrectionBlockedReason = 'UNCONFIRMED' | 'NO_TRADES' | 'UNSUPPORTED' | 'INCONSISTENT';

export interface CorrectionIdentity {
  instrumentId: string;
  name: string | null;
  ticker: string;
  exchangeCode: string;
  isin: string | null;
  previousCurrency: string;
  targetCurrency: string | null;
  observedCurrencies: readonly string[];
  catalogueDate: string | null;
  sourceOnly: boolean;
}

type Numeric = string | number | null | undefined;

export interface CorrectionTrade {
  id: string;
  accountName: string;
  type: string;
  currency: string;
  quantity: Numeric;
  unitPrice: Numeric;
  commission: Numeric;
  tradeFxRate: Numeric;
  cashAmount: Numeric;
  fxRateToBase: Numeric;
  unsupported?: boolean;
  comment?: string | null;
  [extra: string]: unknown;
}

export type PlannedCorrection = CorrectionTrade & {
  newUnitPrice: Numeric;
  newCommission: Numeric;
  newTradeFxRate: Numeric;
};

export interface CorrectionPlan extends CorrectionIdentity {
  blockedReason: CorrectionBlockedReason | null;
  fingerprint: string;
  accounts: string[];
  unchangedTransactions: CorrectionTrade[];
  candidateTransactions: CorrectionTrade[];
  transactions: PlannedCorrection[];
}

export const CORRECTION_NOTE_MARK = '[Brannoway currency correction] ';

// Quote units that are a fraction of a currency: relabelling between them and
// their currency would keep every number and so change values a hundredfold.
const MINOR_UNITS: Readonly<Record<string, string>> = {
  GBX: 'GBP',
  GBp: 'GBP',
  ZAC: 'ZAR',
  ZAc: 'ZAR',
  ILA: 'ILS',
  USX: 'USD',
  USc: 'USD',
};

function majorUnit(code: string): string {
  return MINOR_UNITS[code] ?? code.toUpperCase();
}

function isMinorUnit(code: string): boolean {
  return code in MINOR_UNITS;
}

/** True when one currency is a fraction unit of the other (GBX and GBP, and the like). */
export function isMinorUnitPair(a: string, b: string): boolean {
  return (isMinorUnit(a) || isMinorUnit(b)) && majorUnit(a) === majorUnit(b);
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** A finite decimal text of a numeric field, or null. */
function decimalOf(value: Numeric): string | null {
  if (typeof value === 'number') return Number.isFinite(value) && decimalMath.isValid(String(value)) ? decimalMath.canonical(String(value)) : null;
  if (typeof value !== 'string') return null;
  const text = value.trim();
  return decimalMath.isValid(text) ? decimalMath.canonical(text) : null;
}

function rateEntries(rates: unknown): [string, unknown][] {
  const entries: [string, unknown][] =
    rates instanceof Map ? [...rates.entries()].map(([k, v]) => [String(k), v]) : rates && typeof rates === 'object' ? Object.entries(rates) : [];
  return entries.sort(([a], [b]) => compareText(a, b));
}

/** Why a trade in the previous currency cannot be relabelled, or null when it can. */
function tradeProblem(trade: CorrectionTrade): CorrectionBlockedReason | null {
  if (trade.unsupported === true || (trade.type !== 'BUY' && trade.type !== 'SELL')) return 'UNSUPPORTED';
  const quantity = decimalOf(trade.quantity);
  const unitPrice = decimalOf(trade.unitPrice);
  const commission = decimalOf(trade.commission);
  const tradeRate = decimalOf(trade.tradeFxRate);
  const cashAmount = decimalOf(trade.cashAmount);
  const rateToBase = decimalOf(trade.fxRateToBase);
  if (quantity === null || unitPrice === null || commission === null || tradeRate === null || cashAmount === null || rateToBase === null) {
    return 'INCONSISTENT';
  }
  const positive = [quantity, unitPrice, tradeRate, rateToBase].every((value) => decimalMath.compare(value, '0') > 0);
  if (!positive || decimalMath.compare(commission, '0') < 0) return 'INCONSISTENT';
  const gross = decimalMath.multiply(quantity, unitPrice);
  const implied =
    trade.type === 'BUY'
      ? decimalMath.negate(decimalMath.multiply(decimalMath.add(gross, commission), tradeRate))
      : decimalMath.multiply(decimalMath.subtract(gross, commission), tradeRate);
  const difference = decimalMath.subtract(implied, cashAmount);
  const distance = decimalMath.compare(difference, '0') < 0 ? decimalMath.negate(difference) : difference;
  return decimalMath.compare(distance, '0.01') >= 0 ? 'INCONSISTENT' : null;
}

/**
 * Decides whether the trades of one instrument can be relabelled from the
 * recorded to the listing currency. The fingerprint is the JSON text of the
 * identity, the trades sorted by id and the rate entries sorted by key; the
 * caller hashes it and compares it again on save.
 */
export function planCurrencyCorrection(identity: CorrectionIdentity, transactions: readonly CorrectionTrade[], rates: unknown): CorrectionPlan {
  const sorted = [...transactions].sort((a, b) => compareText(String(a.id), String(b.id)));
  const fingerprint = JSON.stringify([identity, sorted, rateEntries(rates)]);
  const previous = identity.previousCurrency;
  const target = identity.targetCurrency;
  const candidates = sorted.filter((trade) => trade.currency === previous);
  const unchanged = sorted.filter((trade) => trade.currency !== previous);

  let blockedReason: CorrectionBlockedReason | null = null;
  const observed = identity.observedCurrencies ?? [];
  if (!target || observed.length !== 1 || observed[0] !== target || target === previous) blockedReason = 'UNCONFIRMED';
  else if (isMinorUnitPair(previous, target)) blockedReason = 'UNSUPPORTED';
  else if (sorted.length === 0) blockedReason = 'NO_TRADES';

  const planned: PlannedCorrection[] = [];
  for (const trade of candidates) {
    if (blockedReason !== null) break;
    blockedReason = tradeProblem(trade);
    if (blockedReason === null) {
      planned.push({ ...trade, newUnitPrice: trade.unitPrice, newCommission: trade.commission, newTradeFxRate: trade.tradeFxRate });
    }
  }
  if (blockedReason === null && planned.length === 0) blockedReason = 'NO_TRADES';

  return {
    ...identity,
    blockedReason,
    fingerprint,
    accounts: [...new Set(candidates.map((trade) => trade.accountName))],
    unchangedTransactions: unchanged,
    candidateTransactions: candidates,
    transactions: blockedReason === null ? planned : [],
  };
}

/** The new comment of a corrected trade: its old comment and, on a new line, the correction record. */
export function correctionAuditNote(plan: CorrectionPlan, trade: PlannedCorrection, at: string | Date): string {
  const record = {
    at: at instanceof Date ? at.toISOString() : at,
    from: plan.previousCurrency,
    to: plan.targetCurrency,
    catalogueDate: plan.catalogueDate,
    sourceOnly: plan.sourceOnly,
    reconstructed: false,
    before: { currency: plan.previousCurrency, unitPrice: trade.unitPrice, commission: trade.commission, tradeFxRate: trade.tradeFxRate },
    after: { currency: plan.targetCurrency, unitPrice: trade.newUnitPrice, commission: trade.newCommission, tradeFxRate: trade.newTradeFxRate },
    unchanged: { cashAmount: trade.cashAmount, fxRateToBase: trade.fxRateToBase, quantity: trade.quantity },
  };
  const line = `${CORRECTION_NOTE_MARK}${JSON.stringify(record)}`;
  const comment = typeof trade.comment === 'string' ? trade.comment : '';
  return comment === '' ? line : `${comment}\n${line}`;
}
