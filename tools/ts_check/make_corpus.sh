#!/usr/bin/env bash
# Builds the TypeScript corpus of the checkers: the published tarballs of
# well-known npm packages that ship their .ts/.tsx/.mts/.cts sources, plus the
# lib.*.d.ts files of the typescript package, unpacked under OUT (default
# /work/corpus/ts), and generated long chains and deep nests (OUT/pkgs/depth-cases),
# and OUT/files.txt listing them one absolute path a line.
# Tarballs are fetched with `npm pack` and unpacked, never installed: no
# dependency trees, no install scripts. Safe to run again: unpacked packages
# are kept.
#
#   make_corpus.sh [OUT]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-/work/corpus/ts}"

# name@version, pinned so that every figure is measured on the same files.
packages=(
  effect@4.2.1
  zod@4.6.7
  rxjs@7.8.2
  mobx@7.1.3
  immer@11.2.14
  @reduxjs/toolkit@2.16.0
  @tanstack/query-core@5.108.7
  @tanstack/react-query@5.108.7
  @tanstack/router-core@1.172.0
  @tanstack/react-router@1.171.0
  @tiptap/core@3.35.2
  @tiptap/react@3.35.2
  @blueprintjs/core@6.20.0
  @react-navigation/stack@7.12.1
  react-native-screens@4.31.0
  react-native-gesture-handler@3.5.1
  react-native-reanimated@4.8.1
  typescript@5.9.3
)

mkdir -p "$out/pkgs" "$out/tarballs"
for pkg in "${packages[@]}"; do
  name="${pkg%@*}"
  dir="$out/pkgs/${name//\//__}"
  if [[ -f "$dir/.done" && "$(cat "$dir/.done")" == "$pkg" ]]; then
    continue
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  tgz="$(cd "$out/tarballs" && npm pack "$pkg" --silent --loglevel=error | tail -1)"
  tar -xzf "$out/tarballs/$tgz" -C "$dir" --strip-components=1
  echo "$pkg" > "$dir/.done"
  echo "make_corpus: $pkg"
done

# Generated files no package has: every kind of flat chain 3,000 links long and every
# construct nested 1,000 levels deep (depth_cases.js), each with an unrelated function beside it.
rm -rf "$out/pkgs/depth-cases"
node "$here/depth_cases.js" --write "$out/pkgs/depth-cases" --only '^chain' --sizes 3000
node "$here/depth_cases.js" --write "$out/pkgs/depth-cases" --only '^nesting' --sizes 1000

# Sources only: declaration files of the packages are generated output, so the
# only .d.ts files taken are the compiler's own lib.*.d.ts.
{
  find "$out/pkgs" -type f \( -name '*.ts' -o -name '*.tsx' -o -name '*.mts' -o -name '*.cts' \) \
    ! -name '*.d.ts' ! -name '*.d.mts' ! -name '*.d.cts' ! -path '*/pkgs/typescript/*'
  find "$out/pkgs/typescript/lib" -maxdepth 1 -type f -name 'lib*.d.ts'
} | LC_ALL=C sort > "$out/files.txt"

count="$(wc -l < "$out/files.txt")"
bytes="$(tr '\n' '\0' < "$out/files.txt" | xargs -0 cat | wc -c)"
echo "make_corpus: $count files, $((bytes / 1000000)) MB -> $out/files.txt"
for ext in ts tsx mts cts; do
  printf '  .%s: %s\n' "$ext" "$(grep -c "\.$ext\$" "$out/files.txt" || true)"
done
