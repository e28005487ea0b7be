#!/usr/bin/env bash
# Wall time, peak memory and Type-3 stage times of one run over n TypeScript functions with
# different names and the same four-statement body, one constant changed (100 per file): every
# pair is alike, so the cosine join meets n^2/2 similar pairs and all n functions form one
# Type-3 group. Generated handlers and thin wrappers look like this.
#
#   bench/scale/type3_lookalike.sh [N ...] [-- QUORVEL_BINARY [BEFORE_BINARY]]
#
# Default N: 5000 10000 20000. With BEFORE_BINARY each size runs on both binaries, one after the
# other, and their --json reports are compared byte for byte. Each run is bounded by
# QVL_BENCH_TIMEOUT seconds (default 900) and QVL_BENCH_MEM_GB gigabytes of address space
# (default 8: on a shared machine an unbounded run of an old binary can take them all); a run
# over the bound ends "out of memory" with exit status 101.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sizes=()
quorvel=$root/build/release/src/quorvel
before=""
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then
    quorvel=$2
    before=${3:-}
    break
  fi
  sizes+=("$1")
  shift
done
[ ${#sizes[@]} -eq 0 ] && sizes=(5000 10000 20000)
limit=${QVL_BENCH_TIMEOUT:-900}
mem_kib=$(( ${QVL_BENCH_MEM_GB:-8} * 1024 * 1024 ))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # label, binary, tree, json out
  local label=$1 bin=$2 tree=$3 out=$4 status=0
  ( ulimit -v "$mem_kib"
    QVL_TIMING=1 /usr/bin/time -f "%e %M %U %S" -o "$work/time" timeout "$limit" "$bin" "$tree" --json \
      >"$out" 2>"$work/err" ) || status=$?
  read -r secs kib user sys < <(tail -n 1 "$work/time")
  local note=""
  [ "$status" -eq 124 ] && note="  (stopped after ${limit} s)"
  [ "$status" -gt 1 ] && [ "$status" -ne 124 ] && note="  (exit status $status: $(grep -m1 '^quorvel:' "$work/err" || true))"
  printf '  %-7s wall %8.2f s   cpu %8.2f s   peak %8.1f MiB%s\n' "$label" "$secs" \
    "$(echo "$user + $sys" | bc -l)" "$(echo "$kib / 1024" | bc -l)" "$note"
  grep -E '^\[timing\] +(scan|t3:|pass3)' "$work/err" | sed 's/^/           /' || true
  return "$status"
}

for n in "${sizes[@]}"; do
  tree=$work/t$n
  python3 - "$tree" "$n" <<'PY'
import os, sys
tree, n = sys.argv[1], int(sys.argv[2])
os.makedirs(tree)
per = 100
for k in range(0, n, per):
    with open(os.path.join(tree, f"h{k // per:05d}.ts"), "w") as out:
        for i in range(k, min(n, k + per)):
            out.write(
                f"export function handler{i}(req: Request, ctx: Context): Response {{\n"
                f"  const user = ctx.session.lookupUser(req.headers.authorization, \"strict\");\n"
                f"  const limit = {i};\n"
                f"  const rows = ctx.db.queryRows(user.accountId, req.query.page, limit);\n"
                f"  return ctx.render.json(rows, {{ status: 200, cache: \"no-store\" }});\n"
                f"}}\n\n")
PY
  echo "n=$n"
  after_ok=0
  run after "$quorvel" "$tree" "$work/after.json" || after_ok=$?
  if [ -n "$before" ]; then
    before_ok=0
    run before "$before" "$tree" "$work/before.json" || before_ok=$?
    if [ "$before_ok" -gt 1 ] || [ "$after_ok" -gt 1 ]; then
      echo "  json: not compared (a run did not finish)"
    elif cmp -s "$work/before.json" "$work/after.json"; then
      echo "  json: identical ($(wc -c <"$work/after.json") bytes)"
    else
      echo "  json: DIFFERS"
    fi
  fi
  rm -rf "$tree"
done
