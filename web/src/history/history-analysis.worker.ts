// The history analysis worker: answers one input with its analysis (or with
// `error` set when the analysis throws) and holds nothing between messages.

import { runHistoryAnalysis, type AnalysisInput } from './analysis.ts';

interface WorkerScope {
  onmessage: ((event: MessageEvent<AnalysisInput>) => void) | null;
  postMessage(message: unknown): void;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
  let answer: unknown;
  try {
    answer = runHistoryAnalysis(event.data);
  } catch {
    answer = { error: true };
  }
  scope.postMessage(answer);
};
