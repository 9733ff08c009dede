// Kept apart from ServiceSetup.cpp: only this file needs the script runner's registry, so tests of
// the commands themselves link without it.
#include "platform/services/ServiceSetup.h"

namespace vq {

void RegisterServiceScriptCommands() {
    ScriptCommands::Register("clock", &MakeClockCommand);
    ScriptCommands::RegisterDump("prefs", &DumpPrefs);
}

}  // namespace vq
