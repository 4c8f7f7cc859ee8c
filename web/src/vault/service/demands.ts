// Market-data demand of a workspace: the server's public market-reference
// service is told which instruments (intraday quotes, end-of-day prices) and
// which currency pairs (exchange rates) to collect, with no account data.
// Each kind keeps, per workspace, the signature of the last set registered
// successfully, so an unchanged set sends nothing.

import { isRetailBondSeries, RETAIL_BOND_PRICE_SOURCE } from '../../bonds/retailBonds.ts';
import { isIsoDate } from '../../money/dates.ts';
import { markHistoryInvalidated, type Rec, type VaultDocument } from '../document.ts';
import type { PrivateVaultHost } from '../host.ts';
import { serverMarketReference } from '../marketReference.ts';
import type { PrivateVaultStore } from '../store.ts';
import { openPositions } from './lots.ts';
import { compareOccurrenceInstants, moveDays, occurrenceInstant, transactionDate, transactionInstrumentKey, type OccurrenceInstant } from './shared.ts';
import type { MarketDataContext } from './types.ts';
import { announceDocumentWritten } from './writeEvents.ts';

export type DemandKind = 'eod' | 'mql' | 'fx';

const RETRY_SENTENCE: Record<DemandKind, string> = {
  fx: 'Private Vault FX demand reconciliation will be retried.',
  mql: 'Private Vault MQL demand reconciliation will be retried.',
  eod: 'Private Vault EOD demand reconciliation will be retried.',
};

// ---------------------------------------------------------------- per-workspace memory

interface WorkspaceDemandState {
  signatures: Map<DemandKind, string>;
}

// Keyed by store, so every page, worker or test vault has its own memory.
const memory = new WeakMap<PrivateVaultStore, Map<string, WorkspaceDemandState>>();

function demandState(context: MarketDataContext, workspaceId: string): WorkspaceDemandState {
  let workspaces = memory.get(context.store);
  if (!workspaces) {
    workspaces = new Map();
    memory.set(context.store, workspaces);
  }
  let state = workspaces.get(workspaceId);
  if (!state) {
    state = { signatures: new Map() };
    workspaces.set(workspaceId, state);
  }
  return state;
}

/** Forgets all three signatures of the workspace, so the next reconciliation registers every demand again. */
export function clearPrivateVaultDemandSignatures(context: MarketDataContext, workspaceId: string): void {
  demandState(context, workspaceId).signatures.clear();
}

/** Forgets the signature of one kind, so the next reconciliation of that kind registers its demands again. */
export function forgetPrivateVaultDemandSignature(context: MarketDataContext, workspaceId: string, kind: DemandKind): void {
  demandState(context, workspaceId).signatures.delete(kind);
}

/** The signature of one kind, when a set was registered (for diagnostics and tests). */
export function privateVaultDemandSignature(context: MarketDataContext, workspaceId: string, kind: DemandKind): string | undefined {
  return demandState(context, workspaceId).signatures.get(kind);
}

const upper = (value: unknown): string => (typeof value === 'string' ? value.trim().toUpperCase() : '');
const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

export function nowOf(context: MarketDataContext): number {
  return context.host.now ? context.host.now() : Date.now();
}

function workspaceIdOf(document: Rec): string {
  return typeof document.workspace?.id === 'string' ? document.workspace.id : '';
}

function baseCurrencyOf(document: Rec): string {
  return upper(document.workspace?.baseCurrency);
}

/**
 * Runs a reconciliation: compares the current set with the stored signature,
 * stores the new one before anything is sent, and removes it again when the
 * registration fails (only when no other request has replaced it meanwhile),
 * warning that the step will be retried.
 */
