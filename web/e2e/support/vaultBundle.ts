// Builds the vault test page module (vaultPage.ts and the web interface's
// vault code) into one ES module text that a test loads into a page.

import { fileURLToPath } from 'node:url';
import { build } from 'vite';

let bundled: Promise<string> | undefined;

export function vaultPageModule(): Promise<string> {
  bundled ??= (async () => {
    const root = fileURLToPath(new URL('../..', import.meta.url));
    const output = await build({
      configFile: false,
      root,
      logLevel: 'silent',
      define: { 'process.env.NODE_ENV': JSON.stringify('production') },
      build: {
        write: false,
        minify: false,
        // One module text: code split off by a dynamic import could not be loaded from the page.
        rolldownOptions: { output: { inlineDynamicImports: true } },
        lib: { entry: fileURLToPath(new URL('./vaultPage.ts', import.meta.url)), formats: ['es'], fileName: 'vault-page' },
      },
    });
    const result = Array.isArray(output) ? output[0] : output;
    const chunk = (result as { output: Array<{ type: string; code?: string }> }).output.find((o) => o.type === 'chunk');
    if (!chunk?.code) throw new Error('The vault page module did not build.');
    return chunk.code;
  })();
  return bundled;
}
