#!/usr/bin/env bash
# Stage times of the two advisory passes: runs `--patternology --converge` R times over a tree
# with QVL_TIMING set and prints the median of each stage and phase line (pass4-pattern and its
# pf:/pat: lines, pass5-converge and its cv: lines, in ms), with the run's wall and CPU time (s)
# and peak memory (KiB).
#
#   bench/advisory/stages.sh [TREE] [R] [-- QUORVEL_BINARY]
# TREE defaults to the CPython 3.13 standard library, R to 3. The stage lines measure wall time,
# so on a shared machine compare medians of several runs, or the CPU times, between builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
quorvel=$root/build/release/src/quorvel
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then quorvel=$2; break; fi
  args+=("$1")
  shift
done
tree=${args[0]:-$(pyenv prefix 3.13.0)/lib/python3.13}
runs=${args[1]:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for r in $(seq 1 "$runs"); do
  QVL_TIMING=1 /usr/bin/time -f "[timing] run-wall %e s\n[timing] run-cpu %U+%S s\n[timing] run-rss %M KiB" \
    "$quorvel" "$tree" --json --patternology --converge 2>"$work/err.$r" >/dev/null || true
done
# One line per stage: its name and the median of its values over the runs.
cat "$work"/err.* | grep '^\[timing\]' | grep -E 'pass4|pass5|pat:|pf:|ps:|cv:|run-' |
  sed -E 's/^\[timing\] +//; s/\+/ /' |
  awk '{ name = $1; if (name ~ /^pat:N-/) next;
         v = (name == "run-cpu") ? $2 + $3 : $2;
         if (!(name in n)) order[++k] = name;
         vals[name, ++n[name]] = v }
       END { for (i = 1; i <= k; i++) { name = order[i]; c = n[name];
               for (a = 1; a <= c; a++) s[a] = vals[name, a];
               for (a = 1; a <= c; a++) for (b = a + 1; b <= c; b++)
                 if (s[b] < s[a]) { t = s[a]; s[a] = s[b]; s[b] = t }
               printf "%-16s %10.1f\n", name, s[int((c + 1) / 2)] } }'
