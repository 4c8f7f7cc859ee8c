// Transactions of investment accounts: the cash amount of an entry, the
// stored record built from a request body, the view answered by the routes,
// the exact allocation of a sale to purchase lots, edits and deletions, and
// the instrument identity check of an import.

import { ApiError } from '../../api/apiError.ts';
import { instrumentKey, validateInstrumentIdentity, type IdentityVerdict } from '../../market/identity.ts';
import { decimalMath } from '../../money/decimalMath.ts';
import { availableLots, type AvailableLot } from '../../transfers/ledger.ts';
import { instantKey, isoInstant } from '../../transfers/instants.ts';
import { transferAcquiredAt } from '../../transfers/metadata.ts';
import type { TransferAccount, TransferTransaction } from '../../transfers/types.ts';
import { markHistoryInvalidated, type Rec, type VaultDocument } from '../document.ts';
import { VaultError } from '../errors.ts';
import type { PrivateVaultHost } from '../host.ts';
import { serverMarketReference } from '../marketReference.ts';
import { isoNow, newId, numberOrZero, roundToCents, transactionDate, transactionInstrumentKey } from './shared.ts';

export const TRANSACTION_TYPES = ['DEPOSIT', 'WITHDRAWAL', 'DIVIDEND', 'INTEREST', 'COST', 'BUY', 'SELL'] as const;
const CASH_IN = new Set(['DEPOSIT', 'DIVIDEND', 'INTEREST']);
const CASH_OUT = new Set(['WITHDRAWAL', 'COST']);

export const ACCOUNT_NOT_FOUND = 'Account not found.';
export const BALANCE_ACCOUNT_REFUSED = 'Transactions are not available for balance accounts.';
export const TRANSACTION_NOT_FOUND = 'Transaction not found.';
export const UNKNOWN_TYPE = 'Unknown transaction type.';
export const INVALID_DATE = 'Enter a valid transaction date.';
export const TRANSFER_LOCKED = 'TRANSFER_TRANSACTION_LOCKED';
/** A purchase that sales take units from keeps its account, type, instrument and enough units. */
export const PURCHASE_HAS_SALES = 'TRANSACTION_HAS_SALES';
export const PURCHASE_HAS_SALES_TEXT = 'This purchase cannot be changed because units from it have already been sold.';
/** A purchase that sales take units from cannot be deleted. */
export const PURCHASE_SOLD = 'TRANSACTION_PURCHASE_SOLD';
export const PURCHASE_SOLD_TEXT = 'This purchase cannot be deleted because a sale takes units from it. Delete or change that sale first.';

// ---------------------------------------------------------------- small readers

const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);

function present(value: unknown): boolean {
  return value !== null && value !== undefined;
}

/** A body value as stored text: null or absent gives null. */
function textOrNull(value: unknown): string | null {
  if (!present(value)) return null;
  return typeof value === 'string' ? value : String(value);
}

function trimmed(value: unknown): string {
  return typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '';
}

/** The instrument key of a transaction or body (instrument currency, else cash currency); null without exchange or ticker. */
export function instrumentKeyOf(record: Rec): string | null {
  return instrumentKey({
    exchangeCode: textOrNull(record.exchangeCode),
    ticker: textOrNull(record.ticker),
    instrumentCurrency: textOrNull(record.instrumentCurrency),
    currency: textOrNull(record.currency),
  });
}

function transactionsOf(document: Rec): Rec[] {
  return Array.isArray(document.transactions) ? document.transactions : [];
}

function accountsOf(document: Rec): Rec[] {
  return Array.isArray(document.accounts) ? document.accounts : [];
}

function hasTransferMetadata(transaction: Rec): boolean {
  return transaction.positionTransfer !== null && transaction.positionTransfer !== undefined;
}

/** A decimal text for the exact arithmetic of the transfer module (numbers become texts; absent stays absent). */
function decimalText(value: unknown): string | null {
  if (!present(value) || value === '') return null;
  return typeof value === 'string' ? value.trim() : String(value);
}

// ---------------------------------------------------------------- cash amounts and views

