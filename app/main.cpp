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
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/audio/AudioModule.h"
#include "platform/backend/sdl/Desktop.h"
#include "platform/backend/sdl/OpenAlMixer.h"
#include "platform/backend/sdl/SdlClipboard.h"
#include "platform/backend/sdl/SystemHooks.h"
#include "platform/input/InputModule.h"
#include "platform/ui/Ui.h"
#include "platform/physics/Physics.h"
#include "platform/storage/AssetFolder.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/FileIO.h"
#include "platform/storage/Prefs.h"
#include "platform/services/OnlineServices.h"
#ifndef __EMSCRIPTEN__
#include "app/server/EmbeddedDocstore.h"
#endif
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
std::string gVerifiedDevice;  // the record's device, reported with every verdict

int VerifyVerdict(bool verified, const std::string& reason, const vq::replay::RunResult& r = {}) {
    nlohmann::ordered_json j;
    j["verified"] = verified;
    if (!gVerifiedDevice.empty()) j["device"] = gVerifiedDevice;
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

// Everything the command line sets.
struct Options {
    bool headless = false, demo = false, fullscreen = false, dev = false, gles = false;
    unsigned seed = 1;
    int fps = 120, width = 540, height = 960, msaa = -1;  // -1: the renderer's default
    bool unpaced = false;
    double seconds = -1;
    long long frames = -1;
    std::string dataDir, script, outputDir, logFile, now, tz, screenshot, assetsDir, docstoreUrl;
    std::vector<std::pair<double, std::string>> screenshotsAt;
    std::string replayFile, verifyRun, renderSounds;
    bool verifying() const { return !verifyRun.empty(); }
};

// Limits are positive: zero frames or seconds would mean "stop at once" to one backend and "no
// limit" to another.
std::string PositiveSeconds(std::string& v) {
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
}

std::string PositiveCount(std::string& v) {
    try {
        std::size_t used = 0;
        long long n = std::stoll(v, &used);
        if (used != v.size() || n < 1 || n > 1000000000LL) return "must be a whole number from 1 to 1000000000, got " + v;
    } catch (const std::exception&) {
        return "must be a whole number from 1 to 1000000000, got '" + v + "'";
    }
    return {};
}

// Reads the command line into `o`; an exit status when the program ends here (help, version, a bad
// option or a bad output file).
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
    CLI::App cli{"Velquor: a 3D endless runner"};
    cli.footer(kHelpFooter);
    cli.set_version_flag("--version", std::string("velquor ") + VQ_VERSION + " (" + VQ_BUILD + ")",
                         "Print the version and build, then exit");
    cli.add_flag("--headless", o.headless, "Run without a window or sound, at a fixed step");
    cli.add_option("--seed", o.seed, "Seed of the random generator")->capture_default_str();
    cli.add_option("--assets", o.assetsDir, "Folder of the game's data files (default: assets/ beside the program, "
                                            "then share/velquor/assets of its install prefix)");
    cli.add_option("--data-dir", o.dataDir, "Folder for preferences and the task file (default: the XDG data folder)");
    cli.add_option("--fps", o.fps, "Headless: frames per simulated second (the fixed step)")->capture_default_str()
        ->check(CLI::Range(1, 10000));
    cli.add_option("--seconds", o.seconds, "Stop after this much game time")->check(CLI::Validator(PositiveSeconds, "SECONDS > 0"));
    cli.add_option("--frames", o.frames, "Stop after this many frames")->check(CLI::Validator(PositiveCount, "N >= 1"));
    cli.add_option("--script", o.script, "QA script to drive the run (see README)")->check(CLI::ExistingFile);
    cli.add_option("--output-dir", o.outputDir,
                   "Folder for a script's dumps and screenshots given as relative names (default: a new temporary folder)")
        ->check(CLI::ExistingDirectory);
    cli.add_option("--log", o.logFile, "Also write the log to this file");
    cli.add_option("--now", o.now, "Start the local clock at YYYY-MM-DDTHH:MM:SS");
    cli.add_option("--tz", o.tz, "Time zone of the local clock: UTC, ±HH:MM or Area/City");
    cli.add_option("--width", o.width, "Window width in pixels")->capture_default_str()->check(CLI::Range(64, 16384));
    cli.add_option("--height", o.height, "Window height in pixels")->capture_default_str()->check(CLI::Range(64, 16384));
    cli.add_flag("--fullscreen", o.fullscreen, "Desktop: full screen");
    cli.add_option("--screenshot", o.screenshot, "Write a PNG of the last frame to this file");
    cli.add_option("--screenshot-at", o.screenshotsAt,
                   "Write a PNG of the first frame at or after SECONDS of run time to FILE (repeatable)")
        ->type_name("SECONDS FILE")
        ->check(CLI::Range(0.0, 1e7).application_index(0));
    cli.add_option("--msaa", o.msaa,
                   "Desktop: multisample count of the window's frames (0: off; default 4, off on a software GL)")
        ->check(CLI::Range(0, 16));
    cli.add_flag("--unpaced", o.unpaced, "Desktop: frames as fast as they come, without the frame pacer (measuring)");
    cli.add_option("--docstore", o.docstoreUrl, "Leaderboard document service URL (default: the embedded server)");
    cli.add_flag("--demo", o.demo, "Run the engine demo scene instead of the game");
    cli.add_flag("--gles", o.gles, "Render through OpenGL ES 3.0 (the phones' API) instead of OpenGL 3.3 core");
    cli.add_flag("--dev", o.dev, "Developer tools: F5-F7 and the script verb 'command' spawn patterns and track");
    cli.add_option("--replay", o.replayFile,
                   "Play a run record back: headless as fast as it goes, ending in status 0 only when the run ends as "
                   "recorded; in a window at its own pace (P pause, 2 and 4 speed, Home from the start, Escape quits)")
        ->check(CLI::ExistingFile);
    cli.add_option("--verify-run", o.verifyRun,
                   "Verify a run record (FILE, or - for standard input) headless, with no network and no saves: one "
                   "line of JSON on standard output with the re-simulated result; status 0 only when it ends as recorded")
        ->type_name("FILE|-");
    cli.add_option("--render-sounds", o.renderSounds, "Write the game's synthesised sounds and music as WAV files into DIR, then exit");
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
    std::vector<std::pair<std::string, std::string>> outputs{{"--log", o.logFile}, {"--screenshot", o.screenshot}};
    for (const auto& [at, file] : o.screenshotsAt) outputs.emplace_back("--screenshot-at", file);
    for (const auto& [option, file] : outputs) {
        if (file.empty() && option != "--screenshot-at") continue;
        if (std::string problem = OutputFileProblem(option, file); !problem.empty()) return Fail(kExitUsage, problem);
    }
    if (o.verifying() && (!o.replayFile.empty() || o.demo || !o.script.empty()))
        return Fail(kExitUsage, "--verify-run cannot go with --replay, --demo or --script");
    // A URL the network client cannot use is a bad value, not a game that plays offline for it.
    if (const std::string& url = o.docstoreUrl; !url.empty()) {
        const bool http = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
        const std::size_t hostAt = url.find("://") + 3;
        if (!http || hostAt >= url.size() || url[hostAt] == '/' || url[hostAt] == ':' ||
            url.find_first_of(" \t\r\n") != std::string::npos)
            return Fail(kExitUsage, "--docstore: must be an http:// or https:// URL with a host, got '" + url + "'");
    }
    return std::nullopt;
}

