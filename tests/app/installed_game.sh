#!/usr/bin/env bash
# Installs the game to a temporary prefix, moves the prefix elsewhere and plays the run-core QA
# script with the moved binary: the moved game must still find its data files, so obstacles and
# collectibles spawn. Then the same binary without its share folder must refuse to start, naming the
# paths it tried. Usage: installed_game.sh BUILD_DIR QA_SCRIPT
set -euo pipefail
build="$1"
script="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
mv "$work/prefix" "$work/moved"
game="$work/moved/bin/velquor"
[ -x "$game" ] || { echo "FAIL: no bin/velquor in the installed prefix"; exit 1; }

mkdir "$work/run"
cd "$work/run"
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
"$game" --headless --seed 1 --data-dir "$work/data" --script "$script" --output-dir . --log run.log >console.txt 2>&1 || {
  echo "FAIL: the moved game exited with $?"
  cat console.txt
  exit 1
}

fail=0
expect_log() {
  if ! grep -qF "$1" run.log; then
    echo "FAIL: the log lacks: $1"
    fail=1
  fi
}
expect_log "Spawning pattern with difficulty"
expect_log "[COLLISION] Player in critical condition"
if grep -qF "pattern set could not be loaded" run.log; then
  echo "FAIL: the moved game did not load its pattern set"
  fail=1
fi
collected="$(grep -oE '"collectibles": [0-9]+' running-state.json | grep -oE '[0-9]+$' || echo 0)"
if [ "${collected:-0}" -lt 3 ]; then
  echo "FAIL: only ${collected:-0} collectibles picked up in the opening line"
  fail=1
fi
grep -qF '"isGameOver": true' over-state.json || { echo "FAIL: the run never ended on an obstacle"; fail=1; }

# Without the share folder the game stops at start and names where it looked.
mv "$work/moved/share" "$work/share-aside"
if "$game" --headless --data-dir "$work/data" --frames 1 >missing.txt 2>&1; then
  echo "FAIL: the game started without its asset folder"
  fail=1
elif ! grep -qF "$work/moved/share/velquor/assets" missing.txt || ! grep -qF "$work/moved/bin/assets" missing.txt; then
  echo "FAIL: the start-up error does not name the paths tried:"
  cat missing.txt
  fail=1
fi
# --assets points it at the folder wherever it is.
"$game" --headless --data-dir "$work/data" --frames 1 --assets "$work/share-aside/velquor/assets" >given.txt 2>&1 ||
  { echo "FAIL: --assets DIR was not used"; cat given.txt; fail=1; }

[ $fail -eq 0 ] && echo "ok: the moved install plays the run core"
exit $fail