/**
 * The signed cash amount of a transaction body: deposits, dividends and
 * interest in, withdrawals and costs out, and for trades the quantity times
 * the unit price with the commission (added on a purchase, taken off a sale)
 * in the trade's FX rate, paid on a purchase and received otherwise.
 */
export function transactionCashAmount(body: Rec): string {
  const type = String(body.type ?? '');
  const amount = numberOrZero(body.amount);
  if (CASH_IN.has(type)) return roundToCents(amount);
  if (CASH_OUT.has(type)) return roundToCents(-Math.abs(amount));
  const commission = numberOrZero(body.commission);
  const gross = numberOrZero(body.quantity) * numberOrZero(body.unitPrice) + (type === 'SELL' ? -commission : commission);
  const rate = numberOrZero(body.tradeFxRate) || 1;
  const value = gross * rate;
  if (type !== 'BUY') return roundToCents(value);
  // A purchase pays: the rounded magnitude with the sign turned.
  const rounded = roundToCents(value);
  return rounded === '0' ? '0' : rounded.startsWith('-') ? rounded.slice(1) : `-${rounded}`;
}

/** Cash amount times the base rate, rounded to cents with halves away from zero. */
export function baseCashAmount(transaction: Rec): string {
  const value = numberOrZero(transaction.cashAmount) * numberOrZero(transaction.fxRateToBase);
  const rounded = roundToCents(Math.abs(value));
  return value < 0 && rounded !== '0' ? `-${rounded}` : rounded;
}

function viewOf(transaction: Rec, account: Rec | undefined, cashAssetClass: unknown): Rec {
  const hasInstrument = trimmed(transaction.ticker) !== '' && trimmed(transaction.exchangeCode) !== '';
  return {
    ...transaction,
    cashAmountBase: baseCashAmount(transaction),
    account: account ? { id: account.id, name: account.name } : null,
    instrument: hasInstrument
      ? {
          ticker: transaction.ticker,
          exchangeCode: transaction.exchangeCode,
          name: transaction.instrumentName || transaction.ticker,
          currency: transaction.instrumentCurrency || transaction.currency,
          assetClass: transaction.assetClass || 'Other',
        }
      : null,
    assetClass: transaction.assetClass || (typeof cashAssetClass === 'string' ? cashAssetClass : null),
  };
}

/** The view of one transaction as the transaction routes answer it. */
export function transactionView(document: Rec, transaction: Rec): Rec {
  return viewOf(
    transaction,
    accountsOf(document).find((account) => account.id === transaction.accountId),
    document.cashAssetClass,
  );
}

/** Views of several transactions, sharing one look-up of the accounts. */
export function transactionViews(document: Rec, transactions: readonly Rec[]): Rec[] {
  const accounts = new Map(accountsOf(document).map((account) => [account.id, account]));
  return transactions.map((tx) => viewOf(tx, accounts.get(tx.accountId), document.cashAssetClass));
}

/** The transactions (of one account when given), newest first, as views. */
export function transactionList(document: Rec, accountId: string | null): Rec[] {
  const chosen = transactionsOf(document).filter((tx) => isRecord(tx) && (accountId === null || tx.accountId === accountId));
  const ordered = chosen
    .map((tx, order) => ({ tx, order, at: instantKey(tx.occurredAt) }))
    .sort((a, b) => b.at - a.at || a.order - b.order)
    .map(({ tx }) => tx);
  return transactionViews(document, ordered);
}

// ---------------------------------------------------------------- the transfer module's view of the ledger

/** The account as the transfer rules read it (kind, regime and owner defaulted). */
export function transferAccount(account: Rec): TransferAccount {
  const kind = account.kind === 'BALANCE' ? 'BALANCE' : 'INVESTMENT';
  return {
    id: account.id,
    kind,
    investmentAccountType: kind === 'INVESTMENT' ? (textOrNull(account.investmentAccountType) ?? 'UNKNOWN') : null,
    ownerPersonId: textOrNull(account.ownerPersonId),
    supportedCurrencies: Array.isArray(account.supportedCurrencies)
      ? account.supportedCurrencies.filter((c: unknown): c is string => typeof c === 'string').map((c: string) => c.toUpperCase())
      : [],
  };
}

