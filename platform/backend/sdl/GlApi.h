#pragma once
// The GL entry points of the renderer: libepoxy on the desktop (GL 3.3 core or GLES 3.0, chosen at
// run time), the browser's WebGL 2 through emscripten's GLES 3.0 header, which is always ES.
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
inline bool epoxy_is_desktop_gl() { return false; }
#else
#include <epoxy/gl.h>
#endif
