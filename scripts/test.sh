#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; ctest's summary is the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --preset release -j "$(nproc)"