async function reconcileSignature(
  context: MarketDataContext,
  document: Rec,
  kind: DemandKind,
  label: string,
  build: () => { signature: string; send: () => Promise<unknown> },
): Promise<void> {
  const workspaceId = workspaceIdOf(document);
  const end = context.host.startPerf(label, { workspaceId });
  const signatures = demandState(context, workspaceId).signatures;
  let stored: string | null = null;
  try {
    const { signature, send } = build();
    if (signatures.get(kind) === signature) return;
    signatures.set(kind, signature);
    stored = signature;
    await send();
  } catch {
    if (stored === null || signatures.get(kind) === stored) signatures.delete(kind);
    console.warn(RETRY_SENTENCE[kind]);
  } finally {
    if (typeof end === 'function') end();
  }
}

// ---------------------------------------------------------------- single demands

function postJson(host: PrivateVaultHost, path: string, body: Rec): Promise<unknown> {
  return serverMarketReference(host, path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
}

/** Registers the demand for a currency pair's rates from a date; nothing for equal currencies or an invalid date. */
export async function registerFxDemand(host: PrivateVaultHost, baseCurrency: string, quoteCurrency: string, from: string): Promise<void> {
  const base = upper(baseCurrency);
  const quote = upper(quoteCurrency);
  if (base === quote || !isIsoDate(from)) return;
  await postJson(host, '/market-reference/demand/fx', { baseCurrency: base, quoteCurrency: quote, from });
}

/** The currency an instrument is priced in: its instrument currency, else the cash currency. */
function instrumentCurrencyOf(transaction: Rec): string {
  return upper(transaction.instrumentCurrency) || upper(transaction.currency);
}

/** Registers the intraday-quote demand of a transaction's instrument; nothing without ticker and exchange, or for custom instruments and retail bonds. */
export async function registerMqlDemand(host: PrivateVaultHost, transaction: Rec): Promise<void> {
  const exchangeCode = upper(transaction.exchangeCode);
  const ticker = text(transaction.ticker);
  if (exchangeCode === '' || ticker === '' || exchangeCode === 'CUSTOM' || exchangeCode === 'PL_RETAIL') return;
  await postJson(host, '/market-reference/demand/mql', {
    exchangeCode,
    ticker,
    currency: instrumentCurrencyOf(transaction),
    category: exchangeCode === 'CRYPTO' ? 'CRYPTO_SPOT' : 'STANDARD',
  });
}

/**
 * Registers the end-of-day demand of a transaction's instrument from the
 * transaction's date and answers the server's answer; nothing without ticker
 * and exchange, for custom instruments, for a retail bond recorded by type
 * only, or without a valid date.
 */
export async function registerEodDemand(host: PrivateVaultHost, transaction: Rec): Promise<unknown> {
  const exchangeCode = upper(transaction.exchangeCode);
  const ticker = text(transaction.ticker);
  if (exchangeCode === '' || ticker === '' || exchangeCode === 'CUSTOM') return undefined;
  if (exchangeCode === 'PL_RETAIL' && !isRetailBondSeries(ticker.toUpperCase())) return undefined;
  const from = transactionDate(transaction);
  if (!isIsoDate(from)) return undefined;
  return postJson(host, '/market-reference/demand/eod', {
    exchangeCode,
    ticker,
    currency: instrumentCurrencyOf(transaction),
    from,
    category: exchangeCode === 'PL_RETAIL' ? 'RETAIL_TREASURY_BOND' : exchangeCode === 'CRYPTO' ? 'CRYPTO_SPOT' : 'STANDARD',
  });
}

/** Both demands of one transaction's instrument at once (the transaction routes call it for new and changed transactions). */
export async function registerTransactionDemands(context: MarketDataContext, transaction: Rec): Promise<void> {
  await Promise.all([registerMqlDemand(context.host, transaction), registerEodDemand(context.host, transaction)]);
}

// ---------------------------------------------------------------- reconciliation

const NO_TRANSACTIONS: readonly unknown[] = [];
const transactionList = (document: Rec): readonly unknown[] => (Array.isArray(document.transactions) ? document.transactions : NO_TRANSACTIONS);
const isTransaction = (value: unknown): value is Rec => typeof value === 'object' && value !== null;

// What a reconciliation works out from a kept document's frozen members, per
// transaction list: it cannot change, so a read of the same revision does not
// work it out again.
const derived = new WeakMap<object, Map<string, { inputs: unknown[]; value: unknown }>>();

/** `compute()`, remembered while the inputs (the transaction list first) are the same frozen objects. */
function derivedOnce<T>(inputs: unknown[], label: string, compute: () => T): T {
  const [list] = inputs;
  const frozen = inputs.every((input) => input === undefined || typeof input === 'string' || (typeof input === 'object' && input !== null && Object.isFrozen(input)));
  if (typeof list !== 'object' || list === null || !frozen) return compute();
  let slots = derived.get(list);
  if (!slots) derived.set(list, (slots = new Map()));
  const known = slots.get(label);
  if (known && known.inputs.length === inputs.length && known.inputs.every((input, i) => input === inputs[i])) return known.value as T;
  const value = compute();
  slots.set(label, { inputs, value });
  return value;
}

/**
 * The FX demand of every currency the workspace holds besides its base
 * currency, from the earliest day it is needed: the day before a
 * transaction's date (cash and instrument currency) or a balance snapshot's
 * date.
 */
export function reconcilePrivateVaultFxDemands(context: MarketDataContext, document: Rec): Promise<void> {
  return reconcileSignature(context, document, 'fx', 'reconcilePrivateVaultFxDemands', () => {
    const base = baseCurrencyOf(document);
    const { entries, signature } = derivedOnce([document.transactions, document.balanceSnapshots, base], 'fx', () => fxDemandSet(document, base));
    return {
      signature,
      send: () => Promise.all(entries.map(([currency, date]) => registerFxDemand(context.host, base, currency, date))),
    };
  });
}

/** Each currency besides the base one with the earliest day its rates are needed, and their signature. */
function fxDemandSet(document: Rec, base: string): { entries: Array<[string, string]>; signature: string } {
  const earliest = new Map<string, string>();
  const need = (currency: unknown, date: string) => {
    const code = upper(currency);
    if (code === '' || code === base || !isIsoDate(date)) return;
    const known = earliest.get(code);
    if (known === undefined || date < known) earliest.set(code, date);
  };
  // Many transactions share a date: its day before is worked out once.
  const dayBefore = new Map<string, string>();
  for (const transaction of transactionList(document)) {
    if (!isTransaction(transaction)) continue;
    const date = transactionDate(transaction);
    if (!isIsoDate(date)) continue;
    let before = dayBefore.get(date);
    if (before === undefined) dayBefore.set(date, (before = moveDays(date, -1)));
    need(transaction.currency, before);
    need(transaction.instrumentCurrency, before);
  }
  const snapshots: unknown[] = Array.isArray(document.balanceSnapshots) ? document.balanceSnapshots : [];
  for (const snapshot of snapshots) {
    if (typeof snapshot !== 'object' || snapshot === null) continue;
    need((snapshot as Rec).currency, typeof (snapshot as Rec).effectiveDate === 'string' ? (snapshot as Rec).effectiveDate : '');
  }
  const entries = [...earliest.entries()];
  return { entries, signature: entries.map(([currency, date]) => `${base}:${currency}:${date}`).sort().join('|') };
}

/** The intraday-quote demand of every instrument held in an open position (its first transaction in stored order). */
export function reconcilePrivateVaultMqlDemands(context: MarketDataContext, document: Rec): Promise<void> {
  return reconcileSignature(context, document, 'mql', 'reconcilePrivateVaultMqlDemands', () => {
    const { first, signature } = derivedOnce([document.transactions], 'mql', () => {
      const held = new Set(openPositions(document).map((position) => position.instrumentId));
      const firsts = new Map<string, Rec>();
      for (const transaction of transactionList(document)) {
        if (!isTransaction(transaction)) continue;
        const key = transactionInstrumentKey(transaction);
        if (key !== null && held.has(key) && !firsts.has(key)) firsts.set(key, transaction);
      }
      return { first: [...firsts.values()], signature: [...held].sort().join('|') };
    });
    return {
      signature,
      send: () => Promise.all(first.map((transaction) => registerMqlDemand(context.host, transaction))),
    };
  });
}

interface FullRefresh {
  completedAt: string;
  completedFrom: string;
}

function fullRefreshOf(answer: unknown): FullRefresh | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const { fullRefreshCompletedAt, fullRefreshCompletedFrom } = answer as Rec;
  if (typeof fullRefreshCompletedAt !== 'string' || fullRefreshCompletedAt === '') return null;
  if (typeof fullRefreshCompletedFrom !== 'string' || !isIsoDate(fullRefreshCompletedFrom.slice(0, 10))) return null;
  return { completedAt: fullRefreshCompletedAt, completedFrom: fullRefreshCompletedFrom.slice(0, 10) };
}

