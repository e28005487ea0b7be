#!/usr/bin/env bash
# Wall time and peak memory of one run over N files that each hold one huge function of the same
# name, as vendored copies of a generated parser or table are: in Rust a `match` of 20,000 arms
# (about 900 KB), in TypeScript a `switch` of 2,400 cases (about 150 KB). Each copy differs from
# the first in one arm of every hundred, so the copies are distinct texts, every pair of them is
# a candidate, and all of them form one cluster of the name pass.
#
#   bench/scale/huge_same_name.sh rs|ts [N ...] [-- QUORVEL_BINARY [BEFORE_BINARY]]
#       default N: 15 30 60 90 for rs, 30 60 90 for ts
#
# Prints, per N, the wall time, the peak resident memory and the QVL_TIMING stage lines. With a
# BEFORE_BINARY, that binary is run on the same tree right after, and its `--json` report is
# compared byte for byte with the first one's (when both runs finish).
# Each run is bounded by QVL_BENCH_TIMEOUT seconds (default 900) and, when QVL_BENCH_MEM_GB is
# set, by that much address space (quorvel then stops with "quorvel: out of memory").
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
lang=${1:-}
case $lang in
  rs) default_sizes=(15 30 60 90) ;;
  ts) default_sizes=(30 60 90) ;;
  *) echo "usage: $0 rs|ts [N ...] [-- QUORVEL_BINARY [BEFORE_BINARY]]" >&2; exit 2 ;;
esac
shift
sizes=()
quorvel=$root/build/release/src/quorvel
before=""
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then quorvel=$2; before=${3:-}; break; fi
  sizes+=("$1")
  shift
done
[ ${#sizes[@]} -eq 0 ] && sizes=("${default_sizes[@]}")
limit=${QVL_BENCH_TIMEOUT:-900}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

generate() {  # lang n dir
  python3 - "$@" <<'PY'
import os, random, sys
lang, n, tree = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.makedirs(tree)
arms = 20000 if lang == "rs" else 2400
for f in range(n):
    rnd = random.Random(f)
    changed = set(rnd.sample(range(arms), arms // 100))
    def value(i):
        return (i * 7919 + (f + 1) * 104729 * (i in changed)) % 1000003
    if lang == "rs":
        lines = ["pub fn decode(x: u32) -> u32 {", "    match x {"]
        lines += [f'        {i} => Some(Tok::Kw({value(i)}, "k{i % 97}")),' for i in range(arms)]
        lines += ["        _ => 0,", "    }", "}", ""]
    else:
        lines = ["export function decode(x: number): number {", "  switch (x) {"]
        lines += [f'    case {i}: return {value(i)} + lookupTableEntry{i % 97}(x, "key{i % 97}");'
                  for i in range(arms)]
        lines += ["    default: return 0;", "  }", "}", ""]
    with open(os.path.join(tree, f"m{f:03d}.{lang}"), "w") as out:
        out.write("\n".join(lines))
PY
}

measure() {  # label binary tree json
  local label=$1 binary=$2 tree=$3 json=$4 status=0
  (
    [ -n "${QVL_BENCH_MEM_GB:-}" ] && ulimit -v $((QVL_BENCH_MEM_GB * 1024 * 1024))
    QVL_TIMING=1 /usr/bin/time -f "%e %M" -o "$work/time" timeout "$limit" "$binary" "$tree" \
      --json >"$json" 2>"$work/err"
  ) || status=$?
  read -r secs kib < <(tail -n 1 "$work/time")
  local note=""
  [ "$status" -eq 124 ] && note="  (stopped after ${limit} s)"
  [ "$status" -gt 1 ] && [ "$status" -ne 124 ] && note="  (exit status $status: $(grep -m1 quorvel: "$work/err" || true))"
  printf '  %-7s wall %8.2f s   peak %8.1f MiB%s\n' "$label" "$secs" \
    "$(echo "$kib / 1024" | bc -l)" "$note"
  grep '^\[timing\]' "$work/err" | grep -E 'scan|pass1-name|pass2|pass3' | sed 's/^/            /' || true
  [ "$status" -le 1 ]
}

for n in "${sizes[@]}"; do
  tree=$work/$lang$n
  generate "$lang" "$n" "$tree"
  echo "$lang, $n files of $(du -k "$tree/m000.$lang" | cut -f1) KB"
  after_ok=0
  measure after "$quorvel" "$tree" "$work/after.json" && after_ok=1 || true
  if [ -n "$before" ]; then
    before_ok=0
    measure before "$before" "$tree" "$work/before.json" && before_ok=1 || true
    if [ $after_ok -eq 1 ] && [ $before_ok -eq 1 ]; then
      if cmp -s "$work/before.json" "$work/after.json"; then
        echo "  json: identical ($(wc -c <"$work/after.json") bytes)"
      else
        echo "  json: DIFFERENT"
      fi
    fi
  fi
  rm -rf "$tree"
done