/** A stored transaction as the transfer rules read it: with its instrument key and base cash amount. */
export function transferTransaction(transaction: Rec): TransferTransaction {
  return {
    id: transaction.id,
    accountId: transaction.accountId,
    instrumentId: instrumentKeyOf(transaction),
    type: transaction.type,
    occurredAt: transaction.occurredAt,
    createdAt: textOrNull(transaction.createdAt),
    currency: textOrNull(transaction.currency),
    cashAmount: decimalText(transaction.cashAmount),
    cashAmountBase: baseCashAmount(transaction),
    fxRateToBase: decimalText(transaction.fxRateToBase),
    quantity: decimalText(transaction.quantity),
    unitPrice: decimalText(transaction.unitPrice),
    quotedUnitPrice: decimalText(transaction.quotedUnitPrice),
    commission: decimalText(transaction.commission),
    accruedInterest: decimalText(transaction.accruedInterest),
    costBasisBase: decimalText(transaction.costBasisBase),
    corporateActionLeg: textOrNull(transaction.corporateActionLeg),
    saleAllocations: Array.isArray(transaction.saleAllocations)
      ? transaction.saleAllocations
          .filter(isRecord)
          .map((a: Rec) => ({ purchaseTransactionId: a.purchaseTransactionId, quantity: decimalText(a.quantity) ?? '0' }))
      : null,
    positionTransfer: isRecord(transaction.positionTransfer) ? (transaction.positionTransfer as TransferTransaction['positionTransfer']) : null,
  };
}

export function transferTransactions(transactions: readonly Rec[]): TransferTransaction[] {
  return transactions.filter(isRecord).map(transferTransaction);
}

export function transferAccounts(document: Rec): TransferAccount[] {
  return accountsOf(document).filter(isRecord).map(transferAccount);
}

// ---------------------------------------------------------------- lots available to a sale

function saleError(code: 'LOTS_REQUIRED' | 'INVALID_LOT_QUANTITY' | 'INSUFFICIENT_HOLDINGS'): never {
  throw new VaultError(code, code);
}

/**
 * The lots of an account in an instrument open at an instant, oldest
 * acquisition first, less what later sales already take from them by their
 * allocations (a sale recorded before them cannot take those units again).
 * Without any transaction of the instrument: TRANSFER_INSTRUMENT_UNSUPPORTED.
 */
export function lotsForSale(
  transactions: readonly Rec[],
  accountId: string,
  instrumentId: string,
  at: number | string,
): AvailableLot[] {
  const records = transactions.filter(isRecord);
  if (!records.some((tx) => instrumentKeyOf(tx) === instrumentId)) throw new VaultError('TRANSFER_INSTRUMENT_UNSUPPORTED', 'TRANSFER_INSTRUMENT_UNSUPPORTED');
  // Only the account's own ledger can hold its lots and the sales that allocate from them.
  const ledger = transferTransactions(records.filter((tx) => tx.accountId === accountId));
  const atMs = typeof at === 'number' ? at : instantKey(at);
  const lots = availableLots(ledger, accountId, instrumentId, at);
  const taken = new Map<string, string>();
  for (const tx of ledger) {
    if (instantKey(tx.occurredAt) <= atMs || !Array.isArray(tx.saleAllocations)) continue;
    for (const allocation of tx.saleAllocations) {
      const id = allocation.purchaseTransactionId;
      if (!decimalMath.isValid(allocation.quantity)) continue;
      taken.set(id, decimalMath.add(taken.get(id) ?? '0', allocation.quantity));
    }
  }
  if (taken.size === 0) return lots;
  return lots.flatMap((lot) => {
    const later = taken.get(lot.id);
    if (later === undefined) return [lot];
    const left = decimalMath.subtract(lot.availableQuantity, later);
    return decimalMath.compare(left, '0') > 0 ? [{ ...lot, availableQuantity: left }] : [];
  });
}

function exactQuantity(value: unknown): string {
  const text = decimalText(value);
  if (text === null || !decimalMath.isValid(text)) saleError('INVALID_LOT_QUANTITY');
  return decimalMath.canonical(text);
}

