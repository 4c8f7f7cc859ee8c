// Resilience benchmark: the engine against a naive build that deep-copies the account
// book every month and allocates withdrawals through the copying public function.
// Run: node bench/run.mjs (bundles this file and calls main).

import { benchResilienceInput } from './fixture';
import { bookTotal, growAccount, toBookAccount, toRecord } from '../src/fire/engine/book';
import {
  bookMonth, type FireResilienceOutcome, type FuturePlan, type FutureDraws, income, prepareFutures,
  randomDraws, RESILIENCE_TASKS, runFutures, runResilience, runResiliencePart, simulateFuture,
} from '../src/fire/engine/resilience';
import { createRandom } from '../src/fire/engine/random';
import { allocateWithdrawal } from '../src/fire/engine/withdrawal';
import type { FireAccountBalance } from '../src/fire/engine/types';

type NaiveOutcome = Pick<FireResilienceOutcome, 'reached' | 'sustained' | 'monthsToFire' | 'endingValueNominal'>;

function total(records: readonly FireAccountBalance[]): number {
  return records.reduce((sum, account) => sum + account.value, 0);
}

// The FIRE test on plain records (no bridge in the benchmark plan).
function naiveReached(plan: FuturePlan, records: FireAccountBalance[], k: number, c: number): boolean {
  const portfolio = total(records);
  const need = Math.max(0, plan.spending * c - income(plan, k, c));
  if (portfolio < need * 12 / Math.max(0.001, plan.rate / 100) - 0.005) return false;
  const w = allocateWithdrawal({
    date: plan.dates[k].date, targetAmount: portfolio * plan.rate / 1200, targetMode: 'GROSS', accounts: records,
    settings: benchSettings,
  });
  return (plan.mode === 'GROSS' ? w.grossWithdrawal : w.netWithdrawal) >= need - 0.005;
}

let benchSettings: Parameters<typeof allocateWithdrawal>[0]['settings'] = null;

// One month of bookings and growth on a fresh deep copy of the records.
function naiveMonth(plan: FuturePlan, records: FireAccountBalance[], k: number | null, r: number): FireAccountBalance[] {
  const book = structuredClone(records).map((record) => toBookAccount(record, false));
  if (k !== null) bookMonth(plan, book, k);
  for (const account of book) growAccount(account, r);
  return book.map((account) => toRecord(account, true));
}

function naiveFuture(plan: FuturePlan, draws: FutureDraws): NaiveOutcome {
  let records = plan.template.map((account) => toRecord(account, true));
  let c = 1;
  let k = 0;
  let reached = naiveReached(plan, records, 0, c);
  while (!reached && k < plan.accumulationMonths) {
    draws.next();
    c *= Math.max(0.01, 1 + draws.inflation);
    records = naiveMonth(plan, records, k, draws.ret);
    k++;
    reached = naiveReached(plan, records, k, c);
  }
  if (!reached) return { reached: false, sustained: false, monthsToFire: null, endingValueNominal: total(records) };
  for (let o = 0; o < plan.retirementMonths; o++) {
    const t = k + o;
    draws.next();
    c *= Math.max(0.01, 1 + draws.inflation);
    records = naiveMonth(plan, records, null, draws.ret);
    const monthIncome = income(plan, t, c);
    const need = Math.max(0, plan.spending * c - monthIncome);
    const w = allocateWithdrawal({ date: plan.dates[t].date, targetAmount: need, targetMode: plan.mode, accounts: records, settings: benchSettings });
    records = w.accountBalances;
    const got = plan.mode === 'GROSS' ? w.grossWithdrawal : w.netWithdrawal;
    if (w.shortfall > 0.005 || monthIncome + got < plan.spending * c - 0.005 || !(total(records) > 0)) {
      return { reached: true, sustained: false, monthsToFire: k, endingValueNominal: 0 };
    }
  }
  return { reached: true, sustained: true, monthsToFire: k, endingValueNominal: total(records) };
}

function time<T>(run: () => T): [T, number] {
  const start = performance.now();
  const value = run();
  return [value, performance.now() - start];
}

function sameOutcomes(a: readonly NaiveOutcome[], b: readonly FireResilienceOutcome[]): boolean {
  return a.every((x, i) => x.reached === b[i].reached && x.sustained === b[i].sustained && x.monthsToFire === b[i].monthsToFire
    && Math.abs(x.endingValueNominal - b[i].endingValueNominal) <= 1e-6 * Math.max(1, Math.abs(x.endingValueNominal)));
}

export async function main(args: readonly string[] = []): Promise<number> {
  const sample = Number(args[0] ?? 60);
  const counts = [1500, 10000];
  const lines: string[] = [];
  for (const count of counts) {
    const input = benchResilienceInput(count);
    benchSettings = input.withdrawalSourceSettings ?? null;
    const plan = prepareFutures(input);
    const seed = input.seed ?? 0;
    runFutures(plan, Math.min(200, count), seed);
    const [, full] = time(() => runResilience(input));
    // With a worker per task the analysis takes as long as its slowest task.
    const taskTimes = RESILIENCE_TASKS.map((task) => time(() => runResiliencePart(input, task))[1]);
    const [engineOutcomes, batch] = time(() => runFutures(plan, count, seed));
    const random = createRandom(seed);
    const draws = randomDraws(plan, random);
    const [naive, naiveTime] = time(() => Array.from({ length: sample }, () => naiveFuture(plan, draws)));
    const enginePerFuture = batch / count;
    const naivePerFuture = naiveTime / sample;
    const check = createRandom(seed);
    const checkDraws = randomDraws(plan, check);
    const same = sameOutcomes(naive, Array.from({ length: sample }, () => simulateFuture(plan, checkDraws)));
    lines.push(
      `${count} futures: runResilience (5 scenario batches + historical replay) ${full.toFixed(0)} ms ` +
      `(slowest of its ${taskTimes.length} tasks ${Math.max(...taskTimes).toFixed(0)} ms); ` +
      `one batch ${batch.toFixed(0)} ms (${(enginePerFuture * 1000).toFixed(0)} µs per future); ` +
      `naive deep-copy baseline ${(naivePerFuture * 1000).toFixed(0)} µs per future (measured on ${sample} futures) ` +
      `→ ${(naivePerFuture / enginePerFuture).toFixed(1)}x faster; same outcomes: ${same ? 'yes' : 'NO'}; ` +
      `reached ${engineOutcomes.filter((o) => o.reached).length}/${count}`,
    );
  }
  for (const line of lines) console.log(line);
  const book = benchResilienceInput(1500).initialAccountBalances ?? [];
  console.log(`plan: ${book.length} accounts, ${book.reduce((n, a) => n + (a.taxLots?.length ?? 0), 0)} tax lots, ` +
    `bookTotal check ${bookTotal(book.map((a) => toBookAccount(a, false))).toFixed(0)}`);
  return 0;
}
