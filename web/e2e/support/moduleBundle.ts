// Builds one entry of the web interface's code into a single ES module text
// (dynamic imports inlined) that a test can load into a page or a worker.

import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const built = new Map<string, Promise<string>>();

export function moduleText(entry: string): Promise<string> {
  let text = built.get(entry);
  if (!text) {
    text = (async () => {
      const root = fileURLToPath(new URL('../..', import.meta.url));
      const output = await build({
        configFile: false,
        root,
        logLevel: 'silent',
        define: { 'process.env.NODE_ENV': JSON.stringify('production') },
        build: {
          write: false,
          minify: false,
          rolldownOptions: { output: { inlineDynamicImports: true } },
          lib: { entry, formats: ['es'], fileName: 'bundle' },
        },
      });
      const result = Array.isArray(output) ? output[0] : output;
      const chunk = (result as { output: Array<{ type: string; code?: string }> }).output.find((o) => o.type === 'chunk');
      if (!chunk?.code) throw new Error(`${entry} did not build.`);
      return chunk.code;
    })();
    built.set(entry, text);
  }
  return text;
}
