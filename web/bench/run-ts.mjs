// Runs a TypeScript file of the web project through Vite's SSR module loader (no extra
// TypeScript runner needed): node bench/run-ts.mjs <file.ts> [args...]. The file's
// exported main(args) is called and its number becomes the exit code.
import { resolve } from 'node:path';
import { createServer } from 'vite';

const [file, ...args] = process.argv.slice(2);
if (!file) {
  process.stderr.write('usage: node bench/run-ts.mjs <file.ts> [args...]\n');
  process.exit(2);
}
const server = await createServer({
  configFile: false,
  root: resolve(import.meta.dirname, '..'),
  logLevel: 'error',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, ws: false, watch: null },
  optimizeDeps: { noDiscovery: true, include: [] },
});
let code = 0;
try {
  const module = await server.ssrLoadModule(resolve(file));
  if (typeof module.main !== 'function') {
    process.stderr.write(`${file} exports no main(args)\n`);
    code = 2;
  } else {
    code = (await module.main(args)) ?? 0;
  }
} finally {
  await server.close();
}
process.exitCode = code;