export interface SaleAllocationInput {
  accountId: unknown;
  exchangeCode: unknown;
  ticker: unknown;
  instrumentCurrency?: unknown;
  currency?: unknown;
  occurredAt: unknown;
  quantity: unknown;
  saleLotMethod?: unknown;
  lotAllocations?: unknown;
}

/**
 * The purchase lots a sale takes its units from, first in first out or as
 * named, in exact decimals. `transactions` is the ledger the sale joins.
 */
export function allocateSale(transactions: readonly Rec[], sale: SaleAllocationInput): Array<{ purchaseTransactionId: string; quantity: string }> {
  const instrumentId = instrumentKeyOf({
    exchangeCode: trimmed(sale.exchangeCode).toUpperCase(),
    ticker: trimmed(sale.ticker).toUpperCase(),
    instrumentCurrency: trimmed(sale.instrumentCurrency).toUpperCase(),
    currency: trimmed(sale.currency).toUpperCase(),
  });
  if (instrumentId === null) throw new VaultError('TRANSFER_INSTRUMENT_UNSUPPORTED', 'TRANSFER_INSTRUMENT_UNSUPPORTED');
  const lots = lotsForSale(transactions, String(sale.accountId), instrumentId, String(sale.occurredAt));

  const specific = sale.saleLotMethod === 'SPECIFIC_LOTS';
  const named = new Map<string, string>();
  if (specific) {
    if (!Array.isArray(sale.lotAllocations) || sale.lotAllocations.length === 0) saleError('LOTS_REQUIRED');
    for (const entry of sale.lotAllocations) {
      const id = isRecord(entry) ? entry.purchaseTransactionId : undefined;
      if (typeof id !== 'string' || named.has(id)) saleError('INVALID_LOT_QUANTITY');
      const quantity = exactQuantity(entry.quantity);
      if (decimalMath.compare(quantity, '0') <= 0) saleError('INVALID_LOT_QUANTITY');
      named.set(id, quantity);
    }
  }
  let remaining = exactQuantity(sale.quantity);
  if (decimalMath.compare(remaining, '0') <= 0) saleError('INVALID_LOT_QUANTITY');

  const allocations: Array<{ purchaseTransactionId: string; quantity: string }> = [];
  const used = new Set<string>();
  for (const lot of lots) {
    const available = lot.availableQuantity;
    const taken = specific
      ? (named.get(lot.id) ?? '0')
      : decimalMath.compare(available, remaining) <= 0
        ? available
        : remaining;
    if (decimalMath.compare(taken, available) > 0 || decimalMath.compare(taken, remaining) > 0) saleError('INVALID_LOT_QUANTITY');
    if (decimalMath.compare(taken, '0') <= 0) continue;
    allocations.push({ purchaseTransactionId: lot.id, quantity: taken });
    used.add(lot.id);
    remaining = decimalMath.subtract(remaining, taken);
  }
  if (decimalMath.compare(remaining, '0') !== 0 || (specific && used.size !== named.size)) saleError('INSUFFICIENT_HOLDINGS');
  return allocations;
}

/** A sale-lot row: a lot open for a sale, with its cost. */
export function saleLotRow(lot: AvailableLot, transaction: Rec | undefined): Rec {
  const source = transaction ?? {};
  const basis = present(source.costBasisBase) && source.costBasisBase !== '' ? String(source.costBasisBase) : null;
  const base = basis ?? (() => {
    const cash = baseCashAmount(source);
    return cash === '0' ? '0' : cash.startsWith('-') ? cash.slice(1) : `-${cash}`;
  })();
  return {
    purchaseTransactionId: lot.id,
    occurredAt: transferAcquiredAt(lot),
    quantity: lot.quantity ?? null,
    availableQuantity: lot.availableQuantity,
    unitPrice: lot.unitPrice ?? null,
    currency: textOrNull(source.instrumentCurrency) ?? textOrNull(source.currency),
    costBase: base,
  };
}

/**
 * The lots open for a sale in an account, for the instrument of the first
 * transaction of that account with the exchange and ticker (either case), at
 * the end of the day of `occurredAt`, leaving out the sale being edited.
 */
