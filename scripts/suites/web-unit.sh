#!/usr/bin/env bash
# Vitest unit suites of the web interface, with as many workers as this
# suite's share of the run's concurrency budget (TALLOWMERE_TEST_JOBS, which
# scripts/test sets; all cores when run alone).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
jobs=${TALLOWMERE_TEST_JOBS:-$(nproc)}
cd "$here/web"
node "$here/scripts/suites/vitest-suite.mjs" --passWithNoTests "--maxWorkers=$jobs"
