import { defineConfig } from 'vitest/config';
import { SETTLE_MS } from '../e2e/support/limits';

// Browser tests of the component gallery: chromium against the development
// server that scripts/suites/browser-kit.sh starts (its address in KIT_BASE_URL).
export default defineConfig({
  test: {
    root: new URL('..', import.meta.url).pathname,
    environment: 'node',
    include: ['e2e-kit/**/*.test.ts'],
    // Waits have their own limit (SETTLE_MS); these only end a test that hangs.
    testTimeout: 600_000,
    hookTimeout: 600_000,
    fileParallelism: false,
    expect: { poll: { timeout: SETTLE_MS, interval: 100 } },
    reporters: ['default', 'json'],
    outputFile: { json: 'test-results/browser-kit.json' },
  },
});
