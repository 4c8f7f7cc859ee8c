// The valuation history of a PRIVATE workspace, kept by the local service: a
// timer and a resume loop per workspace start history runs; a run checks
// whether the stored daily valuations are out of date (or market data is due
// for another try), and a pass then completes prices and rates, computes the
// valuations in the history sub-worker and writes them back, unless the
// history was invalidated again while it ran. It listens for written
// documents and schedules the run a written document asks for.

import { isIsoDate } from '../../money/dates.ts';
import { keepChangedInstruments, type Rec, type VaultDocument } from '../document.ts';
import { serverMarketReference, storedFxPoint } from '../marketReference.ts';
import type { HistoryRebuildInput, HistoryTransactionInput, ValuationRecord } from '../subworkers/historyRebuild.ts';
import { runHistory } from '../subworkers/runners.ts';
import { transferAcquiredAt } from '../../transfers/metadata.ts';
import { etfCandidates, hasEtfAnalysis, prepareEtfAnalysis, subworkerEnvironment, upgradeEtfHistory, type EtfPreparation } from './etf.ts';
import { instrumentLastTradingDate, prepareMarketHistory } from './historyPrices.ts';
import { reconcileMarketDemandsAndChanges } from './marketChanges.ts';
import { recalculationStatus, type RecalculationStatus } from './recalculation.ts';
import { compareOccurrence, endOfDayDate, isoNow, transactionDate, transactionInstrumentKey } from './shared.ts';
import type { MarketDataContext } from './types.ts';
import { logPhase } from '../../platform/workerLog.ts';

export const HISTORY_RETRY_DELAY_MS = 300_000;
export const HISTORY_RESUME_INTERVAL_MS = 60_000;
export const MARKET_DATA_RETRY_BASE_MS = 300_000;
export const MARKET_DATA_RETRY_MAX_MS = 43_200_000;

const RESUME_RETRY_SENTENCE = 'Private Vault history resume will be retried.';
const PRICES_INCOMPLETE_SENTENCE = 'Private Vault price preparation is incomplete and will be retried.';
const FX_INCOMPLETE_SENTENCE = 'Private Vault FX preparation is incomplete and will be retried.';
const QUEUED_SENTENCE = 'Private Vault history remains queued because recalculation failed.';

const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);
const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');
const earlier = (a: string | null, b: string | null) => (a === null ? b : b === null ? a : a < b ? a : b);

// ---------------------------------------------------------------- per-workspace memory

interface WorkspaceHistoryState {
  inFlight?: Promise<void>;
  timer?: ReturnType<typeof setTimeout>;
  resume?: { interval: ReturnType<typeof setInterval>; unsubscribe: () => void };
}

// Keyed by store, so every page, worker or test vault has its own timers and runs.
const memory = new WeakMap<object, Map<string, WorkspaceHistoryState>>();

function stateOf(context: MarketDataContext, workspaceId: string): WorkspaceHistoryState {
  let workspaces = memory.get(context.store);
  if (!workspaces) memory.set(context.store, (workspaces = new Map()));
  let state = workspaces.get(workspaceId);
  if (!state) workspaces.set(workspaceId, (state = {}));
  return state;
}

function nowOf(context: MarketDataContext): number {
  return context.host.now ? context.host.now() : Date.now();
}

/** Lets a Node process end while only history timers remain. */
function unref(handle: unknown): void {
  (handle as { unref?: () => void })?.unref?.();
}

/** In the vault worker a workspace runs only while it is still the selected PRIVATE one. */
function stillSelected(context: MarketDataContext, workspaceId: string): boolean {
  if (!context.host.workerOwned) return true;
  const session = context.host.context();
  return session.selectedWorkspaceId === workspaceId && session.storageMode === 'PRIVATE';
}

// Stores whose timers and resume loops are switched off (runs are still started on request).
const paused = new WeakSet<object>();

/** Switches the background runs (timers and resume loops) of the context on or off; off stops the running ones. */
export function setBackgroundHistory(context: MarketDataContext, enabled: boolean): void {
  if (enabled) {
    paused.delete(context.store);
    return;
  }
  paused.add(context.store);
  stopHistoryLoops(context);
}

