#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over every C++ source that the test build
# compiles (its compile_commands.json; scripts/test.sh configures it). Any finding fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TOLVANE_TEST_BUILD:-$root/build-test}"
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON \
    -DTOLVANE_DEV_WARNINGS=ON >/dev/null
fi
# One compile command per file: tests/support/*.cpp is compiled into every test program, and
# clang-tidy would check it once per command.
mkdir -p "$build/tidy"
python3 - "$build/compile_commands.json" "$build/tidy/compile_commands.json" <<'PY'
import json, sys
seen = {}
for entry in json.load(open(sys.argv[1])):
    seen.setdefault(entry["file"], entry)
json.dump(list(seen.values()), open(sys.argv[2], "w"), indent=0)
PY
mapfile -t files < <(python3 -c 'import json, sys; print("\n".join(e["file"] for e in json.load(open(sys.argv[1]))))' "$build/tidy/compile_commands.json")
log="$build/tidy.log"
if printf '%s\n' "${files[@]}" |
    xargs -P "${TIDY_JOBS:-$(nproc)}" -n 1 clang-tidy -p "$build/tidy" --quiet \
      --extra-arg=-Wno-unknown-warning-option > "$log" 2>/dev/null; then
  echo "clang-tidy: ${#files[@]} files, no findings"
else
  grep -E 'warning:|error:' "$log" | sort -u >&2
  echo "clang-tidy: findings above (checks in .clang-tidy)" >&2
  exit 1
fi
