#!/usr/bin/env bash
# Configures the tree with one library hidden at a time and checks that configure stops, naming the
# Debian package to install. Usage: missing_dependency.sh SOURCE_DIR
set -uo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty-pkgconfig"

fail=0
# name | how the library is hidden | the package the message must name
check() {
  local what="$1" pkg="$2"
  shift 2
  local log="$work/$what.log"
  if "$@" >"$log" 2>&1; then
    echo "FAIL: configure succeeded with $what hidden"
    fail=1
  elif ! grep -qE "apt-get install $pkg\$" "$log"; then
    echo "FAIL: hiding $what did not name $pkg:"
    cat "$log"
    fail=1
  else
    echo "ok: $what -> $pkg"
  fi
  rm -rf "$work/b"
}

cfg=(cmake -S "$src" -B "$work/b" -DVQ_BUILD_BENCH=OFF)
check SDL2 libsdl2-dev "${cfg[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON
check OpenAL libopenal-dev "${cfg[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_OpenAL=ON
check CLI11 libcli11-dev "${cfg[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON
check bullet libbullet-dev "${cfg[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_BT=ON
check GTest "libgtest-dev libgmock-dev" "${cfg[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
# A machine without any pkg-config module: the first one looked up is named.
check "every pkg-config module" libstb-dev env PKG_CONFIG_LIBDIR="$work/empty-pkgconfig" PKG_CONFIG_PATH= "${cfg[@]}"
exit $fail
