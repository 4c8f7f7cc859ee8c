import { defineConfig } from 'vitest/config';
import { SETTLE_MS } from './support/limits';

// Browser tests: chromium against the stand-in server serving the built web interface.
export default defineConfig({
  test: {
    root: new URL('..', import.meta.url).pathname,
    environment: 'node',
    include: ['e2e/**/*.test.ts'],
    // Each wait inside a test has its own limit (SETTLE_MS in support/limits.ts);
    // these only end a test that hangs, on a loaded two-core machine too.
    testTimeout: 600_000,
    hookTimeout: 600_000,
    // One file per slot the run gave the suite: each file drives its own browser against its own stand-in.
    fileParallelism: true,
    maxWorkers: Math.max(1, Number(process.env.TALLOWMERE_TEST_JOBS) || 1),
    expect: { poll: { timeout: SETTLE_MS, interval: 100 } },
    // A test that fails once under that load runs once more before it counts as failed.
    retry: 1,
    reporters: ['default', 'json'],
    outputFile: { json: 'test-results/browser-e2e.json' },
  },
});
