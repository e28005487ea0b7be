#!/usr/bin/env bash
# Wall time, processor time and peak memory of `--kinds lenses --json` over one file holding n top-level
# functions. Every lens definition of a file sees the file's own names, so a cost per
# definition that grows with the file makes the run quadratic in n; the default run over the
# same file is the yardstick.
#
#   bench/scale/lens_one_file.sh [-l rs|ts|py] [-s same|random|table|calls] [N ...]
#                                [-- QUORVEL [OLD]]
#
#   -l  language of the file (default rs)
#   -s  same: `fn fI(a: u8) -> u8 { a + I%5 }` and its likes, one line each;
#       random: distinct functions (seeded) with locals, branches, loops and calls to other
#       functions of the file;
#       table: the same functions and one statement listing all of them (a dispatch table);
#       calls: the same functions and one block of n method calls `obj.mI(fJ)`, each method
#       another, passing one of 50 functions                            (default same)
#   N   number of functions (default 5000 10000 20000 50000)
#   QUORVEL  binary to measure (default build/release/src/quorvel); with OLD as well, both
#       are run at each size and their JSON reports are compared byte for byte.
# Each run is bounded by QVL_BENCH_TIMEOUT seconds (default 120). The scan and Type-3 stage
# lines come from QVL_TIMING=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
lang=rs
shape=same
sizes=()
bins=()
while [ $# -gt 0 ]; do
  case "$1" in
    -l) lang=$2; shift 2 ;;
    -s) shape=$2; shift 2 ;;
    --) shift; bins=("$@"); break ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -eq 0 ] && sizes=(5000 10000 20000 50000)
[ ${#bins[@]} -eq 0 ] && bins=("$root/build/release/src/quorvel")
limit=${QVL_BENCH_TIMEOUT:-120}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

generate() {  # tree, n
  python3 - "$1" "$2" "$lang" "$shape" <<'PY'
import os, random, sys
tree, n, lang, shape = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
os.makedirs(tree)
rng = random.Random(45)

def same(i):
    if lang == "rs":
        return f"fn f{i}(a: u8) -> u8 {{ a + {i % 5} }}\n"
    if lang == "ts":
        return f"function f{i}(a: number): number {{ return a + {i % 5}; }}\n"
    return f"def f{i}(a):\n    return a + {i % 5}\n\n"

def expr(i, names):
    k = rng.randrange(4)
    other = f"f{rng.randrange(n)}"
    if k == 0:
        return f"{rng.choice(names)} + {rng.randrange(100)}"
    if k == 1:
        return f"{other}({rng.choice(names)})"
    if k == 2:
        return f"{rng.choice(names)} * {rng.choice(names)}"
    return f"{other}({rng.choice(names)} - {rng.randrange(9)})"

def random_fn(i):
    names = ["a", "b"]
    lines = []
    for s in range(rng.randrange(2, 6)):
        v = f"v{s}"
        k = rng.randrange(3)
        e = expr(i, names)
        if lang == "rs":
            if k == 0:
                lines.append(f"    let {v} = {e};")
            elif k == 1:
                lines.append(f"    let {v} = if {rng.choice(names)} > {rng.randrange(50)} {{ {e} }} else {{ {rng.choice(names)} }};")
            else:
                lines.append(f"    let mut {v} = 0;\n    for x in 0..{rng.randrange(2, 9)} {{ {v} += x + {e}; }}")
        elif lang == "ts":
            if k == 0:
                lines.append(f"  const {v} = {e};")
            elif k == 1:
                lines.append(f"  let {v} = {rng.choice(names)};\n  if ({v} > {rng.randrange(50)}) {{ {v} = {e}; }}")
            else:
                lines.append(f"  let {v} = 0;\n  for (let x = 0; x < {rng.randrange(2, 9)}; x++) {{ {v} += x + {e}; }}")
        else:
            if k == 0:
                lines.append(f"    {v} = {e}")
            elif k == 1:
                lines.append(f"    {v} = {rng.choice(names)}\n    if {v} > {rng.randrange(50)}:\n        {v} = {e}")
            else:
                lines.append(f"    {v} = 0\n    for x in range({rng.randrange(2, 9)}):\n        {v} += x + {e}")
        names.append(v)
    last = names[-1]
    body = "\n".join(lines)
    if lang == "rs":
        return f"fn f{i}(a: i64, b: i64) -> i64 {{\n{body}\n    {last}\n}}\n\n"
    if lang == "ts":
        return f"function f{i}(a: number, b: number): number {{\n{body}\n  return {last};\n}}\n\n"
    return f"def f{i}(a, b):\n{body}\n    return {last}\n\n\n"

make = random_fn if shape == "random" else same
with open(os.path.join(tree, f"gen.{lang}"), "w") as out:
    for i in range(n):
        out.write(make(i))
    names = ", ".join(f"f{i}" for i in range(n))
    calls = [f"obj.m{i}(f{i % 50})" for i in range(n)]
    if shape == "table":
        if lang == "rs":
            out.write(f"static TABLE: [fn(u8) -> u8; {n}] = [{names}];\n")
        elif lang == "ts":
            out.write(f"export const TABLE = [{names}];\n")
        else:
            out.write(f"TABLE = [{names}]\n")
    elif shape == "calls":
        if lang == "rs":
            out.write("fn main() {\n" + "".join(f"    {c};\n" for c in calls) + "}\n")
        elif lang == "ts":
            out.write("".join(f"{c};\n" for c in calls))
        else:
            out.write("".join(f"{c}\n" for c in calls))
PY
}

run() {  # label, binary, tree, json out, options...
  local label=$1 bin=$2 tree=$3 json=$4 status=0
  shift 4
  QVL_TIMING=1 /usr/bin/time -f "%e %M %U %S" -o "$work/time" timeout "$limit" "$bin" "$tree" --json "$@" \
    >"$json" 2>"$work/err" || status=$?
  read -r secs kib user sys < <(tail -n 1 "$work/time")
  local note="" stages
  [ "$status" -eq 124 ] && note="  (stopped after ${limit} s)"
  [ "$status" -gt 1 ] && [ "$status" -ne 124 ] && note="  (exit status $status)"
  stages=$(grep -E '\] (scan|pass3-type3) ' "$work/err" | awk '{printf "  %s %s ms", $2, $3}')
  printf '  %-10s wall %7.2f s  cpu %7.2f s  peak %7.1f MiB%s%s\n' "$label" "$secs" \
    "$(echo "$user + $sys" | bc -l)" "$(echo "$kib / 1024" | bc -l)" "$stages" "$note"
  return "$status"
}

for n in "${sizes[@]}"; do
  tree=$work/t$n
  generate "$tree" "$n"
  echo "n=$n ($lang, $shape, $(du -k "$tree/gen.$lang" | cut -f1) KiB)"
  run default "${bins[0]}" "$tree" "$work/default.json" || true
  new=0 old=0
  run lenses "${bins[0]}" "$tree" "$work/new.json" --kinds lenses || new=$?
  if [ ${#bins[@]} -gt 1 ]; then
    run "lenses/old" "${bins[1]}" "$tree" "$work/old.json" --kinds lenses || old=$?
    if [ "$new" -le 1 ] && [ "$old" -le 1 ]; then
      if cmp -s "$work/new.json" "$work/old.json"; then
        echo "  reports: identical ($(wc -c <"$work/new.json") bytes)"
      else
        echo "  reports: DIFFER"
      fi
    else
      echo "  reports: not compared (a run did not finish)"
    fi
  fi
  rm -rf "$tree"
done
