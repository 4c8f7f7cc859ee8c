#!/usr/bin/env bash
# Tests of the stand-in server (node's test runner over the TypeScript
# sources), as many files at once as this suite's share of the run's
# concurrency budget (TALLOWMERE_TEST_JOBS, which scripts/test sets; all cores
# when run alone).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
jobs=${TALLOWMERE_TEST_JOBS:-$(nproc)}
cd "$here/server"
mapfile -t files < <(find src -name '*.test.ts' | sort)
if ((${#files[@]} == 0)); then echo "RESULT 0 0"; exit 0; fi
out=$(node --import tsx --test --test-reporter=tap "--test-concurrency=$jobs" "${files[@]}" 2>&1)
rc=$?
echo "$out"
pass=$(echo "$out" | sed -nE 's/^# pass ([0-9]+)$/\1/p' | tail -n 1)
fail=$(echo "$out" | sed -nE 's/^# fail ([0-9]+)$/\1/p' | tail -n 1)
cancelled=$(echo "$out" | sed -nE 's/^# cancelled ([0-9]+)$/\1/p' | tail -n 1)
if [[ -z $pass || -z $fail ]]; then echo "RESULT 0 1"; exit 1; fi
fail=$((fail + ${cancelled:-0}))
if [[ $rc != 0 && $fail == 0 ]]; then fail=1; fi
echo "RESULT $pass $fail"
[[ $fail == 0 ]]
