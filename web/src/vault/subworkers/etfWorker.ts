// The ETF-analysis sub-worker: one computation per worker.

import { buildEtfAnalysisSnapshot, type EtfAnalysisInput } from './etfExposure.ts';

const scope = self as unknown as { onmessage: ((event: MessageEvent) => void) | null; postMessage(message: unknown): void };

scope.onmessage = (event: MessageEvent) => {
  const data = (event.data ?? {}) as { key?: unknown; input?: EtfAnalysisInput };
  try {
    scope.postMessage({ type: 'ETF_ANALYSIS_COMPLETE', key: data.key, snapshot: buildEtfAnalysisSnapshot(data.input as EtfAnalysisInput) });
  } catch {
    scope.postMessage({ type: 'ERROR', key: data.key });
  }
};