/** Stops the timer and the resume loop of one workspace, or of all (session end, tests). */
export function stopHistoryLoops(context: MarketDataContext, workspaceId?: string): void {
  const workspaces = memory.get(context.store);
  if (!workspaces) return;
  for (const [id, state] of workspaces) {
    if (workspaceId !== undefined && id !== workspaceId) continue;
    if (state.timer) clearTimeout(state.timer);
    if (state.resume) {
      clearInterval(state.resume.interval);
      state.resume.unsubscribe();
    }
    state.timer = undefined;
    state.resume = undefined;
  }
}

// ---------------------------------------------------------------- scheduling

/** Runs the workspace's history at the instant (at once when it has passed), replacing the timer set before. */
export function scheduleHistoryRun(context: MarketDataContext, workspaceId: string, instant: string | number): void {
  if (context.store.isReadOnly(workspaceId) || paused.has(context.store)) return;
  const state = stateOf(context, workspaceId);
  if (state.timer) clearTimeout(state.timer);
  const at = typeof instant === 'number' ? instant : Date.parse(instant);
  const delay = Number.isFinite(at) ? Math.max(0, at - nowOf(context)) : 0;
  state.timer = setTimeout(() => {
    state.timer = undefined;
    if (!stillSelected(context, workspaceId)) return;
    runPrivateVaultHistoryWorker(context, workspaceId).catch(() => console.warn(RESUME_RETRY_SENTENCE));
  }, delay);
  unref(state.timer);
}

/** Re-examines the workspace's history every minute and whenever the page becomes visible; runs once at once. */
export function resumeHistoryLoop(context: MarketDataContext, workspaceId: string): void {
  if (context.store.isReadOnly(workspaceId) || paused.has(context.store)) return;
  const state = stateOf(context, workspaceId);
  if (state.resume) return;
  const tick = () => {
    if (!context.host.visible() || !stillSelected(context, workspaceId)) return;
    runPrivateVaultHistoryWorker(context, workspaceId).catch(() => console.warn(RESUME_RETRY_SENTENCE));
  };
  const interval = setInterval(tick, HISTORY_RESUME_INTERVAL_MS);
  unref(interval);
  state.resume = { interval, unsubscribe: context.host.onVisibility(tick) };
  tick();
}

/** Schedules the run a written document asks for (a pending history with a time), and keeps the resume loop going. */
export function scheduleWrittenHistory(context: MarketDataContext, document: Rec): void {
  const history = isRecord(document.history) ? document.history : null;
  const workspaceId = String(document.workspace?.id ?? '');
  if (!history || history.state !== 'PENDING' || typeof history.scheduledFor !== 'string' || workspaceId === '') return;
  scheduleHistoryRun(context, workspaceId, history.scheduledFor);
  resumeHistoryLoop(context, workspaceId);
}

// ---------------------------------------------------------------- market-data retry

/** The date from which missing market data should be tried again now, if any. */
export function marketDataRetryDue(document: Rec, nowMs: number): string | null {
  const retry = document.marketDataRetry;
  if (isRecord(retry)) {
    const at = typeof retry.at === 'string' ? Date.parse(retry.at) : NaN;
    return Number.isFinite(at) && at <= nowMs && typeof retry.from === 'string' ? retry.from : null;
  }
  return earliestMissingValuation(document.valuations);
}

function earliestMissingValuation(valuations: unknown): string | null {
  let earliest: string | null = null;
  for (const valuation of Array.isArray(valuations) ? (valuations as Rec[]) : []) {
    const missing =
      (Array.isArray(valuation?.missingInstrumentIds) && valuation.missingInstrumentIds.length > 0) ||
      (Array.isArray(valuation?.missingFxCurrencies) && valuation.missingFxCurrencies.length > 0);
    if (missing && typeof valuation.date === 'string') earliest = earlier(earliest, valuation.date);
  }
  return earliest;
}

