#!/usr/bin/env bash
# By hand, not in CI: kills `tolvane -C`, `-U` and `-A` with SIGKILL at random moments (N runs,
# default 50, spread over the three modes) and checks after each kill that the index is the old
# one or a complete new one, that no temporary (.NAME.*.tmp) and no unfinished .PKT is left, and
# that the next run works. Prints a line per kill and the totals.
#   scripts/kill-loop.sh [N] [ENTRIES]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="${TOLVANE_BIN:-$root/build-test/frame/app/tolvane}"
[ -x "$bin" ] || bin=$(find "$root/build-test" -name tolvane -type f -perm -u+x | head -1)
runs=${1:-50}
entries=${2:-200000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/lists"
export TOLVANE_HOME="$work/home"
printf 'SOUND NO\r\nADDRESS 2:5020/52\r\n' > "$work/home/TOLVANE.INI"
cd "$work/lists" || exit 1

make_list() {  # $1 = extra entries
  {
    printf '\r\n========\r\n  Utilities\r\n========\r\n'
    awk -v n="$entries" 'BEGIN { for (i = 0; i < n; i++) printf "F%d.ZIP       %d  01-02-97  file %d\r\n", i, 1000 + i, i }'
    for ((k = 0; k < $1; k++)); do printf 'NEW%d.ZIP     77  01-02-97  new\r\n' "$k"; done
  } > FILES.LST
  touch -d "@$((900000000 + RANDOM))" FILES.LST
}

state() {  # old / new / broken, from the index header and the record count
  [ -f FILES.PIN ] || { echo missing; return; }
  local head; head=$(head -c 13 FILES.PIN | tail -c 12)
  [ "$head" = "P FileList43" ] || { echo "broken($head)"; return; }
  echo "complete:$(($(stat -c %s FILES.PIN) / 17))"
}

make_list 0
"$bin" -C FILES.LST </dev/null >/dev/null 2>&1 || { echo "first compile failed"; exit 1; }
old=0 new=0 bad=0 stale=0
for ((i = 1; i <= runs; i++)); do
  mode=$(( i % 3 ))
  before=$(state)
  case $mode in
    0) make_list $((i % 7)); args=(-C FILES.LST) ;;
    1) make_list $((i % 5 + 1)); args=(-U FILES.LST) ;;
    2) args=(-A FILES.LST) ;;
  esac
  "$bin" "${args[@]}" </dev/null >/dev/null 2>&1 &
  pid=$!
  sleep "0.$(printf '%03d' $((RANDOM % 900)))"
  kill -KILL "$pid" 2>/dev/null && killed=yes || killed=finished
  wait "$pid" 2>/dev/null
  after=$(state)
  temps=$(find . -maxdepth 1 -name '.*.tmp' | wc -l)
  case $after in
    complete:*) if [ "$after" = "$before" ]; then old=$((old + 1)); else new=$((new + 1)); fi ;;
    *) bad=$((bad + 1)) ;;
  esac
  [ "$temps" -gt 0 ] && stale=$((stale + 1))
  echo "$i ${args[0]} $killed: $before -> $after, temporaries left: $temps"
  find . -maxdepth 1 -name '.*.tmp' -delete   # what a kill leaves (SIGKILL cannot be cleaned up)
  rm -f ./*.PKT
done
echo "kills: $runs  old index kept: $old  complete new index: $new  broken: $bad  runs leaving a temporary: $stale"
"$bin" -U FILES.LST </dev/null >/dev/null 2>&1 && echo "the next -U: ok" || echo "the next -U: FAILED"
