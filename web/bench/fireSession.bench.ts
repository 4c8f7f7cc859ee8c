// FIRE session transfer benchmark: 20 scenario tasks of one plan (60 tax lots,
// an 1,800-month income series, routed contributions) sent to the FIRE worker
// with shared references, against the same tasks each posting its whole input.
// Bytes are structured-clone sizes (v8 serialisation); times cover the page's
// dispatch, the copy into the worker and the worker's reading of its input.
// Run: node bench/run.mjs bench/fireSession.bench.ts [rounds]

import { deserialize, serialize } from 'node:v8';
import { benchProjectionInput } from './fixture';
import { median } from './measure';
import { FireSession, type FireWorkerLike } from '../src/fire/session/session';
import { resolveSharedInputs } from '../src/fire/session/sharedInputs';
import type { FireProjectionInput } from '../src/fire/engine/types';

const TASKS = 20;
const MONTHS = 1800;

function planInput(): FireProjectionInput {
  const base = benchProjectionInput();
  return {
    ...base,
    months: MONTHS,
    externalIncomeByMonth: Array.from({ length: MONTHS }, (_, i) => Math.round((1800 + 4.5 * i + (i % 12) * 13.37) * 100) / 100),
  };
}

/** The 20 tasks: the same plan with another spending each (what scenario runs look like). */
function tasks(): Array<Record<string, unknown>> {
  const input = planInput();
  return Array.from({ length: TASKS }, (_, i) => ({
    generation: 1,
    scenarioId: `s${i}`,
    inputHash: `h${i}`,
    input: { ...input, monthlySpendingToday: 8000 + i * 125 },
  }));
}

/** A worker that copies every message as a real one would and reads its inputs, without computing. */
class CopyingWorker implements FireWorkerLike {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onmessageerror: ((event: unknown) => void) | null = null;
  bytes = 0;
  messages = 0;
  private readonly inputs = new Map<string, unknown>();

  postMessage(message: unknown): void {
    const wire = serialize(message);
    this.bytes += wire.length;
    this.messages += 1;
    const copy = deserialize(wire) as Record<string, unknown>;
    if (copy.type === 'INPUT') this.inputs.set(copy.key as string, copy.payload);
    if (copy.type === 'RUN') {
      const payload = resolveSharedInputs(this.inputs.get(copy.inputKey as string) as Record<string, unknown>, (key) => this.inputs.get(key));
      if (!payload.input) throw new Error('input missing');
      queueMicrotask(() => {
        this.onmessage?.({ data: { id: copy.id, message: { scenarioId: copy.metadata && (copy.metadata as { scenarioId?: string }).scenarioId } } });
        this.onmessage?.({ data: { id: copy.id, done: true } });
      });
    }
  }

  terminate(): void {}
}

async function shared(list: Array<Record<string, unknown>>): Promise<{ ms: number; bytes: number; messages: number }> {
  const worker = new CopyingWorker();
  const session = new FireSession('bench:shared', () => worker);
  const start = performance.now();
  await new Promise<void>((resolve) => {
    let left = list.length;
    for (const payload of list) {
      const handle = session.createWorker('scenario');
      handle.onmessage = () => {
        left -= 1;
        if (left === 0) resolve();
      };
      handle.postMessage(payload);
    }
  });
  const ms = performance.now() - start;
  session.dispose();
  return { ms, bytes: worker.bytes, messages: worker.messages };
}

function whole(list: Array<Record<string, unknown>>): { ms: number; bytes: number; messages: number } {
  const start = performance.now();
  let bytes = 0;
  for (const [id, payload] of list.entries()) {
    const wire = serialize({ type: 'RUN', id, kind: 'scenario', payload });
    bytes += wire.length;
    const copy = deserialize(wire) as { payload: { input?: unknown } };
    if (!copy.payload.input) throw new Error('input missing');
  }
  return { ms: performance.now() - start, bytes, messages: list.length };
}

export async function main(args: string[]): Promise<number> {
  const rounds = Math.max(3, Number(args[0]) || 9);
  const list = tasks();
  const lots = (list[0].input as FireProjectionInput).initialAccountBalances?.reduce((n, a) => n + (a.taxLots?.length ?? 0), 0);
  console.log(`FIRE session transfer: ${TASKS} tasks, ${MONTHS}-month series, ${lots} tax lots, ${rounds} rounds (median)`);
  await shared(list);
  whole(list);
  const sharedRuns: Array<{ ms: number; bytes: number; messages: number }> = [];
  const wholeRuns: Array<{ ms: number; bytes: number; messages: number }> = [];
  for (let i = 0; i < rounds; i += 1) {
    // Fresh objects each round: nothing is remembered from an earlier round's hashing.
    sharedRuns.push(await shared(tasks()));
    wholeRuns.push(whole(tasks()));
  }
  const s = { ms: median(sharedRuns.map((r) => r.ms)), bytes: sharedRuns[0].bytes, messages: sharedRuns[0].messages };
  const w = { ms: median(wholeRuns.map((r) => r.ms)), bytes: wholeRuns[0].bytes, messages: wholeRuns[0].messages };
  console.log(`whole inputs:      ${(w.bytes / 1024).toFixed(0)} KiB in ${w.messages} messages, ${w.ms.toFixed(1)} ms`);
  console.log(`shared references: ${(s.bytes / 1024).toFixed(0)} KiB in ${s.messages} messages, ${s.ms.toFixed(1)} ms`);
  console.log(`bytes: shared/whole = ${(s.bytes / w.bytes).toFixed(3)} (${(w.bytes / s.bytes).toFixed(1)}x fewer)`);
  console.log(`time:  shared/whole = ${(s.ms / w.ms).toFixed(3)} (${(w.ms / s.ms).toFixed(2)}x)`);
  return 0;
}
