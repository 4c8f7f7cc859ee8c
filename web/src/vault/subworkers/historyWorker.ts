// The valuation-history sub-worker: one computation per worker.

import { rebuildValuationHistory, type HistoryRebuildInput } from './historyRebuild.ts';

const scope = self as unknown as { onmessage: ((event: MessageEvent) => void) | null; postMessage(message: unknown): void };

scope.onmessage = (event: MessageEvent) => {
  const data = (event.data ?? {}) as { key?: unknown; input?: HistoryRebuildInput };
  const key = data.key;
  try {
    const valuations = rebuildValuationHistory(data.input as HistoryRebuildInput, (date, _records, index) => {
      if ((index + 1) % 50 === 0) scope.postMessage({ type: 'HISTORY_REBUILD_PROGRESS', key, date });
    });
    scope.postMessage({ type: 'HISTORY_REBUILD_COMPLETE', key, valuations });
  } catch {
    scope.postMessage({ type: 'ERROR', key, error: true });
  }
};
