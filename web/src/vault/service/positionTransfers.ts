// Transfers of securities and cash between two accounts of one owner. The
// transfer module decides (eligibility, lots, costs, records, request keys);
// this module builds its contexts from the vault document, stores the records
// it answers, guards the idempotency of a transfer id and removes transfers.

import { decimalMath } from '../../money/decimalMath.ts';
import { addDays, isIsoDate } from '../../money/dates.ts';
import {
  availableLots,
  buildCashTransfer,
  buildPositionTransfer,
  cashBalanceAt,
  cashTransferRequestKey,
  positionTransferRequestKey,
  previewCashTransfer,
  previewPositionTransfer,
  summarizeTransfers,
  transferAcquiredAt,
  type CashTransferContext,
  type CashTransferRequest,
  type NbpRate,
  type PositionTransferContext,
  type PositionTransferRequest,
  type TransferRecord,
  type TransferSummary,
} from '../../transfers/index.ts';
import { instantKey, instantMs, utcDate } from '../../transfers/instants.ts';
import { markHistoryInvalidated, type Rec, type VaultDocument } from '../document.ts';
import { VaultError } from '../errors.ts';
import type { PrivateVaultHost } from '../host.ts';
import { serverMarketReference } from '../marketReference.ts';
import { newId, transactionDate } from './shared.ts';
import { instrumentKeyOf, transferAccounts, transferTransactions } from './transactions.ts';

const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);

function fail(code: string): never {
  throw new VaultError(code, code);
}

function transactionsOf(document: Rec): Rec[] {
  return Array.isArray(document.transactions) ? document.transactions.filter(isRecord) : [];
}

function baseCurrencyOf(document: Rec): string {
  return typeof document.workspace?.baseCurrency === 'string' ? document.workspace.baseCurrency.toUpperCase() : 'PLN';
}

/** A body value as the transfer module reads it: numbers become texts, absent stays absent. */
function text(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return value as string;
}

function optionalText(value: unknown): string | null | undefined {
  return value === null || value === undefined ? (value as null | undefined) : text(value);
}

function groupOf(document: Rec, groupId: unknown): Rec[] {
  return transactionsOf(document).filter((tx) => isRecord(tx.positionTransfer) && tx.positionTransfer.groupId === groupId);
}

/** The transfer instant must parse and its UTC date must not lie after today (UTC). */
function transferDate(occurredAt: string | null, nowMs: number, code: string): string {
  const ms = instantMs(occurredAt);
  if (ms === null || utcDate(ms) > utcDate(nowMs)) fail(code);
  return utcDate(ms);
}

// ---------------------------------------------------------------- the list

/** Every transfer, newest first, with value, cost, quantity and fee. */
export function transferList(document: Rec): TransferSummary[] {
  return summarizeTransfers(
    transactionsOf(document).map((tx) => ({
      id: typeof tx.id === 'string' ? tx.id : null,
      occurredAt: tx.occurredAt,
      quantity: tx.quantity === null || tx.quantity === undefined ? null : text(tx.quantity),
      currency: tx.currency ?? null,
      cashAmount: tx.cashAmount === null || tx.cashAmount === undefined ? null : text(tx.cashAmount),
      instrument: tx.instrumentName || tx.ticker || '',
      ticker: tx.ticker ?? null,
      positionTransfer: tx.positionTransfer,
    })),
  );
}

// ---------------------------------------------------------------- cash transfers

export function cashTransferRequest(body: Rec): CashTransferRequest {
  return {
    id: text(body.id),
    occurredAt: text(body.occurredAt),
    sourceAccountId: text(body.sourceAccountId),
    targetAccountId: text(body.targetAccountId),
    currency: typeof body.currency === 'string' ? body.currency : text(body.currency),
    amount: text(body.amount),
    fee: optionalText(body.fee),
    fxRateToBase: text(body.fxRateToBase),
    expectedPreview: optionalText(body.expectedPreview),
  };
}

export function cashTransferContext(document: Rec, nowMs: number): CashTransferContext {
  return {
    accounts: transferAccounts(document),
    transactions: transferTransactions(transactionsOf(document)),
    baseCurrency: baseCurrencyOf(document),
    now: nowMs,
  };
}

