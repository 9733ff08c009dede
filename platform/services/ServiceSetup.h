#pragma once
// Wiring of the engine services for the app: data folder, clock overrides, preference store, the
// network and tween modules, saving on quit, and the QA script commands.
#include <string>
#include <vector>

#include "platform/script/Script.h"

namespace vq {

struct ServiceOptions {
    std::string dataDir;    // --data-dir; empty: the platform's data folder
    std::string now;        // --now YYYY-MM-DDTHH:MM:SS (local; "Z" for UTC); empty: the system clock
    std::string timeZone;   // --tz UTC | ±HH:MM | Area/City; empty: the system zone
    std::string packageId;  // empty: "com.velquor.game"
};

// Call once after Engine::Reset / at start-up, before the scene loads. Applies the data folder,
// the time zone and then the start clock; loads the preference store; adds NetModule and
// TweenModule; makes Engine::onQuit save the store (before whatever onQuit did already). Returns
// false with *error when --now or --tz cannot be read (nothing else is changed then).
bool InstallServices(const ServiceOptions& options, std::string* error = nullptr);

// "dump prefs FILE" (the store as its file text) and "clock +SECONDS" / "clock YYYY-MM-DDTHH:MM:SS".
void RegisterServiceScriptCommands();

// The pieces behind them (tests use these directly).
ScriptAction MakeClockCommand(const std::vector<std::string>& args);  // throws ScriptError
std::string DumpPrefs();

}  // namespace vq
