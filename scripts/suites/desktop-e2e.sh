#!/usr/bin/env bash
# End-to-end tests of the desktop program under Xvfb and a private D-Bus
# session: the window, the embedded web interface, commands and events through
# WebKitWebDriver, and the single-instance handover. Everything started here
# (X server, bus, driver, program) is stopped before the script ends.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir=${TALLOWMERE_BUILD_DIR:-$here/build/native}
report=$build_dir/desktop-e2e.json
rm -f "$report"

export TALLOWMERE_NATIVE_BIN=$build_dir/app/tallowmere-native
export TALLOWMERE_E2E_REPORT=$report
if [[ ! -x $TALLOWMERE_NATIVE_BIN ]]; then
  echo "desktop-e2e: $TALLOWMERE_NATIVE_BIN is missing (build with scripts/build)"
  echo "RESULT 0 1"
  exit 1
fi

cd "$here/web"
timeout --kill-after=30 1500 \
  xvfb-run -a -s "-screen 0 1920x1080x24" \
  dbus-run-session -- \
  node node_modules/vitest/vitest.mjs run --config "$here/apps/native/tests/e2e/vitest.config.mjs" "$@"
rc=$?

node -e '
const fs = require("fs");
try {
  const r = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
  // A file that failed outside its tests (a hook, an import) counts once.
  const failedFiles = r.testResults.filter(
    t => t.status === "failed" && !t.assertionResults.some(a => a.status === "failed")).length;
  console.log(`RESULT ${r.numPassedTests} ${r.numFailedTests + failedFiles}`);
} catch (e) { console.log("RESULT 0 1"); }
' "$report"
exit $rc