export function saleLots(document: Rec, query: { accountId: string | null; exchange: string | null; ticker: string | null; occurredAt: string | null; saleTransactionId: string | null }): Rec[] {
  const transactions = transactionsOf(document).filter(isRecord);
  const exchange = (query.exchange ?? '').toUpperCase();
  const ticker = (query.ticker ?? '').toUpperCase();
  const reference = transactions.find(
    (tx) => tx.accountId === query.accountId && trimmed(tx.exchangeCode).toUpperCase() === exchange && trimmed(tx.ticker).toUpperCase() === ticker,
  );
  if (!reference) return [];
  const instrumentId = instrumentKeyOf(reference);
  if (instrumentId === null) return [];
  const cutOff = `${(query.occurredAt ?? '').slice(0, 10)}T23:59:59.999Z`;
  if (isoInstant(cutOff) === null) throw new VaultError('TRANSFER_DATE_INVALID', 'TRANSFER_DATE_INVALID');
  const ledger = transactions.filter((tx) => tx.id !== query.saleTransactionId);
  const byId = new Map(ledger.map((tx) => [tx.id, tx]));
  return lotsForSale(ledger, reference.accountId, instrumentId, cutOff).map((lot) => saleLotRow(lot, byId.get(lot.id)));
}

// ---------------------------------------------------------------- identity

function identityError(verdict: IdentityVerdict): ApiError {
  const code = verdict.status === 'MISMATCH' ? 'INSTRUMENT_IDENTITY_MISMATCH' : 'INSTRUMENT_IDENTITY_UNCONFIRMED';
  return new ApiError(`${code}: ${verdict.reason}`, code, { reason: verdict.reason });
}

function identityOf(body: Rec, withName: boolean) {
  return {
    exchangeCode: trimmed(body.exchangeCode),
    ticker: trimmed(body.ticker),
    currency: trimmed(body.instrumentCurrency) || trimmed(body.currency),
    category: trimmed(body.category) || null,
    isin: trimmed(body.isin) || null,
    ...(withName ? { name: trimmed(body.instrumentName) || null } : {}),
  };
}

/**
 * Checks the identity of every instrument of an import: once per distinct
 * identity against the built-in list, asking the server when the list cannot
 * tell. Anything short of confirmed fails the whole import.
 */
export async function checkImportIdentities(host: PrivateVaultHost, rows: readonly Rec[]): Promise<void> {
  const identities = new Map<string, ReturnType<typeof identityOf>>();
  for (const row of rows) {
    if (present(row.retailBondType) && row.retailBondType !== '') continue;
    const trade = row.type === 'BUY' || row.type === 'SELL';
    if (!trade && !(trimmed(row.ticker) !== '' && trimmed(row.exchangeCode) !== '')) continue;
    const identity = identityOf(row, false);
    const key = JSON.stringify([identity.exchangeCode.toUpperCase(), identity.ticker.toUpperCase(), identity.currency.toUpperCase(), identity.category, (identity.isin ?? '').toUpperCase()]);
    if (!identities.has(key)) identities.set(key, identity);
  }
  const verdicts = await Promise.all(
    [...identities.values()].map(async (identity): Promise<IdentityVerdict> => {
      const local = validateInstrumentIdentity(identity);
      if (local.status !== 'UNCONFIRMED') return local;
      const query = new URLSearchParams({ exchangeCode: identity.exchangeCode, ticker: identity.ticker, currency: identity.currency });
      if (identity.category) query.set('category', identity.category);
      if (identity.isin) query.set('isin', identity.isin);
      try {
        const answer = await serverMarketReference(host, `/market-reference/instruments/validate?${query}`);
        if (isRecord(answer) && (answer.status === 'CONFIRMED' || answer.status === 'MISMATCH' || answer.status === 'UNCONFIRMED')) {
          return { status: answer.status, reason: typeof answer.reason === 'string' ? answer.reason : local.reason } as IdentityVerdict;
        }
      } catch {
        // The server could not tell either.
      }
      return local;
    }),
  );
  const refused = verdicts.find((v) => v.status === 'MISMATCH') ?? verdicts.find((v) => v.status !== 'CONFIRMED');
  if (refused) throw identityError(refused);
}

// ---------------------------------------------------------------- body checks