/** The retry record after a pass: 5 minutes doubling per failed pass up to 12 hours, or 12 hours when data is merely missing. */
export function nextMarketDataRetry(previous: unknown, failedFrom: string | null, valuations: unknown, nowMs: number): Rec | null {
  const from = earlier(failedFrom, earliestMissingValuation(valuations));
  if (from === null) return null;
  const attempts = failedFrom !== null ? (isRecord(previous) && Number.isInteger(previous.attempts) ? (previous.attempts as number) : 0) + 1 : 0;
  const delay = failedFrom !== null ? Math.min(MARKET_DATA_RETRY_BASE_MS * 2 ** (attempts - 1), MARKET_DATA_RETRY_MAX_MS) : MARKET_DATA_RETRY_MAX_MS;
  return { from, at: isoNow(nowMs + delay), attempts };
}

// ---------------------------------------------------------------- the run

const isReadyState = (document: Rec) => !isRecord(document.history) || document.history.state === 'READY' || document.history.state === undefined;

/**
 * Runs the workspace's history when it is due: one run per workspace at a
 * time, later callers join the run in flight. Nothing runs for a read-only vault.
 */
export function runPrivateVaultHistoryWorker(context: MarketDataContext, workspaceId: string): Promise<void> {
  if (context.store.isReadOnly(workspaceId)) return Promise.resolve();
  const state = stateOf(context, workspaceId);
  if (state.inFlight) return state.inFlight;
  // Started after the run is registered, so a caller reached from inside it joins instead of starting another.
  const flight = Promise.resolve().then(() => runOnce(context, workspaceId));
  state.inFlight = flight;
  const forget = () => {
    if (state.inFlight === flight) state.inFlight = undefined;
  };
  flight.then(forget, forget);
  return flight;
}

async function runOnce(context: MarketDataContext, workspaceId: string): Promise<void> {
  resumeHistoryLoop(context, workspaceId);
  // Read only here (changes re-read under the lock): a view of the kept document, nothing copied.
  let document = await logPhase(workspaceId, 'VAULT_HISTORY_READ', { workspaceId }, () => context.store.readVaultView(workspaceId));
  let status = recalculationStatus(document, nowOf(context));
  if (status.state === 'READY') {
    document = await upgradeEtfHistory(context, document);
    status = recalculationStatus(document, nowOf(context));
  }
  if (status.state === 'READY') {
    await reconcileMarketDemandsAndChanges(context, document);
    status = recalculationStatus(document, nowOf(context));
    if (status.state === 'READY') {
      if (!isReadyState(document) || marketDataRetryDue(document, nowOf(context)) === null) return;
      const marked = await context.store.withVaultLock(workspaceId, async () => {
        const fresh = await context.store.readVault(workspaceId);
        const now = nowOf(context);
        const due = marketDataRetryDue(fresh, now);
        if (due === null || recalculationStatus(fresh, now).state !== 'READY') return null;
        fresh.history = { state: 'PENDING', invalidatedFrom: due, scheduledFor: isoNow(now), startedAt: null };
        await context.store.writeVault(fresh, false, { domains: ['bookkeeping'], source: 'history-state' });
        return fresh;
      });
      if (!marked) return;
      document = marked;
      status = recalculationStatus(document, nowOf(context));
    }
  }
  if (status.scheduledFor !== null && Date.parse(status.scheduledFor) > nowOf(context)) {
    scheduleHistoryRun(context, workspaceId, status.scheduledFor);
    return;
  }
  await historyPass(context, workspaceId, document);
}

// ---------------------------------------------------------------- the pass

interface PassStart {
  document: VaultDocument;
  from: string;
  startedAt: string;
}

