// The resilience analysis as the page (and the server for saved plans) asks for
// it: history points from the account history, the analysis input, the page's
// cache key and the verdict of a result.

import {
  buildResilienceInput, historicalVolatilityPercent, monthlyHistoricalReturns, RESILIENCE_MODEL_VERSION,
  type FireHistoryPoint, type FireProjectionSnapshot, type FireResilienceInput, type FireResilienceResult,
} from './engine';
import { doubleFnvHex } from './engine/canonical';

interface AccountHistoryRow {
  date?: string;
  accountValueBase?: string | number | null;
  netDepositsBase?: string | number | null;
  riskMetricsReliable?: boolean | null;
  valuationQuality?: string | null;
}

export interface AccountHistoryLike {
  rows?: AccountHistoryRow[] | null;
}

const rowsOf = (history: AccountHistoryLike | null | undefined): AccountHistoryRow[] =>
  (Array.isArray(history?.rows) ? history.rows : []).filter((row) => row && typeof row.date === 'string');

/** History points of the analysis: unreliable rows "INCOMPLETE", estimated "ESTIMATED", complete "MARKET". */
export function resilienceHistoryPoints(history: AccountHistoryLike | null | undefined): FireHistoryPoint[] {
  return rowsOf(history).map((row) => ({
    date: row.date as string,
    accountValue: row.accountValueBase ?? 0,
    netDeposits: row.netDepositsBase ?? 0,
    riskMetricsReliable: row.riskMetricsReliable !== false,
    quality: row.riskMetricsReliable === false ? 'INCOMPLETE'
      : row.valuationQuality === 'ESTIMATED' ? 'ESTIMATED'
        : row.valuationQuality === 'COMPLETE' ? 'MARKET' : 'INCOMPLETE',
  }));
}

/** The analysis input of a projection: historical volatility, inflation volatility 1.5, 12 returns at least, 1,500 futures. */
export function resilienceAnalysisInput(
  snapshot: Pick<FireProjectionSnapshot, 'input' | 'modelVersion' | 'inputHash' | 'semanticHash'> & { readiness?: FireProjectionSnapshot['readiness'] },
  history: AccountHistoryLike | null | undefined,
): FireResilienceInput {
  const points = resilienceHistoryPoints(history);
  return buildResilienceInput(snapshot, {
    annualVolatilityPercent: historicalVolatilityPercent(monthlyHistoricalReturns(points)),
    inflationVolatilityPercent: 1.5,
    historicalPoints: points,
    minimumHistoricalReturns: 12,
    simulationCount: 1500,
  });
}

/** The page's cache key of an analysis, hashed over plain JSON. */
export function resilienceCacheKey(options: {
  workspaceId: string;
  privateMode: boolean;
  snapshot: Pick<FireProjectionSnapshot, 'inputHash' | 'semanticHash'> & { readiness?: { status?: string } | null };
  history: AccountHistoryLike | null | undefined;
  retry: number;
}): string {
  const rows = rowsOf(options.history).map((row) => [
    row.date, row.accountValueBase ?? null, row.netDepositsBase ?? null, row.riskMetricsReliable !== false, row.valuationQuality ?? 'INCOMPLETE',
  ]);
  const text = JSON.stringify({
    algorithm: RESILIENCE_MODEL_VERSION,
    workspaceId: options.workspaceId,
    storage: options.privateMode ? 'private' : 'cloud',
    inputHash: options.snapshot.inputHash,
    semanticHash: options.snapshot.semanticHash,
    readiness: options.snapshot.readiness?.status ?? null,
    history: rows,
    retry: options.retry,
  });
  return doubleFnvHex(`${RESILIENCE_MODEL_VERSION}:${text}`);
}

export type ResilienceVerdict = 'RESILIENT' | 'MODERATE' | 'FRAGILE';

/** The verdict by the share of futures that reach and sustain FIRE. */
export function resilienceVerdict(result: FireResilienceResult): ResilienceVerdict {
  const percent = result.monteCarlo.reachedAndSustainedPercent;
  return percent >= 75 ? 'RESILIENT' : percent >= 50 ? 'MODERATE' : 'FRAGILE';
}

/** How many of the simulated futures the combined percentage stands for. */
export function successfulFutures(result: FireResilienceResult): number {
  return Math.round(result.monteCarlo.reachedAndSustainedPercent / 100 * result.monteCarlo.simulations);
}
