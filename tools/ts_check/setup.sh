#!/usr/bin/env bash
# Installs the pinned oracles of the TypeScript checkers (typescript and
# typescript-estree) into tools/ts_check/node_modules from the committed lock
# file. Safe to run again: it does nothing when the installed set matches.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
command -v node >/dev/null || { echo "ts_check: node is not installed" >&2; exit 1; }
want_ts=5.9.3
have_ts="$(node -p 'require("typescript").version' 2>/dev/null || true)"
have_te="$(node -p 'require("@typescript-eslint/typescript-estree/package.json").version' 2>/dev/null || true)"
want_te="$(node -p 'require("./package.json").dependencies["@typescript-eslint/typescript-estree"]')"
if [[ "$have_ts" == "$want_ts" && "$have_te" == "$want_te" ]]; then
  echo "ts_check: typescript $have_ts, typescript-estree $have_te already installed"
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
echo "ts_check: installed typescript $(node -p 'require("typescript").version')," \
  "typescript-estree $(node -p 'require("@typescript-eslint/typescript-estree/package.json").version')"