/** Marks the history running from the date to recalculate, under the lock; null when nothing is to be done. */
async function startPass(context: MarketDataContext, workspaceId: string): Promise<PassStart | null> {
  return context.store.withVaultLock(workspaceId, async () => {
    const fresh = await context.store.readVault(workspaceId);
    const now = nowOf(context);
    if (!Array.isArray(fresh.valuations)) fresh.valuations = [];
    if (!isRecord(fresh.history)) fresh.history = { state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null };
    const accountIds = new Set((Array.isArray(fresh.accounts) ? (fresh.accounts as Rec[]) : []).map((account) => account.id));
    fresh.valuations = (fresh.valuations as Rec[]).filter((valuation) => accountIds.has(valuation?.accountId));
    const status = recalculationStatus(fresh, now);
    const from = status.affectedFrom ?? (!hasEtfAnalysis(fresh) && etfCandidates(fresh).length > 0 ? status.targetDate : null);
    if (from === null) {
      if (fresh.history.state !== 'READY') {
        fresh.history = { state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null };
        await context.store.writeVault(fresh, false, { domains: ['bookkeeping'], source: 'history-state' });
      }
      return null;
    }
    const startedAt = isoNow(now);
    fresh.history = { ...fresh.history, state: 'RUNNING', scheduledFor: null, startedAt };
    await context.store.writeVault(fresh, false, { domains: ['bookkeeping'], source: 'history-state' });
    return { document: fresh, from, startedAt };
  });
}

/** Stored rates of the pair for the range from the server, merged one per pair and date (the new winning). */
async function prepareRates(context: MarketDataContext, document: Rec, from: string, to: string): Promise<void> {
  const base = upper(document.workspace?.baseCurrency);
  const currencies = new Set<string>();
  for (const transaction of Array.isArray(document.transactions) ? (document.transactions as Rec[]) : []) {
    for (const currency of [transaction.currency, transaction.instrumentCurrency]) if (upper(currency) !== '') currencies.add(upper(currency));
  }
  for (const price of Array.isArray(document.marketPrices) ? (document.marketPrices as Rec[]) : []) if (upper(price?.currency) !== '') currencies.add(upper(price.currency));
  currencies.delete(base);
  const fetchedAt = isoNow(nowOf(context));
  for (const quote of [...currencies].sort()) {
    const query = new URLSearchParams({ baseCurrency: base, quoteCurrency: quote, from, to });
    const answer = (await serverMarketReference(context.host, `/market-reference/fx?${query}`)) as Rec | Rec[] | undefined;
    const points: Rec[] = Array.isArray(answer) ? answer : Array.isArray(answer?.points) ? answer.points : [];
    // Points carry their day as `effectiveDate` (or `date`).
    const dayOf = (point: Rec) => (isIsoDate(point.effectiveDate) ? point.effectiveDate : point.date);
    const records = points
      .filter((point) => isRecord(point) && isIsoDate(dayOf(point)) && Number(point.rate) > 0)
      .map((point) => storedFxPoint(base, quote, dayOf(point), point, typeof point.fetchedAt === 'string' ? point.fetchedAt : fetchedAt));
    document.exchangeRates = mergeRates(document.exchangeRates, records);
  }
}

const rateKey = (rate: Rec) => `${upper(rate.baseCurrency)}\u0000${upper(rate.quoteCurrency)}\u0000${String(rate.effectiveDate)}`;

/** One rate per pair and date, the incoming winning; ordered by base, quote and date. */
function mergeRates(stored: unknown, incoming: readonly Rec[]): Rec[] {
  const byKey = new Map<string, Rec>();
  for (const rate of Array.isArray(stored) ? (stored as Rec[]) : []) if (isRecord(rate)) byKey.set(rateKey(rate), rate);
  for (const rate of incoming) byKey.set(rateKey(rate), rate);
  return [...byKey.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([, rate]) => rate);
}

const priceKey = (price: Rec) => `${String(price.instrumentId)}\u0000${String(price.effectiveDate)}`;

/**
 * The pass's prices over the stored ones: one per instrument and date (the
 * pass's winning), instruments it replaced taken whole. With `keepOwnPrices`
 * the user's own valuations stored meanwhile win over the pass's copy.
 */
