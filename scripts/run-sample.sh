#!/usr/bin/env bash
# Builds the program and runs its main job on the bundled sample filelist, with the sample
# settings, never the user's own: samples/home is copied into a scratch folder
# (${TMPDIR:-/tmp}/tolvane-sample) and TOLVANE_HOME points at the copy, so the log, the outbound,
# the index files and the filelist database all stay inside that folder.
#
# The main job is the viewer on the sample filelist (compiled on the first run); extra arguments
# are handed to tolvane instead (scripts/run-sample.sh -F, scripts/run-sample.sh -?).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="${TOLVANE_BUILD:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tolvane flagpeek

work="${TMPDIR:-/tmp}/tolvane-sample"
rm -rf "$work"
mkdir -p "$work/home" "$work/outbound" "$work/netmail" "$work/inbound" "$work/pin"
cp "$root/samples/home/"* "$work/home/"
sed -i "s|%TOLVANE_SAMPLE%|$work|g" "$work/home/TOLVANE.GRP"
cp "$root/samples/FILES.LST" "$work/"
cp -r "$root/samples/styles" "$work/"
# A few file requests waiting already: request lists for -F, netmail requests for the group
# "Old ArcMail point".
cp -r "$root/samples/outbound/." "$work/outbound/"
cp -r "$root/samples/netmail/." "$work/netmail/"

export TOLVANE_HOME="$work/home"
export TOLVANE_SAMPLE="$work"
tolvane="$build/frame/app/tolvane"
cd "$work"
if [ $# -gt 0 ]; then
  args=("$@")
else
  args=(-V "$work/FILES.LST")
fi
status=0
"$tolvane" "${args[@]}" || status=$?
echo
echo "Sample folder: $work (settings in $work/home, log in $work/tolvane.log)"
echo "Program: $tolvane"
echo "Run it again on the sample (the sample settings read TOLVANE_SAMPLE):"
printf '  cd %q && TOLVANE_HOME=%q TOLVANE_SAMPLE=%q %q' "$work" "$TOLVANE_HOME" "$work" "$tolvane"
printf ' %q' "${args[@]}"
echo
exit "$status"
