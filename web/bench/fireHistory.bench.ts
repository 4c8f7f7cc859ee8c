// FIRE date history benchmark: 120 past months of one plan (each month its own
// start date and capital) computed as one "HISTORY" task of the FIRE session
// (summary detail that stops after the FIRE date, shared inputs) against the
// same 120 plans sent as full projections one by one. A second opening reads
// every entry from the session's history cache.
// Run: node bench/run.mjs bench/fireHistory.bench.ts [rounds]

import { deserialize, serialize } from 'node:v8';
import { benchProjectionInput } from './fixture';
import { median } from './measure';
import { projectionInputHash } from '../src/fire/engine/canonical';
import type { FireProjectionInput } from '../src/fire/engine/types';
import { FireSession, type FireWorkerLike } from '../src/fire/session/session';
import { createFireWorkerCore } from '../src/fire/session/workerCore';

const MONTHS = 120;

/** A worker running the real FIRE worker code in this process, copying messages as a worker would. */
class InProcessWorker implements FireWorkerLike {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onmessageerror: ((event: unknown) => void) | null = null;
  private readonly core = createFireWorkerCore((message) => {
    const copy = deserialize(serialize(message));
    this.onmessage?.({ data: copy });
  });

  postMessage(message: unknown): void {
    const copy = deserialize(serialize(message));
    queueMicrotask(() => this.core(copy));
  }

  terminate(): void {}
}

function monthStart(index: number): string {
  const year = 2016 + Math.floor(index / 12);
  return `${year}-${String((index % 12) + 1).padStart(2, '0')}`;
}

/** One job per past month: the plan started the month after, with that month's capital. */
function jobs(): Array<{ snapshotMonth: string; snapshotDate: string; inputHash: string; input: FireProjectionInput }> {
  const base = benchProjectionInput();
  return Array.from({ length: MONTHS }, (_, i) => {
    const month = monthStart(i);
    const next = monthStart(i + 1);
    const input: FireProjectionInput = { ...base, startDate: `${next}-01`, currentValue: (base.currentValue ?? 0) * (0.6 + i / 300), factsRevision: `fire-history:${month}-28:COMPLETE` };
    return { snapshotMonth: month, snapshotDate: `${month}-28`, inputHash: projectionInputHash(input), input };
  });
}

function historyTask(session: FireSession, list: ReturnType<typeof jobs>): Promise<number> {
  return new Promise((resolve, reject) => {
    let entries = 0;
    const handle = session.createWorker('detail');
    handle.onmessage = (event) => {
      const data = event.data as { type?: string; snapshot?: { inputHash: string } };
      if (data.type === 'HISTORY_PROGRESS' && data.snapshot) {
        session.history('plan', data.snapshot.inputHash, data.snapshot);
        entries += 1;
      } else if (data.type === 'HISTORY_COMPLETE') resolve(entries);
      else if (data.type === 'ERROR') reject(new Error('history failed'));
    };
    handle.postMessage({ type: 'HISTORY', generation: 1, key: 'history-accounts-v3:bench', jobs: list });
  });
}

async function oneByOne(session: FireSession, list: ReturnType<typeof jobs>): Promise<number> {
  let done = 0;
  for (const job of list) {
    await new Promise<void>((resolve) => {
      const handle = session.createWorker('projection');
      handle.onmessage = () => resolve();
      handle.postMessage({ key: job.inputHash, jobs: [{ input: job.input, dataSources: [] }] });
    });
    done += 1;
  }
  return done;
}

async function time(action: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await action();
  return performance.now() - start;
}

export async function main(args: string[]): Promise<number> {
  const rounds = Math.max(3, Number(args[0]) || 5);
  console.log(`FIRE date history: ${MONTHS} months, ${rounds} rounds (median)`);
  const history: number[] = [];
  const single: number[] = [];
  const reopen: number[] = [];
  let hits = 0;
  for (let round = 0; round < rounds; round += 1) {
    const list = jobs();
    const session = new FireSession(`bench:history:${round}`, () => new InProcessWorker());
    history.push(await time(() => historyTask(session, list)));
    // The second opening: every entry comes from the history cache.
    reopen.push(await time(async () => {
      hits = list.filter((job) => session.history('plan', job.inputHash) !== undefined).length;
    }));
    session.dispose();
    const other = new FireSession(`bench:single:${round}`, () => new InProcessWorker());
    single.push(await time(() => oneByOne(other, jobs())));
    other.dispose();
  }
  const h = median(history);
  const s = median(single);
  const r = median(reopen);
  console.log(`one HISTORY task (summary, stops after FIRE): ${h.toFixed(1)} ms`);
  console.log(`${MONTHS} projections one by one:              ${s.toFixed(1)} ms`);
  console.log(`history/one-by-one = ${(h / s).toFixed(3)} (${(s / h).toFixed(1)}x faster)`);
  console.log(`second opening: ${hits}/${MONTHS} entries from the cache in ${r.toFixed(2)} ms = ${(r / h).toFixed(4)}x the first`);
  return hits === MONTHS ? 0 : 1;
}
