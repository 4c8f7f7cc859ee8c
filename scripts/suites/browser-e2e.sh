#!/usr/bin/env bash
# Browser tests: Debian's chromium (through playwright-core) against the
# stand-in server, which each test file starts on a free port with its own
# temporary data folder and stops afterwards.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [[ ! -d $here/server/node_modules ]]; then
  echo "server dependencies are missing (run scripts/bootstrap)"; echo "RESULT 0 1"; exit 1
fi
cd "$here/web"
if [[ ! -f dist/index.html ]]; then
  node node_modules/vite/bin/vite.js build --logLevel warn || { echo "web build failed"; echo "RESULT 0 1"; exit 1; }
fi
rm -f test-results/browser-e2e.json
node node_modules/vitest/vitest.mjs run --config e2e/vitest.config.ts
rc=$?
node -e '
const fs = require("fs");
try {
  const r = JSON.parse(fs.readFileSync("test-results/browser-e2e.json", "utf8"));
  const failedSuites = r.testResults.filter(t => t.status === "failed" && t.assertionResults.length === 0).length;
  console.log(`RESULT ${r.numPassedTests} ${r.numFailedTests + failedSuites}`);
} catch (e) { console.log("RESULT 0 1"); }
'
exit $rc
