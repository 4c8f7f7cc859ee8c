// Summary benchmark: GET /dashboard/summary of a 15,000-transaction, 12-year workspace
// through the local service, cold (a fresh service and store: nothing remembered) and warm
// (the same service again), as ratios to a JSON parse of the same document; then the read
// model alone on a read document, and on a document bound to the result cache as the vault
// worker prepares it (first computation, then the remembered answer).
// Run: node bench/run-ts.mjs bench/summary.bench.ts [runs] [transactions] [years]

import { median, parseBaseline, timed } from './measure.ts';
import { buildBenchWorkspace, openBenchVault, readModelInputs } from './vaultWorkspace.ts';
import { summaryResponse } from '../src/vault/service/summary.ts';
import { vaultResultCache } from '../src/vault/service/shared.ts';

export async function main(args: readonly string[] = []): Promise<number> {
  const runs = Number(args[0] ?? 5);
  const transactions = Number(args[1] ?? 15_000);
  const years = Number(args[2] ?? 12);
  const { document, nowMs } = buildBenchWorkspace({ transactions, years });
  const text = JSON.stringify(document);
  console.log(
    `workspace: ${document.transactions.length} transactions over ${years} years, ${document.accounts.length} accounts, ` +
      `${document.valuations.length} valuations; ${(text.length / 1e6).toFixed(1)} MB of JSON`,
  );

  const { parseMs, ratio } = await parseBaseline(text, runs);

  const cold: number[] = [];
  const warm: number[] = [];
  const eod: number[] = [];
  let points = 0;
  for (let i = 0; i < runs; i += 1) {
    const vault = await openBenchVault(document, { nowMs });
    cold.push(await timed(async () => (points = (await vault.call('GET', '/dashboard/summary')).chart.length)));
    for (let k = 0; k < 2; k += 1) warm.push(await timed(() => vault.call('GET', '/dashboard/summary')));
    eod.push(await timed(() => vault.call('GET', '/dashboard/summary?eod=true')));
  }

  // The read model alone, on a read document with its quotes.
  const { read, quotes, day } = await readModelInputs(document, nowMs, '/dashboard/summary');
  const alone: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const copy = structuredClone(read);
    alone.push(await timed(() => summaryResponse(copy, quotes, day, { now: nowMs, realNow: nowMs })));
  }

  // Bound to the result cache as a prepared worker document: the first read computes, the next is remembered.
  const bound: number[] = [];
  const remembered: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    vaultResultCache.clear();
    const epoch = await vaultResultCache.bind(document.workspace.id, structuredClone(read), day, quotes, null);
    bound.push(await timed(() => summaryResponse(epoch.vault, quotes, day, { now: nowMs, realNow: nowMs })));
    remembered.push(await timed(() => summaryResponse(epoch.vault, quotes, day, { now: nowMs, realNow: nowMs })));
  }

  console.log(`JSON.parse of the document: ${parseMs.toFixed(1)} ms (median of ${runs})`);
  console.log(`GET /dashboard/summary cold (${points} chart points): ${ratio(median(cold))}`);
  console.log(`GET /dashboard/summary warm: ${ratio(median(warm))}`);
  console.log(`GET /dashboard/summary?eod=true (same service): ${ratio(median(eod))}`);
  console.log(`summaryResponse alone on a read document: ${ratio(median(alone))}`);
  console.log(`summaryResponse on a prepared worker document, first: ${ratio(median(bound))}`);
  console.log(`summaryResponse on a prepared worker document, remembered: ${ratio(median(remembered))}`);
  return 0;
}