function mergePrices(stored: unknown, pass: unknown, replaced: ReadonlySet<string>, keepOwnPrices = false): Rec[] {
  const byKey = new Map<string, Rec>();
  const own: Rec[] = [];
  for (const price of Array.isArray(stored) ? (stored as Rec[]) : []) {
    if (!isRecord(price)) continue;
    if (keepOwnPrices && price.source === 'CUSTOM_MANUAL') own.push(price);
    else if (!replaced.has(price.instrumentId)) byKey.set(priceKey(price), price);
  }
  for (const price of Array.isArray(pass) ? (pass as Rec[]) : []) if (isRecord(price)) byKey.set(priceKey(price), price);
  for (const price of own) byKey.set(priceKey(price), price);
  return [...byKey.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([, price]) => price);
}

/** The input of the history sub-worker for the range. */
export function historyRebuildInput(document: Rec, from: string, to: string): HistoryRebuildInput {
  const transactions = (Array.isArray(document.transactions) ? (document.transactions as Rec[]) : [])
    .slice()
    .sort((a, b) => compareOccurrence(a, b) || (String(a.id) < String(b.id) ? -1 : String(a.id) > String(b.id) ? 1 : 0));
  const firstDates = new Map<string, string>();
  for (const transaction of transactions) {
    const date = transactionDate(transaction);
    if (!isIsoDate(date)) continue;
    const known = firstDates.get(transaction.accountId);
    if (known === undefined || date < known) firstDates.set(transaction.accountId, date);
  }
  const instruments = new Map<string, HistoryRebuildInput['instruments'][number]>();
  const rows: HistoryTransactionInput[] = transactions.map((transaction, order) => {
    const instrumentId = transactionInstrumentKey(transaction);
    if (instrumentId !== null && !instruments.has(instrumentId)) {
      instruments.set(instrumentId, {
        id: instrumentId,
        assetClass: typeof transaction.assetClass === 'string' && transaction.assetClass !== '' ? transaction.assetClass : 'Other',
        currency: upper(transaction.instrumentCurrency) || upper(transaction.currency),
        transactionCostFallback: false,
        lastTradingDate: instrumentLastTradingDate(document, instrumentId),
      });
    }
    const quantity = transaction.quantity === null || transaction.quantity === undefined || transaction.quantity === '' ? null : Number(transaction.quantity);
    const unit = transaction.unitPrice === null || transaction.unitPrice === undefined || transaction.unitPrice === '' ? null : Number(transaction.unitPrice);
    const commission = Number(transaction.commission ?? 0);
    return {
      id: String(transaction.id),
      accountId: String(transaction.accountId),
      effectiveDate: transactionDate(transaction),
      order,
      type: String(transaction.type ?? ''),
      corporateActionLeg: transaction.corporateActionLeg ?? null,
      acquiredAt: transferAcquiredAt(transaction as never),
      saleAllocations: Array.isArray(transaction.saleAllocations) ? transaction.saleAllocations : null,
      cashCurrency: upper(transaction.currency),
      cashAmount: transaction.cashAmount ?? '0',
      instrumentId,
      quantity: transaction.quantity ?? null,
      unitPrice:
        unit !== null && quantity !== null && Number.isFinite(unit) && quantity > 0
          ? String(unit + (Number.isFinite(commission) ? commission : 0) / quantity)
          : null,
    };
  });
  const lifecycles = isRecord(document.listingLifecycles) ? document.listingLifecycles : {};
  const prices = (Array.isArray(document.marketPrices) ? (document.marketPrices as Rec[]) : []).map((price) => ({
    instrumentId: String(price.instrumentId),
    effectiveDate:
      isRecord(lifecycles[price.instrumentId]) && lifecycles[price.instrumentId].status === 'DELISTED' && typeof price.sourceEffectiveDate === 'string'
        ? price.sourceEffectiveDate
        : String(price.effectiveDate),
    price: price.price,
    currency: price.currency ?? null,
    quality: price.quality ?? null,
  }));
  return {
    from,
    to,
    baseCurrency: upper(document.workspace?.baseCurrency),
    cashAssetClass: typeof document.cashAssetClass === 'string' ? document.cashAssetClass : 'Cash',
    accounts: (Array.isArray(document.accounts) ? (document.accounts as Rec[]) : []).map((account) => ({
      id: String(account.id),
      firstValuationDate: firstDates.get(account.id) ?? null,
    })),
    instruments: [...instruments.values()],
    transactions: rows,
    prices,
    exchangeRates: Array.isArray(document.exchangeRates) ? document.exchangeRates : [],
  };
}

