#!/usr/bin/env bash
# Installs the pinned Firebase JS SDK (package.json + package-lock.json beside this script) into a
# folder of the build tree, from the npm registry. Fails loudly when npm or the registry is not there:
# the compatibility test must not pass without the real client.
set -uo pipefail
src="$(cd "$(dirname "$0")" && pwd)"
dest="${1:?usage: install.sh DEST}"

fail() {
  echo "FAIL: $*" >&2
  echo "FAIL: the lite SDK compatibility test cannot run without the real client." >&2
  exit 1
}

command -v node >/dev/null 2>&1 || fail "node is not installed (tools/install-deps.sh installs nodejs and npm)"
command -v npm >/dev/null 2>&1 || fail "npm is not installed (tools/install-deps.sh installs nodejs and npm)"
mkdir -p "$dest" || fail "cannot create $dest"
cp "$src/package.json" "$src/package-lock.json" "$dest/" || fail "cannot copy the package files to $dest"

want=$(node -p "require('$dest/package.json').dependencies.firebase")
if [ -f "$dest/node_modules/firebase/package.json" ] &&
   [ "$(node -p "require('$dest/node_modules/firebase/package.json').version")" = "$want" ]; then
  echo "firebase $want is already installed in $dest"
  exit 0
fi

echo "Installing firebase $want from the npm registry into $dest"
cd "$dest" || fail "cannot enter $dest"
if ! timeout 240 npm install --no-audit --no-fund --loglevel=error; then
  fail "npm could not install firebase $want from the npm registry (no network to the registry, or it refused)"
fi
got=$(node -p "require('$dest/node_modules/firebase/package.json').version" 2>/dev/null)
[ "$got" = "$want" ] || fail "npm installed firebase '$got', not the pinned $want"
echo "firebase $got installed"
