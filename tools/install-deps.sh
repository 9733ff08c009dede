#!/usr/bin/env bash
# Installs the Debian packages Velquor needs, skipping the ones already present. Safe to run
# repeatedly; needs root (or sudo) only when something is missing.
#   install-deps.sh play   what building and running the game and velquor-docstore need
#   install-deps.sh test   that and the test toolchain (the default; CI uses it)
#   install-deps.sh fuzz   that and clang with libFuzzer, for the fuzz targets of fuzz/
set -euo pipefail
mode="${1:-test}"
case "$mode" in
  play|test|fuzz) ;;
  --fuzz) mode=fuzz ;;
  *) echo "usage: install-deps.sh [play|test|fuzz]" >&2; exit 2 ;;
esac

PACKAGES=(
  cmake g++ make pkg-config ca-certificates
  libsdl2-dev libepoxy-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0 libegl1 libgles2
  libstb-dev fonts-dejavu-core
  libopenal-dev libopenal1
  libbullet-dev
  libcurl4-openssl-dev
  libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
  libsqlite3-dev
  libmicrohttpd-dev
  nlohmann-json3-dev libtweeny-dev libglm-dev libspdlog-dev libfmt-dev libcli11-dev
  python3-matplotlib  # velquor-lab's report (driven by /usr/bin/python3)
)
if [ "$mode" = test ]; then
  PACKAGES+=(
    ninja-build git xvfb xauth sox curl openssl sqlite3 wrk
    libgtest-dev libgmock-dev libbenchmark-dev
    nodejs npm
    chromium  # the lab test opens the report headless; the console test drives it
  )
fi
# The fuzz targets of fuzz/ (not part of the build or CI): tools/install-deps.sh fuzz
if [ "$mode" = fuzz ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# node/npm may come from outside Debian on some machines; only ask apt for them when absent.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
