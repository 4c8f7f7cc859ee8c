#!/usr/bin/env bash
# GoogleTest suites of the desktop program, through CTest.
set -uo pipefail
build_dir=${TALLOWMERE_BUILD_DIR:?}
out=$(cd "$build_dir" && ctest -j "$(nproc)" -L native --output-on-failure --timeout 300 2>&1)
rc=$?
echo "$out"
line=$(echo "$out" | grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' | tail -n 1)
if [[ -z $line ]]; then
  if echo "$out" | grep -q 'No tests were found'; then echo "RESULT 0 0"; exit 0; fi
  echo "RESULT 0 1"; exit 1
fi
failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
total=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
echo "RESULT $((total - failed)) $failed"
exit $rc