/** A rate to the base currency that is given but is not a finite number above zero. */
export const FX_RATE_INVALID = 'INVALID_FX_RATE';
export const FX_RATE_INVALID_TEXT = 'Enter a valid exchange rate greater than zero.';
/** A purchase or sale that names no instrument and is no retail bond purchase. */
export const INSTRUMENT_REQUIRED = 'TRADE_DETAILS_REQUIRED';
export const INSTRUMENT_REQUIRED_TEXT = 'Select an instrument and provide its quantity, price and currency.';

const POSITIVE_DECIMAL = /^\+?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?$/;

function positiveFinite(value: unknown): boolean {
  const text = typeof value === 'number' ? String(value) : typeof value === 'string' ? value.trim() : '';
  if (!POSITIVE_DECIMAL.test(text)) return false;
  const number = Number(text);
  return Number.isFinite(number) && number > 0;
}

/**
 * Refuses what a body would store wrongly, before anything is written: a rate to the base
 * currency that the body gives must be a finite number above zero (absent or null means 1), and
 * a purchase or sale must name its instrument by exchange code and ticker, or be a retail bond
 * purchase (`retailBondType`). An edit passes its result and its body: the rate is checked when
 * the body sets it, the instrument when the body sets the type, the instrument or the bond type.
 */
export function checkTransactionBody(result: Rec, body: Rec = result): void {
  const sets = (member: string) => Object.prototype.hasOwnProperty.call(body, member);
  if (sets('fxRateToBase') && present(body.fxRateToBase) && !positiveFinite(body.fxRateToBase)) {
    throw new VaultError(FX_RATE_INVALID_TEXT, FX_RATE_INVALID);
  }
  if (body !== result && !['type', 'ticker', 'exchangeCode', 'retailBondType'].some(sets)) return;
  const trade = result.type === 'BUY' || result.type === 'SELL';
  const instrument = trimmed(result.ticker) !== '' && trimmed(result.exchangeCode) !== '';
  const bond = trimmed(body.retailBondType) !== '';
  if (trade && !instrument && !bond) throw new VaultError(INSTRUMENT_REQUIRED_TEXT, INSTRUMENT_REQUIRED);
}

// ---------------------------------------------------------------- creation

function accountFor(document: Rec, accountId: unknown): Rec {
  const account = accountsOf(document).find((a) => isRecord(a) && a.id === accountId);
  if (!account) throw new Error(ACCOUNT_NOT_FOUND);
  if (account.kind === 'BALANCE') throw new Error(BALANCE_ACCOUNT_REFUSED);
  return account;
}

function checkTypeAndDate(type: unknown, occurredAt: unknown): void {
  if (!(TRANSACTION_TYPES as readonly unknown[]).includes(type)) throw new Error(UNKNOWN_TYPE);
  if (typeof occurredAt !== 'string' || isoInstant(occurredAt) === null) throw new Error(INVALID_DATE);
}

/** The instrument's transactions ordered by `occurredAt` (the first is the reference). */
function instrumentTransactions(document: Rec, key: string): Rec[] {
  return transactionsOf(document)
    .filter((tx) => isRecord(tx) && instrumentKeyOf(tx) === key)
    .map((tx, order) => ({ tx, order, at: instantKey(tx.occurredAt) }))
    .sort((a, b) => a.at - b.at || a.order - b.order)
    .map(({ tx }) => tx);
}

/**
 * Builds a transaction from a request body and appends it to the document
 * (inside the mutation wrapper). Refusals are raised before anything changes.
 */
