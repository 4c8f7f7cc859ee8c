// Bundles a benchmark file with the project's bundler (as the worker build does) and
// runs its exported main(args): node bench/run.mjs [bench file] [args...]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'rolldown';

const [file = resolve(import.meta.dirname, 'resilience.bench.ts'), ...args] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), 'fire-bench-'));
try {
  const out = join(dir, 'bench.mjs');
  await build({ input: resolve(file), output: { file: out, format: 'esm' }, platform: 'node', logLevel: 'silent' });
  const module = await import(pathToFileURL(out).href);
  process.exitCode = (await module.main(args)) ?? 0;
} finally {
  rmSync(dir, { recursive: true, force: true });
}
