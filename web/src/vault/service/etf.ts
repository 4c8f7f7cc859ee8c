// ETF look-through of a PRIVATE workspace: the ETF candidates among the traded
// instruments, their compositions from the server, the analysis snapshot
// computed in its sub-worker, the look-through view of the stored snapshot,
// its manual refresh, and the first analysis scheduled through the history.

import { etfAnalysisForView, type EtfAnalysisSnapshot } from '../../allocation/etfAnalysis.ts';
import { markHistoryInvalidated, type Rec, type VaultDocument } from '../document.ts';
import { serverMarketReference } from '../marketReference.ts';
import { isEtfLike, type EtfAnalysisInput, type EtfInstrumentInput } from '../subworkers/etfExposure.ts';
import { HISTORY_REBUILD_KIND, loggedSubworkers, runEtfAnalysis, type SubworkerEnvironment } from '../subworkers/runners.ts';
import { accountsResponse } from './accounts.ts';
import type { MarketDataContext } from './types.ts';
import { openPositions } from './lots.ts';
import { papersResponse, type AccountView } from './papers.ts';
import { customQuote, selectQuote, withFx } from './quotes.ts';
import { recalculationStatus } from './recalculation.ts';
import { endOfDayDate, isoNow, transactionDate, transactionInstrumentKey, vaultToday } from './shared.ts';
import { instrumentWorker, logPhase } from '../../platform/workerLog.ts';

const NOT_CANDIDATE_EXCHANGES = new Set(['CRYPTO', 'CUSTOM', 'PL_RETAIL']);
const COMPOSITION_GROUP = 3;

const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');
const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);

export interface EtfPreparation {
  compositions: Record<string, Rec>;
  analysis: EtfAnalysisSnapshot;
}

function nowOf(context: MarketDataContext): number {
  return context.host.now ? context.host.now() : Date.now();
}

/**
 * How the sub-workers log and start in this context: on the page each job is
 * logged by the instrumented worker wrapper, in the vault worker as a phase.
 */
export function subworkerEnvironment(context: MarketDataContext): SubworkerEnvironment {
  return { logPhase, instrumentWorker: loggedSubworkers(instrumentWorker), inVaultWorker: context.host.workerOwned };
}

/** The traded instruments that the ETF rules recognise as funds, one per instrument key. */
export function etfCandidates(document: Rec): EtfInstrumentInput[] {
  const found = new Map<string, EtfInstrumentInput>();
  for (const transaction of Array.isArray(document.transactions) ? (document.transactions as Rec[]) : []) {
    const ticker = upper(transaction.ticker);
    const exchangeCode = upper(transaction.exchangeCode);
    if (ticker === '' || exchangeCode === '' || NOT_CANDIDATE_EXCHANGES.has(exchangeCode)) continue;
    const id = transactionInstrumentKey(transaction);
    if (id === null || found.has(id)) continue;
    found.set(id, {
      id,
      ticker,
      exchangeCode,
      currency: upper(transaction.instrumentCurrency) || upper(transaction.currency),
      name: typeof transaction.instrumentName === 'string' && transaction.instrumentName.trim() !== '' ? transaction.instrumentName : ticker,
      assetClass: typeof transaction.assetClass === 'string' && transaction.assetClass !== '' ? transaction.assetClass : 'Other',
      category: 'STANDARD',
      etfLookThrough: null,
      etfLookThroughAsOf: null,
      etfTerPercent: null,
      etfTerAsOf: null,
    });
  }
  return [...found.values()].filter((candidate) => isEtfLike(candidate));
}

/** True when the document holds an ETF analysis snapshot of the current version. */
export function hasEtfAnalysis(document: Rec): boolean {
  return isRecord(document.etfAnalysis) && document.etfAnalysis.version === 1;
}

/**
 * Fetches the compositions that are due (all with `force`), values the open
 * positions from stored data and computes the analysis snapshot in its
 * sub-worker, inside the worker-log phase of the history rebuild.
 */
