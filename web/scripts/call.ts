// Calls a named export of a web module with JSON arguments and prints the JSON result.
//
//   node bench/run-ts.mjs scripts/call.ts <module> <export> [argument ...]
//
// <module> is a path relative to the current folder or to web/src ("fire/engine" or
// "src/fire/engine/index.ts"). Each argument is a JSON text, or @file to read the JSON
// from a file, or @- to read it from standard input. The result is printed as one line
// of JSON; a thrown error prints its message on standard error and exits with 1.

import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const EXTENSIONS = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];

/** The module file a path names, tried from the current folder, then from web/src. */
export function resolveModule(path: string): string {
  for (const base of [process.cwd(), resolve(webRoot, 'src'), webRoot]) {
    for (const extension of EXTENSIONS) {
      const candidate = resolve(base, path + extension);
      if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
    }
  }
  throw new Error(`No module at ${path}`);
}

/** A JSON argument: literal text, @file or @- for standard input. */
export function readArgument(text: string): unknown {
  if (text === '@-') return JSON.parse(readFileSync(0, 'utf8'));
  if (text.startsWith('@')) return JSON.parse(readFileSync(text.slice(1), 'utf8'));
  return JSON.parse(text);
}

export async function call(modulePath: string, exportName: string, args: readonly string[]): Promise<string> {
  const module = (await import(pathToFileURL(resolveModule(modulePath)).href)) as Record<string, unknown>;
  const target = module[exportName];
  if (typeof target !== 'function') throw new Error(`${modulePath} has no function export ${exportName}`);
  const result = await (target as (...values: unknown[]) => unknown)(...args.map(readArgument));
  return JSON.stringify(result === undefined ? null : result);
}

export async function main(argv: readonly string[]): Promise<number> {
  const [modulePath, exportName, ...args] = argv;
  if (!modulePath || !exportName) {
    process.stderr.write('usage: call.ts <module> <export> [json-argument | @file | @-] ...\n');
    return 2;
  }
  try {
    process.stdout.write(`${await call(modulePath, exportName, args)}\n`);
    return 0;
  } catch (error) {
    process.stderr.write(`${error instanceof Error ? error.message : String(error)}\n`);
    return 1;
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  main(process.argv.slice(2)).then((code) => { process.exitCode = code; });
}
