# cmake -DSRC=app/web -DSITE=<site> -P StageSite.cmake: puts the page's static files beside the
# built velquor.js/.wasm/.data and stamps the service worker with a digest of the build, so that a
# new build replaces the players' offline copy.
foreach(f index.html manifest.webmanifest)
  configure_file(${SRC}/${f} ${SITE}/${f} COPYONLY)
endforeach()
set(digest "")
foreach(f velquor.js velquor.wasm velquor.data index.html)
  file(SHA256 ${SITE}/${f} h)
  string(APPEND digest ${h})
endforeach()
string(SHA256 VQ_WEB_VERSION "${digest}")
string(SUBSTRING ${VQ_WEB_VERSION} 0 16 VQ_WEB_VERSION)
configure_file(${SRC}/sw.js ${SITE}/sw.js @ONLY)
# Where the page finds the leaderboard server (?docstore=URL wins); a host edits this file.
if(NOT EXISTS ${SITE}/config.json)
  file(WRITE ${SITE}/config.json "{\"docstore\": \"\"}\n")
endif()
