#!/usr/bin/env bash
# Fetches the chart library of velquor-docstore's console (pinned in docstore/console/package.json
# and its lock file) from the npm registry into DEST, a folder outside the source tree (the build
# tree's). Does nothing when the pinned version is there already. Exits 1 with a message when npm or
# the registry cannot be reached.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="$root/docstore/console"
dest="${1:?usage: fetch-console-deps.sh DEST}"

fail() { echo "fetch-console-deps: $*" >&2; exit 1; }

command -v node >/dev/null 2>&1 || fail "node is not installed (tools/install-deps.sh installs nodejs and npm)"
command -v npm >/dev/null 2>&1 || fail "npm is not installed (tools/install-deps.sh installs nodejs and npm)"
mkdir -p "$dest" || fail "cannot create $dest"
cp "$src/package.json" "$src/package-lock.json" "$dest/" || fail "cannot copy the package files to $dest"
want=$(node -p "require('$dest/package.json').dependencies.uplot")
if [ -f "$dest/node_modules/uplot/package.json" ] &&
   [ "$(node -p "require('$dest/node_modules/uplot/package.json').version")" = "$want" ]; then
  exit 0
fi
echo "Installing uplot $want from the npm registry into $dest"
cd "$dest" || fail "cannot enter $dest"
timeout 240 npm ci --no-audit --no-fund --loglevel=error || fail "npm could not install uplot $want (no network to the registry, or it refused)"
got=$(node -p "require('$dest/node_modules/uplot/package.json').version" 2>/dev/null)
[ "$got" = "$want" ] || fail "npm installed uplot '$got', not the pinned $want"