export async function prepareEtfAnalysis(context: MarketDataContext, document: VaultDocument, force: boolean): Promise<EtfPreparation> {
  const now = nowOf(context);
  const workspaceId = String(document.workspace?.id ?? '');
  const compositions: Record<string, Rec> = isRecord(document.etfCompositions) ? { ...document.etfCompositions } : {};
  const candidates = etfCandidates(document);
  for (let i = 0; i < candidates.length; i += COMPOSITION_GROUP) {
    await Promise.all(
      candidates.slice(i, i + COMPOSITION_GROUP).map(async (candidate) => {
        const stored = compositions[candidate.id];
        const refreshAfter = isRecord(stored) && typeof stored.refreshAfter === 'string' ? Date.parse(stored.refreshAfter) : NaN;
        if (!force && Number.isFinite(refreshAfter) && refreshAfter > now) return;
        try {
          const query = new URLSearchParams({ exchangeCode: candidate.exchangeCode ?? '', ticker: candidate.ticker ?? '', currency: candidate.currency ?? '' });
          const answer = await serverMarketReference(context.host, `/market-reference/etf-composition?${query}`);
          if (isRecord(answer)) compositions[candidate.id] = answer;
        } catch {
          // The stored composition stays until a later fetch succeeds.
        }
      }),
    );
  }
  const instruments = candidates.map((candidate) => {
    const composition = isRecord(compositions[candidate.id]) ? compositions[candidate.id] : null;
    return {
      ...candidate,
      etfLookThrough: composition?.lookThrough ?? null,
      etfLookThroughAsOf: typeof composition?.snapshotDate === 'string' ? composition.snapshotDate : null,
      etfTerPercent: composition?.terPercent ?? null,
      etfTerAsOf: typeof composition?.terAsOf === 'string' ? composition.terAsOf : null,
    };
  });

  const today = vaultToday(document, now);
  const quotes: Record<string, Rec | null> = {};
  for (const position of openPositions(document)) {
    if (position.instrumentId in quotes) continue;
    const exchange = upper(position.exchangeCode);
    const quote = exchange === 'CUSTOM' || exchange === 'PL_RETAIL' ? customQuote(document, position, today) : selectQuote(document, position, null, now);
    quotes[position.instrumentId] = withFx(document, quote, position.currency, today, now);
  }
  const papers = papersResponse(document, '/papers', quotes, today, { now, accounts: accountsResponse(document) as unknown as AccountView[] });
  const rows = papers.rows.map((row) => ({
    kind: String(row.kind ?? ''),
    instrumentId: typeof row.instrumentId === 'string' ? row.instrumentId : null,
    accountId: typeof row.accountId === 'string' ? row.accountId : null,
    portfolioId: row.portfolioId === null || row.portfolioId === undefined ? '' : String(row.portfolioId),
    quantity: row.quantity === null || row.quantity === undefined ? null : String(row.quantity),
    currentValueBase: row.currentValueBase === null || row.currentValueBase === undefined ? null : String(row.currentValueBase),
  }));
  const input: EtfAnalysisInput = { baseCurrency: upper(document.workspace?.baseCurrency), asOfDate: today, rows, instruments };
  const analysis = await logPhase(workspaceId, HISTORY_REBUILD_KIND, input, () =>
    runEtfAnalysis(`etf:${document.updatedAt ?? ''}`, input, subworkerEnvironment(context)),
  );
  return { compositions, analysis: analysis as unknown as EtfAnalysisSnapshot };
}

// One manual refresh per workspace at a time, per store.
const refreshes = new WeakMap<object, Map<string, Promise<{ refreshed: true }>>>();

/** Re-fetches every composition and recomputes the analysis, under the workspace lock. */
export function refreshEtfLookThrough(context: MarketDataContext, workspaceId: string): Promise<{ refreshed: true }> {
  let running = refreshes.get(context.store);
  if (!running) refreshes.set(context.store, (running = new Map()));
  const inFlight = running.get(workspaceId);
  if (inFlight) return inFlight;
  const flight = context.store.withVaultLock(workspaceId, async () => {
    const fresh = await context.store.readVault(workspaceId);
    const prepared = await prepareEtfAnalysis(context, fresh, true);
    fresh.etfCompositions = prepared.compositions;
    fresh.etfAnalysis = prepared.analysis;
    await context.store.writeVault(fresh, false, { domains: ['history'], source: 'etf-manual-refresh' });
    return { refreshed: true as const };
  });
  running.set(workspaceId, flight);
  const forget = () => {
    if (running!.get(workspaceId) === flight) running!.delete(workspaceId);
  };
  flight.then(forget, forget);
  return flight;
}

/**
 * The first analysis of a workspace that holds ETFs but has none yet: the
 * history is invalidated from the earliest first transaction of any account so
 * that the next history pass produces it. Answers the document to go on with.
 */
export async function upgradeEtfHistory(context: MarketDataContext, document: VaultDocument): Promise<VaultDocument> {
  if (hasEtfAnalysis(document) || etfCandidates(document).length === 0) return document;
  const workspaceId = String(document.workspace?.id ?? '');
  return context.store.withVaultLock(workspaceId, async () => {
    const fresh = await context.store.readVault(workspaceId);
    if (hasEtfAnalysis(fresh) || (isRecord(fresh.history) && fresh.history.state === 'RUNNING')) return fresh;
    const dates = (Array.isArray(fresh.transactions) ? (fresh.transactions as Rec[]) : []).map(transactionDate).filter((date) => /^\d{4}-\d{2}-\d{2}$/.test(date)).sort();
    if (dates.length === 0) return fresh;
    const now = nowOf(context);
    markHistoryInvalidated(fresh, dates[0], now);
    fresh.history.scheduledFor = isoNow(now);
    await context.store.writeVault(fresh, false, { domains: ['bookkeeping'], source: 'etf-history-upgrade' });
    return fresh;
  });
}

/** The look-through view of the stored analysis for the query's scope, with whether a calculation is pending. */
export function etfLookThroughResponse(document: Rec, query: URLSearchParams, nowMs: number): Rec {
  const text = (name: string) => query.get(name) ?? '';
  const analysis = hasEtfAnalysis(document) ? (document.etfAnalysis as EtfAnalysisSnapshot) : null;
  const view = etfAnalysisForView(
    analysis,
    upper(document.workspace?.baseCurrency),
    endOfDayDate(document, nowMs),
    text('portfolioId'),
    text('accountId'),
    text('instrumentId'),
  );
  const calculationPending = (analysis === null && etfCandidates(document).length > 0) || recalculationStatus(document, nowMs).state !== 'READY';
  return { ...view, calculationPending };
}