// A new folder of the temporary folder named PREFIX-XXXXXX; empty when none could be made.
std::string MakeScratchFolder(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) return {};
    return tmpl;
}

// A replay's scratch folder, removed on every way out of its mode (after the saves are written).
struct RemoveScratch {
    std::string dir;
    ~RemoveScratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// Saves go to disk on a writer thread; the guard makes every way out of a mode wait for them.
struct WriteBehindPrefs {
    WriteBehindPrefs() { vq::Prefs::SetWriteBehind(true); }
    ~WriteBehindPrefs() { vq::Prefs::SetWriteBehind(false); }
};

// The engine's services on the data folder, checked to hold the saves; an exit status on failure.
std::optional<int> StartServices(Options& o) {
    using namespace vq;
    // Before anything starts work on another thread: a headless run waits for it where it is asked.
    Time::realtimeIsStepped = o.headless;
    InstallInput();
    ServiceOptions so;
    so.dataDir = o.dataDir;
    so.now = o.now;
    so.timeZone = o.tz;
    std::string serviceError;
    if (!InstallServices(so, &serviceError)) return Fail(kExitUsage, serviceError);
    // A data folder that cannot hold the saves stops the game now, rather than letting it play a run
    // whose progress is lost.
    namespace fs = std::filesystem;
    const fs::path folder = DataFolder::Path();
    std::error_code ec;
    const char* what = o.dataDir.empty() ? "the data folder" : "--data-dir";
    if (!fs::is_directory(folder, ec))
        return Fail(kExitFailure, std::string(what) + " " + folder.string() + ": is not a folder that can be used");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Fail(kExitFailure, std::string(what) + " " + folder.string() + ": cannot be written to");
    // A script's relative output names go to --output-dir or to a folder of their own.
    if (!o.script.empty()) {
        if (o.outputDir.empty()) o.outputDir = MakeScratchFolder("velquor-output");
        if (o.outputDir.empty())
            return Fail(kExitFailure, "cannot make a folder for the script's output in " +
                                          std::filesystem::temp_directory_path().string());
        SetScriptOutputFolder(o.outputDir);
        Log::Info("script output: {}", o.outputDir);
    }
    return std::nullopt;
}

// The modules and the scene (build index 0, what the game loads and reloads; --demo puts the engine
// demo there instead).
void StartModules(const Options& o) {
    using namespace vq;
    std::string serviceError;
    OnlineOptions online;
    online.docstoreUrl = o.docstoreUrl;
#ifndef __EMSCRIPTEN__  // the page embeds no server
    online.startLocalService = velquor::EmbeddedDocstore::Starter();
#endif
    // The verifier reaches no service: no embedded server, no analytics, no inbox.
    if (!o.verifying() && !OnlineServices::Install(online, &serviceError)) Log::Warning("⚠ Playing offline: " + serviceError);
    InstallSdlClipboard();
    InstallUi();
    InstallPhysics();
    InstallAudio(o.headless, OpenDesktopAudioDevice);
    ScriptCommands::RegisterBuiltins(o.fps);
    RegisterServiceScriptCommands();
    RegisterRenderScriptCommands();
    if (o.demo) {
        velquor::RegisterDemoScene(0);
    } else {
        scene::SetDevTools(o.dev);
        RegisterGameScene();
    }
}

void StopEngine(const std::string& error = {}) {
    using namespace vq;
    if (Engine::Get().onQuit) Engine::Get().onQuit();
    ShutdownAudio();
    if (!error.empty()) std::fprintf(stderr, "velquor: %s\n", error.c_str());
    Log::Flush();
    Engine::Get().Reset();
}

// How a replayed record ended: the verdict (empty when it ended as recorded) and both results.
struct ReplayEnd {
    std::string verdict;
    vq::replay::RunResult outcome;
    std::string recorded;
};

// Steps the prepared replay to its end, as fast as it goes, and stops the engine.
ReplayEnd PlayReplayToEnd() {
    using namespace vq;
    replay::Player* player = scene::ActiveReplay();
    while (player && !player->done()) player->Step();
    ReplayEnd end{scene::ReplayVerdict(), scene::ReplayOutcome(),
                  player ? scene::DescribeResult(player->record().result) : std::string()};
    StopEngine();
    return end;
}

bool SameSimulation(const vq::replay::Record& rec) { return rec.start.simulationVersion == scene::SimulationVersion(); }

// The server's verifier: headless, silent (its one line of output is the verdict), no services, on a
// scratch data folder.
int RunVerify(Options& o) {
    using namespace vq;
    // A record is at most a document's size; a larger input is refused before it is decoded.
    auto bytes = ReadRecordBytes(o.verifyRun, std::size_t{16} << 20);
    if (!bytes) return VerifyVerdict(false, bytes.error());
    auto rec = replay::Decode(*bytes);
    if (!rec) return VerifyVerdict(false, rec.error());
    if (!SameSimulation(*rec)) return VerifyVerdict(false, "recorded by another version of the game's simulation");
    gVerifiedDevice = rec->device;
    if (std::string why = scene::VerificationRefusal(*rec); !why.empty()) return VerifyVerdict(false, why);
    RemoveScratch scratch{MakeScratchFolder("velquor-verify")};
    if (scratch.dir.empty()) return VerifyVerdict(false, "no scratch folder could be made");
    o.dataDir = scratch.dir;
    // Nothing durable: the preferences stay in memory, the scratch folder's files go with it.
    Prefs::KeepInMemory(true);
    SetScratchWrites(true);
    Screen::drawn = false;  // no frame is ever shown
    if (auto stop = StartServices(o)) return *stop;
    WriteBehindPrefs prefs;
    StartModules(o);
    std::string err;
    if (!scene::PrepareReplay(std::move(rec).value(), scratch.dir, false, &err)) return VerifyVerdict(false, err);
    if (!SceneManager::LoadSceneNow(0)) return VerifyVerdict(false, "the scene could not be built");
    const ReplayEnd end = PlayReplayToEnd();
    return VerifyVerdict(end.verdict.empty(), "the re-simulated run did not end as recorded: " + end.verdict, end.outcome);
}

// Headless: a fixed step, scripted or for a time, with screenshots at run times rendered offscreen
// only when one is due.
int PlayHeadless(const Options& o) {
    using namespace vq;
    HeadlessOptions ho;
    ho.fps = o.fps;
    ho.seconds = o.seconds;
    ho.frames = o.frames;
    ho.scriptPath = o.script;
    ho.width = o.width;
    ho.height = o.height;
    std::vector<bool> shotDone(o.screenshotsAt.size(), false);
    std::string shotError;
    if (!o.screenshotsAt.empty()) {
        ho.afterFrame = [&]() {
            for (std::size_t i = 0; i < o.screenshotsAt.size(); ++i) {
                if (shotDone[i] || Time::unscaledTimeAsDouble < o.screenshotsAt[i].first) continue;
                shotDone[i] = true;
                if (!RenderScreenshot(o.screenshotsAt[i].second, o.width, o.height, &shotError)) return false;
                Log::Info("Screenshot written: {}", o.screenshotsAt[i].second);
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
    for (std::size_t i = 0; i < o.screenshotsAt.size() && r.exitCode == 0; ++i) {
        if (shotDone[i]) continue;
        r.exitCode = 1;
        char when[96];
        std::snprintf(when, sizeof when, "the run ended at %.2f s of run time, before %g s", Time::unscaledTimeAsDouble,
                      o.screenshotsAt[i].first);
        char at[32];
        std::snprintf(at, sizeof at, "%g", o.screenshotsAt[i].first);
        r.error = std::string("--screenshot-at ") + at + " " + o.screenshotsAt[i].second + ": " + when +
                  "; nothing was written";
    }
    if (r.exitCode == 0 && !o.screenshot.empty() && !RenderScreenshot(o.screenshot, o.width, o.height, &r.error)) r.exitCode = 1;
    StopEngine(r.error);
    return r.exitCode;
}

// In a window, with sound, at the display's pace (a replay included).
int PlayWindowed(const Options& o) {
    using namespace vq;
    DesktopOptions d;
    d.width = o.width;
    d.height = o.height;
    d.fullscreen = o.fullscreen;
    d.gles = o.gles;
    d.screenshotOnExit = o.screenshot;
    d.screenshotsAt = o.screenshotsAt;
    d.msaaSamples = o.msaa;
    d.unpaced = o.unpaced;
    d.onDisplayLost = [] {
        Prefs::SetWriteBehind(false);  // waits for a save under way
        Prefs::Save();
        Log::Flush();
    };
    d.maxFrames = o.frames > 0 ? static_cast<int>(o.frames) : 0;
    d.runFrame = [](double dt) {
        if (!scene::DriveReplayFrame(dt)) Engine::Get().Frame(dt);
    };
    // What the frames check and report is owned by the check itself, not by this stack: in the
    // browser RunDesktop hands the loop to the page and unwinds this frame before the first step.
    struct Watch {
        double seconds = -1;
        std::unique_ptr<ScriptRunner> runner;
        int exitCode = 0;
        std::string error;
    };
    auto watch = std::make_shared<Watch>();
    watch->seconds = o.seconds;
    if (!o.script.empty()) {
        try {
            watch->runner = std::make_unique<ScriptRunner>(LoadScript(o.script), o.script);
        } catch (const std::exception& e) {
            return Fail(kExitUsage, e.what());
        }
    }
    d.beforeFrame = [watch]() {
        if (watch->seconds >= 0 && Time::unscaledTimeAsDouble >= watch->seconds) return false;
        if (watch->runner && !watch->runner->Tick()) {
            if (watch->runner->failed()) {
                watch->error = watch->runner->error();
                watch->exitCode = kExitUsage;
            }
            return false;
        }
        return true;
    };
    int rc = RunDesktop(d);
    int exitCode = watch->exitCode ? watch->exitCode : rc;
    const std::string error = watch->error;
    StopEngine(error);
    return exitCode;
}


// The game (or the demo) from a fresh scene, headless or in a window.
int RunGame(const Options& o) {
    using namespace vq;
    if (!SceneManager::LoadSceneNow(0)) return Fail(kExitFailure, "the scene could not be built (see the log)");
    const int code = o.headless ? PlayHeadless(o) : PlayWindowed(o);
    // The store's last save is written before the verdict: a failed save (a full disk) is part of it.
    Prefs::SetWriteBehind(false);
    if (const int failed = DataFolder::FailedSaves(); failed > 0 && code == kExitOk)
        return Fail(kExitFailure, std::to_string(failed) + (failed == 1 ? " save" : " saves") + " to the data folder " +
                                      DataFolder::Path().string() + " failed (the first: " + DataFolder::FirstFailedSave() +
                                      "); what they held is not stored");
    return code;
}

// Headless, a replay runs as fast as it goes and ends in its verdict.
int RunHeadlessReplay(const Options& o) {
    if (!vq::SceneManager::LoadSceneNow(0)) return Fail(kExitFailure, "the scene could not be built (see the log)");
    const ReplayEnd end = PlayReplayToEnd();
    if (!end.verdict.empty())
        return Fail(kExitFailure, "--replay " + o.replayFile + ": the replay did not end as recorded: " + end.verdict);
    std::printf("replay %s: %s: the re-simulated run matches\n", o.replayFile.c_str(), end.recorded.c_str());
    return kExitOk;
}

// A replay runs on a scratch data folder holding the record's saved state: the player's own saves are
// never read or written by it. In a window it plays at its own pace, as a game does.
int RunReplay(Options& o) {
    using namespace vq;
    if (o.demo) return Fail(kExitUsage, "--replay plays the game's runs; it cannot go with --demo");
    auto rec = replay::ReadFile(o.replayFile);
    if (!rec) return Fail(kExitFailure, "--replay " + rec.error());
    if (rec->developerTools) return Fail(kExitFailure, "--replay " + o.replayFile + ": recorded with developer tools");
    if (!SameSimulation(*rec))
        return Fail(kExitFailure, "--replay " + o.replayFile +
                                      ": recorded by another version of the game's simulation; it cannot be replayed by this one");
    RemoveScratch scratch{MakeScratchFolder("velquor-replay")};
    if (scratch.dir.empty())
        return Fail(kExitFailure, "cannot make a scratch folder for the replay in " + std::filesystem::temp_directory_path().string());
    o.dataDir = scratch.dir;
    // Nothing durable: the preferences stay in memory, the scratch folder's files go with it.
    Prefs::KeepInMemory(true);
    SetScratchWrites(true);
    Screen::drawn = !o.headless;  // a headless replay shows no frame (it takes no screenshot)
    if (auto stop = StartServices(o)) return *stop;
    WriteBehindPrefs prefs;
    StartModules(o);
    std::string err;
    if (!scene::PrepareReplay(std::move(rec).value(), scratch.dir, !o.headless, &err)) return Fail(kExitFailure, "--replay: " + err);
    return o.headless ? RunHeadlessReplay(o) : RunGame(o);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vq;
    Options o;
    if (auto stop = ParseOptions(argc, argv, o)) return *stop;
    if (o.verifying()) {
        o.headless = true;
        Log::SetConsole(false);
    }
    // Before any thread starts: the sound libraries read their settings at their first call.
    if (!o.headless) QuietSystemLibraries();
    PreferGlesContext(o.gles);
    if (!o.renderSounds.empty()) {
        std::string err;
        if (!scene::WriteGameSounds(o.renderSounds, &err)) return Fail(kExitFailure, "--render-sounds: " + err);
        std::printf("sounds written to %s\n", o.renderSounds.c_str());
        return kExitOk;
    }
    Log::SetTimestamps(!o.headless);
    if (!o.logFile.empty()) {
        std::string err;
        if (!Log::OpenFile(o.logFile, &err)) return Fail(kExitFailure, "--log " + o.logFile + ": " + err);
    }
    // The game cannot run without its data files: stop here, naming every place looked, rather than
    // start a run with no obstacles and no collectibles.
    if (!o.assetsDir.empty()) AssetFolder::SetOverride(o.assetsDir);
    if (!o.demo) {
        auto assets = AssetFolder::Locate("patterns.json");
        if (!assets) return Fail(o.assetsDir.empty() ? kExitFailure : kExitUsage, assets.error());
        // A pattern file that cannot be read is a broken install, not a run without obstacles.
        std::string patternError;
        if (!scene::GamePatternSet(&patternError))
            return Fail(kExitFailure, scene::AssetPath("patterns.json") + ": " + patternError);
    }
    Random::InitState(o.seed);
    Time::targetFrameRate = o.fps;
    if (o.verifying()) return RunVerify(o);
    if (!o.replayFile.empty()) return RunReplay(o);
    if (auto stop = StartServices(o)) return *stop;
    WriteBehindPrefs prefs;
    StartModules(o);
    return RunGame(o);
}
