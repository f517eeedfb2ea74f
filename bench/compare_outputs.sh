#!/usr/bin/env bash
# Runs two tolvane binaries on the same filelists and compares what they leave: the console
# output and exit code of -C, -U (after a change to the list) and a second -U, the index bytes
# after each, the packed index (PACKPIN YES) unpacked again by a -U, and the console output and
# packet size of -A. Speed work must leave all of it byte for byte as it was.
#
#   bench/compare_outputs.sh OLD_TOLVANE NEW_TOLVANE LIST...
# Exit code 0 when everything matched; the differences are listed otherwise.
set -uo pipefail
old=$(realpath "$1") new=$(realpath "$2")
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-compare.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
failed=0

# Console output with the parts that differ from run to run made equal: the names of the
# unique temporaries.
mask() { sed 's/\.[A-Za-z0-9_]*\.tmp\b/.RANDOM.tmp/g'; }

# One binary over one list; results into $2.
run_one() {
    local bin=$1 out=$2 list=$3 packpin=$4
    local dir="$work/run" name
    name=$(basename "$list")
    rm -rf "$dir" && mkdir -p "$dir/home" "$dir/out" "$out"
    printf 'ADDRESS 2:5020/9999.42\nANOUNCEAREAPOST TEST.FILES\nPACKPIN %s\n' "$packpin" \
        >"$dir/home/TOLVANE.INI"
    cp "$list" "$dir/$name"
    touch -d '2001-02-03 04:05:06' "$dir/$name"
    export TOLVANE_HOME="$dir/home"
    (cd "$dir" && "$bin" -C "$name" </dev/null 2>&1; echo "exit $?") | mask >"$out/C.txt"
    find "$dir" -maxdepth 1 -iname '*.p[i_]n' -exec cp {} "$out/" \; -exec sh -c 'cp "$1" "$2/C-$(basename "$1")"' _ {} "$out" \;
    # A newer list: every seventh line dropped, a size changed, a new name added.
    awk 'NR % 7 != 3 { print } NR == 5 { print "ZZNEWONE.ZIP   4242  01-01-01  added" }' \
        "$list" | sed '9s/[0-9]\{3\}/777/' >"$dir/$name"
    touch -d '2002-03-04 05:06:07' "$dir/$name"
    (cd "$dir" && "$bin" -U "$name" </dev/null 2>&1; echo "exit $?") | mask >"$out/U.txt"
    (cd "$dir" && "$bin" -U "$name" </dev/null 2>&1; echo "exit $?") | mask >"$out/U2.txt"
    for f in "$dir"/*; do
        case "$f" in *.[pP][iI][nN] | *.[pP]_[nN]) cp "$f" "$out/U-$(basename "$f")" ;; esac
    done
    # The packet's name is made from the time of the run.
    (cd "$dir/out" && "$bin" -A "../$name" </dev/null 2>&1; echo "exit $?") |
        sed 's/[0-9A-F]\{8\}\.PKT/XXXXXXXX.PKT/' | mask >"$out/A.txt"
    # The packet's size (its header holds the time of the run).
    find "$dir" -name '*.pkt' -printf '%s\n' 2>/dev/null | sort >"$out/pkt-sizes.txt"
    if [ "$packpin" = YES ]; then
        # The packed index unpacked by the next run's opening: the plain index it gives.
        touch -d '2003-04-05 06:07:08' "$dir/$name"
        (cd "$dir" && "$bin" -U "$name" </dev/null 2>&1; echo "exit $?") | mask >"$out/U3.txt"
    fi
}

for list in "$@"; do
    for packpin in NO YES; do
        run_one "$old" "$work/old" "$list" "$packpin"
        run_one "$new" "$work/new" "$list" "$packpin"
        # Packed files may differ in their bytes (the packer may choose other copies); what they
        # unpack to may not. Their sizes are listed, not compared.
        if ! diff -r -x '*.[pP]_[nN]' "$work/old" "$work/new" >"$work/diff.txt"; then
            echo "DIFFERENT: $list (PACKPIN $packpin)"
            head -20 "$work/diff.txt"
            failed=1
        else
            sizes=$(find "$work/old" "$work/new" -iname '*.p_n' -printf '%f %s; ' 2>/dev/null)
            echo "same: $list (PACKPIN $packpin) ${sizes}"
        fi
        [ -n "${KEEP:-}" ] && cp -r "$work/new" "$work/new-$packpin"
        rm -rf "$work/old" "$work/new"
    done
done
exit $failed
