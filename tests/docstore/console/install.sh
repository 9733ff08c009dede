#!/usr/bin/env bash
# Installs the pinned playwright-core (package.json + package-lock.json beside this script) into a
# folder of the build tree, from the npm registry; the browser is Debian's chromium
# (tools/install-deps.sh). Fails loudly when npm, the registry or the browser is not there: the
# console's browser test must not pass without a real browser.
set -uo pipefail
src="$(cd "$(dirname "$0")" && pwd)"
dest="${1:?usage: install.sh DEST}"

fail() {
  echo "FAIL: $*" >&2
  echo "FAIL: the console's browser test cannot run without it." >&2
  exit 1
}

command -v node >/dev/null 2>&1 || fail "node is not installed (tools/install-deps.sh installs nodejs and npm)"
command -v npm >/dev/null 2>&1 || fail "npm is not installed (tools/install-deps.sh installs nodejs and npm)"
command -v chromium >/dev/null 2>&1 || fail "chromium is not installed (tools/install-deps.sh installs Debian's chromium)"
mkdir -p "$dest" || fail "cannot create $dest"
cp "$src/package.json" "$src/package-lock.json" "$dest/" || fail "cannot copy the package files to $dest"

want=$(node -p "require('$dest/package.json').dependencies['playwright-core']")
if [ -f "$dest/node_modules/playwright-core/package.json" ] &&
   [ "$(node -p "require('$dest/node_modules/playwright-core/package.json').version")" = "$want" ]; then
  echo "playwright-core $want is already installed in $dest"
  exit 0
fi
echo "Installing playwright-core $want from the npm registry into $dest"
cd "$dest" || fail "cannot enter $dest"
# playwright-core downloads no browser of its own; the test uses Debian's.
if ! timeout 240 npm ci --no-audit --no-fund --loglevel=error; then
  fail "npm could not install playwright-core $want from the npm registry (no network to the registry, or it refused)"
fi
got=$(node -p "require('$dest/node_modules/playwright-core/package.json').version" 2>/dev/null)
[ "$got" = "$want" ] || fail "npm installed playwright-core '$got', not the pinned $want"
echo "playwright-core $got installed"