/** The latest stored base-to-currency rate dated on or before the date with a positive rate. */
function storedRate(document: Rec, base: string, quote: string, date: string): Rec | null {
  let best: Rec | null = null;
  for (const rate of Array.isArray(document.exchangeRates) ? document.exchangeRates : []) {
    if (!isRecord(rate) || typeof rate.effectiveDate !== 'string' || rate.effectiveDate > date) continue;
    if (String(rate.baseCurrency ?? '').toUpperCase() !== base || String(rate.quoteCurrency ?? '').toUpperCase() !== quote) continue;
    if (!(Number(rate.rate) > 0) || !decimalMath.isValid(String(rate.rate))) continue;
    if (!best || rate.effectiveDate > best.effectiveDate) best = rate;
  }
  return best;
}

export function cashTransferSetup(
  document: Rec,
  query: { sourceAccountId: string | null; targetAccountId: string | null; currency: string | null; occurredAt: string | null },
  nowMs: number,
): Rec {
  const currency = query.currency ?? '';
  if (!/^[A-Z]{3}$/.test(currency)) fail('TRANSFER_REQUEST_INVALID');
  const date = transferDate(query.occurredAt, nowMs, 'TRANSFER_REQUEST_INVALID');
  const context = cashTransferContext(document, nowMs);
  const base = baseCurrencyOf(document);
  const rate = currency === base ? null : storedRate(document, base, currency, date);
  return {
    baseCurrency: base,
    sourceBalance: cashBalanceAt(context, query.sourceAccountId ?? '', currency, query.occurredAt),
    targetBalance: cashBalanceAt(context, query.targetAccountId ?? '', currency, query.occurredAt),
    fxRateToBase: currency === base ? '1' : rate ? decimalMath.canonical(String(rate.rate)) : null,
    fxDate: currency === base ? date : rate ? rate.effectiveDate : null,
  };
}

export function previewCash(document: Rec, body: Rec, nowMs: number) {
  return previewCashTransfer(cashTransferRequest(body), cashTransferContext(document, nowMs));
}

/**
 * The answer to a repeated transfer id: nothing when the id is new; the id
 * again when the stored group was made by the same request; a refusal otherwise.
 */
function existingGroup(document: Rec, id: unknown, requestKey: () => string): { id: string } | null {
  const group = groupOf(document, id);
  if (group.length === 0) return null;
  if (group[0].positionTransfer.requestKey !== requestKey()) fail('TRANSFER_ID_REUSED');
  return { id: String(id) };
}

/** An earlier request with the same transfer id, answered without a write (null when the id is new). */
export function repeatedCashTransfer(document: Rec, body: Rec): { id: string } | null {
  return existingGroup(document, body.id, () => cashTransferRequestKey(cashTransferRequest(body)));
}

/** The member list of a stored transfer record: derived members dropped, an absent allocation list left out. */
function storedRecord(record: TransferRecord, over: Rec = {}): Rec {
  const stored: Rec = { ...over, ...record };
  delete stored.instrumentId;
  delete stored.cashAmountBase;
  if (stored.saleAllocations === null || stored.saleAllocations === undefined) delete stored.saleAllocations;
  return stored;
}

/** Stores a cash transfer (inside the mutation wrapper). */
export function createCashTransfer(document: VaultDocument, body: Rec, nowMs: number): { id: string } {
  const repeated = repeatedCashTransfer(document, body);
  if (repeated) return repeated;
  const { records } = buildCashTransfer(cashTransferRequest(body), cashTransferContext(document, nowMs), newId);
  for (const record of records) {
    document.transactions.push({
      ...storedRecord(record),
      corporateActionLeg: null,
      tradeFxRate: '1',
      ticker: null,
      exchangeCode: null,
      instrumentCurrency: null,
      instrumentName: null,
      assetClass: null,
    });
  }
  markHistoryInvalidated(document, text(body.occurredAt), nowMs);
  return { id: String(body.id) };
}

// ---------------------------------------------------------------- position transfers

function instrumentTransactions(document: Rec, instrumentId: unknown): Rec[] {
  return transactionsOf(document).filter((tx) => instrumentKeyOf(tx) === instrumentId);
}

function categoryOf(exchangeCode: unknown): string {
  const exchange = String(exchangeCode ?? '').toUpperCase();
  if (exchange === 'CRYPTO') return 'CRYPTO_SPOT';
  if (exchange === 'PL_RETAIL') return 'RETAIL_TREASURY_BOND';
  return 'STANDARD';
}

