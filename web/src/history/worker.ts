// Creates the history analysis worker of a run; for a Private Vault workspace
// its jobs are written to the vault's worker log.

import { instrumentWorker } from '../platform/workerLog.ts';
import type { AnalysisWorkerLike } from './runner.ts';

export const ANALYSIS_LOG_KIND = 'PORTFOLIO_ANALYSIS';

export function createHistoryAnalysisWorker(workspaceId: string | null, privateMode: boolean): AnalysisWorkerLike {
  const worker = new Worker(new URL('./history-analysis.worker.ts', import.meta.url), { type: 'module', name: 'history-analysis' });
  return instrumentWorker(worker, privateMode, ANALYSIS_LOG_KIND, workspaceId) as unknown as AnalysisWorkerLike;
}
