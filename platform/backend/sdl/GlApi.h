#pragma once
// The GL entry points of the renderer: libepoxy on the desktop (GL 3.3 core or GLES 3.0, chosen at
// run time), the browser's WebGL 2 through emscripten's GLES 3.0 header, which is always ES.
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
inline bool epoxy_is_desktop_gl() { return false; }
// Desktop GL only (ES always samples across cube faces); named so the desktop branches compile.
#ifndef GL_TEXTURE_CUBE_MAP_SEAMLESS
#define GL_TEXTURE_CUBE_MAP_SEAMLESS 0x884F
#endif
#else
#include <epoxy/gl.h>
#endif