export function positionTransferRequest(body: Rec): PositionTransferRequest {
  return {
    id: text(body.id),
    sourceAccountId: text(body.sourceAccountId),
    targetAccountId: text(body.targetAccountId),
    instrumentId: text(body.instrumentId),
    occurredAt: text(body.occurredAt),
    quantity: text(body.quantity),
    valuationBase: text(body.valuationBase),
    fee: optionalText(body.fee),
    feeCurrency: optionalText(body.feeCurrency),
    feeFxRateToBase: optionalText(body.feeFxRateToBase),
    method: text(body.method),
    allocations: Array.isArray(body.allocations)
      ? body.allocations.map((a: unknown) => (isRecord(a) ? { purchaseTransactionId: a.purchaseTransactionId, quantity: text(a.quantity) } : a))
      : (body.allocations ?? null),
    expectedPreview: optionalText(body.expectedPreview),
  };
}

/** The transfer context of the instrument named by the body; an instrument without transactions is not transferable. */
export function positionTransferContext(document: Rec, instrumentId: unknown, nbpRates: readonly NbpRate[], nowMs: number): PositionTransferContext {
  const first = instrumentTransactions(document, instrumentId)[0];
  if (!first) fail('TRANSFER_INSTRUMENT_UNSUPPORTED');
  return {
    accounts: transferAccounts(document),
    transactions: transferTransactions(transactionsOf(document)),
    instrument: {
      id: String(instrumentId),
      category: categoryOf(first.exchangeCode),
      currency: String(first.instrumentCurrency || first.currency || '').toUpperCase(),
    },
    nbpRates,
    baseCurrency: baseCurrencyOf(document),
    now: nowMs,
  };
}

/**
 * The NBP rates the lots of the source account need (their acquisition days
 * are valued at the rate of the business day before): fetched when the
 * account holds purchases of a non-PLN instrument that did not arrive by
 * transfer. A failed fetch gives none.
 */
export async function fetchNbpRates(host: PrivateVaultHost, document: Rec, body: Rec): Promise<NbpRate[]> {
  const instrumentId = body.instrumentId;
  const own = instrumentTransactions(document, instrumentId).filter(
    (tx) => tx.accountId === body.sourceAccountId && (tx.positionTransfer === null || tx.positionTransfer === undefined),
  );
  const first = instrumentTransactions(document, instrumentId)[0];
  const currency = String(first?.instrumentCurrency || first?.currency || '').toUpperCase();
  if (own.length === 0 || currency === 'PLN' || currency === '') return [];
  const dates = own
    .map((tx) => transferAcquiredAt({ occurredAt: tx.occurredAt, positionTransfer: null }).slice(0, 10))
    .filter(isIsoDate)
    .sort();
  if (dates.length === 0) return [];
  try {
    const query = new URLSearchParams({
      baseCurrency: 'PLN',
      quoteCurrency: currency,
      from: addDays(dates[0], -31),
      to: addDays(dates[dates.length - 1], -1),
    });
    const answer = (await serverMarketReference(host, `/market-reference/fx?${query}`)) as Rec | Rec[] | undefined;
    const points: unknown[] = Array.isArray(answer) ? answer : Array.isArray(answer?.points) ? answer.points : [];
    // A point is dated by the table it comes from, else by its own date.
    return points
      .filter((p): p is Rec => isRecord(p) && p.source === 'NBP')
      .map((p) => ({ currency, date: [p.sourceEffectiveDate, p.date, p.effectiveDate].find(isIsoDate) as string | undefined, rate: text(p.rate) }))
      .filter((p): p is NbpRate => p.date !== undefined);
  } catch {
    return [];
  }
}

export function previewPosition(document: Rec, body: Rec, nbpRates: readonly NbpRate[], nowMs: number) {
  return previewPositionTransfer(positionTransferRequest(body), positionTransferContext(document, body.instrumentId, nbpRates, nowMs));
}

export function repeatedPositionTransfer(document: Rec, body: Rec): { id: string } | null {
  return existingGroup(document, body.id, () => positionTransferRequestKey(positionTransferRequest(body)));
}

/** Stores a position transfer (inside the mutation wrapper): each record over the instrument's first transaction. */
export function createPositionTransfer(document: VaultDocument, body: Rec, nbpRates: readonly NbpRate[], nowMs: number): { id: string } {
  const repeated = repeatedPositionTransfer(document, body);
  if (repeated) return repeated;
  const context = positionTransferContext(document, body.instrumentId, nbpRates, nowMs);
  const first = instrumentTransactions(document, body.instrumentId)[0];
  const { records } = buildPositionTransfer(positionTransferRequest(body), context, newId);
  for (const record of records) {
    const stored = storedRecord(record, first);
    if (record.type === 'COST') {
      stored.ticker = null;
      stored.exchangeCode = null;
    }
    document.transactions.push(stored);
  }
  markHistoryInvalidated(document, text(body.occurredAt), nowMs, [body.instrumentId]);
  return { id: String(body.id) };
}

