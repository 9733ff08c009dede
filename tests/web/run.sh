#!/usr/bin/env bash
# Runs the browser test against an existing browser build; exit 77 (skipped) when there is none.
#   run.sh SITE OUT [VELQUOR-DOCSTORE]
set -uo pipefail
site="$1" out="$2" docstore="${3:-}"
if [ ! -f "$site/index.html" ] || [ ! -f "$site/velquor.wasm" ]; then
  echo "SKIP: the browser build is not built ($site; run tools/web.sh)"
  exit 77
fi
chromium="$(command -v chromium || true)"
if [ -z "$chromium" ]; then
  echo "SKIP: chromium is not installed"
  exit 77
fi
extra=()
if [ -n "$docstore" ]; then
  # A page on another origin reaches the server only if the server allows that origin (CORS).
  if "$docstore" --help 2>/dev/null | grep -q -- '--cors-origin'; then
    extra=(--docstore "$docstore")
  else
    echo "NOTE: $docstore has no --cors-origin: the page's score is not sent to a board in this run"
  fi
fi
exec node "$(dirname "$0")/browser-test.js" --site "$site" --chromium "$chromium" --out "$out" "${extra[@]}"
