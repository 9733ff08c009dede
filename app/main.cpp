// velquor: the game on the desktop (a window with sound) or headless (fixed step, scripted, silent).
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/DemoScene.h"
#include "game/scene/GameAudio.h"
#include "game/scene/GameScene.h"
#include "game/scene/GameTemplates.h"
#include "game/scene/RunReplays.h"
#include "platform/replay/ReplayFile.h"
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
#include "platform/storage/DataFolder.h"
#include "platform/storage/Prefs.h"
#include "platform/services/OnlineServices.h"
#include "platform/services/ServiceSetup.h"
#include "platform/script/Script.h"

#ifndef VQ_VERSION
#define VQ_VERSION "0.0.0"
#endif
#ifndef VQ_BUILD
#define VQ_BUILD "unknown build"
#endif

namespace {

// Exit codes, one scheme for every way out (the README lists them).
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // something at run time: no display, an unusable folder, a failed write
constexpr int kExitUsage = 2;    // a bad option or value, a script that does not read or fails

const char* kHelpFooter = R"(Controls (desktop):
  swipe with the mouse or a finger: left/right change lane, up jumps, down slides
  arrow keys: the same, at once; Escape or P: pause; a game controller: stick or d-pad, A jumps, Start
  pauses; in menus the arrows or the d-pad move between buttons and Return or A presses one.
  Close the window (or QUIT in the menu) to quit; Escape never quits.

Files:
  saves (preferences, daily tasks) go to --data-dir, by default $XDG_DATA_HOME/velquor
  (~/.local/share/velquor); the log goes to the terminal, and also to --log FILE when given; a QA
  script's dumps and screenshots go to --output-dir, by default a new folder in the temporary folder.

Exit status: 0 ok, 1 a failure at run time, 2 a bad option or a script error.)";

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "velquor: %s\n", message.c_str());
    return code;
}

// A file the game will write: its folder must exist (nothing is made on the user's behalf).
std::string OutputFileProblem(const std::string& option, const std::string& file) {
    namespace fs = std::filesystem;
    if (file.empty()) return option + ": needs a file name";
    fs::path dir = fs::path(file).parent_path();
    std::error_code ec;
    if (!dir.empty() && !fs::is_directory(dir, ec)) return option + " " + file + ": the folder " + dir.string() + " does not exist";
    if (fs::is_directory(file, ec)) return option + " " + file + ": is a folder, not a file";
    return {};
}

// The verifier's one line on standard output: what the document server reads.
int VerifyVerdict(bool verified, const std::string& reason, const vq::replay::RunResult& r = {}) {
    nlohmann::ordered_json j;
    j["verified"] = verified;
    if (verified) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(r.stateHash));
        j["score"] = r.score;
        j["runTime"] = r.runTime;
        j["collectibles"] = r.collectibles;
        j["stateHash"] = hash;
    } else {
        j["reason"] = reason;
    }
    std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stdout);
    return verified ? kExitOk : kExitFailure;
}