/** The lots of the source account open at an instant. */
export function sourceLots(document: Rec, query: { sourceAccountId: string | null; instrumentId: string | null; occurredAt: string | null }): Rec[] {
  const transactions = transactionsOf(document);
  const byId = new Map(transactions.map((tx) => [tx.id, tx]));
  return availableLots(transferTransactions(transactions), query.sourceAccountId ?? '', query.instrumentId ?? '', query.occurredAt).map((lot) => {
    const source = byId.get(lot.id) ?? {};
    return {
      purchaseTransactionId: lot.id,
      occurredAt: transferAcquiredAt(lot),
      availableQuantity: lot.availableQuantity,
      unitPrice: lot.unitPrice ?? null,
      currency: source.instrumentCurrency || source.currency || null,
    };
  });
}

/** The value of one unit in the base currency on a day, from stored prices and rates; null when either is missing. */
export function transferValuation(document: Rec, query: { instrumentId: string | null; occurredAt: string | null }, nowMs: number): Rec | null {
  const date = transferDate(query.occurredAt, nowMs, 'TRANSFER_DATE_INVALID');
  const first = instrumentTransactions(document, query.instrumentId)[0];
  if (!first) fail('TRANSFER_INSTRUMENT_UNSUPPORTED');
  let price: Rec | null = null;
  for (const entry of Array.isArray(document.marketPrices) ? document.marketPrices : []) {
    if (!isRecord(entry) || entry.instrumentId !== query.instrumentId || typeof entry.effectiveDate !== 'string' || entry.effectiveDate > date) continue;
    if (!(Number(entry.price) > 0) || !decimalMath.isValid(String(entry.price))) continue;
    if (!price || entry.effectiveDate > price.effectiveDate) price = entry;
  }
  if (!price) return null;
  const currency = String(first.instrumentCurrency || first.currency || '').toUpperCase();
  const base = baseCurrencyOf(document);
  const rate = currency === base ? null : storedRate(document, base, currency, date);
  if (currency !== base && !rate) return null;
  return {
    unitValueBase: decimalMath.multiply(String(price.price), rate ? String(rate.rate) : '1'),
    priceDate: price.effectiveDate,
    fxDate: rate ? rate.effectiveDate : date,
  };
}

// ---------------------------------------------------------------- removal

/**
 * Removes a transfer group (inside the mutation wrapper), unless a sale takes
 * units from it or the accounts show later activity in what it moved.
 */
export function deleteTransferGroup(document: VaultDocument, groupId: string, nowMs: number): { id: string } {
  const group = groupOf(document, groupId);
  if (group.length === 0) fail('TRANSFER_NOT_FOUND');
  const members = new Set(group);
  const ids = new Set(group.map((tx) => tx.id));
  const leading = group.find((tx) => instrumentKeyOf(tx) !== null) ?? group[0];
  const metadata = leading.positionTransfer;
  const accounts = new Set([metadata.sourceAccountId, metadata.targetAccountId]);
  const cash = metadata.assetKind === 'CASH';
  const instrument = instrumentKeyOf(leading);
  const leadingAt = instantKey(leading.occurredAt);
  const latestCreated = Math.max(...group.map((tx) => instantKey(tx.createdAt)));

  for (const tx of transactionsOf(document)) {
    if (members.has(tx)) continue;
    const allocations: unknown[] = Array.isArray(tx.saleAllocations) ? tx.saleAllocations : [];
    if (allocations.some((a) => isRecord(a) && ids.has(a.purchaseTransactionId))) fail('TRANSFER_LATER_ACTIVITY');
    if (!accounts.has(tx.accountId)) continue;
    const concerned = cash ? tx.currency === metadata.cashCurrency : instrumentKeyOf(tx) === instrument;
    if (!concerned) continue;
    const at = instantKey(tx.occurredAt);
    if (at > leadingAt || (at === leadingAt && instantKey(tx.createdAt) > latestCreated)) fail('TRANSFER_LATER_ACTIVITY');
  }
  document.transactions = document.transactions.filter((tx: Rec) => !members.has(tx));
  const first = [...group].sort((a, b) => instantKey(a.occurredAt) - instantKey(b.occurredAt))[0];
  markHistoryInvalidated(document, transactionDate(first), nowMs, cash ? [] : [instrument]);
  return { id: groupId };
}
