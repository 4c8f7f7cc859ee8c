// The local service on the page's own road, as ratios to one JSON.parse of the
// same document text in the same process: GET /papers, GET /dashboard/summary
// and POST of a BUY, each cold (a fresh store and service: nothing kept or
// remembered) and warm (the same service again), on workspaces generated here
// (5,000 transactions over 4 and 6 years, 15,000 over 12: about 19.5, 28 and
// 58.8 MiB of JSON). A cold GET follows the market change feed and stores the
// day's rates, so it writes the document; the same cold GET is also timed on
// the document as such a first read left it (the page opened again the same
// day: nothing to write). Each figure is the median of its runs, by the wall clock and
// by the process's CPU time (steadier on a busy machine; it also counts the
// garbage collector's helper threads). Prints one line per figure and one JSON
// object at the end.
// Run: node bench/run-ts.mjs bench/vaultRoads.bench.ts [runs] [sizes, e.g. 4,6,12]

import { median } from './measure.ts';
import { buildBenchWorkspace, openBenchVault } from './vaultWorkspace.ts';
import type { Rec } from '../src/vault/document.ts';
import { openLots } from '../src/vault/service/lots.ts';
import { setBackgroundHistory } from '../src/vault/service/history.ts';

/** Wall and CPU milliseconds of one action. */
async function clocked(action: () => unknown | Promise<unknown>): Promise<{ wall: number; cpu: number }> {
  const cpu = process.cpuUsage();
  const start = performance.now();
  await action();
  const wall = performance.now() - start;
  const used = process.cpuUsage(cpu);
  return { wall, cpu: (used.user + used.system) / 1000 };
}

const SIZES: Record<string, { transactions: number; years: number }> = {
  '4': { transactions: 5000, years: 4 },
  '6': { transactions: 5000, years: 6 },
  '12': { transactions: 15000, years: 12 },
};

export async function main(args: readonly string[] = []): Promise<number> {
  const runs = Number(args[0] ?? 5);
  const sizes = (args[1] ?? '4,6,12').split(',');
  const report: Record<string, Record<string, number>> = {};
  for (const size of sizes) {
    const { transactions, years } = SIZES[size];
    const { document, nowMs, endDate } = buildBenchWorkspace({ transactions, years });
    const text = JSON.stringify(document);
    const mib = text.length / 1024 / 1024;
    const name = `${transactions} transactions over ${years} years (${mib.toFixed(1)} MiB)`;
    const parses: Array<{ wall: number; cpu: number }> = [];
    for (let i = 0; i < runs; i += 1) parses.push(await clocked(() => JSON.parse(text)));
    const parseMs = median(parses.map((p) => p.wall));
    const parseCpu = median(parses.map((p) => p.cpu));
    const lot = openLots(document).find((l) => Number(l.remainingQuantity) >= 2 && l.transaction.exchangeCode !== 'PL_RETAIL');
    if (!lot) throw new Error('The benchmark workspace holds no open lot.');
    const held: Rec = lot.transaction;
    const buy = {
      accountId: held.accountId, type: 'BUY', occurredAt: `${endDate}T10:00:00.000Z`, currency: held.currency, fxRateToBase: held.fxRateToBase ?? '1',
      tradeFxRate: '1', exchangeCode: held.exchangeCode, ticker: held.ticker, instrumentCurrency: held.instrumentCurrency, quantity: '1',
      unitPrice: String(held.unitPrice ?? '1'), commission: '0',
    };
    const fresh = async (source = document) => {
      const vault = await openBenchVault(source, { nowMs });
      setBackgroundHistory(vault.service, false);
      return vault;
    };
    // The document as a first cold read left it (feed followed, the day's rates stored): a cold read that writes nothing.
    const first = await fresh();
    await first.call('GET', '/papers');
    const settled = JSON.parse(first.backend.texts.get(document.workspace.id)!) as typeof document;
    const figures: Record<string, Array<{ wall: number; cpu: number }>> = {};
    const note = (key: string, time: { wall: number; cpu: number }) => (figures[key] ??= []).push(time);
    for (let i = 0; i < runs; i += 1) {
      for (const [label, method, path] of [
        ['GET /papers', 'GET', '/papers'],
        ['GET /dashboard/summary', 'GET', '/dashboard/summary'],
        ['POST /transactions', 'POST', '/transactions'],
      ] as const) {
        const vault = await fresh();
        const call = () => vault.call(method, path, method === 'POST' ? buy : undefined);
        note(`${label} cold`, await clocked(call));
        for (let k = 0; k < 2; k += 1) note(`${label} warm`, await clocked(call));
        if (method === 'GET') {
          const quiet = await fresh(settled);
          note(`${label} cold, nothing to write`, await clocked(() => quiet.call(method, path)));
        }
      }
    }
    report[name] = { parseMs: Number(parseMs.toFixed(1)), parseCpuMs: Number(parseCpu.toFixed(1)) };
    console.log(`${name}: JSON.parse ${parseMs.toFixed(1)} ms (CPU ${parseCpu.toFixed(1)} ms)`);
    for (const [key, values] of Object.entries(figures)) {
      const ms = median(values.map((v) => v.wall));
      const cpu = median(values.map((v) => v.cpu));
      report[name][key] = Number((ms / parseMs).toFixed(2));
      report[name][`${key} (CPU)`] = Number((cpu / parseCpu).toFixed(2));
      console.log(`  ${key}: ${ms.toFixed(1)} ms = ${(ms / parseMs).toFixed(2)}x parse; CPU ${cpu.toFixed(1)} ms = ${(cpu / parseCpu).toFixed(2)}x`);
    }
  }
  console.log(JSON.stringify(report));
  return 0;
}
