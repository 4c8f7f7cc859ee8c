// Correction of an instrument's listing currency in the vault document: the
// correction is proposed from the broker catalogue, confirmed by the server's
// instrument status, planned over the instrument's trades (the plan keeps
// every number and only relabels the currency), and applied only when the
// document still holds exactly the trades the user saw.

import {
  correctionAuditNote,
  planCurrencyCorrection as buildCurrencyCorrectionPlan,
  type CorrectionIdentity,
  type CorrectionPlan,
  type CorrectionTrade,
} from '../../transfers/correction.ts';
import type { Rec } from '../document.ts';
import { compareOccurrence, numberOrZero, transactionInstrumentKey } from './shared.ts';

export const CURRENCY_CORRECTION_STALE = 'CURRENCY_CORRECTION_STALE';
export const SETTLEMENT_CONFIRMATION_REQUIRED = 'SETTLEMENT_CONFIRMATION_REQUIRED';
const INVALID_IDENTITY = 'Invalid instrument identity.';
const NOT_FOUND = 'Instrument not found.';
const UNSUPPORTED_EXCHANGES = new Set(['CUSTOM', 'PL_RETAIL', 'CRYPTO']);
// The first parenthesised ISIN of a comment: two letters, nine letters or digits, a check digit.
const ISIN_IN_PARENTHESES = /\(([A-Za-z]{2}[A-Za-z0-9]{9}[0-9])\)/;

/** The server's public status of a listing (exchange, ticker, currency); it may say "CURRENCY_MISMATCH". */
export type InstrumentStatusLookup = (exchangeCode: string, ticker: string, currency: string) => Promise<unknown>;

export interface CandidateRow extends CorrectionTrade {
  accountId: string;
  occurredAt: string;
  unsupported: boolean;
}

export interface PreparedCurrencyCorrection {
  identity: CorrectionIdentity;
  /** Rates the plan depends on (none in this version). */
  rates: Record<string, unknown>;
  /** The plan, whose fingerprint is the SHA-256 of the source text. */
  plan: CorrectionPlan;
  /** The plan's source text: what the document looked like when it was prepared. */
  sourceSnapshot: string;
}

const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');
const textOr = (value: unknown, fallback: string) => (value === undefined || value === null ? fallback : String(value));

