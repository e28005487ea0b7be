#!/usr/bin/env bash
# Parallelism timeline of one quorvel run: records it with perf at 4 kHz and prints how many
# threads were busy in each bucket, with the frames seen most (see timeline.py).
#
#   bench/scale/timeline.sh [--bucket MS] [--regions a,b,...] -- QUORVEL_BINARY ARGS...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
opts=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || { echo "usage: $0 [--bucket MS] [--regions a,b,...] -- BINARY ARGS..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
perf record -q -F 4000 -e cpu-clock -g -o "$work/perf.data" "$@" >/dev/null 2>"$work/err" || true
perf script -i "$work/perf.data" >"$work/script.txt" 2>/dev/null
python3 "$here/timeline.py" "$work/script.txt" --freq 4000 --threads "$(nproc)" "${opts[@]}"
