#!/usr/bin/env bash
# Builds the browser version of Velquor into build-web/ (index.html, velquor.js/.wasm, the packed
# assets, the web app manifest and its service worker), installing what it needs first:
#   tools/web.sh                build (the first run also builds SDL2 and Bullet for the browser)
#   tools/web.sh --serve PORT   build, then serve build-web/ on http://127.0.0.1:PORT/
#   tools/web.sh --serve-only PORT   serve an existing build
# Everything downloaded or built outside the game itself (Debian's sources of SDL2 and Bullet, their
# browser builds, emscripten's library cache) lives in $VQ_WEB_CACHE, by default
# ${XDG_CACHE_HOME:-~/.cache}/velquor-web; delete that folder to start from scratch.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
serve_port=""
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --serve) serve_port="${2:-}"; shift 2 || true ;;
    --serve-only) serve_port="${2:-}"; build=0; shift 2 || true ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
if [ -n "$serve_port" ] || [ "$build" = 0 ]; then
  if ! [[ "$serve_port" =~ ^[0-9]+$ ]] || [ "$serve_port" -lt 1 ] || [ "$serve_port" -gt 65535 ]; then
    echo "web.sh: --serve needs a port number from 1 to 65535" >&2
    exit 2
  fi
fi

out="$root/build-web"
if [ "$build" = 1 ]; then
  "$root/tools/install-deps.sh" web
  cache="${VQ_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velquor-web}"
  mkdir -p "$cache"
  cache="$(cd "$cache" && pwd)"
  export VQ_WEB_CACHE="$cache"
  export EM_CONFIG="$root/tools/web/emscripten-config.py"
  jobs="$(nproc 2>/dev/null || echo 2)"
  prefix="$cache/prefix"

  # Debian's source packages through an apt configuration of our own (a deb-src entry for the
  # running release); the system's sources and lists are left alone.
  fetch_source() {  # package, folder glob it unpacks to
    local pkg="$1" glob="$2" apt="$cache/apt"
    if compgen -G "$cache/src/$glob" >/dev/null; then return 0; fi
    local codename
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
    mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$apt/sources.list.d" "$cache/src"
    echo "deb-src http://deb.debian.org/debian $codename main" >"$apt/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
      -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
    [ "$(id -u)" -eq 0 ] || opts=("${opts[@]:0:${#opts[@]}-2}")
    if [ ! -f "$apt/updated" ]; then
      apt-get "${opts[@]}" update -q >/dev/null
      touch "$apt/updated"
    fi
    (cd "$cache/src" && apt-get "${opts[@]}" source -q "$pkg" >/dev/null)
    compgen -G "$cache/src/$glob" >/dev/null || { echo "web.sh: apt-get source $pkg gave no $glob" >&2; exit 1; }
  }

  if [ ! -f "$prefix/lib/libSDL2.a" ]; then
    echo "== SDL2 for the browser (once)"
    fetch_source libsdl2 "libsdl2-2*/CMakeLists.txt"
    src="$(dirname "$(compgen -G "$cache/src/libsdl2-2*/CMakeLists.txt" | head -1)")"
    emcmake cmake -S "$src" -B "$cache/build-sdl2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSDL_SHARED=OFF \
      -DSDL_STATIC=ON -DSDL_TEST=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
    cmake --build "$cache/build-sdl2" -j"$jobs"
    cmake --install "$cache/build-sdl2" >/dev/null
  fi
  if [ ! -f "$prefix/lib/libBulletDynamics.a" ]; then
    echo "== Bullet for the browser (once)"
    fetch_source bullet "bullet-*/CMakeLists.txt"
    src="$(dirname "$(compgen -G "$cache/src/bullet-*/CMakeLists.txt" | head -1)")"
    # The four libraries the game links, nothing else (no demos, no extras, no Python).
    emcmake cmake -S "$src" -B "$cache/build-bullet" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DBUILD_SHARED_LIBS=OFF -DBUILD_BULLET2_DEMOS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF \
      -DBUILD_EXTRAS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF \
      -DBUILD_BULLET3=OFF -DINSTALL_LIBS=ON -DUSE_GLUT=OFF -DUSE_GRAPHICAL_BENCHMARK=OFF >/dev/null
    cmake --build "$cache/build-bullet" -j"$jobs" --target BulletSoftBody BulletDynamics BulletCollision LinearMath
    cmake --install "$cache/build-bullet" >/dev/null 2>&1 || true
    for lib in BulletSoftBody BulletDynamics BulletCollision LinearMath; do
      [ -f "$prefix/lib/lib$lib.a" ] || { mkdir -p "$prefix/lib"; cp "$(find "$cache/build-bullet" -name "lib$lib.a" | head -1)" "$prefix/lib/"; }
    done
    mkdir -p "$prefix/include/bullet"
    (cd "$src/src" && find . -name '*.h' -exec cp --parents {} "$prefix/include/bullet/" \;)
  fi

  echo "== Velquor for the browser"
  emcmake cmake -S "$root" -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVQ_WERROR=ON \
    -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF -DVQ_WEB_PREFIX="$prefix" -DVQ_WEB_SITE="$out" >/dev/null
  cmake --build "$out/cmake" --target velquor -j"$jobs"
  echo "Built $out/index.html. Serve it with: tools/web.sh --serve-only 8080 (then open http://127.0.0.1:8080/)"
fi

if [ -n "$serve_port" ]; then
  [ -f "$out/index.html" ] || { echo "web.sh: no build in $out (run tools/web.sh first)" >&2; exit 1; }
  exec python3 "$root/tools/web/serve.py" --port "$serve_port" --root "$out"
fi
