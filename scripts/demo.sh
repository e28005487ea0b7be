#!/usr/bin/env bash
# Installs what is missing, builds the tool, and runs quorvel on the sample tree shipped in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the tool itself: the tests, benchmarks and checkers are test.sh's business.
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quorvel
status=0
./build/release/src/quorvel examples/sample --repo-root examples/sample || status=$?
echo "(exit code $status: 1 means an ERROR finding remains, which is what a CI gate fails on)"
