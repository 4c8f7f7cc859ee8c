import { defineConfig } from 'vitest/config';

// Browser tests: chromium against the stand-in server serving the built web interface.
export default defineConfig({
  test: {
    root: new URL('..', import.meta.url).pathname,
    environment: 'node',
    include: ['e2e/**/*.test.ts'],
    testTimeout: 90_000,
    hookTimeout: 90_000,
    fileParallelism: false,
    // Pages may be slow while other suites load the machine.
    expect: { poll: { timeout: 20_000, interval: 100 } },
    // A test that fails once under that load runs once more before it counts as failed.
    retry: 1,
    reporters: ['default', 'json'],
    outputFile: { json: 'test-results/browser-e2e.json' },
  },
});
