#!/usr/bin/env bash
# Builds the tests of the chunked filelist pass (helper threads classify chunks ahead of the
# calling thread) and of the implode (worker threads encode segments side by side) with
# ThreadSanitizer in their own build directory and runs them; any race report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TOLVANE_TSAN_BUILD:-$root/build-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TSAN=ON \
  -DTOLVANE_DEV_WARNINGS=ON >/dev/null
# The filelist pass itself, the compile and update that run it on real files, and the implode
# (its workers encode the segments of a batch side by side).
tests=(engine_filelist_scan_test engine_compiler_test engine_updater_test engine_implode_test)
cmake --build "$build" -j "$(nproc)" --target "${tests[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
mkdir -p "$build/tsan-logs"
for t in "${tests[@]}"; do
  log="$build/tsan-logs/$t.log"
  if "$build/tests/$t" > "$log" 2>&1; then
    echo "== $t under ThreadSanitizer: $(grep -m1 -E '^\[  PASSED  \]' "$log")"
  else
    echo "== $t under ThreadSanitizer: FAILED"
    tail -n 80 "$log"
    exit 1
  fi
done