export function createTransaction(document: VaultDocument, body: Rec, nowMs: number = Date.now()): Rec {
  accountFor(document, body.accountId);
  const type = body.type;
  checkTypeAndDate(type, body.occurredAt);
  checkTransactionBody(body);
  const hasInstrument = trimmed(body.ticker) !== '' && trimmed(body.exchangeCode) !== '';
  if ((type === 'BUY' || type === 'SELL') && hasInstrument) {
    const verdict = validateInstrumentIdentity(identityOf(body, true));
    if (verdict.status === 'MISMATCH') throw identityError(verdict);
  }

  const key = hasInstrument ? instrumentKeyOf(body) : null;
  const existing = key ? instrumentTransactions(document, key) : [];
  const reference = existing[0];
  const name = trimmed(body.instrumentName);
  const assetClass = trimmed(body.assetClass);

  const transaction: Rec = {
    id: newId(),
    accountId: String(body.accountId),
    type: String(type),
    occurredAt: String(body.occurredAt),
    currency: String(body.currency ?? ''),
    ...(present(body.amount) ? { amount: String(body.amount) } : {}),
    fxRateToBase: textOrNull(body.fxRateToBase) ?? '1',
    tradeFxRate: textOrNull(body.tradeFxRate) ?? '1',
    cashAmount: transactionCashAmount(body),
    quantity: textOrNull(body.quantity),
    unitPrice: textOrNull(body.unitPrice),
    commission: textOrNull(body.commission),
    comment: textOrNull(body.comment),
    ticker: textOrNull(body.ticker),
    exchangeCode: textOrNull(body.exchangeCode),
    instrumentCurrency: textOrNull(body.instrumentCurrency),
    instrumentName: name || reference?.instrumentName || textOrNull(body.ticker),
    assetClass: assetClass || reference?.assetClass || 'Other',
    createdAt: isoNow(nowMs),
  };
  // A retail bond keeps its type and whether it was bought through bond exchange.
  const bondType = trimmed(body.retailBondType).toUpperCase();
  if (bondType !== '') {
    transaction.retailBondType = bondType;
    transaction.retailBondDiscounted = body.retailBondDiscounted === true || body.retailBondDiscounted === 'true';
  }
  if (type === 'SELL') {
    transaction.saleAllocations = allocateSale(transactionsOf(document), body as SaleAllocationInput);
  }

  // Name and class are properties of the instrument: a new one is written onto its whole history.
  if (name !== '') for (const tx of existing) tx.instrumentName = name;
  if (assetClass !== '') {
    if (reference && assetClass !== (reference.assetClass || 'Other')) markHistoryInvalidated(document, transactionDate(reference), nowMs, [transactionInstrumentKey(reference)]);
    for (const tx of existing) tx.assetClass = assetClass;
  }
  if (!Array.isArray(document.transactions)) document.transactions = [];
  document.transactions.push(transaction);
  markHistoryInvalidated(document, transactionDate(transaction), nowMs, [transactionInstrumentKey(transaction)]);
  return transaction;
}

// ---------------------------------------------------------------- edits and deletion

function transferLocked(document: Rec, transaction: Rec): boolean {
  if (hasTransferMetadata(transaction)) return true;
  return transactionsOf(document).some((tx) => isRecord(tx) && isRecord(tx.positionTransfer) && tx.positionTransfer.originalPurchaseId === transaction.id);
}

/** The sales (and transfer legs) that take units from a purchase, with the units they take. */
function allocationsFrom(document: Rec, purchaseId: string): { sales: Rec[]; quantity: string } {
  const sales: Rec[] = [];
  let quantity = '0';
  for (const tx of transactionsOf(document)) {
    if (!isRecord(tx) || !Array.isArray(tx.saleAllocations)) continue;
    for (const allocation of tx.saleAllocations) {
      if (!isRecord(allocation) || allocation.purchaseTransactionId !== purchaseId) continue;
      sales.push(tx);
      const units = decimalText(allocation.quantity);
      if (units !== null && decimalMath.isValid(units)) quantity = decimalMath.add(quantity, units);
    }
  }
  return { sales, quantity };
}

function purchaseHasSales(): never {
  throw new VaultError(PURCHASE_HAS_SALES_TEXT, PURCHASE_HAS_SALES);
}

// Members an edit never changes: the record's identity and creation time.
const KEPT_ON_EDIT = new Set(['id', 'createdAt']);
// Rates whose absence means 1 (as when the transaction was created).
const DEFAULT_ONE = new Set(['fxRateToBase', 'tradeFxRate']);

/**
 * Applies an edit to a stored transaction (inside the mutation wrapper) and
 * answers the updated record. Every body member that is null, a text, a number
 * or a boolean is laid over the stored one (null stays null, a null rate is
 * "1", the rest become texts); lists and objects only steer the sale
 * allocation. The cash amount follows the result.
 */
