#!/usr/bin/env bash
# Wall time and peak memory of one run over a name group of n functions, all named f, whose
# bodies differ in one constant (`return a + i`): every pair is a candidate and all of them
# form one cluster, so the name pass does its quadratic work with nothing to prune.
#
#   bench/scale/name_group.sh [N ...] [-- QUORVEL_BINARY]     (default N: 10000)
# Each run is bounded by QVL_BENCH_TIMEOUT seconds (default 900).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sizes=()
quorvel=$root/build/release/src/quorvel
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then quorvel=$2; break; fi
  sizes+=("$1")
  shift
done
[ ${#sizes[@]} -eq 0 ] && sizes=(10000)
limit=${QVL_BENCH_TIMEOUT:-900}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in "${sizes[@]}"; do
  tree=$work/f$n
  python3 - "$tree" "$n" <<'PY'
import os, sys
tree, n = sys.argv[1], int(sys.argv[2])
os.makedirs(tree)
per = 1000
for k in range(0, n, per):
    with open(os.path.join(tree, f"m{k // per:05d}.py"), "w") as out:
        for i in range(k, min(n, k + per)):
            out.write(f"def f(a):\n    return a + {i}\n\n\n")
PY
  status=0
  /usr/bin/time -f "%e %M" -o "$work/time" timeout "$limit" "$quorvel" "$tree" --json \
    >"$work/out.json" 2>/dev/null || status=$?
  read -r secs kib < <(tail -n 1 "$work/time")
  note=""
  [ "$status" -eq 124 ] && note="  (stopped after ${limit} s)"
  [ "$status" -gt 1 ] && [ "$status" -ne 124 ] && note="  (exit status $status)"
  printf 'n=%-7s wall %8.2f s   peak %8.1f MiB%s\n' "$n" "$secs" "$(echo "$kib / 1024" | bc -l)" "$note"
  rm -rf "$tree"
done
