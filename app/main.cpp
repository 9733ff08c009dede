// velquor: the game on the desktop (a window with sound) or headless (fixed step, scripted, silent).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/DemoScene.h"
#include "scene/GameAudio.h"
#include "scene/GameScene.h"
#include "platform/backend/headless/HeadlessRunner.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/audio/AudioModule.h"
#include "platform/backend/sdl/Desktop.h"
#include "platform/backend/sdl/OpenAlMixer.h"
#include "platform/backend/sdl/SystemHooks.h"
#include "platform/input/InputModule.h"
#include "platform/ui/Ui.h"
#include "platform/physics/Physics.h"
#include "platform/storage/AssetFolder.h"
#include "platform/storage/Prefs.h"
#include "platform/services/ServiceSetup.h"
#include "platform/script/Script.h"

int main(int argc, char** argv) {
    CLI::App cli{"Velquor: a 3D endless runner"};
    bool headless = false, demo = false, fullscreen = false;
    unsigned seed = 1;
    int fps = 120, width = 540, height = 960;
    double seconds = -1;
    long long frames = -1;
    std::string dataDir, script, logFile, now, tz, screenshot, assetsDir;
    cli.add_flag("--headless", headless, "Run without a window or sound, at a fixed step");
    cli.add_option("--seed", seed, "Seed of the random generator")->capture_default_str();
    cli.add_option("--assets", assetsDir, "Folder of the game's data files (default: assets/ beside the program, "
                                          "then share/velquor/assets of its install prefix)");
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
    std::vector<std::pair<double, std::string>> screenshotsAt;
    cli.add_option("--screenshot-at", screenshotsAt,
                   "Write a PNG of the first frame at or after SECONDS of run time to FILE (repeatable)")
        ->type_name("SECONDS FILE")
        ->check(CLI::Range(0.0, 1e7).application_index(0));
    int msaa = 4;
    cli.add_option("--msaa", msaa, "Desktop: multisample count of the window's frames (0: off)")
        ->capture_default_str()
        ->check(CLI::Range(0, 16));
    cli.add_flag("--demo", demo, "Run the engine demo scene instead of the game");
    bool dev = false, gles = false;
    cli.add_flag("--gles", gles, "Render through OpenGL ES 3.0 (the phones' API) instead of OpenGL 3.3 core");
    cli.add_flag("--dev", dev, "Developer tools: F5-F7 and the script verb 'command' spawn patterns and track");
    std::string renderSounds;
    cli.add_option("--render-sounds", renderSounds, "Write the game's synthesised sounds and music as WAV files into DIR, then exit");
    CLI11_PARSE(cli, argc, argv);

    using namespace vq;
    // Before any thread starts: the sound libraries read their settings at their first call.
    if (!headless) QuietSystemLibraries();
    PreferGlesContext(gles);
    if (!renderSounds.empty()) {
        std::string err;
        if (!scene::WriteGameSounds(renderSounds, &err)) {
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
    // The game cannot run without its data files: stop here, naming every place looked, rather than
    // start a run with no obstacles and no collectibles.
    if (!assetsDir.empty()) AssetFolder::SetOverride(assetsDir);
    if (!demo) {
        auto assets = AssetFolder::Locate("patterns.json");
        if (!assets) {
            std::fprintf(stderr, "velquor: %s\n", assets.error().c_str());
            return 2;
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
    InstallUi();
    InstallPhysics();
    InstallAudio(headless, OpenDesktopAudioDevice);
    ScriptCommands::RegisterBuiltins(fps);
    RegisterServiceScriptCommands();
    RegisterRenderScriptCommands();
    // Build index 0 is what the game loads and reloads; --demo puts the engine demo there instead.
    if (demo)
        velquor::RegisterDemoScene(0);
    else {
        scene::SetDevTools(dev);
        RegisterGameScene();
    }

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
        // Screenshots at run times: the frames are rendered offscreen only when one is due.
        std::vector<bool> shotDone(screenshotsAt.size(), false);
        std::string shotError;
        if (!screenshotsAt.empty()) {
            ho.afterFrame = [&]() {
                for (std::size_t i = 0; i < screenshotsAt.size(); ++i) {
                    if (shotDone[i] || Time::unscaledTimeAsDouble < screenshotsAt[i].first) continue;
                    shotDone[i] = true;
                    if (!RenderScreenshot(screenshotsAt[i].second, width, height, &shotError)) return false;
                    Log::Info("Screenshot written: {}", screenshotsAt[i].second);
                }
                return true;
            };
        }
        HeadlessResult r = RunHeadless(ho);
        if (!shotError.empty() && r.exitCode == 0) {
            r.exitCode = 1;
            r.error = shotError;
        }
        exitCode = r.exitCode;
        error = r.error;
        if (exitCode == 0 && !screenshot.empty() && !RenderScreenshot(screenshot, width, height, &error)) exitCode = 1;
    } else {
        DesktopOptions d;
        d.width = width;
        d.height = height;
        d.fullscreen = fullscreen;
        d.gles = gles;
        d.screenshotOnExit = screenshot;
        d.screenshotsAt = screenshotsAt;
        d.msaaSamples = msaa;
        d.onDisplayLost = [] {
            Prefs::SetWriteBehind(false);  // waits for a save under way
            Prefs::Save();
            Log::Flush();
        };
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
