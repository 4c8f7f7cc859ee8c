import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { copyFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { BaseSequencer, type TestSpecification } from 'vitest/node';
import { importTemplateWorkbook } from './scripts/importTemplatePlugin.ts';
import { helpSite } from './scripts/helpSitePlugin.ts';
import { publicSiteFiles } from './scripts/publicSitePlugin.ts';
import { textPacks } from './scripts/textPacksPlugin.ts';
import { chunkSizes } from './scripts/chunkSizesPlugin.ts';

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

const UNIT_TESTS = ['src/**/*.test.ts', 'src/**/*.test.tsx'];
const HEAVY_TESTS = ['src/vault/answers.test.ts'];
const NOT_TESTS = ['e2e/**', 'node_modules/**'];

/** The heavy group first, so that its length overlaps the rest of the run instead of ending it. */
class HeavyFirst extends BaseSequencer {
  override async sort(files: TestSpecification[]): Promise<TestSpecification[]> {
    const sorted = await super.sort(files);
    const heavy = (file: TestSpecification) => file.project.name === 'heavy';
    return [...sorted.filter(heavy), ...sorted.filter((file) => !heavy(file))];
  }
}

export default defineConfig({
  base: '/',
  plugins: [react(), textPacks(), spaCopy(), importTemplateWorkbook(), helpSite(), publicSiteFiles(), chunkSizes()],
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
  worker: { format: 'es', plugins: () => [textPacks()] },
  server: { host: '127.0.0.1', port: 5173 },
  test: {
    environment: 'jsdom',
    // Each wait inside a test has its own limit (src/testing/waitLimits.ts);
    // these only end a test that hangs, on a loaded two-core machine too.
    testTimeout: 180_000,
    hookTimeout: 180_000,
    setupFiles: ['src/testing/waitLimits.ts', 'src/testing/allTexts.ts'],
    expect: { poll: { timeout: 60_000 } },
    projects: [
      { extends: true, test: { name: 'unit', include: UNIT_TESTS, exclude: [...NOT_TESTS, ...HEAVY_TESTS] } },
      // Long by design: the answers over the large benchmark workspaces, held to
      // a limit of their own and started before the others.
      { extends: true, test: { name: 'heavy', include: HEAVY_TESTS, exclude: NOT_TESTS, testTimeout: 1_800_000 } },
    ],
    sequence: { sequencer: HeavyFirst },
    reporters: ['default', 'json'],
    outputFile: { json: 'test-results/vitest.json' },
  },
} as Parameters<typeof defineConfig>[0]);