async function sha256Hex(text: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

function parseIdentityKey(key: string): [string, string, string] {
  const parts = typeof key === 'string' ? key.split(':') : [];
  if (parts.length !== 3 || parts.some((part) => part === '')) throw new Error(INVALID_IDENTITY);
  return parts as [string, string, string];
}

function transactionsOf(document: Rec): Rec[] {
  return Array.isArray(document.transactions) ? document.transactions.filter((tx: unknown) => typeof tx === 'object' && tx !== null) : [];
}

function hasAccruedInterest(transaction: Rec): boolean {
  const value = transaction.accruedInterest;
  return value !== undefined && value !== null && value !== '' && numberOrZero(value) !== 0;
}

/** One row per BUY or SELL of the instrument, with what the plan checks and the correction keeps. */
export function candidateRows(document: Rec, identityKey: string): CandidateRow[] {
  const names = new Map<string, string>();
  for (const account of Array.isArray(document.accounts) ? document.accounts : []) {
    if (account && typeof account.id === 'string') names.set(account.id, typeof account.name === 'string' ? account.name : account.id);
  }
  return transactionsOf(document)
    .filter((tx) => (tx.type === 'BUY' || tx.type === 'SELL') && transactionInstrumentKey(tx) === identityKey)
    .map((tx) => ({
      id: String(tx.id),
      accountId: String(tx.accountId),
      accountName: names.get(tx.accountId) ?? String(tx.accountId),
      type: tx.type,
      occurredAt: String(tx.occurredAt),
      currency: upper(tx.currency),
      quantity: textOr(tx.quantity, ''),
      unitPrice: textOr(tx.unitPrice, ''),
      commission: textOr(tx.commission, '0'),
      tradeFxRate: textOr(tx.tradeFxRate, '1'),
      cashAmount: textOr(tx.cashAmount, ''),
      fxRateToBase: textOr(tx.fxRateToBase, '1'),
      comment: typeof tx.comment === 'string' ? tx.comment : null,
      unsupported:
        (typeof tx.corporateActionLeg === 'string' && tx.corporateActionLeg !== '') ||
        hasAccruedInterest(tx) ||
        UNSUPPORTED_EXCHANGES.has(upper(tx.exchangeCode)),
    }));
}

function observedCurrencies(status: unknown): string[] {
  if (typeof status !== 'object' || status === null) return [];
  const answer = status as Rec;
  if (answer.code !== 'CURRENCY_MISMATCH' || !Array.isArray(answer.observedCurrencies)) return [];
  const currencies = answer.observedCurrencies.filter((c: unknown): c is string => typeof c === 'string' && c !== '');
  return [...new Set(currencies)].sort();
}

/**
 * Prepares the correction of the instrument's listing currency: the target
 * from the broker catalogue (or, when the catalogue knows nothing, from the
 * server's single observed currency), the server's confirmation and the plan
 * over the instrument's trades.
 */
export async function planCurrencyCorrection(document: Rec, identityKey: string, statusLookup: InstrumentStatusLookup): Promise<PreparedCurrencyCorrection> {
  const [exchangeCode, ticker, previousCurrency] = parseIdentityKey(identityKey);
  const transactions = transactionsOf(document).slice().sort(compareOccurrence);
  const first = transactions.find((tx) => transactionInstrumentKey(tx) === identityKey);
  if (!first) throw new Error(NOT_FOUND);

  const isins: string[] = [];
  for (const tx of transactions) {
    if (upper(tx.exchangeCode) !== exchangeCode || upper(tx.ticker) !== ticker || typeof tx.comment !== 'string') continue;
    const match = ISIN_IN_PARENTHESES.exec(tx.comment);
    if (match && !isins.includes(match[1].toUpperCase())) isins.push(match[1].toUpperCase());
  }

  const name = typeof first.instrumentName === 'string' && first.instrumentName.trim() !== '' ? first.instrumentName : ticker;
  const { findBossaCatalogInstruments, bossaCatalogMetadata } = await import('../../market/identity.ts');
  const matches = findBossaCatalogInstruments({ name, ticker, isin: isins[0] ?? null }).filter((listing) => upper(listing.exchangeCode) === exchangeCode);
  const proposals = [...new Set(matches.map((listing) => upper(listing.instrumentCurrency)))];
  let targetCurrency: string | null = isins.length <= 1 && proposals.length === 1 ? proposals[0] : null;

  const observed = observedCurrencies(await statusLookup(exchangeCode, ticker, previousCurrency));
  const sourceOnly = matches.length === 0 && isins.length <= 1;
  if (sourceOnly && observed.length === 1 && /^[A-Z]{3}$/.test(observed[0])) targetCurrency = observed[0];

  const identity: CorrectionIdentity = {
    instrumentId: identityKey,
    name,
    ticker,
    exchangeCode,
    isin: matches.length === 1 ? matches[0].isin : (isins[0] ?? null),
    previousCurrency,
    targetCurrency,
    observedCurrencies: observed,
    catalogueDate: bossaCatalogMetadata.sourceDate,
    sourceOnly,
  };
  const rates: Record<string, unknown> = {};
  const plan = buildCurrencyCorrectionPlan(identity, candidateRows(document, identityKey), rates);
  const sourceSnapshot = plan.fingerprint;
  return { identity, rates, plan: { ...plan, fingerprint: await sha256Hex(sourceSnapshot) }, sourceSnapshot };
}

function replaceKey(list: unknown, from: string, to: string): unknown {
  if (!Array.isArray(list)) return list;
  return [...new Set(list.map((id) => (id === from ? to : id)))];
}

/**
 * Applies a prepared correction to the document, refusing it when the
 * document's trades differ from what was prepared or the user confirmed
 * another plan. Answers the number of corrected trades and the new currency.
 */
export function applyCurrencyCorrection(
  document: Rec,
  prepared: PreparedCurrencyCorrection,
  fingerprint: string,
  invalidateHistory: (document: Rec, from: string) => void,
  settlementConfirmed: boolean,
  at: string = new Date().toISOString(),
): { corrected: number; currency: string } {
  const key = prepared.identity.instrumentId;
  const plan = buildCurrencyCorrectionPlan(prepared.identity, candidateRows(document, key), prepared.rates);
  const target = plan.targetCurrency;
  if (plan.fingerprint !== prepared.sourceSnapshot || prepared.plan.fingerprint !== fingerprint || plan.blockedReason !== null || !target) {
    throw new Error(CURRENCY_CORRECTION_STALE);
  }
  if (plan.sourceOnly && settlementConfirmed !== true) throw new Error(SETTLEMENT_CONFIRMATION_REQUIRED);

  const byId = new Map<string, Rec>();
  for (const tx of transactionsOf(document)) byId.set(String(tx.id), tx);
  const touched: Rec[] = [];
  for (const trade of plan.transactions) {
    const tx = byId.get(trade.id);
    if (!tx) continue;
    tx.instrumentCurrency = target;
    tx.currency = target;
    tx.comment = correctionAuditNote(plan, trade, at);
    touched.push(tx);
  }
  for (const row of plan.unchangedTransactions) {
    const tx = byId.get(row.id);
    if (!tx) continue;
    tx.instrumentCurrency = target;
    touched.push(tx);
  }

  const newKey = `${prepared.identity.exchangeCode}:${prepared.identity.ticker}:${target}`;
  const allocation = document.allocationPlan;
  if (allocation && typeof allocation === 'object') {
    for (const entry of Array.isArray(allocation.targets) ? allocation.targets : []) {
      if (!entry || typeof entry !== 'object') continue;
      if (Array.isArray(entry.instrumentIds)) entry.instrumentIds = entry.instrumentIds.map((id: unknown) => (id === key ? newKey : id));
      if (entry.dimension === 'INSTRUMENT' && entry.key === key) entry.key = newKey;
    }
    const groups = allocation.structure && typeof allocation.structure === 'object' ? allocation.structure.groups : null;
    for (const group of Array.isArray(groups) ? groups : []) {
      if (group && typeof group === 'object' && Array.isArray(group.instrumentIds)) group.instrumentIds = replaceKey(group.instrumentIds, key, newKey);
    }
  }

  if (Array.isArray(document.marketPrices)) document.marketPrices = document.marketPrices.filter((price: Rec) => price?.instrumentId !== key);
  for (const member of ['currentQuotes', 'listingLifecycles', 'marketHistoryRevisions']) {
    const map = document[member];
    if (map && typeof map === 'object' && Object.prototype.hasOwnProperty.call(map, key)) delete map[key];
  }

  const earliest = touched.slice().sort(compareOccurrence)[0];
  if (earliest) invalidateHistory(document, String(earliest.occurredAt));
  return { corrected: plan.transactions.length, currency: target };
}
