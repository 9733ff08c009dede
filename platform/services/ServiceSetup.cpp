#include "platform/services/ServiceSetup.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/core/Engine.h"
#include "platform/device/Clock.h"
#include "platform/device/Device.h"
#include "platform/net/NetModule.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/Prefs.h"
#include "platform/tween/Tween.h"

namespace vq {

bool InstallServices(const ServiceOptions& o, std::string* error) {
    // Check both clock overrides before changing anything; the zone goes first because a local
    // start time is read in it.
    if (!o.now.empty() && !DateTime::Parse(o.now)) {
        if (error) *error = "cannot read the time \"" + o.now + "\" (expected YYYY-MM-DDTHH:MM:SS)";
        return false;
    }
    if (!o.timeZone.empty() && !Clock::SetTimeZone(o.timeZone, error)) return false;
    if (!o.now.empty() && !Clock::SetNow(o.now, error)) return false;

    DataFolder::SetOverride(o.dataDir);
    if (!o.packageId.empty()) Device::SetPackageId(o.packageId);
    Prefs::Load(DataFolder::File(Prefs::DefaultFileName));

    auto& engine = Engine::Get();
    if (!engine.GetModule<NetModule>()) engine.AddModule<NetModule>();
    if (!engine.GetModule<TweenModule>()) {
        engine.AddModule<TweenModule>();
        // Hooked once per engine life (Reset clears onQuit and the modules alike).
        engine.onQuit = [previous = std::move(engine.onQuit)] {
            Prefs::Save();
            if (previous) previous();
        };
    }
    return true;
}

std::string DumpPrefs() { return Prefs::ToJsonText(); }

ScriptAction MakeClockCommand(const std::vector<std::string>& args) {
    if (args.size() != 1) throw ScriptError("usage: clock +SECONDS | clock YYYY-MM-DDTHH:MM:SS");
    const std::string& a = args[0];
    if (!a.empty() && (a[0] == '+' || a[0] == '-')) {
        errno = 0;
        char* end = nullptr;
        const double seconds = std::strtod(a.c_str(), &end);
        if (errno != 0 || end == a.c_str() || *end != '\0' || !std::isfinite(seconds))
            throw ScriptError("clock: cannot read the seconds \"" + a + "\"");
        return [seconds](int) {
            Clock::Advance(seconds);
            return true;
        };
    }
    auto when = DateTime::Parse(a, DateTimeKind::Local);
    if (!when) throw ScriptError("clock: cannot read the time \"" + a + "\" (expected YYYY-MM-DDTHH:MM:SS)");
    const DateTime w = *when;
    return [w](int) {
        Clock::SetNow(w);
        return true;
    };
}

}  // namespace vq
