/*
 * Drives the engine with one constant time step per frame until a quit request, the frame limit,
 * the end of the script or the afterFrame callback stops it, and reports the frames run, with exit
 * code 2 when the script fails to load or run.
 */
#include "HeadlessRunner.h"

#include <memory>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/script/Script.h"

namespace vq {

HeadlessResult RunHeadless(const HeadlessOptions& o) {
    HeadlessResult result;
    const int fps = o.fps > 0 ? o.fps : 120;
    const double dt = 1.0 / fps;
    Screen::width = o.width;
    Screen::height = o.height;

    std::unique_ptr<ScriptRunner> script;
    if (!o.scriptPath.empty()) {
        try {
            script = std::make_unique<ScriptRunner>(LoadScript(o.scriptPath), o.scriptPath);
        } catch (const std::exception& e) {
            result.exitCode = 2;
            result.error = e.what();
            return result;
        }
    }
    Engine& engine = Engine::Get();
    // Restores the previous flag on every way out of the function, exceptions included.
    struct SteppedClock {
        bool before = Time::realtimeIsStepped;
        SteppedClock() { Time::realtimeIsStepped = true; }
        ~SteppedClock() { Time::realtimeIsStepped = before; }
    } stepped;
    // A frame count wins over seconds, which round to the nearest frame: 0.33 s at 120 fps is
    // 39.6, so 40 frames.
    const long long frameLimit =
        o.frames >= 0 ? o.frames : (o.seconds >= 0 ? static_cast<long long>(o.seconds * fps + 0.5) : -1);
    // Without a script or a limit a headless run would never end.
    const long long limit = (frameLimit < 0 && !script) ? 10LL * fps : frameLimit;
    while (!engine.quitRequested()) {
        // Tested before the script ticks, so a script cut short by the limit leaves exit code 0.
        if (limit >= 0 && result.framesRun >= limit) break;
        if (script && !script->Tick()) {
            if (script->failed()) {
                result.exitCode = 2;
                result.error = script->error();
            }
            break;
        }
        engine.Frame(dt);
        ++result.framesRun;
        // The frame is already counted when the callback stops the run.
        if (o.afterFrame && !o.afterFrame()) break;
    }
    return result;
}

}  // namespace vq