// A record from a file, or from standard input ("-"), at most `limit` bytes.
vq::Result<std::string> ReadRecordBytes(const std::string& source, std::size_t limit) {
    if (source != "-") {
        std::FILE* f = std::fopen(source.c_str(), "rb");
        if (!f) return vq::Result<std::string>::Fail(source + ": cannot be read");
        std::string bytes;
        char buf[65536];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() <= limit) bytes.append(buf, n);
        std::fclose(f);
        if (bytes.size() > limit) return vq::Result<std::string>::Fail("the record is larger than " + std::to_string(limit) + " bytes");
        return vq::Result<std::string>::Ok(std::move(bytes));
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return vq::Result<std::string>::Fail("the standard input cannot be read");
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
        if (bytes.size() > limit) return vq::Result<std::string>::Fail("the record is larger than " + std::to_string(limit) + " bytes");
    }
    return vq::Result<std::string>::Ok(std::move(bytes));
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Velquor: a 3D endless runner"};
    cli.footer(kHelpFooter);
    cli.set_version_flag("--version", std::string("velquor ") + VQ_VERSION + " (" + VQ_BUILD + ")",
                         "Print the version and build, then exit");
    bool headless = false, demo = false, fullscreen = false;
    unsigned seed = 1;
    int fps = 120, width = 540, height = 960;
    double seconds = -1;
    long long frames = -1;
    std::string dataDir, script, logFile, now, tz, screenshot, assetsDir, docstoreUrl;
    cli.add_flag("--headless", headless, "Run without a window or sound, at a fixed step");
    cli.add_option("--seed", seed, "Seed of the random generator")->capture_default_str();
    cli.add_option("--assets", assetsDir, "Folder of the game's data files (default: assets/ beside the program, "
                                          "then share/velquor/assets of its install prefix)");
    cli.add_option("--data-dir", dataDir, "Folder for preferences and the task file (default: the XDG data folder)");
    cli.add_option("--fps", fps, "Headless: frames per simulated second (the fixed step)")->capture_default_str()
        ->check(CLI::Range(1, 10000));
    // Limits are positive: zero frames or seconds would mean "stop at once" to one backend and "no
    // limit" to another.
    const CLI::Validator positiveSeconds(
        [](std::string& v) -> std::string {
            double d = 0;
            try {
                std::size_t used = 0;
                d = std::stod(v, &used);
                if (used != v.size()) return "must be a number of seconds, got '" + v + "'";
            } catch (const std::exception&) {
                return "must be a number of seconds, got '" + v + "'";
            }
            if (!std::isfinite(d) || d <= 0 || d > 1e7) return "must be more than 0 and at most 10000000 seconds, got " + v;
            return {};
        },
        "SECONDS > 0");
    const CLI::Validator positiveCount(
        [](std::string& v) -> std::string {
            try {
                std::size_t used = 0;
                long long n = std::stoll(v, &used);
                if (used != v.size() || n < 1 || n > 1000000000LL) return "must be a whole number from 1 to 1000000000, got " + v;
            } catch (const std::exception&) {
                return "must be a whole number from 1 to 1000000000, got '" + v + "'";
            }
            return {};
        },
        "N >= 1");
    cli.add_option("--seconds", seconds, "Stop after this much game time")->check(positiveSeconds);
    cli.add_option("--frames", frames, "Stop after this many frames")->check(positiveCount);
    cli.add_option("--script", script, "QA script to drive the run (see README)")->check(CLI::ExistingFile);
    std::string outputDir;
    cli.add_option("--output-dir", outputDir,
                   "Folder for a script's dumps and screenshots given as relative names (default: a new temporary folder)")
        ->check(CLI::ExistingDirectory);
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
    cli.add_option("--docstore", docstoreUrl, "Leaderboard document service URL (default: the embedded server)");
    cli.add_flag("--demo", demo, "Run the engine demo scene instead of the game");
    bool dev = false, gles = false;
    cli.add_flag("--gles", gles, "Render through OpenGL ES 3.0 (the phones' API) instead of OpenGL 3.3 core");
    cli.add_flag("--dev", dev, "Developer tools: F5-F7 and the script verb 'command' spawn patterns and track");
    std::string replayFile;
    cli.add_option("--replay", replayFile,
                   "Play a run record back: headless as fast as it goes, ending in status 0 only when the run ends as "
                   "recorded; in a window at its own pace (P pause, 2 and 4 speed, Home from the start, Escape quits)")
        ->check(CLI::ExistingFile);
    std::string verifyRun;
    cli.add_option("--verify-run", verifyRun,
                   "Verify a run record (FILE, or - for standard input) headless, with no network and no saves: one "
                   "line of JSON on standard output with the re-simulated result; status 0 only when it ends as recorded")
        ->type_name("FILE|-");
    std::string renderSounds;
    cli.add_option("--render-sounds", renderSounds, "Write the game's synthesised sounds and music as WAV files into DIR, then exit");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);  // prints the help, status 0
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "velquor: %s\nRun 'velquor --help' for the options.\n", e.what());
        return kExitUsage;
    }
    for (auto [option, file] : {std::pair<std::string, std::string>{"--log", logFile}, {"--screenshot", screenshot}}) {
        if (file.empty()) continue;
        if (std::string problem = OutputFileProblem(option, file); !problem.empty()) return Fail(kExitUsage, problem);
    }
    // A URL the network client cannot use is a bad value, not a game that plays offline for it.
    if (!docstoreUrl.empty()) {
        const bool http = docstoreUrl.rfind("http://", 0) == 0 || docstoreUrl.rfind("https://", 0) == 0;
        const std::size_t hostAt = docstoreUrl.find("://") + 3;
        if (!http || hostAt >= docstoreUrl.size() || docstoreUrl[hostAt] == '/' || docstoreUrl[hostAt] == ':' ||
            docstoreUrl.find_first_of(" \t\r\n") != std::string::npos)
            return Fail(kExitUsage, "--docstore: must be an http:// or https:// URL with a host, got '" + docstoreUrl + "'");
    }
    for (const auto& [at, file] : screenshotsAt)
        if (std::string problem = OutputFileProblem("--screenshot-at", file); !problem.empty())
            return Fail(kExitUsage, problem);

    using namespace vq;
    // The server's verifier: headless, silent (its one line of output is the verdict), no services.
    const bool verifying = !verifyRun.empty();
    if (verifying) {
        if (!replayFile.empty() || demo || !script.empty())
            return Fail(kExitUsage, "--verify-run cannot go with --replay, --demo or --script");
        headless = true;
        Log::SetConsole(false);
    }
    // Before any thread starts: the sound libraries read their settings at their first call.
    if (!headless) QuietSystemLibraries();
    PreferGlesContext(gles);
    if (!renderSounds.empty()) {
        std::string err;
        if (!scene::WriteGameSounds(renderSounds, &err)) return Fail(kExitFailure, "--render-sounds: " + err);
        std::printf("sounds written to %s\n", renderSounds.c_str());
        return 0;
    }
    Log::SetTimestamps(!headless);
    if (!logFile.empty()) {
        std::string err;
        if (!Log::OpenFile(logFile, &err)) return Fail(kExitFailure, "--log " + logFile + ": " + err);
    }
    // The game cannot run without its data files: stop here, naming every place looked, rather than
    // start a run with no obstacles and no collectibles.
    if (!assetsDir.empty()) AssetFolder::SetOverride(assetsDir);
    if (!demo) {
        auto assets = AssetFolder::Locate("patterns.json");
        if (!assets) return Fail(assetsDir.empty() ? kExitFailure : kExitUsage, assets.error());
        // A pattern file that cannot be read is a broken install, not a run without obstacles.
        std::string patternError;
        if (!scene::GamePatternSet(&patternError))
            return Fail(kExitFailure, scene::AssetPath("patterns.json") + ": " + patternError);
    }
    Random::InitState(seed);
    Time::targetFrameRate = fps;

    // A replay runs on a scratch data folder holding the record's saved state: the player's own saves
    // are never read or written by it.
    std::optional<replay::Record> replayRecord;
    std::string replayScratch;
    if (verifying) {
        // A record is at most a document's size; a larger input is refused before it is decoded.
        auto bytes = ReadRecordBytes(verifyRun, std::size_t{16} << 20);
        if (!bytes) return VerifyVerdict(false, bytes.error());
        auto rec = replay::Decode(*bytes);
        if (!rec) return VerifyVerdict(false, rec.error());
        if (rec->start.simulationVersion != scene::SimulationVersion())
            return VerifyVerdict(false, "recorded by another version of the game's simulation");
        std::string tmpl = (std::filesystem::temp_directory_path() / "velquor-verify-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return VerifyVerdict(false, "no scratch folder could be made");
        replayScratch = tmpl;
        dataDir = replayScratch;
        replayRecord = std::move(rec).value();
    }
    if (!replayFile.empty()) {
        if (demo) return Fail(kExitUsage, "--replay plays the game's runs; it cannot go with --demo");
        auto rec = replay::ReadFile(replayFile);
        if (!rec) return Fail(kExitFailure, "--replay " + rec.error());
        if (rec->start.simulationVersion != scene::SimulationVersion())
            return Fail(kExitFailure, "--replay " + replayFile +
                                          ": recorded by another version of the game's simulation; it cannot be replayed by this one");
        std::string tmpl = (std::filesystem::temp_directory_path() / "velquor-replay-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            return Fail(kExitFailure, "cannot make a scratch folder for the replay in " + std::filesystem::temp_directory_path().string());
        replayScratch = tmpl;
        dataDir = replayScratch;
        replayRecord = std::move(rec).value();
    }
    struct RemoveScratch {
        std::string& dir;
        ~RemoveScratch() {
            std::error_code ec;
            if (!dir.empty()) std::filesystem::remove_all(dir, ec);
        }
    } removeScratch{replayScratch};

    // Before anything starts work on another thread: a headless run waits for it where it is asked.
    Time::realtimeIsStepped = headless;
    InstallInput();
    ServiceOptions so;
    so.dataDir = dataDir;
    so.now = now;
    so.timeZone = tz;
    std::string serviceError;
    if (!InstallServices(so, &serviceError)) return Fail(kExitUsage, serviceError);
    // A data folder that cannot hold the saves stops the game now, rather than letting it play a run
    // whose progress is lost.
    {
        namespace fs = std::filesystem;
        const fs::path folder = DataFolder::Path();
        std::error_code ec;
        const char* what = dataDir.empty() ? "the data folder" : "--data-dir";
        if (!fs::is_directory(folder, ec))
            return Fail(kExitFailure, std::string(what) + " " + folder.string() + ": is not a folder that can be used");
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            return Fail(kExitFailure, std::string(what) + " " + folder.string() + ": cannot be written to");
    }
    // A script's relative output names go to --output-dir or to a folder of their own.
    if (!script.empty()) {
        if (outputDir.empty()) {
            std::string tmpl = (std::filesystem::temp_directory_path() / "velquor-output-XXXXXX").string();
            if (!::mkdtemp(tmpl.data())) return Fail(kExitFailure, "cannot make a folder for the script's output in " +
                                                                      std::filesystem::temp_directory_path().string());
            outputDir = tmpl;
        }
        SetScriptOutputFolder(outputDir);
        Log::Info("script output: {}", outputDir);
    }
    // Saves go to disk on a writer thread; the guard makes every way out of main wait for them.
    Prefs::SetWriteBehind(true);
    struct FlushPrefs {
        ~FlushPrefs() { Prefs::SetWriteBehind(false); }
    } flushPrefs;
    OnlineOptions online;
    online.docstoreUrl = docstoreUrl;
    // The verifier reaches no service: no embedded server, no analytics, no inbox.
    if (!verifying && !OnlineServices::Install(online, &serviceError)) Log::Warning("⚠ Playing offline: " + serviceError);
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

    if (replayRecord) {
        std::string err;
        if (!scene::PrepareReplay(std::move(*replayRecord), replayScratch, !headless, &err))
            return verifying ? VerifyVerdict(false, err) : Fail(kExitFailure, "--replay: " + err);
    }
    if (!SceneManager::LoadSceneNow(0))
        return verifying ? VerifyVerdict(false, "the scene could not be built")
                         : Fail(kExitFailure, "the scene could not be built (see the log)");
    if (verifying) {
        replay::Player* player = scene::ActiveReplay();
        while (player && !player->done()) player->Step();
        const std::string verdict = scene::ReplayVerdict();
        const replay::RunResult result = scene::ReplayOutcome();
        if (Engine::Get().onQuit) Engine::Get().onQuit();
        ShutdownAudio();
        Engine::Get().Reset();
        return VerifyVerdict(verdict.empty(), "the re-simulated run did not end as recorded: " + verdict, result);
    }
    if (!replayFile.empty() && headless) {
        replay::Player* player = scene::ActiveReplay();
        while (player && !player->done()) player->Step();
        const std::string verdict = scene::ReplayVerdict();
        const std::string recorded = player ? scene::DescribeResult(player->record().result) : std::string();
        if (Engine::Get().onQuit) Engine::Get().onQuit();
        ShutdownAudio();
        Log::Flush();
        Engine::Get().Reset();
        if (!verdict.empty()) return Fail(kExitFailure, "--replay " + replayFile + ": the replay did not end as recorded: " + verdict);
        std::printf("replay %s: %s: the re-simulated run matches\n", replayFile.c_str(), recorded.c_str());
        return kExitOk;
    }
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
        // A screenshot asked for a time the run never reached was not taken: a failure, said.
        for (std::size_t i = 0; i < screenshotsAt.size() && r.exitCode == 0; ++i) {
            if (shotDone[i]) continue;
            r.exitCode = 1;
            char when[96];
            std::snprintf(when, sizeof when, "the run ended at %.2f s of run time, before %g s",
                          Time::unscaledTimeAsDouble, screenshotsAt[i].first);
            char at[32];
            std::snprintf(at, sizeof at, "%g", screenshotsAt[i].first);
            r.error = std::string("--screenshot-at ") + at + " " + screenshotsAt[i].second + ": " + when +
                      "; nothing was written";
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
        d.runFrame = [](double dt) {
            if (!scene::DriveReplayFrame(dt)) Engine::Get().Frame(dt);
        };
        std::unique_ptr<ScriptRunner> runner;
        if (!script.empty()) {
            try {
                runner = std::make_unique<ScriptRunner>(LoadScript(script), script);
            } catch (const std::exception& e) {
                return Fail(kExitUsage, e.what());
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
    // The last save of the store is written before the verdict: a failed one is part of it.
    Prefs::SetWriteBehind(false);
    if (const int failed = DataFolder::FailedSaves(); failed > 0 && exitCode == 0) {
        exitCode = kExitFailure;
        error = std::to_string(failed) + (failed == 1 ? " save" : " saves") + " to the data folder " +
                DataFolder::Path().string() + " failed (the first: " + DataFolder::FirstFailedSave() +
                "); what they held is not stored";
    }
    if (!error.empty()) std::fprintf(stderr, "velquor: %s\n", error.c_str());
    Log::Flush();
    Engine::Get().Reset();
    return exitCode;
}
