// The local service on the page's own road, as ratios to one JSON.parse of the
// same document text: GET /papers, GET /dashboard/summary and POST of a BUY,
// each cold (a fresh store and service, and nothing a first read would not
// find: every cold run pays what the first read after opening the page pays)
// and warm (the same service again), on workspaces generated here (5,000
// transactions over 4 and 6 years, 15,000 over 12: about 19.5, 28 and 58.8 MiB
// of JSON). A cold GET follows the market change feed and stores the day's
// rates, so it writes the document; the same cold GET is also timed on the
// document as such a first read left it (the page opened again the same day:
// nothing to write).
//
// The store hands out its text as a real store's read does (one flat string,
// see storedText), and the paired parse reads such a text too.
//
// Every timed road is paired with a parse of the text it reads, timed in the
// same iteration right before it, so both see the same state of a busy
// machine; a figure is the median of the per-iteration ratios, by the wall
// clock and by the process's CPU time (steadier on a busy machine; it also
// counts the garbage collector's helper threads). With --expose-gc the garbage
// of one timed action is collected before the next. Prints one line per
// figure and one JSON object at the end.
// Run: node [--expose-gc] bench/run-ts.mjs bench/vaultRoads.bench.ts [runs] [sizes, e.g. 4,6,12]

import { median } from './measure.ts';
import { buildBenchWorkspace, openBenchVault, storedText } from './vaultWorkspace.ts';
import type { Rec } from '../src/vault/document.ts';
import { openLots } from '../src/vault/service/lots.ts';
import { setBackgroundHistory } from '../src/vault/service/history.ts';
import { vaultResultCache } from '../src/vault/service/shared.ts';

interface Time {
  wall: number;
  cpu: number;
}

const collect = (globalThis as { gc?: () => void }).gc;

/** Wall and CPU milliseconds of one action. */
async function clocked(action: () => unknown | Promise<unknown>): Promise<Time> {
  collect?.();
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

/** One road's time with the parse timed beside it. */
interface Paired {
  road: Time;
  parse: Time;
}

export async function main(args: readonly string[] = []): Promise<number> {
  const runs = Number(args[0] ?? 5);
  const sizes = (args[1] ?? '4,6,12').split(',');
  const report: Record<string, Record<string, number>> = {};
  for (const size of sizes) {
    const { transactions, years } = SIZES[size];
    const { document, nowMs, endDate } = buildBenchWorkspace({ transactions, years });
    const text = storedText(document);
    const mib = text.length / 1024 / 1024;
    const name = `${transactions} transactions over ${years} years (${mib.toFixed(1)} MiB)`;
    const lot = openLots(document).find((l) => Number(l.remainingQuantity) >= 2 && l.transaction.exchangeCode !== 'PL_RETAIL');
    if (!lot) throw new Error('The benchmark workspace holds no open lot.');
    const held: Rec = lot.transaction;
    const buy = {
      accountId: held.accountId, type: 'BUY', occurredAt: `${endDate}T10:00:00.000Z`, currency: held.currency, fxRateToBase: held.fxRateToBase ?? '1',
      tradeFxRate: '1', exchangeCode: held.exchangeCode, ticker: held.ticker, instrumentCurrency: held.instrumentCurrency, quantity: '1',
      unitPrice: String(held.unitPrice ?? '1'), commission: '0',
    };
    // A fresh store and service over the stored text; nothing of an earlier service is left to find.
    const fresh = async (source = document) => {
      vaultResultCache.clear();
      const vault = await openBenchVault(source, { nowMs });
      setBackgroundHistory(vault.service, false);
      return vault;
    };
    // The document as a first cold read left it (feed followed, the day's rates stored): a cold read that writes nothing.
    const first = await fresh();
    await first.call('GET', '/papers');
    const settledText = first.backend.texts.get(document.workspace.id)!;
    const settled = JSON.parse(settledText) as typeof document;
    const figures: Record<string, Paired[]> = {};
    const note = (key: string, road: Time, parse: Time) => (figures[key] ??= []).push({ road, parse });
    const parseOf = (source: string) => clocked(() => JSON.parse(source));
    for (let i = 0; i < runs; i += 1) {
      for (const [label, method, path] of [
        ['GET /papers', 'GET', '/papers'],
        ['GET /dashboard/summary', 'GET', '/dashboard/summary'],
        ['POST /transactions', 'POST', '/transactions'],
      ] as const) {
        const vault = await fresh();
        const call = () => vault.call(method, path, method === 'POST' ? buy : undefined);
        const parse = await parseOf(text);
        note(`${label} cold`, await clocked(call), parse);
        for (let k = 0; k < 2; k += 1) {
          const warmParse = await parseOf(text);
          note(`${label} warm`, await clocked(call), warmParse);
        }
        if (method === 'GET') {
          const quiet = await fresh(settled);
          const quietParse = await parseOf(settledText);
          note(`${label} cold, nothing to write`, await clocked(() => quiet.call(method, path)), quietParse);
        }
      }
    }
    const parses = Object.values(figures).flat().map((p) => p.parse);
    const parseMs = median(parses.map((p) => p.wall));
    const parseCpu = median(parses.map((p) => p.cpu));
    report[name] = { parseMs: Number(parseMs.toFixed(1)), parseCpuMs: Number(parseCpu.toFixed(1)) };
    console.log(`${name}: JSON.parse ${parseMs.toFixed(1)} ms (CPU ${parseCpu.toFixed(1)} ms), median of the paired parses`);
    for (const [key, values] of Object.entries(figures)) {
      const ms = median(values.map((v) => v.road.wall));
      const ratio = median(values.map((v) => v.road.wall / v.parse.wall));
      const cpuRatio = median(values.map((v) => v.road.cpu / Math.max(v.parse.cpu, 0.001)));
      report[name][key] = Number(ratio.toFixed(2));
      report[name][`${key} (CPU)`] = Number(cpuRatio.toFixed(2));
      console.log(`  ${key}: ${ms.toFixed(1)} ms; ${ratio.toFixed(2)}x its paired parse; CPU ${cpuRatio.toFixed(2)}x`);
    }
  }
  console.log(JSON.stringify(report));
  return 0;
}
