#!/usr/bin/env bash
# GoogleTest suites of the desktop program, through CTest, as many at once
# as this suite's share of the run's concurrency budget (TALLOWMERE_TEST_JOBS,
# which scripts/test sets; all cores when run alone).
set -uo pipefail
build_dir=${TALLOWMERE_BUILD_DIR:?}
jobs=${TALLOWMERE_TEST_JOBS:-$(nproc)}
out=$(cd "$build_dir" && ctest -j "$jobs" -L native --output-on-failure --timeout 1800 2>&1)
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
