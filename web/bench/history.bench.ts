// Valuation history of the benchmark workspace (15,000 transactions over 12 years): the time
// of the daily valuation alone (the sub-worker's computation) and of a whole history pass
// through the local service, and the size of the stored document afterwards, against the
// 300 s time limit of a sub-worker and the 32 MiB limit of a sealed vault document.
// Run: node bench/run-ts.mjs bench/history.bench.ts [transactions] [years]

import { markHistoryInvalidated } from '../src/vault/document.ts';
import { historyRebuildInput, runPrivateVaultHistoryWorker, setBackgroundHistory } from '../src/vault/service/history.ts';
import { endOfDayDate } from '../src/vault/service/shared.ts';
import { rebuildValuationHistory } from '../src/vault/subworkers/historyRebuild.ts';
import { SUBWORKER_TIME_LIMIT_MS } from '../src/vault/subworkers/runners.ts';
import { buildBenchWorkspace, openBenchVault } from './vaultWorkspace.ts';

const SEALING_LIMIT_BYTES = 32 * 1024 * 1024;
const MIB = 1024 * 1024;

const bytes = (value: unknown) => Buffer.byteLength(JSON.stringify(value), 'utf8');
const fixed = (value: number, digits = 1) => value.toFixed(digits);

export async function main(args: string[]): Promise<number> {
  const transactions = Number(args[0] ?? 15_000);
  const years = Number(args[1] ?? 12);
  const { document, nowMs } = buildBenchWorkspace({ transactions, years, valuations: false });
  const accounts = document.accounts.length;
  const investment = (document.accounts as Array<{ kind?: string }>).filter((account) => (account.kind ?? 'INVESTMENT') === 'INVESTMENT').length;
  const first = (document.transactions as Array<{ occurredAt: string }>).map((t) => t.occurredAt.slice(0, 10)).sort()[0];
  const to = endOfDayDate(document, nowMs);
  console.log(`workspace: ${accounts} accounts (${investment} investment), ${document.transactions.length} transactions, ${document.marketPrices.length} prices, ${document.exchangeRates.length} rates, ${first} to ${to}`);

  // The sub-worker's computation alone, three runs.
  const input = historyRebuildInput(document, first, to);
  console.log(`sub-worker input: ${fixed(bytes(input) / MIB)} MiB`);
  const runs: number[] = [];
  let records = 0;
  for (let i = 0; i < 3; i += 1) {
    const started = performance.now();
    records = rebuildValuationHistory(input).length;
    runs.push(performance.now() - started);
  }
  const best = Math.min(...runs);
  console.log(`daily valuation: ${records} records in ${fixed(best)} ms (best of 3); ${fixed((best / SUBWORKER_TIME_LIMIT_MS) * 100, 3)} % of the ${SUBWORKER_TIME_LIMIT_MS / 1000} s sub-worker limit`);

  // A whole pass through the local service: price and FX preparation, valuation, write.
  const vault = await openBenchVault(document, { nowMs });
  setBackgroundHistory(vault.service, false);
  // Due now, from the first transaction (the stored form may have been upgraded on read).
  const due = await vault.store.readVault(document.workspace.id);
  markHistoryInvalidated(due, first, nowMs - 600_000);
  await vault.store.writeVault(due, false, { domains: ['history'], source: 'bench' });
  const warn = console.warn;
  let warnings = 0;
  console.warn = () => {
    warnings += 1;
  };
  const started = performance.now();
  try {
    await runPrivateVaultHistoryWorker(vault.service, document.workspace.id);
  } finally {
    console.warn = warn;
  }
  const pass = performance.now() - started;
  const stored = await vault.store.readVault(document.workspace.id);
  const size = bytes(stored);
  const carried = stored.marketPrices.filter((p: { effectiveDate: string; sourceEffectiveDate?: string }) => p.sourceEffectiveDate && p.sourceEffectiveDate !== p.effectiveDate);
  console.log(`history pass: ${fixed(pass)} ms, state ${stored.history.state}, ${stored.valuations.length} valuations stored, ${warnings} market-data warnings`);
  console.log(`stored document before the pass: ${fixed(bytes(due) / MIB, 2)} MiB (transactions ${fixed(bytes(due.transactions) / MIB, 2)} MiB, prices ${fixed(bytes(due.marketPrices) / MIB, 2)} MiB, rates ${fixed(bytes(due.exchangeRates) / MIB, 2)} MiB)`);
  console.log(`stored document: ${fixed(size / MIB, 2)} MiB = ${fixed((size / SEALING_LIMIT_BYTES) * 100)} % of the 32 MiB sealing limit (valuations ${fixed(bytes(stored.valuations) / MIB, 2)} MiB, prices ${fixed(bytes(stored.marketPrices) / MIB, 2)} MiB of which ${carried.length} carried days ${fixed(bytes(carried) / MIB, 2)} MiB, rates ${fixed(bytes(stored.exchangeRates) / MIB, 2)} MiB, transactions ${fixed(bytes(stored.transactions) / MIB, 2)} MiB)`);
  console.log(`verdict: valuation ${best < SUBWORKER_TIME_LIMIT_MS ? 'within' : 'OVER'} the sub-worker limit; document ${size <= SEALING_LIMIT_BYTES ? 'within' : 'OVER'} the sealing limit`);
  return 0;
}