/**
 * The end-of-day demand of every instrument from its earliest transaction.
 * When the server answers that it refreshed an instrument's whole history
 * since the revision last applied, the stored prices from the refreshed date
 * on are dropped, the history is invalidated from the earliest such date, and
 * the document is written.
 */
export function reconcilePrivateVaultEodDemands(context: MarketDataContext, document: VaultDocument): Promise<void> {
  return reconcileSignature(context, document, 'eod', 'reconcilePrivateVaultEodDemands', () => {
    const { entries, signature } = derivedOnce([document.transactions], 'eod', () => {
      // Per instrument: its earliest transaction by occurrence, with that instant read once.
      const earliest = new Map<string, { transaction: Rec; at: OccurrenceInstant }>();
      for (const transaction of transactionList(document)) {
        if (!isTransaction(transaction) || text(transaction.ticker) === '' || text(transaction.exchangeCode) === '') continue;
        const key = transactionInstrumentKey(transaction);
        if (key === null) continue;
        const known = earliest.get(key);
        const at = occurrenceInstant(transaction.occurredAt);
        if (known === undefined || compareOccurrenceInstants(at, known.at) < 0) earliest.set(key, { transaction, at });
      }
      const found: Array<[string, Rec]> = [...earliest].map(([key, { transaction }]) => [key, transaction]);
      return { entries: found, signature: found.map(([key, transaction]) => `${key}:${transactionDate(transaction)}`).sort().join('|') };
    });
    return {
      signature,
      send: async () => {
        const answers = await Promise.all(entries.map(([, transaction]) => registerEodDemand(context.host, transaction)));
        await applyFullRefreshes(context, document, entries.map(([key], i) => [key, fullRefreshOf(answers[i])]));
      },
    };
  });
}