/** A stored valuation from a sub-worker record. */
function storedValuation(record: ValuationRecord): Rec {
  return {
    accountId: record.accountId,
    estimatedInstrumentIds: record.estimatedInstrumentIds,
    missingInstrumentIds: record.missingInstrumentIds,
    missingFxCurrencies: record.missingFxCurrencies,
    provisionalInstrumentIds: record.provisionalInstrumentIds,
    provisionalFxCurrencies: record.provisionalFxCurrencies,
    valuationQuality: record.valuationQuality,
    date: record.effectiveDate,
    accountValueBase: record.totalValueBase,
    positionsValueBase: record.positionsValueBase,
    cashValueBase: record.cashValueBase,
    instrumentValues: record.instrumentValues,
    assetClassValues: record.assetClassValues,
    cashCurrencyAmounts: record.cashCurrencyAmounts,
  };
}

/** Sets a pending history from the date, due 300 s from now, and writes it; answers the scheduled instant. */
async function requeue(context: MarketDataContext, fresh: VaultDocument, from: string): Promise<string> {
  const now = nowOf(context);
  const stored = isRecord(fresh.history) && typeof fresh.history.invalidatedFrom === 'string' ? fresh.history.invalidatedFrom : null;
  const scheduledFor = isoNow(now + HISTORY_RETRY_DELAY_MS);
  fresh.history = keepChangedInstruments(fresh.history, { state: 'PENDING', invalidatedFrom: earlier(from, stored), scheduledFor, startedAt: null });
  await context.store.writeVault(fresh, false, { domains: ['bookkeeping'], source: 'history-state' });
  return scheduledFor;
}

