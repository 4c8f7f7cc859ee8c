#!/usr/bin/env bash
# Browser tests: Debian's chromium (through playwright-core) against the
# stand-in server, which each test file starts on a free port with its own
# temporary data folder and stops afterwards. Files run side by side, one per
# slot the run's concurrency budget gave the suite (TALLOWMERE_TEST_JOBS).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [[ ! -d $here/server/node_modules ]]; then
  echo "server dependencies are missing (run scripts/bootstrap)"; echo "RESULT 0 1"; exit 1
fi
cd "$here/web"
if [[ ! -f dist/index.html ]]; then
  node node_modules/vite/bin/vite.js build --logLevel warn || { echo "web build failed"; echo "RESULT 0 1"; exit 1; }
fi
node "$here/scripts/suites/vitest-suite.mjs" --config=e2e/vitest.config.ts
