// The QA script reader: any bytes as a script, with the built-in commands registered. Reading may
// refuse a script only with a ScriptError naming the line; anything else is a fault.
#include <cstdint>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/input/InputModule.h"
#include "platform/script/Script.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vq::Log::SetConsole(false);
    vq::InstallInput();
    vq::ScriptCommands::RegisterBuiltins(120);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        vq::ParseScript(text, "fuzz.qa");
    } catch (const vq::ScriptError&) {
    }
    return 0;
}
