#!/usr/bin/env bash
# Builds the program and runs its main job on the bundled sample filelist, with the sample
# settings (TOLVANE_HOME=samples/home), never the user's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="${TOLVANE_BUILD:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tolvane
export TOLVANE_HOME="$root/samples/home"
work="${TMPDIR:-/tmp}/tolvane-sample"
mkdir -p "$work"
exec "$build/frame/app/tolvane" -?
