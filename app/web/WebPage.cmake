# The browser build's page (tools/web.sh): velquor.js and velquor.wasm, the data files and fonts
# packed into velquor.data, and the page's own files (index.html, the web app manifest, its icons
# and the offline service worker) in one folder that any static web server can serve.
if(NOT VQ_WEB_SITE)
  set(VQ_WEB_SITE ${CMAKE_BINARY_DIR}/site)
endif()
find_file(VQ_WEB_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
find_file(VQ_WEB_FONT_BOLD DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT VQ_WEB_FONT OR NOT VQ_WEB_FONT_BOLD)
  vq_missing_dependency("the DejaVu Sans fonts" fonts-dejavu-core)
endif()
set(_web ${CMAKE_CURRENT_SOURCE_DIR}/web)
set_target_properties(velquor PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${VQ_WEB_SITE})
target_link_options(velquor PRIVATE
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sFORCE_FILESYSTEM=1 -lidbfs.js
  -sEXPORTED_RUNTIME_METHODS=FS --profiling-funcs
  "SHELL:--pre-js ${_web}/pre.js"
  "SHELL:--preload-file ${VQ_ROOT}/assets@/assets"
  "SHELL:--preload-file ${VQ_WEB_FONT}@/fonts/DejaVuSans.ttf"
  "SHELL:--preload-file ${VQ_WEB_FONT_BOLD}@/fonts/DejaVuSans-Bold.ttf")
set_property(TARGET velquor APPEND PROPERTY LINK_DEPENDS ${_web}/pre.js)
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_custom_command(TARGET velquor POST_BUILD
  COMMAND Python3::Interpreter ${_web}/make-icon.py 192 ${VQ_WEB_SITE}/icon-192.png
  COMMAND Python3::Interpreter ${_web}/make-icon.py 512 ${VQ_WEB_SITE}/icon-512.png
  COMMAND ${CMAKE_COMMAND} -DSRC=${_web} -DSITE=${VQ_WEB_SITE} -P ${_web}/StageSite.cmake
  VERBATIM)
