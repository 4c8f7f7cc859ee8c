// Papers benchmark: GET /papers of a 15,000-transaction, 12-year workspace through the local
// service, cold (a fresh service and store: nothing remembered) and warm (the same service
// again), as ratios to a JSON parse of the same document; the same on a read-only vault
// (stored quotes, no reconciliation or write-back); the time of each step of a warm request;
// and the read model alone on a document already in memory.
// Run: node bench/run-ts.mjs bench/papers.bench.ts [runs] [transactions] [years]

import { median, parseBaseline, timed } from './measure.ts';
import { buildBenchWorkspace, openBenchVault, readModelInputs } from './vaultWorkspace.ts';
import { papersResponse } from '../src/vault/service/papers.ts';

export async function main(args: readonly string[] = []): Promise<number> {
  const runs = Number(args[0] ?? 7);
  const transactions = Number(args[1] ?? 15_000);
  const years = Number(args[2] ?? 12);
  const built = buildBenchWorkspace({ transactions, years });
  const { document, nowMs } = built;
  const text = JSON.stringify(document);
  console.log(
    `workspace: ${document.transactions.length} transactions over ${years} years, ${document.accounts.length} accounts, ` +
      `${document.marketPrices.length} prices, ${document.exchangeRates.length} rates, ${document.valuations.length} valuations; ` +
      `${(text.length / 1e6).toFixed(1)} MB of JSON`,
  );

  const { parseMs, ratio } = await parseBaseline(text, runs);

  let rows = 0;
  const steps = new Map<string, number>();
  const road = async (readOnly: boolean) => {
    const cold: number[] = [];
    const warm: number[] = [];
    for (let i = 0; i < runs; i += 1) {
      const vault = await openBenchVault(document, { nowMs, readOnly });
      cold.push(await timed(async () => (rows = (await vault.call('GET', '/papers')).rows.length)));
      for (let k = 0; k < 3; k += 1) {
        if (!readOnly && i === runs - 1 && k === 2) {
          // Time every labelled step of one warm request.
          vault.host.startPerf = (label: string) => {
            const start = performance.now();
            return () => steps.set(label, (steps.get(label) ?? 0) + performance.now() - start);
          };
          const store = vault.store as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>;
          const read = store.readVault.bind(vault.store);
          store.readVault = async (...a: unknown[]) => {
            const start = performance.now();
            try {
              return await read(...a);
            } finally {
              steps.set('store read', (steps.get('store read') ?? 0) + performance.now() - start);
            }
          };
        }
        warm.push(await timed(() => vault.call('GET', '/papers')));
      }
    }
    return { cold: median(cold), warm: median(warm) };
  };
  const editable = await road(false);
  const frozen = await road(true);

  // The read model alone, on the document in memory with its quotes prepared.
  const { read: inMemory, quotes, day } = await readModelInputs(document, nowMs, '/papers');
  const compute: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const copy = structuredClone(inMemory);
    compute.push(await timed(() => papersResponse(copy, '/papers', quotes, day, { now: nowMs, realNow: nowMs })));
  }

  console.log(`JSON.parse of the document: ${parseMs.toFixed(1)} ms (median of ${runs})`);
  console.log(`GET /papers cold (${rows} rows): ${ratio(editable.cold)}`);
  console.log(`GET /papers warm: ${ratio(editable.warm)}`);
  console.log(`  steps of a warm request: ${[...steps].map(([label, ms]) => `${label} ${ms.toFixed(0)} ms`).join(', ')}`);
  console.log(`GET /papers cold, read-only vault: ${ratio(frozen.cold)}`);
  console.log(`GET /papers warm, read-only vault: ${ratio(frozen.warm)}`);
  console.log(`papersResponse alone on a read document: ${ratio(median(compute))}`);
  return 0;
}
