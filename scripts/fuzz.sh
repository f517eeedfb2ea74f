#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build directory and runs each for a
# bounded time (FUZZ_SECONDS, default 60), FUZZ_PARALLEL targets at a time (default: the number of
# cores). Targets are every fuzz_* executable of tests/fuzz. A crash fails the run; its
# reproducer is left in the build directory's fuzz-artifacts/ and the target's log is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TOLVANE_FUZZ_BUILD:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
parallel="${FUZZ_PARALLEL:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTOLVANE_BUILD_FUZZERS=ON -DTOLVANE_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer" >/dev/null
targets=$(sed -n 's/^tolvane_fuzzer(\([a-z_0-9]*\).*/\1/p' "$root"/tests/fuzz/CMakeLists.txt)
# shellcheck disable=SC2086
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}" --target $targets
mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"

run_one() {
  local t=$1 corpus="$build/fuzz-corpus/$1" seeds="$root/tests/fuzz/seeds/$1"
  mkdir -p "$corpus"
  local args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  if "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/fuzz-artifacts/$t-" -print_final_stats=1 "${args[@]}" \
      > "$build/fuzz-logs/$t.log" 2>&1; then
    echo "== $t: ${seconds}s, $(grep -m1 'stat::number_of_executed_units' "$build/fuzz-logs/$t.log" | awk '{print $2}') runs, no findings"
  else
    echo "== $t: FAILED"
    tail -n 60 "$build/fuzz-logs/$t.log"
    return 1
  fi
}
export -f run_one
export build root seconds
# shellcheck disable=SC2086
printf '%s\n' $targets | xargs -P "$parallel" -I{} bash -c 'run_one {}'
