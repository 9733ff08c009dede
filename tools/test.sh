#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: first an optimised build, then the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer. Installs missing Debian packages.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
jobs="$(nproc 2>/dev/null || echo 2)"
# A unity batch takes up to 1.6 GB to compile: no more jobs than the free memory holds.
mem_jobs=$(( $(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0) / (1600 * 1024) ))
if [ "$mem_jobs" -ge 1 ] && [ "$mem_jobs" -lt "$jobs" ]; then jobs="$mem_jobs"; fi
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null

phase() { echo "== $1 (at ${SECONDS}s)"; }
# Both passes build with Ninja (it starts a target's compiles before the libraries it links are done,
# so no core idles at a library's last file) and in unity batches (VQ_UNITY_BUILD: each heavy header
# is compiled once per batch of files, not once per file); together about 40 % less CPU time.
configure() {
  local dir="$1"
  shift
  # A build folder left by an earlier script with another generator cannot be reconfigured for Ninja.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -S "$root" -B "$dir" -G Ninja -DVQ_UNITY_BUILD=ON "$@" >/dev/null
}
phase "source tree (paths, globs, names, include loops)"
/usr/bin/python3 "$root/tools/check-tree.py"
phase "release build (warnings are errors)"
# -O2 rather than -O3: g++ 12's -O3 raises false stringop/restrict warnings inside libstdc++.
configure "$root/build-ci" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVQ_WERROR=ON
cmake --build "$root/build-ci" -j"$jobs"
phase "release tests"
ctest --test-dir "$root/build-ci" --output-on-failure -j"$jobs" --timeout 300

# -O0: the sanitizers' checks do not need the optimiser, and template-heavy files compile two to three
# times faster without it (what keeps CI short on a two-core machine).
phase "sanitizer build (address, undefined)"
configure "$root/build-ci-asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DVQ_WERROR=ON -DVQ_SANITIZE=ON -DVQ_BUILD_BENCH=OFF
cmake --build "$root/build-ci-asan" -j"$jobs"
phase "sanitizer tests"
# The pilot's exhaustive flights of every pattern (minutes under the sanitizers, the same code paths
# as their single flights) ran in the release pass; the sanitizer pass runs everything else.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-ci-asan" --output-on-failure -j"$jobs" --timeout 600 -E "^PilotTest[.]Every"
echo "== all tests passed (in ${SECONDS}s)"