export function updateTransaction(document: VaultDocument, id: string, body: Rec, nowMs: number = Date.now()): Rec {
  const transactions = transactionsOf(document);
  const index = transactions.findIndex((tx) => isRecord(tx) && tx.id === id);
  if (index < 0) throw new Error(TRANSACTION_NOT_FOUND);
  const stored = transactions[index];
  if (transferLocked(document, stored)) throw new Error(TRANSFER_LOCKED);

  const updated: Rec = { ...stored };
  for (const [member, value] of Object.entries(body)) {
    if (KEPT_ON_EDIT.has(member)) continue;
    if (value !== null && typeof value !== 'string' && typeof value !== 'number' && typeof value !== 'boolean') continue;
    updated[member] = value === null ? (DEFAULT_ONE.has(member) ? '1' : null) : String(value);
  }
  updated.type = textOrNull(body.type) ?? stored.type;
  accountFor(document, updated.accountId);
  checkTypeAndDate(updated.type, updated.occurredAt);
  checkTransactionBody(updated, body);

  const { sales, quantity: allocated } = allocationsFrom(document, id);
  if (sales.length > 0) {
    const quantity = decimalText(updated.quantity);
    const enough = quantity !== null && decimalMath.isValid(quantity) && decimalMath.compare(quantity, allocated) >= 0;
    const acquired = instantKey(transferAcquiredAt({ occurredAt: updated.occurredAt, positionTransfer: null }));
    const beforeSales = sales.every((sale) => instantKey(sale.occurredAt) >= acquired);
    if (
      updated.accountId !== stored.accountId ||
      updated.type !== stored.type ||
      instrumentKeyOf(updated) !== instrumentKeyOf(stored) ||
      !enough ||
      !beforeSales
    ) {
      purchaseHasSales();
    }
  }

  updated.cashAmount = transactionCashAmount(updated);
  if (updated.type === 'SELL') {
    const others = transactions.filter((tx) => tx !== stored);
    updated.saleAllocations = allocateSale(others, {
      ...(updated as SaleAllocationInput),
      saleLotMethod: body.saleLotMethod,
      lotAllocations: body.lotAllocations,
    });
  } else {
    delete updated.saleAllocations;
  }
  transactions[index] = updated;
  const dates = [transactionDate(stored), transactionDate(updated)].filter((d) => /^\d{4}-\d{2}-\d{2}$/.test(d)).sort();
  if (dates.length > 0) markHistoryInvalidated(document, dates[0], nowMs, [transactionInstrumentKey(stored), transactionInstrumentKey(updated)]);
  return updated;
}

/** Removes a transaction (inside the mutation wrapper); an unknown id removes nothing. */
export function deleteTransaction(document: VaultDocument, id: string, nowMs: number = Date.now()): { id: string } {
  const transactions = transactionsOf(document);
  const stored = transactions.find((tx) => isRecord(tx) && tx.id === id);
  if (!stored) return { id };
  if (transferLocked(document, stored)) throw new Error(TRANSFER_LOCKED);
  if (allocationsFrom(document, id).sales.length > 0) throw new VaultError(PURCHASE_SOLD_TEXT, PURCHASE_SOLD);
  document.transactions = transactions.filter((tx) => tx !== stored);
  markHistoryInvalidated(document, transactionDate(stored), nowMs, [transactionInstrumentKey(stored)]);
  return { id };
}

/** Creates import rows in one change: oldest first (so a sale finds the purchases of the same file), answered in body order. */
export function importTransactions(document: VaultDocument, rows: readonly Rec[], nowMs: number = Date.now()): Rec[] {
  for (const row of rows) checkTransactionBody(row);
  const order = rows
    .map((row, index) => ({ row, index, at: instantKey(row.occurredAt) }))
    .sort((a, b) => a.at - b.at || a.index - b.index);
  const created: Rec[] = new Array(rows.length);
  // One millisecond apart, so rows of the same instant keep the file's order in the ledger.
  order.forEach(({ row, index }, position) => (created[index] = createTransaction(document, row, nowMs + position)));
  return created;
}
