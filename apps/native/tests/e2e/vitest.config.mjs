// Desktop end-to-end tests: run by scripts/suites/desktop-e2e.sh under Xvfb
// and a private D-Bus session, with the web interface's vitest. The files run
// one after another: they share one X display and one session bus.
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';

const here = dirname(fileURLToPath(import.meta.url));

export default {
  root: here,
  test: {
    include: ['*.test.ts'],
    globals: true,
    environment: 'node',
    pool: 'forks',
    fileParallelism: false,
    // Each wait inside has its own limit (support/env.ts); these only end a test that hangs.
    testTimeout: 900_000,
    hookTimeout: 900_000,
    reporters: ['default', 'json'],
    outputFile: { json: process.env.TALLOWMERE_E2E_REPORT ?? resolve(here, '../../../../build/desktop-e2e.json') },
  },
};
