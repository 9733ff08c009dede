// velquor: the game on the desktop (a window with sound) or headless (fixed step, scripted, silent).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "DemoScene.h"
#include "scene/GameScene.h"
#include "platform/backend/headless/HeadlessRunner.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/audio/AudioModule.h"
#include "platform/audio/GameSounds.h"
#include "platform/backend/sdl/Desktop.h"
#include "platform/input/InputModule.h"
#include "platform/ui/Ui.h"
#include "platform/physics/Physics.h"
#include "platform/storage/Prefs.h"
#include "platform/tween/ServiceSetup.h"
#include "platform/services/OnlineServices.h"
#include "platform/script/Script.h"

int main(int argc, char** argv) {
    CLI::App cli{"Velquor: a 3D endless runner"};
    bool headless = false, demo = false, fullscreen = false;
    unsigned seed = 1;
    int fps = 120, width = 540, height = 960;
    double seconds = -1;
    long long frames = -1;
    std::string dataDir, script, logFile, now, tz, screenshot, docstoreUrl;
    cli.add_flag("--headless", headless, "Run without a window or sound, at a fixed step");
    cli.add_option("--seed", seed, "Seed of the random generator")->capture_default_str();
    cli.add_option("--data-dir", dataDir, "Folder for preferences and the task file (default: the XDG data folder)");
    cli.add_option("--fps", fps, "Headless: frames per simulated second (the fixed step)")->capture_default_str()
        ->check(CLI::Range(1, 10000));
    cli.add_option("--seconds", seconds, "Stop after this much game time")->check(CLI::NonNegativeNumber);
    cli.add_option("--frames", frames, "Stop after this many frames")->check(CLI::NonNegativeNumber);
    cli.add_option("--script", script, "QA script to drive the run (see README)")->check(CLI::ExistingFile);
    cli.add_option("--log", logFile, "Also write the log to this file");
    cli.add_option("--now", now, "Start the local clock at YYYY-MM-DDTHH:MM:SS");
    cli.add_option("--tz", tz, "Time zone of the local clock: UTC, ±HH:MM or Area/City");
    cli.add_option("--width", width, "Window width in pixels")->capture_default_str()->check(CLI::Range(64, 16384));
    cli.add_option("--height", height, "Window height in pixels")->capture_default_str()->check(CLI::Range(64, 16384));
    cli.add_flag("--fullscreen", fullscreen, "Desktop: full screen");
    cli.add_option("--screenshot", screenshot, "Write a PNG of the last frame to this file");
    cli.add_option("--docstore", docstoreUrl, "Leaderboard document service URL (default: the embedded server)");
    cli.add_flag("--demo", demo, "Run the engine demo scene instead of the game");
    std::string renderSounds;
    cli.add_option("--render-sounds", renderSounds, "Write the game's synthesised sounds and music as WAV files into DIR, then exit");
    CLI11_PARSE(cli, argc, argv);

    using namespace vq;
    if (!renderSounds.empty()) {
        std::string err;
        if (!WriteGameSounds(renderSounds, &err)) {
            std::fprintf(stderr, "velquor: %s\n", err.c_str());
            return 1;
        }
        std::printf("sounds written to %s\n", renderSounds.c_str());
        return 0;
    }
    Log::SetTimestamps(!headless);
    if (!logFile.empty()) {
        std::string err;
        if (!Log::OpenFile(logFile, &err)) {
            std::fprintf(stderr, "velquor: %s\n", err.c_str());
            return 1;
        }
    }
    Random::InitState(seed);
    Time::targetFrameRate = fps;

    InstallInput();
    ServiceOptions so;
    so.dataDir = dataDir;
    so.now = now;
    so.timeZone = tz;
    std::string serviceError;
    if (!InstallServices(so, &serviceError)) {
        std::fprintf(stderr, "velquor: %s\n", serviceError.c_str());
        return 2;
    }
    // Saves go to disk on a writer thread; the guard makes every way out of main wait for them.
    Prefs::SetWriteBehind(true);
    struct FlushPrefs {
        ~FlushPrefs() { Prefs::SetWriteBehind(false); }
    } flushPrefs;
    OnlineOptions online;
    online.docstoreUrl = docstoreUrl;
    if (!OnlineServices::Install(online, &serviceError)) Log::Warning("⚠ Playing offline: " + serviceError);
    InstallUi();
    InstallPhysics();
    // Sounds render on a worker thread while the rest starts up; the scene waits only for what is left.
    PrewarmGameSounds();
    InstallAudio(headless);
    ScriptCommands::RegisterBuiltins(fps);
    RegisterServiceScriptCommands();
    RegisterRenderScriptCommands();
    // Build index 0 is what the game loads and reloads; --demo puts the engine demo there instead.
    if (demo)
        velquor::RegisterDemoScene(0);
    else
        RegisterGameScene();

    if (!SceneManager::LoadSceneNow(0)) return 1;
    int exitCode = 0;
    std::string error;
    if (headless) {
        HeadlessOptions ho;
        ho.fps = fps;
        ho.seconds = seconds;
        ho.frames = frames;
        ho.scriptPath = script;
        ho.width = width;
        ho.height = height;
        HeadlessResult r = RunHeadless(ho);
        exitCode = r.exitCode;
        error = r.error;
        if (exitCode == 0 && !screenshot.empty() && !RenderScreenshot(screenshot, width, height, &error)) exitCode = 1;
    } else {
        DesktopOptions d;
        d.width = width;
        d.height = height;
        d.fullscreen = fullscreen;
        d.screenshotOnExit = screenshot;
        d.maxFrames = frames > 0 ? static_cast<int>(frames) : 0;
        std::unique_ptr<ScriptRunner> runner;
        if (!script.empty()) {
            try {
                runner = std::make_unique<ScriptRunner>(LoadScript(script), script);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "velquor: %s\n", e.what());
                return 2;
            }
        }
        d.beforeFrame = [&]() {
            if (seconds >= 0 && Time::unscaledTimeAsDouble >= seconds) return false;
            if (runner && !runner->Tick()) {
                if (runner->failed()) {
                    error = runner->error();
                    exitCode = 2;
                }
                return false;
            }
            return true;
        };
        int rc = RunDesktop(d);
        if (exitCode == 0) exitCode = rc;
    }
    if (Engine::Get().onQuit) Engine::Get().onQuit();
    ShutdownAudio();
    if (!error.empty()) std::fprintf(stderr, "velquor: %s\n", error.c_str());
    Log::Flush();
    Engine::Get().Reset();
    return exitCode;
}
