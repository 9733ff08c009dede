/*
 * Keeps one process-wide switch, off until the setter turns it on.
 */
#include "game/scene/DevTools.h"

namespace scene {
namespace {
bool g_devTools = false;
}  // namespace

void SetDevTools(bool on) { g_devTools = on; }
bool DevTools() { return g_devTools; }
}  // namespace scene