async function applyFullRefreshes(context: MarketDataContext, document: VaultDocument, refreshes: Array<[string, FullRefresh | null]>): Promise<void> {
  const revisions: Rec =
    typeof document.marketHistoryRevisions === 'object' && document.marketHistoryRevisions !== null && !Array.isArray(document.marketHistoryRevisions)
      ? { ...document.marketHistoryRevisions }
      : {};
  const dropFrom = new Map<string, string>();
  for (const [key, refresh] of refreshes) {
    if (refresh === null || revisions[key] === refresh.completedAt) continue;
    dropFrom.set(key, refresh.completedFrom);
    revisions[key] = refresh.completedAt;
  }
  if (dropFrom.size === 0) return;
  document.marketHistoryRevisions = revisions;
  if (Array.isArray(document.marketPrices)) {
    // Retail bond prices come from the bond's terms, not from the refreshed series: the history rebuild reprices them.
    document.marketPrices = document.marketPrices.filter((price: Rec) => {
      const from = dropFrom.get(price?.instrumentId);
      if (from === undefined || price?.source === RETAIL_BOND_PRICE_SOURCE) return true;
      return !(typeof price.effectiveDate === 'string' && price.effectiveDate >= from);
    });
  }
  const invalidatedFrom = [...dropFrom.values()].sort()[0];
  markHistoryInvalidated(document, invalidatedFrom, nowOf(context));
  await context.store.writeVault(document, false, { domains: ['eod'], source: 'eod-demand' });
  announceDocumentWritten(context, document);
}
