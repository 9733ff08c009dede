# Every library Velquor builds on, looked up once, before any module is declared. A missing one stops
# configure with the Debian package that provides it, so a fresh machine learns what to install
# (tools/install-deps.sh installs them all).
#
#   vq_require_package(<find_package name> DEBIAN <package> [find_package arguments...])
#   vq_require_pkgconfig(<prefix> <module> DEBIAN <package>)   -> imported target PkgConfig::<prefix>
#   vq_require_header(<var> <header> DEBIAN <package>)         -> <var> holds the include folder
#
# A package can be hidden to see the message: cmake -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON ...

function(vq_missing_dependency what package)
  message(FATAL_ERROR
    "Velquor needs ${what}, which was not found. Install the Debian package ${package}:\n"
    "  sudo apt-get install ${package}\n"
    "(or run tools/install-deps.sh, which installs everything the build and the tests use).")
endfunction()

macro(vq_require_package name)
  cmake_parse_arguments(_vq_req "" "DEBIAN" "" ${ARGN})
  find_package(${name} ${_vq_req_UNPARSED_ARGUMENTS} QUIET)
  if(NOT ${name}_FOUND)
    vq_missing_dependency("${name}" "${_vq_req_DEBIAN}")
  endif()
endmacro()

macro(vq_require_pkgconfig prefix module)
  cmake_parse_arguments(_vq_req "" "DEBIAN" "" ${ARGN})
  if(CMAKE_DISABLE_FIND_PACKAGE_${prefix})
    vq_missing_dependency("${module} (pkg-config)" "${_vq_req_DEBIAN}")
  endif()
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${prefix}_FOUND)
    vq_missing_dependency("${module} (pkg-config)" "${_vq_req_DEBIAN}")
  endif()
endmacro()

macro(vq_require_header var header)
  cmake_parse_arguments(_vq_req "" "DEBIAN" "" ${ARGN})
  find_path(${var} ${header})
  if(NOT ${var})
    vq_missing_dependency("${header}" "${_vq_req_DEBIAN}")
  endif()
endmacro()

find_package(PkgConfig QUIET)
if(NOT PkgConfig_FOUND)
  vq_missing_dependency("pkg-config" "pkg-config")
endif()
if(EMSCRIPTEN)
  include(${CMAKE_CURRENT_LIST_DIR}/WebDependencies.cmake)
  return()
endif()
find_package(Threads REQUIRED)

# The engine and the game.
vq_require_package(fmt DEBIAN libfmt-dev)
vq_require_package(spdlog DEBIAN libspdlog-dev)
vq_require_package(glm DEBIAN libglm-dev)
vq_require_package(nlohmann_json DEBIAN nlohmann-json3-dev)
vq_require_package(CURL DEBIAN libcurl4-openssl-dev)
vq_require_package(CLI11 DEBIAN libcli11-dev)
vq_require_header(TWEENY_INCLUDE_DIR tweeny/tweeny.h DEBIAN libtweeny-dev)
vq_require_pkgconfig(STB stb DEBIAN libstb-dev)
vq_require_pkgconfig(BT bullet DEBIAN libbullet-dev)
# The desktop backend: window, GL, sound device.
vq_require_package(SDL2 DEBIAN libsdl2-dev)
vq_require_pkgconfig(EPOXY epoxy DEBIAN libepoxy-dev)
vq_require_package(OpenAL DEBIAN libopenal-dev)
# The document server (also the test server of the HTTP client tests).
vq_require_pkgconfig(HTTPLIB cpp-httplib DEBIAN libcpp-httplib-dev)
vq_require_package(SQLite3 DEBIAN libsqlite3-dev)

if(VQ_BUILD_TESTS)
  vq_require_package(GTest DEBIAN "libgtest-dev libgmock-dev")
endif()
if(VQ_BUILD_BENCH)
  vq_require_package(benchmark DEBIAN libbenchmark-dev)
endif()
