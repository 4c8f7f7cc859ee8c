#!/usr/bin/env bash
# End-to-end tests of the desktop program under Xvfb and a private D-Bus
# session: the window, the embedded web interface, commands and events through
# WebKitWebDriver, and the single-instance handover. Everything started here
# (X server, bus, driver, program) is stopped before the script ends. The
# files run one after another (they share the display and the bus): the suite
# takes one slot of the run's concurrency budget, and its time limit is the
# one scripts/test gives it.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir=${TALLOWMERE_BUILD_DIR:-$here/build/native}

export TALLOWMERE_NATIVE_BIN=$build_dir/app/tallowmere-native
# Xvfb has no graphics card: WebKit's compositing would draw every frame with
# Mesa's software OpenGL, which costs the web process about twice the CPU
# time. The program under test draws without it; the page and its behaviour
# are the same.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
if [[ ! -x $TALLOWMERE_NATIVE_BIN ]]; then
  echo "desktop-e2e: $TALLOWMERE_NATIVE_BIN is missing (build with scripts/build)"
  echo "RESULT 0 1"
  exit 1
fi

cd "$here/web"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
xvfb-run -a -s "-screen 0 1920x1080x24" \
  dbus-run-session -- \
  node "$here/scripts/suites/vitest-suite.mjs" "--config=$here/apps/native/tests/e2e/vitest.config.mjs" "$@" | tee "$out"
rc=${PIPESTATUS[0]}
# The X server or the bus may fail before any test ran.
grep -qE '^RESULT [0-9]+ [0-9]+$' "$out" || echo "RESULT 0 1"
exit $rc
