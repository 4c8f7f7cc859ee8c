// Timing helpers of the benchmarks: the median of runs, the time of one action,
// and times as ratios to a JSON parse of the benchmark's document.

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export async function timed(action: () => unknown | Promise<unknown>): Promise<number> {
  const start = performance.now();
  await action();
  return performance.now() - start;
}

/** The median time of `runs` parses of the text, and a time written as a ratio to it. */
export async function parseBaseline(text: string, runs: number): Promise<{ parseMs: number; ratio: (ms: number) => string }> {
  const parse: number[] = [];
  for (let i = 0; i < runs; i += 1) parse.push(await timed(() => JSON.parse(text)));
  const parseMs = median(parse);
  return { parseMs, ratio: (ms) => `${ms.toFixed(1)} ms = ${(ms / parseMs).toFixed(2)}x parse` };
}
