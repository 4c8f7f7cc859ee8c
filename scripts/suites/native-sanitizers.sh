#!/usr/bin/env bash
# The desktop program's GoogleTest suites of the modules that handle outside
# input and native memory (command arguments and secrets, JSON texts, the
# SQLite wrapper, the vault store and its sync state, the MCP server, the
# diagnostics archives, the widget snapshot, the updater manifest, set-up and
# the probe, the cloud container client and its envelopes, the widget
# extension's model) built with AddressSanitizer and UndefinedBehaviorSanitizer,
# through CTest, with the seeded mutation drivers of the request reader, the
# envelope readers and the widget snapshot decoder among them. The GTK window
# and the web-view host stay out: they would double the build on a small CI
# machine. Any report of either sanitizer fails the test it happens in.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir=${TALLOWMERE_SANITIZER_BUILD_DIR:-$here/build/native-sanitizers}
# This suite's share of the run's concurrency budget (scripts/test sets it;
# all cores when run alone), for the compile and for CTest.
jobs=${TALLOWMERE_TEST_JOBS:-$(nproc)}

# -O1 keeps the build and the instrumented run quick; -g1 keeps line numbers
# in the reports.
flags="-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
if ! cmake -S "$here/apps/native" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
  -DCMAKE_C_FLAGS_SANITIZE="$flags" -DCMAKE_CXX_FLAGS_SANITIZE="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS_SANITIZE="-fsanitize=address,undefined" \
  -DTALLOWMERE_BUILD_GUI=OFF -DTALLOWMERE_TEST_BUILD=ON >/dev/null; then
  echo "sanitizer build: configure failed"
  echo "RESULT 0 1"
  exit 1
fi
# Test folders (apps/native/tests/<name>) built and run here; the benchmarks
# and the other test programs are not built.
suites=(app bridge diagnostics mcp plugins sync vault widgets icloud widget_extension)
targets=()
for name in "${suites[@]}"; do targets+=("${name}_tests"); done
if ! cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}" tallowmere-probe; then
  echo "sanitizer build: build failed"
  echo "RESULT 0 1"
  exit 1
fi

# CTest runs the tests of every program whose test list was written when it
# was built; a program left in this folder by an earlier, wider build is
# removed with its list so that only the folders above run.
for list in "$build_dir"/tests/*_tests\[1\]_tests.cmake; do
  [[ -f $list ]] || continue
  program=${list%\[1\]_tests.cmake}
  name=$(basename "$program" _tests)
  [[ " ${suites[*]} " == *" $name "* ]] || rm -f "$program" "$list"
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$here/scripts/suites/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
out=$(cd "$build_dir" && ctest -j "$jobs" -L native --output-on-failure --timeout 1800 2>&1)
rc=$?
echo "$out"
line=$(echo "$out" | grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' | tail -n 1)
if [[ -z $line ]]; then
  echo "RESULT 0 1"; exit 1
fi
failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
total=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
echo "RESULT $((total - failed)) $failed"
exit $rc