async function historyPass(context: MarketDataContext, workspaceId: string, given: VaultDocument): Promise<void> {
  await reconcileMarketDemandsAndChanges(context, given);
  const start = await startPass(context, workspaceId);
  if (!start) return;
  const document = start.document;
  const to = endOfDayDate(document, nowOf(context));
  let used = start.from;
  let failedFrom: string | null = null;
  let replaced = new Set<string>();
  try {
    const prices = await logPhase(workspaceId, 'VAULT_HISTORY_PRICES', { from: start.from, to }, async () => {
      try {
        return await prepareMarketHistory(context.host, document, start.from, to, nowOf(context));
      } catch {
        return { earliestChangedDate: null, failedFrom: start.from, replacedInstrumentIds: [] as string[] };
      }
    });
    if (prices.failedFrom !== null) console.warn(PRICES_INCOMPLETE_SENTENCE);
    failedFrom = earlier(failedFrom, prices.failedFrom);
    replaced = new Set(prices.replacedInstrumentIds);
    await logPhase(workspaceId, 'VAULT_HISTORY_FX', { from: start.from, to }, async () => {
      try {
        await prepareRates(context, document, start.from, to);
      } catch {
        failedFrom = earlier(failedFrom, start.from);
        console.warn(FX_INCOMPLETE_SENTENCE);
      }
    });
    used = earlier(used, prices.earliestChangedDate) ?? used;

    const input = historyRebuildInput(document, used, to);
    const valuations = await runHistory(workspaceId, `${document.updatedAt ?? ''}:${used}:${to}`, input, subworkerEnvironment(context));
    const etfBefore = JSON.stringify(document.etfAnalysis ?? null);
    let etf: EtfPreparation | null = null;
    try {
      etf = await prepareEtfAnalysis(context, document, false);
    } catch {
      // The stored analysis stays; the next pass or a manual refresh computes it again.
    }

    await logPhase(workspaceId, 'VAULT_HISTORY_WRITE', { from: used, to }, () =>
      context.store.withVaultLock(workspaceId, async () => {
        const fresh = await context.store.readVault(workspaceId);
        const history = isRecord(fresh.history) ? fresh.history : {};
        if (history.state !== 'RUNNING' || history.startedAt !== start.startedAt) {
          // Changed while the pass ran: the stored valuations stay and a later pass recomputes.
          scheduleHistoryRun(context, workspaceId, await requeue(context, fresh, used));
          return;
        }
        if (etf && JSON.stringify(fresh.etfAnalysis ?? null) === etfBefore) {
          fresh.etfCompositions = etf.compositions;
          fresh.etfAnalysis = etf.analysis;
        }
        fresh.listingLifecycles = document.listingLifecycles ?? fresh.listingLifecycles;
        if (isRecord(document.retailBondTerms)) fresh.retailBondTerms = { ...(isRecord(fresh.retailBondTerms) ? fresh.retailBondTerms : {}), ...document.retailBondTerms };
        fresh.marketPrices = mergePrices(fresh.marketPrices, document.marketPrices, replaced);
        fresh.exchangeRates = mergeRates(fresh.exchangeRates, Array.isArray(document.exchangeRates) ? document.exchangeRates : []);
        const accountIds = new Set((Array.isArray(fresh.accounts) ? (fresh.accounts as Rec[]) : []).map((account) => account.id));
        const kept = (Array.isArray(fresh.valuations) ? (fresh.valuations as Rec[]) : []).filter(
          (valuation) => typeof valuation?.date === 'string' && valuation.date < used && accountIds.has(valuation.accountId),
        );
        fresh.valuations = [...kept, ...valuations.filter((record) => accountIds.has(record.accountId)).map(storedValuation)];
        const retry = nextMarketDataRetry(fresh.marketDataRetry, failedFrom, fresh.valuations, nowOf(context));
        if (retry) fresh.marketDataRetry = retry;
        else delete fresh.marketDataRetry;
        const invalidatedFrom = typeof history.invalidatedFrom === 'string' && history.invalidatedFrom > to ? history.invalidatedFrom : null;
        fresh.history = { state: 'READY', invalidatedFrom, scheduledFor: null, startedAt: null };
        await context.store.writeVault(fresh, false, { domains: ['history', 'eod', 'fx'], source: 'history-result' });
      }),
    );
  } catch {
    await context.store.withVaultLock(workspaceId, async () => {
      const fresh = await context.store.readVault(workspaceId);
      // The ledger may have changed while the pass ran: a custom valuation entered meanwhile must survive.
      fresh.marketPrices = mergePrices(fresh.marketPrices, document.marketPrices, replaced, true);
      fresh.exchangeRates = mergeRates(fresh.exchangeRates, Array.isArray(document.exchangeRates) ? document.exchangeRates : []);
      scheduleHistoryRun(context, workspaceId, await requeue(context, fresh, used));
    });
    console.warn(QUEUED_SENTENCE);
  }
}

// ---------------------------------------------------------------- recalculation request

/**
 * Asks for a rebuild from the first out-of-date day: a ready or running
 * history is answered as it stands; otherwise the history becomes due now and
 * a run is scheduled after the one in flight.
 */
export async function requestHistoryRecalculation(context: MarketDataContext, workspaceId: string): Promise<RecalculationStatus> {
  const status = await context.store.withVaultLock(workspaceId, async () => {
    const fresh = await context.store.readVault(workspaceId);
    const now = nowOf(context);
    const current = recalculationStatus(fresh, now);
    if (current.state === 'READY' || current.state === 'RUNNING') return current;
    fresh.history = keepChangedInstruments(fresh.history, { state: 'PENDING', invalidatedFrom: current.affectedFrom, scheduledFor: isoNow(now), startedAt: null });
    await context.store.writeVault(fresh, false, { domains: ['history'], source: 'history-recalculate' });
    return recalculationStatus(fresh, now);
  });
  if (status.state === 'PENDING') {
    const state = stateOf(context, workspaceId);
    const after = state.inFlight ?? Promise.resolve();
    void after.catch(() => undefined).then(() => scheduleHistoryRun(context, workspaceId, nowOf(context)));
  }
  return status;
}

