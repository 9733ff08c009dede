#!/usr/bin/env bash
# Lays out the console's files in OUT (the build tree's copy beside velquor-docstore, found there as
# an installed one is): the page, its script and style, and the chart library fetched by
# tools/fetch-console-deps.sh into NODE. Without the library (no registry) the console still works,
# without charts, and this says so; the console's browser test fails in that case.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
node_dir="${1:?usage: stage.sh NODE_DIR OUT_DIR}"
out="${2:?usage: stage.sh NODE_DIR OUT_DIR}"
mkdir -p "$out/vendor"
for f in index.html console.js console.css; do
  cmp -s "$here/$f" "$out/$f" || cp "$here/$f" "$out/$f"
done
if bash "$here/../../tools/fetch-console-deps.sh" "$node_dir"; then
  for f in uPlot.iife.min.js uPlot.min.css; do
    cmp -s "$node_dir/node_modules/uplot/dist/$f" "$out/vendor/$f" || cp "$node_dir/node_modules/uplot/dist/$f" "$out/vendor/$f"
  done
  cp "$node_dir/node_modules/uplot/LICENSE" "$out/vendor/uPlot.LICENSE" 2>/dev/null || true
else
  echo "warning: the console's chart library is not installed; its charts will not draw" >&2
fi
exit 0
