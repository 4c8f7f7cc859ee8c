// The default resilience analysis (1,500 futures) of the benchmark plan against one
// projection of the same plan, as ratios in one run: the analysis in series on one
// thread, its slowest part alone (what the threads take when each part has a core of
// its own), and its parts side by side on the stand-in's resilience threads (the first
// run starting the threads, then warm). Given a second web tree (an earlier checkout,
// e.g. `git archive <commit> web/src | tar -x -C <dir>`), its engine runs the same
// analysis in series beside, as the baseline, and every result must be the same.
// Run: cd server && node --import tsx bench/resilience.bench.ts [baseline directory holding web/src]

import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { benchProjectionInput, benchResilienceInput } from '../../web/bench/fixture.ts';
import * as current from '../../web/src/fire/engine/index.ts';
import { createResiliencePool, resiliencePoolSize } from '../src/vault-host/resiliencePool.ts';
import { median } from './http.ts';

type Engine = Pick<typeof current, 'buildProjectionSnapshot' | 'runResilience' | 'runResiliencePart' | 'RESILIENCE_TASKS'>;

const baselineDir = process.argv[2];
const input = benchResilienceInput(1500);
const projectionInput = benchProjectionInput();

function timeOf(action: () => unknown): number {
  const started = performance.now();
  action();
  return performance.now() - started;
}

async function timeOfAsync(action: () => Promise<unknown>): Promise<number> {
  const started = performance.now();
  await action();
  return performance.now() - started;
}

function projectionMs(engine: Engine): number {
  for (let i = 0; i < 10; i += 1) engine.buildProjectionSnapshot(projectionInput, [], { detail: 'COMPACT' });
  return median(Array.from({ length: 60 }, () => timeOf(() => engine.buildProjectionSnapshot(projectionInput, [], { detail: 'COMPACT' }))));
}

function seriesMs(engine: Engine): { ms: number; json: string } {
  const json = JSON.stringify(engine.runResilience(input));
  return { ms: median(Array.from({ length: 3 }, () => timeOf(() => engine.runResilience(input)))), json };
}

function slowestPartMs(engine: Engine): number {
  return Math.max(...engine.RESILIENCE_TASKS.map((task) => median(Array.from({ length: 3 }, () => timeOf(() => engine.runResiliencePart(input, task))))));
}

const ratio = (ms: number, projection: number) => `${ms.toFixed(0)} ms = ${(ms / projection).toFixed(0)}x one projection`;

const baseline: Engine | null = baselineDir
  ? await import(pathToFileURL(resolve(baselineDir, 'web/src/fire/engine/index.ts')).href) as Engine
  : null;

const projection = projectionMs(current);
console.log(`one projection of the benchmark plan: ${projection.toFixed(2)} ms`);
let expected: string | null = null;
if (baseline) {
  const own = projectionMs(baseline);
  const series = seriesMs(baseline);
  expected = series.json;
  console.log(`baseline engine, in series: ${ratio(series.ms, projection)} (${(series.ms / own).toFixed(0)}x its own projection of ${own.toFixed(2)} ms)`);
  console.log(`baseline engine, its slowest part alone: ${ratio(slowestPartMs(baseline), projection)}`);
}
const series = seriesMs(current);
expected ??= series.json;
console.log(`this engine, in series: ${ratio(series.ms, projection)}`);
console.log(`this engine, its slowest part alone: ${ratio(slowestPartMs(current), projection)}`);

const pool = createResiliencePool();
const run = async () => JSON.stringify(await pool.run(input, new AbortController().signal));
let poolJson = '';
const cold = await timeOfAsync(async () => void (poolJson = await run()));
const warm = median(await (async () => {
  const times: number[] = [];
  for (let i = 0; i < 5; i += 1) times.push(await timeOfAsync(run));
  return times;
})());
console.log(`this engine, parts on ${resiliencePoolSize()} threads, first run (threads starting): ${ratio(cold, projection)}`);
console.log(`this engine, parts on ${resiliencePoolSize()} threads, warm: ${ratio(warm, projection)}`);
const same = series.json === expected && poolJson === expected;
console.log(`same result everywhere: ${same ? 'yes' : 'NO'}`);
await pool.close();
process.exitCode = same ? 0 : 1;
