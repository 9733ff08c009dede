#!/usr/bin/env bash
# Runs the browser test against an existing browser build; exit 77 (skipped) when there is none.
set -uo pipefail
site="$1" out="$2"
if [ ! -f "$site/index.html" ] || [ ! -f "$site/velquor.wasm" ]; then
  echo "SKIP: the browser build is not built ($site; run tools/web.sh)"
  exit 77
fi
chromium="$(command -v chromium || true)"
if [ -z "$chromium" ]; then
  echo "SKIP: chromium is not installed"
  exit 77
fi
exec node "$(dirname "$0")/browser-test.js" --site "$site" --chromium "$chromium" --out "$out"
