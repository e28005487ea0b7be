#!/usr/bin/env bash
# Installs what is missing, builds, and runs quorvel on the sample tree shipped in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
status=0
./build/release/src/quorvel examples/sample --repo-root examples/sample || status=$?
echo "(exit code $status: 1 means an ERROR finding remains, which is what a CI gate fails on)"
