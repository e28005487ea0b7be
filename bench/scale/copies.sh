#!/usr/bin/env bash
# Wall time and peak memory of the default run and of --patternology over N identical copies
# of one module (default: 2000 copies of colorsys.py from the CPython 3.13 stdlib). Identical
# copies carry no new information, so neither run should grow with the square of N.
#
#   bench/scale/copies.sh [N] [MODULE] [-- QUORVEL_BINARY]
# Each run is bounded by QVL_BENCH_TIMEOUT seconds (default 900).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
quorvel=$root/build/release/src/quorvel
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then quorvel=$2; break; fi
  args+=("$1")
  shift
done
n=${args[0]:-2000}
module=${args[1]:-$(pyenv prefix 3.13.0)/lib/python3.13/colorsys.py}
limit=${QVL_BENCH_TIMEOUT:-900}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree"
for i in $(seq 1 "$n"); do cp "$module" "$work/tree/m$i.py"; done

measure() {  # label, options...
  local label=$1 status=0
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" timeout "$limit" "$quorvel" "$work/tree" --json "$@" \
    >/dev/null 2>&1 || status=$?
  read -r secs kib < <(tail -n 1 "$work/time")
  local note=""
  [ "$status" -eq 124 ] && note="  (stopped after ${limit} s)"
  printf '%-14s wall %8.2f s   peak %8.1f MiB%s\n' "$label" "$secs" "$(echo "$kib / 1024" | bc -l)" "$note"
}

echo "$n copies of $(basename "$module")"
measure default
measure patternology --patternology
