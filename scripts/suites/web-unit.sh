#!/usr/bin/env bash
# Vitest unit suites of the web interface (and the stand-in server's, when present).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$here/web"
rm -f test-results/vitest.json
node node_modules/vitest/vitest.mjs run --passWithNoTests
rc=$?
node -e '
const fs = require("fs");
try {
  const r = JSON.parse(fs.readFileSync("test-results/vitest.json", "utf8"));
  const failedSuites = r.testResults.filter(t => t.status === "failed" && t.assertionResults.length === 0).length;
  console.log(`RESULT ${r.numPassedTests} ${r.numFailedTests + failedSuites}`);
} catch (e) { console.log("RESULT 0 1"); }
'
exit $rc
