#!/usr/bin/env bash
# Wall time and peak memory of quorvel against jscpd on one tree (default: the CPython 3.13
# standard library), default options, one run each after one warm-up run. jscpd is installed
# into a temporary folder from the npm registry and removed afterwards.
#
#   bench/jscpd/compare.sh [TREE] [QUORVEL_BINARY] [LANGUAGE]
#
# LANGUAGE is python (the default), typescript or rust: the jscpd formats, and the files counted.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=${1:-$(pyenv prefix 3.13.0 2>/dev/null)/lib/python3.13}
quorvel=${2:-$root/build/release/src/quorvel}
version=5.4.3
language=${3:-python}
case $language in
  python) format=python; pattern='.*\.py' ;;
  typescript) format=typescript,tsx; pattern='.*\.\(ts\|tsx\|mts\|cts\)' ;;
  rust) format=rust; pattern='.*\.rs' ;;
  *) echo "unknown language: $language" >&2; exit 2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm install --silent --no-audit --no-fund "jscpd@$version" >/dev/null 2>&1)
jscpd="$work/node_modules/.bin/jscpd"

measure() {  # label, command...
  local label=$1
  shift
  "$@" >/dev/null 2>&1 || true  # warm the page cache
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || true
  read -r secs kib < <(tail -n 1 "$work/time")
  printf '%-8s wall %7.2f s   peak %8.1f MiB\n' "$label" "$secs" "$(echo "$kib / 1024" | bc -l)"
}

echo "tree: $tree ($(find "$tree" -type f -regex "$pattern" | wc -l) $language files)"
measure quorvel "$quorvel" "$tree" --json
measure jscpd "$jscpd" --format "$format" --silent --reporters json --output "$work/out" "$tree"
