#!/usr/bin/env bash
# Wall time and peak memory of quorvel against jscpd, default options, one run each after one
# warm-up run. jscpd is installed into a temporary folder from the npm registry and removed
# afterwards (or taken from JSCPD=/path/to/jscpd).
#
#   bench/jscpd/compare.sh [TREE ...]   trees given by path (default: the CPython 3.13 stdlib)
#   bench/jscpd/compare.sh --pyenv      S, M and L built from the pyenv standard libraries:
#       S = 3.13 as installed; M = 3.11-3.13 and L = every 3.x, side by side in one tree each,
#       without site-packages (hard links, or copies across file systems, under QVL_TREES,
#       default /tmp/quorvel-pyenv-trees). Near-identical copies of one library, as vendored
#       code is: the case where time can grow faster than the input.
#
# QUORVEL=binary (default: the release build) and, to show a change, BEFORE=binary: both are
# measured on every tree, in turn. QUORVEL_ARGS adds options to every quorvel run.
# LANGUAGE=python (the default), typescript or rust: jscpd's formats, and the files counted.
# ONE_CORE=1 also times quorvel pinned to one processor (taskset -c 0), for the speed-up of all
# processors over one.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
quorvel=${QUORVEL:-$root/build/release/src/quorvel}
before=${BEFORE:-}
version=5.4.3
read -r -a extra <<<"${QUORVEL_ARGS:-}"
case ${LANGUAGE:-python} in
  python) format=python; pattern='.*\.py' ;;
  typescript) format=typescript,tsx; pattern='.*\.\(ts\|tsx\|mts\|cts\)' ;;
  rust) format=rust; pattern='.*\.rs' ;;
  *) echo "unknown LANGUAGE: $LANGUAGE" >&2; exit 2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${JSCPD:-}" ]; then
  jscpd=$JSCPD
else
  (cd "$work" && npm install --silent --no-audit --no-fund "jscpd@$version" >/dev/null 2>&1)
  jscpd="$work/node_modules/.bin/jscpd"
fi

build_pyenv_trees() {  # prints "label path" lines
  local base=${QVL_TREES:-/tmp/quorvel-pyenv-trees}
  python3 - "$base" <<'PY'
import os, re, shutil, subprocess, sys
base = sys.argv[1]
root = subprocess.run(["pyenv", "root"], capture_output=True, text=True, check=True).stdout.strip()
latest = {}
for v in os.listdir(os.path.join(root, "versions")):
    m = re.fullmatch(r"3\.(\d+)\.(\d+)", v)
    if m:
        key = int(m.group(1))
        if key not in latest or int(m.group(2)) > int(latest[key].split(".")[2]):
            latest[key] = v
minors = sorted(latest)
def lib(minor):
    return os.path.join(root, "versions", latest[minor], "lib", f"python3.{minor}")
def fill(tree, chosen):
    if os.path.isdir(tree):
        return
    for minor in chosen:
        src = lib(minor)
        for dirpath, dirnames, filenames in os.walk(src):
            if dirpath == src and "site-packages" in dirnames:
                dirnames.remove("site-packages")
            for name in filenames:
                if not name.endswith(".py"):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), src)
                dest = os.path.join(tree, f"3.{minor}", rel)
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                try:
                    os.link(os.path.join(dirpath, name), dest)
                except OSError:
                    shutil.copy2(os.path.join(dirpath, name), dest)
print("S", lib(13))
fill(os.path.join(base, "M"), [m for m in minors if m >= 11])
print("M", os.path.join(base, "M"))
fill(os.path.join(base, "L"), minors)
print("L", os.path.join(base, "L"))
PY
}

measure() {  # label, command...
  local label=$1
  shift
  "$@" >/dev/null 2>&1 || true  # warm the page cache
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>&1 || true
  read -r secs kib user sys < <(tail -n 1 "$work/time")
  # Processor time as well: on a busy machine it moves far less than the wall time.
  printf '  %-8s wall %8.2f s   cpu %8.2f s   peak %8.1f MiB\n' "$label" "$secs" \
    "$(echo "$user + $sys" | bc -l)" "$(echo "$kib / 1024" | bc -l)"
}

trees=()
if [ "${1:-}" = "--pyenv" ]; then
  while read -r label path; do trees+=("$label=$path"); done < <(build_pyenv_trees)
elif [ $# -gt 0 ]; then
  for t in "$@"; do trees+=("$(basename "$t")=$t"); done
else
  trees=("S=$(pyenv prefix 3.13.0)/lib/python3.13")
fi

for entry in "${trees[@]}"; do
  label=${entry%%=*}
  tree=${entry#*=}
  echo "$label: $tree ($(find "$tree" -type f -regex "$pattern" | wc -l) ${LANGUAGE:-python} files)"
  [ -n "$before" ] && measure before "$before" "$tree" --json "${extra[@]}"
  measure quorvel "$quorvel" "$tree" --json "${extra[@]}"
  [ -n "${ONE_CORE:-}" ] && measure '1 core' taskset -c 0 "$quorvel" "$tree" --json "${extra[@]}"
  measure jscpd "$jscpd" --format "$format" --silent --reporters json --output "$work/out" "$tree"
done
