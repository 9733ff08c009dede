# Emscripten settings of the browser build (tools/web.sh names this file in EM_CONFIG).
# Debian's own settings freeze the cache of system libraries, so that nothing can be built into it;
# this file keeps Debian's tools and puts a writable cache outside the source tree instead.
import os

_cache_root = os.environ.get('VQ_WEB_CACHE') or os.path.join(
    os.environ.get('XDG_CACHE_HOME') or os.path.expanduser('~/.cache'), 'velquor-web')

EMSCRIPTEN_ROOT = '/usr/share/emscripten'
LLVM_ROOT = '/usr/bin'
BINARYEN_ROOT = '/usr'
NODE_JS = '/usr/bin/node'
LLVM_ADD_VERSION = '14'
CLANG_ADD_VERSION = '14'
FROZEN_CACHE = False
CACHE = os.path.join(_cache_root, 'emscripten')

# Emscripten's JavaScript tools need Debian's node modules (acorn, from node-acorn); a node from
# outside Debian does not look in their folder by itself.
if os.path.isdir('/usr/share/nodejs') and '/usr/share/nodejs' not in os.environ.get('NODE_PATH', ''):
    os.environ['NODE_PATH'] = os.pathsep.join(p for p in ['/usr/share/nodejs', os.environ.get('NODE_PATH', '')] if p)
