import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { copyFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { importTemplateWorkbook } from './scripts/importTemplatePlugin.ts';
import { helpSite } from './scripts/helpSitePlugin.ts';
import { publicSiteFiles } from './scripts/publicSitePlugin.ts';

// spa.html is the same page as index.html; hosts that need a second entry
// name for the single-page fallback serve it.
function spaCopy(): Plugin {
  let outDir = 'dist';
  return {
    name: 'spa-copy',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      copyFileSync(resolve(outDir, 'index.html'), resolve(outDir, 'spa.html'));
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [react(), spaCopy(), importTemplateWorkbook(), helpSite(), publicSiteFiles()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
    // One style sheet for the whole interface, linked by the page: a component shown on several pages
    // (the FIRE notice on the dashboard) is styled no matter which page's code was loaded first.
    cssCodeSplit: false,
    // Fonts stay files: the pages' style policy loads fonts from this origin only, never from data: addresses.
    assetsInlineLimit: (file: string) => (/\.(woff2?|ttf|otf|eot)$/i.test(file) ? false : undefined),
  },
  worker: { format: 'es' },
  server: { host: '127.0.0.1', port: 5173 },
  test: {
    environment: 'jsdom',
    // CI machines may have two cores and run several suites at once.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    exclude: ['e2e/**', 'node_modules/**'],
    reporters: ['default', 'json'],
    outputFile: { json: 'test-results/vitest.json' },
  },
} as Parameters<typeof defineConfig>[0]);
