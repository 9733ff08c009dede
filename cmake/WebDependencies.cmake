# The browser build's libraries (emscripten; tools/web.sh configures it). They get the names the
# desktop's find_package and pkg-config calls give, so every module's target_link_libraries stays
# the same:
# - header-only libraries come from Debian's headers, each folder linked into the build tree on its
#   own (the host's /usr/include as a whole would bring the host's C library along);
# - SDL2 and Bullet are Debian's sources built once for the browser by tools/web.sh (VQ_WEB_PREFIX);
# - OpenAL, WebGL 2 and fetch are emscripten's own; there are no threads (docs/web.md).
if(NOT VQ_WEB_PREFIX)
  message(FATAL_ERROR "The browser build needs VQ_WEB_PREFIX (the SDL2 and Bullet builds); run tools/web.sh")
endif()

set(_vq_host_include /usr/include)
set(_vq_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_vq_headers}/all)
foreach(dir nlohmann fmt spdlog glm tweeny CLI stb)
  if(NOT EXISTS ${_vq_host_include}/${dir})
    vq_missing_dependency("the headers ${_vq_host_include}/${dir}" "(see tools/install-deps.sh web)")
  endif()
  file(CREATE_LINK ${_vq_host_include}/${dir} ${_vq_headers}/all/${dir} SYMBOLIC)
endforeach()
# stb's headers are included by their bare names, as pkg-config's -I/usr/include/stb gives them.
file(CREATE_LINK ${_vq_host_include}/stb ${_vq_headers}/stb-include SYMBOLIC)

# Standard headers emscripten's libc++ 13 lacks, ahead of its own (cmake/web/compat).
include_directories(BEFORE SYSTEM ${CMAKE_CURRENT_LIST_DIR}/web/compat ${_vq_headers}/all)
# clang 14 takes libc++ 13's coroutine library under the standard names, and says it each time.
add_compile_options(-Wno-deprecated-experimental-coroutine)

function(vq_web_interface name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${_vq_headers}/all)
endfunction()

vq_web_interface(fmt::fmt)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
vq_web_interface(spdlog::spdlog)
target_compile_definitions(spdlog::spdlog INTERFACE SPDLOG_HEADER_ONLY)
target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)
vq_web_interface(glm::glm)
vq_web_interface(nlohmann_json::nlohmann_json)
vq_web_interface(CLI11::CLI11)
set(TWEENY_INCLUDE_DIR ${_vq_headers}/all)
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)

add_library(vq_web_stb STATIC ${CMAKE_CURRENT_LIST_DIR}/web/StbImplementation.c)
target_include_directories(vq_web_stb SYSTEM PUBLIC ${_vq_headers}/stb-include ${_vq_headers}/all)
# stb's own code, not ours: its warnings are not ours to fix.
target_compile_options(vq_web_stb PRIVATE -w)
add_library(PkgConfig::STB INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::STB INTERFACE vq_web_stb)

add_library(PkgConfig::BT INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::BT SYSTEM INTERFACE ${VQ_WEB_PREFIX}/include/bullet)
target_link_libraries(PkgConfig::BT INTERFACE ${VQ_WEB_PREFIX}/lib/libBulletSoftBody.a ${VQ_WEB_PREFIX}/lib/libBulletDynamics.a
  ${VQ_WEB_PREFIX}/lib/libBulletCollision.a ${VQ_WEB_PREFIX}/lib/libLinearMath.a)

add_library(SDL2::SDL2 INTERFACE IMPORTED GLOBAL)
target_include_directories(SDL2::SDL2 SYSTEM INTERFACE ${VQ_WEB_PREFIX}/include/SDL2)
target_link_libraries(SDL2::SDL2 INTERFACE ${VQ_WEB_PREFIX}/lib/libSDL2.a)
target_link_options(SDL2::SDL2 INTERFACE -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2)

# The renderer's GL header is emscripten's GLES 3.0 one (platform/backend/sdl/GlApi.h).
add_library(PkgConfig::EPOXY INTERFACE IMPORTED GLOBAL)
add_library(OpenAL::OpenAL INTERFACE IMPORTED GLOBAL)
target_link_options(OpenAL::OpenAL INTERFACE -lopenal)
# emscripten ships al.h and alc.h only; the extension headers (names and function types, looked up
# at run time) are Debian's.
file(MAKE_DIRECTORY ${_vq_headers}/openal/AL)
foreach(h alext.h efx.h efx-creative.h)
  if(EXISTS ${_vq_host_include}/AL/${h})
    file(CREATE_LINK ${_vq_host_include}/AL/${h} ${_vq_headers}/openal/AL/${h} SYMBOLIC)
  endif()
endforeach()
# alext.h names "al.h" and "alc.h" without their folder: those forward to emscripten's.
file(MAKE_DIRECTORY ${_vq_headers}/openal-fwd)
file(WRITE ${_vq_headers}/openal-fwd/al.h "#include <AL/al.h>\n#ifndef AL_APIENTRY\n#define AL_APIENTRY\n#endif\n")
file(WRITE ${_vq_headers}/openal-fwd/alc.h "#include <AL/alc.h>\n#ifndef ALC_APIENTRY\n#define ALC_APIENTRY\n#endif\n")
target_include_directories(OpenAL::OpenAL SYSTEM INTERFACE ${_vq_headers}/openal ${_vq_headers}/openal-fwd)

# C++ exceptions as WebAssembly exceptions (the game catches them; emscripten's default aborts).
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)
# The engine's routines hand over from one coroutine to the next (symmetric transfer), which clang
# compiles to guaranteed tail calls: WebAssembly's tail-call feature (Chrome 112, Firefox 121,
# Safari 18.2).
add_compile_options(-mtail-call)
add_link_options(-mtail-call)
