// Builds one entry of the web interface's code into a single ES module text
// that a test can load into a page or a worker.

import { fileURLToPath } from 'node:url';
import { build, type Plugin } from 'vite';
import { textPacks } from '../../scripts/textPacksPlugin.ts';

const built = new Map<string, Promise<string>>();

/** The entry (a path, or a file: URL) and all it imports as one ES module text; built once per entry. */
export function moduleText(entry: string | URL): Promise<string> {
  const path = entry instanceof URL ? fileURLToPath(entry) : entry;
  let text = built.get(path);
  if (!text) {
    text = buildModule(path);
    built.set(path, text);
  }
  return text;
}

/**
 * The entry with every language's texts installed before it runs, as the application has them once downloaded:
 * the module `wrapper` (a path of no file, which the library build wants as its entry) answered by this plugin.
 */
function withAllTexts(wrapper: string, entry: string, root: string): Plugin {
  return {
    name: 'test-module-entry',
    resolveId: (id) => (id === wrapper ? wrapper : null),
    load: (id) =>
      id === wrapper
        ? `import ${JSON.stringify(`${root}/src/testing/allTexts.ts`)};\nexport * from ${JSON.stringify(entry)};\n`
        : null,
  };
}

async function buildModule(entry: string): Promise<string> {
  const root = fileURLToPath(new URL('../..', import.meta.url)).replace(/\/$/, '');
  const wrapper = `${root}/test-module-entry.ts`;
  const output = await build({
    configFile: false,
    root,
    logLevel: 'silent',
    plugins: [withAllTexts(wrapper, entry, root), textPacks()],
    // Workers the entry starts are built apart and reach the texts the same way.
    worker: { format: 'es', plugins: () => [textPacks()] },
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    build: {
      write: false,
      minify: false,
      // One module text: the page loads it from a blob, where code split off into relative chunks could not be imported.
      rolldownOptions: { output: { inlineDynamicImports: true } },
      lib: { entry: wrapper, formats: ['es'], fileName: 'bundle' },
    },
  });
  const result = Array.isArray(output) ? output[0] : output;
  const chunks = (result as { output: Array<{ type: string; code?: string }> }).output.filter((o) => o.type === 'chunk');
  if (chunks.length !== 1 || typeof chunks[0].code !== 'string') throw new Error(`${entry} did not build as one module.`);
  return chunks[0].code;
}
