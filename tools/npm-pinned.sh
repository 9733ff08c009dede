#!/usr/bin/env bash
# Installs a pinned npm package (the package.json + package-lock.json of SRC) into DEST, a folder of
# the build tree, from the npm registry, for a test that needs the real client. Fails loudly when
# node, npm, the registry or a program the test needs is not there: such a test must not pass
# without what it checks against.
#   tools/npm-pinned.sh SRC DEST PACKAGE "WHAT CANNOT RUN" [PROGRAM ...]
set -uo pipefail
src="$(cd "${1:?usage: npm-pinned.sh SRC DEST PACKAGE WHAT [PROGRAM ...]}" && pwd)"
dest="${2:?usage: npm-pinned.sh SRC DEST PACKAGE WHAT [PROGRAM ...]}"
package="${3:?usage: npm-pinned.sh SRC DEST PACKAGE WHAT [PROGRAM ...]}"
what="${4:?usage: npm-pinned.sh SRC DEST PACKAGE WHAT [PROGRAM ...]}"
shift 4

fail() {
  echo "FAIL: $*" >&2
  echo "FAIL: $what cannot run without it." >&2
  exit 1
}

command -v node >/dev/null 2>&1 || fail "node is not installed (tools/install-deps.sh installs nodejs and npm)"
command -v npm >/dev/null 2>&1 || fail "npm is not installed (tools/install-deps.sh installs nodejs and npm)"
for program in "$@"; do
  command -v "$program" >/dev/null 2>&1 || fail "$program is not installed (tools/install-deps.sh installs it)"
done
mkdir -p "$dest" || fail "cannot create $dest"
cp "$src/package.json" "$src/package-lock.json" "$dest/" || fail "cannot copy the package files to $dest"

version_of() { node -p "require('$1').version" 2>/dev/null; }
want=$(node -p "require('$dest/package.json').dependencies['$package']")
if [ -f "$dest/node_modules/$package/package.json" ] && [ "$(version_of "$dest/node_modules/$package/package.json")" = "$want" ]; then
  echo "$package $want is already installed in $dest"
  exit 0
fi

echo "Installing $package $want from the npm registry into $dest"
cd "$dest" || fail "cannot enter $dest"
if ! timeout 240 npm install --no-audit --no-fund --loglevel=error; then
  fail "npm could not install $package $want from the npm registry (no network to the registry, or it refused)"
fi
got=$(version_of "$dest/node_modules/$package/package.json")
[ "$got" = "$want" ] || fail "npm installed $package '$got', not the pinned $want"
echo "$package $got installed"
