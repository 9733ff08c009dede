#pragma once
// The maintenance tools (F5–F7 and the script verbs `command` and `pattern`) spawn patterns and
// currency at will, so they are for developers only: off unless `velquor --dev` turns them on.

namespace scene {
void SetDevTools(bool on);
bool DevTools();
}  // namespace scene
