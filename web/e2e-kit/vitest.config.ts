import { defineConfig } from 'vitest/config';

// Browser tests of the component gallery: chromium against the development
// server that scripts/suites/browser-kit.sh starts (its address in KIT_BASE_URL).
export default defineConfig({
  test: {
    root: new URL('..', import.meta.url).pathname,
    environment: 'node',
    include: ['e2e-kit/**/*.test.ts'],
    testTimeout: 90_000,
    hookTimeout: 90_000,
    fileParallelism: false,
    expect: { poll: { timeout: 20_000, interval: 100 } },
    reporters: ['default', 'json'],
    outputFile: { json: 'test-results/browser-kit.json' },
  },
});
