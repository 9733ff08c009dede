/*
 * Records runs of the game scene, keeps the last and the best on disk, and plays records back for
 * a verdict or on screen. One engine module does both, and its mode decides which. The scene
 * unload is the turning point: there a new record captures its start state, or a prepared playback
 * puts its stored state in place, so a playback has to be prepared before the scene loads.
 * Recording captures frames at their start and finishes at the end of the game-over frame;
 * playback is stepped by the frame driver. The free functions at the end forward to the module.
 */
#include "game/scene/RunReplays.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "game/run/GameManager.h"
#include "game/run/PlayerController.h"
#include "game/replay/GhostShip.h"
#include "game/presentation/SkyboxTextureBlender.h"
#include "game/progression/TasksManager.h"
#include "platform/core/Engine.h"
#include <fmt/format.h>
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/device/Clock.h"
#include "platform/replay/ReplayRecorder.h"
#include "game/scene/DevTools.h"
#include "platform/device/Device.h"
#include "platform/storage/AssetFolder.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/FileIO.h"
#include "platform/storage/Prefs.h"
#include "game/scene/RunState.h"

namespace scene {

namespace {

namespace fs = std::filesystem;
using vq::replay::Record;

// Raise with every change that alters a run on purpose (the pinned determinism state changes with it).
constexpr const char* kSimulationRevision = "velquor-simulation-1";
// Game seconds between two ghost samples; it is also stored in the record, so a path keeps the
// spacing it was sampled with.
constexpr float kGhostInterval = 0.2f;
// These entry names are the keys written by OnSceneUnloaded and matched by ApplyPlayback. Rename
// one and the entry of that kind in existing records is skipped at playback.
constexpr const char* kPrefsEntry = "prefs";
constexpr const char* kFilePrefix = "file:";
constexpr const char* kSkipMenuEntry = "switch:skipMenuOnLoad";
// The sky blender outlives scene loads; the sky it shows is part of a run's state.
constexpr const char* kSkyEntry = "switch:skyboxIndex";
// Files of the data folder a run reads besides the preference store.
constexpr const char* kStoredFiles[] = {"daily_tasks.json"};
// How long the end of an in-game playback stays on screen before the menu returns.
constexpr double kHoldAtEnd = 3.0;

// Record is also the resting state. Playback ends by asking the engine to quit, InGame by going
// back to the player's own data and the menu.
enum class Mode { Record, Playback, InGame };

// Pads to 16 digits so that hashes line up: 255 becomes 00000000000000ff.
std::string Hex(std::uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%016" PRIx64, v);
    return b;
}

// fmt's "{}" prints the shortest text that reads back as the same float, so two run times that
// differ in one bit also look different in a verdict.
std::string FloatText(float f) { return fmt::format("{}", f); }

class RunReplayModule final : public vq::EngineModule {
public:
    const char* ModuleName() const override { return "replays"; }

    // A pending playback is tested first because Prepare has already changed the mode. A scene
    // unloaded during playback without pending_ set neither starts a record nor applies the start
    // state again.
    void OnSceneUnloaded() override {
        if (pending_) {
            ApplyPlayback();
            return;
        }
        if (mode_ != Mode::Record) return;
        // A new scene: a new record. One under way (a run left for the menu, a quit) is dropped.
        vq::replay::StartState s = vq::replay::Recorder::CaptureStart(0, SimulationVersion());
        s.stored.emplace_back(kPrefsEntry, vq::Prefs::ToJsonText());
        // A file that is absent or unreadable adds no entry, and playback then writes none for it.
        for (const char* name : kStoredFiles)
            if (vq::DataFolder::Exists(name))
                if (auto text = vq::DataFolder::ReadText(name)) s.stored.emplace_back(std::string(kFilePrefix) + name, *text);
        s.stored.emplace_back(kSkipMenuEntry, GameManager::skipMenuOnLoad ? "1" : "0");
        // Without a blender there is no sky entry, and a playback of this record leaves the new
        // blender's own index alone.
        if (auto sky = SkyboxTextureBlender::Instance) s.stored.emplace_back(kSkyEntry, std::to_string(sky->currentSkyboxIndex));
        recorder_.Begin(std::move(s));
        recorder_.SetGhostInterval(kGhostInterval);
        nextGhost_ = 0;
    }

    void OnFrameStart() override {
        if (mode_ == Mode::Record) recorder_.CaptureFrame();
        // ApplyPlayback can't set the index itself, since it has just destroyed the blender and
        // the next one comes with the new scene. The value is used once, then goes back to -1.
        if (skyToApply_ >= 0) {
            // Before the blender's Start (which puts the sky up) in the playback's first frame.
            if (auto sky = SkyboxTextureBlender::Instance) sky->currentSkyboxIndex = skyToApply_;
            skyToApply_ = -1;
        }
    }

    // The objects that outlive scene loads keep state of the session they were made in (the task
    // manager its tasks, the blender its sky): a playback starts, and ends, with fresh ones made
    // from the stored state.
    static void DropSurvivors() {
        // Destroyed at once, and the static pointers cleared by hand, so that nothing reaches the
        // old objects through Instance while the next scene is built.
        if (auto tasks = TasksManager::Instance) vq::DestroyImmediate(tasks->gameObject());
        if (auto sky = SkyboxTextureBlender::Instance) vq::DestroyImmediate(sky->gameObject());
        TasksManager::Instance = nullptr;
        SkyboxTextureBlender::Instance = nullptr;
    }

    // Menu frames are captured by OnFrameStart but stop here, so they add no ghost samples.
    // Sampling comes before Keep, so the game-over frame can still add its position to the path.
    void OnEndOfFrame() override {
        if (mode_ != Mode::Record || !recorder_.recording()) return;
        auto gm = GameManager::Instance;
        if (!gm || gm->isInMenu) return;
        recorder_.MarkRunStart();  // the first frame out of the menu
        const float t = gm->GetGameTime();
        // Sample i stands for the time i * 0.2 s, so a long frame repeats its position for each
        // interval it crossed. With nextGhost_ at 1.0 and t at 1.5 it adds three samples (1.0,
        // 1.2, 1.4) and moves on to 1.6.
        if (auto pc = PlayerController::Instance)
            while (t >= nextGhost_) {
                vq::Vector3 p = pc->transform().position();
                recorder_.AddGhostSample({p.x, p.y, p.z});
                nextGhost_ += kGhostInterval;
            }
        if (gm->isGameOver) Keep(gm.Get());
    }

    // --- playback ---
    bool Prepare(Record rec, const fs::path& scratch, Mode mode, std::string* error) {
        // Only stages the playback: the running scene, the data folder and the preferences stay as
        // they are until the next scene unload calls ApplyPlayback. If the folder can't be made,
        // the current mode and player are kept.
        std::error_code ec;
        fs::create_directories(scratch, ec);
        if (ec) {
            if (error) *error = scratch.string() + ": " + ec.message();
            return false;
        }
        scratch_ = scratch;
        player_ = std::make_unique<vq::replay::Player>(std::move(rec));
        mode_ = mode;
        pending_ = true;
        exitRequested_ = false;
        held_ = 0;
        return true;
    }

    // Also runs when a playback starts over, so everything here must be repeatable from the same
    // record. The order matters: old objects go first, then the folder is switched, the files
    // written, the preferences loaded from them, and the player restored last.
    void ApplyPlayback() {
        pending_ = false;
        recorder_.Abandon();
        DropSurvivors();
        const auto& start = player_->record().start;
        // From here on the data folder is the scratch folder, which keeps the playback's saves
        // away from the player's own.
        vq::DataFolder::SetOverride(scratch_);
        std::string err;
        for (auto& [name, value] : start.stored) {
            if (name == kPrefsEntry) {
                if (!vq::WriteFileAtomic(scratch_ / vq::Prefs::DefaultFileName, value, &err))
                    vq::Log::Error("replay: the preferences could not be put in place: {}", err);
            } else if (name.rfind(kFilePrefix, 0) == 0) {
                // Cuts the prefix, so "file:daily_tasks.json" gives "daily_tasks.json". The rest
                // must equal a listed name exactly; other text is skipped without a message.
                const std::string file = name.substr(std::strlen(kFilePrefix));
                // Only the names this game stores: a record never names a path of its own.
                bool known = false;
                for (const char* k : kStoredFiles) known = known || file == k;
                if (known && !vq::WriteFileAtomic(scratch_ / file, value, &err))
                    vq::Log::Error("replay: {} could not be put in place: {}", file, err);
            } else if (name == kSkipMenuEntry) {
                GameManager::skipMenuOnLoad = value == "1";
            } else if (name == kSkyEntry) {
                // Text that is no number gives 0 and a negative one is raised to 0, so a stored
                // value can't be mistaken for the -1 that means nothing to apply.
                skyToApply_ = std::max(0, std::atoi(value.c_str()));
            }
        }
        // Must follow the loop, which writes the file read here.
        vq::Prefs::Load(scratch_ / vq::Prefs::DefaultFileName);
        player_->Restore();
        skipToRun_ = mode_ != Mode::Record;
        if (mode_ != Mode::Record) {
            bool window = windowControls_;
            if (window) {
                player_->TakeControls();
                // The callbacks only raise flags, and Drive acts on them in a later call. Leaving
                // from inside onExit would destroy the player while its own callback is still
                // running.
                player_->onSeekToStart = [this] { seekRequested_ = true; };
                player_->onExit = [this] { exitRequested_ = true; };
            }
        }
    }

    // Returns true when the playback has used up the frame. Requests are handled before the
    // end-of-record test, so starting again or leaving also works while the last frame is held.
    bool Drive(double dt) {
        if (!player_ || mode_ == Mode::Record) return false;
        if (seekRequested_) {
            seekRequested_ = false;
            // Set before the load, because the unload it causes is what applies the start state
            // again.
            pending_ = true;
            vq::SceneManager::LoadSceneNow(0);
            return true;
        }
        if (exitRequested_) {
            if (mode_ == Mode::InGame)
                EndInGame();
            else
                vq::Engine::Get().RequestQuit();
            return true;
        }
        // Held time is real time, not game time. An in-game playback returns to the menu after it;
        // a Playback stays on its last frame until a request comes.
        if (player_->done()) {
            held_ += dt;
            if (mode_ == Mode::InGame && held_ >= kHoldAtEnd) EndInGame();
            return true;
        }
        if (skipToRun_) {
            // A watched run starts at its first frame: the menu, the gift panel and the tutorial
            // before it are simulated at once, in this frame, and never drawn.
            skipToRun_ = false;
            // The time test also skips frames that are out of the menu but whose run clock has not
            // moved yet. A record in which no run starts ends the loop through done().
            auto beforeRun = [] {
                auto gm = GameManager::Instance;
                return !gm || gm->isInMenu || gm->GetGameTime() <= 0.0f;
            };
            while (!player_->done() && beforeRun()) player_->Step();
            return true;
        }
        player_->Advance(dt);
        return true;
    }

    bool StartInGame() {
        auto rec = vq::replay::ReadFile(BestRunFile().string());
        if (!rec) {
            vq::Log::Error("Watch best run: {}", rec.error());
            return false;
        }
        // The version is checked before anything of the player's session is touched, so a refusal
        // leaves the game as it was.
        if (rec->start.simulationVersion != SimulationVersion()) {
            vq::Log::Warning("Watch best run: the best run was recorded by another version of the game and cannot be replayed");
            return false;
        }
        // Written out now because EndInGame reads the preferences back from the player's folder; a
        // change still unsaved here would be lost.
        vq::Prefs::Save();
        vq::Prefs::Flush();
        savedFolder_ = vq::DataFolder::Path();
        savedClock_ = vq::Clock::UtcNowIso8601();
        savedZone_ = vq::Clock::TimeZoneName();
        watchStarted_ = std::chrono::steady_clock::now();
        // mkdtemp creates the folder and replaces the X's inside this string, so tmpl holds the
        // real path afterwards.
        std::string tmpl = (fs::temp_directory_path() / "velquor-replay-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            vq::Log::Error("Watch best run: no scratch folder could be made in {}", fs::temp_directory_path().string());
            return false;
        }
        windowControls_ = true;
        std::string err;
        if (!Prepare(std::move(rec).value(), tmpl, Mode::InGame, &err)) {
            vq::Log::Error("Watch best run: {}", err);
            return false;
        }
        vq::Log::Info("Watching the best run ({}): P pauses, 2 and 4 speed up, Home starts again, Escape leaves",
                      DescribeResult(player_->record().result));
        // The reload unloads the current scene, which makes the prepared playback take effect.
        vq::SceneManager::ReloadActiveScene();
        return true;
    }

    void EndInGame() {
        player_.reset();
        DropSurvivors();
        // Flushed while the scratch folder is still in use, so that writes left over from the
        // watched run land there and not in the player's folder.
        vq::Prefs::Flush();
        vq::DataFolder::SetOverride(savedFolder_);
        vq::Prefs::Load(savedFolder_ / vq::Prefs::DefaultFileName);
        std::error_code ec;
        // The error is ignored: a scratch folder that can't be removed does not keep the player
        // from the menu.
        fs::remove_all(scratch_, ec);
        // The wall clock goes on from where it was, by the time spent watching.
        const double watched = std::chrono::duration<double>(std::chrono::steady_clock::now() - watchStarted_).count();
        vq::Clock::SetTimeZone(savedZone_);
        // A clock saved at 12:00:00 and 90 s of watching give 12:01:30. The span comes from the
        // steady clock, which setting the game's clock does not affect.
        if (vq::Clock::SetNow(savedClock_)) vq::Clock::Advance(watched);
        // Back to Record before the load, so that the unload starts a fresh record for the menu
        // scene.
        mode_ = Mode::Record;
        windowControls_ = false;
        GameManager::skipMenuOnLoad = false;
        vq::SceneManager::LoadSceneNow(0);
    }

    // Collects every difference into one line, joined by "; ", and an empty text means the run
    // ended as recorded. Meant for the moment after the last frame, since it compares the game as
    // it stands now.
    std::string Verdict() const {
        if (!player_) return "no replay was played";
        const auto& want = player_->record().result;
        std::string diff;
        auto add = [&](const std::string& s) { diff += (diff.empty() ? "" : "; ") + s; };
        if (!player_->done()) add(fmt::format("only {} of {} frames ran", player_->frame(), player_->frameCount()));
        if (!player_->divergence().empty()) add(player_->divergence());
        auto gm = GameManager::Instance;
        if (!gm) return "the game scene is not running";
        if (!gm->isGameOver) add("the run did not end at the record's last frame");
        if (gm->score != want.score) add(fmt::format("score {} (recorded {})", gm->score, want.score));
        const float t = gm->GetGameTime();
        // Compares bits, with no tolerance: 42.3 against 42.300003 is already a difference.
        if (std::memcmp(&t, &want.runTime, sizeof t) != 0)
            add("run time " + FloatText(t) + " s (recorded " + FloatText(want.runTime) + " s)");
        if (gm->collectibles != want.collectibles)
            add(fmt::format("collectibles {} (recorded {})", gm->collectibles, want.collectibles));
        // Covers what the fields above don't, such as position or task progress, so runs with
        // equal scores can still differ here.
        const std::uint64_t h = GameStateHash();
        if (h != want.stateHash) add("state hash " + Hex(h) + " (recorded " + Hex(want.stateHash) + ")");
        return diff;
    }

    // Not owned by the caller; the pointer ends with EndInGame or the next Prepare.
    vq::replay::Player* player() { return mode_ == Mode::Record ? nullptr : player_.get(); }
    const Record* last() const { return last_.get(); }

    // A score of 0 counts as a best run, as -1 is the mark for none.
    bool HasBest() {
        RefreshBest();
        return bestScore_ >= 0;
    }
    std::shared_ptr<const GhostShip::Path> ghost() {
        RefreshBest();
        return ghost_;
    }

private:
    void Keep(GameManager* gm) {
        vq::replay::RunResult r;
        r.score = gm->score;
        r.runTime = gm->GetGameTime();
        r.collectibles = gm->collectibles;
        r.stateHash = GameStateHash();
        // The device and the tools flag are set on the finished record before it is written,
        // because VerificationRefusal reads both.
        auto rec = std::make_shared<Record>(recorder_.Finish(r));
        rec->device = vq::Device::UniqueIdentifier();
        rec->developerTools = DevTools();
        std::error_code ec;
        fs::create_directories(ReplayFolder(), ec);
        std::string err;
        if (!vq::replay::WriteFile(LastRunFile().string(), *rec, &err)) vq::Log::Error("The last run could not be kept: {}", err);
        // Makes sure bestScore_ belongs to the data folder in use before the comparison.
        RefreshBest();
        // A tie keeps the older run. In a folder without a best run even a score of 0 is kept,
        // being above -1.
        if (r.score > bestScore_) {
            // The cached score and path change only after the file is written, so a failed write
            // leaves memory and disk in agreement.
            if (vq::replay::WriteFile(BestRunFile().string(), *rec, &err)) {
                bestScore_ = r.score;
                // A new object instead of a change to the old one: a ghost already flying holds
                // its own reference and keeps its path.
                auto path = std::make_shared<GhostShip::Path>();
                path->interval = rec->ghostInterval;
                path->samples = rec->ghost;
                ghost_ = std::move(path);
            } else {
                vq::Log::Error("The best run could not be kept: {}", err);
            }
        }
        last_ = std::move(rec);
    }

    // The best run of the data folder in use, read once per folder.
    void RefreshBest() {
        const fs::path file = BestRunFile();
        if (file == bestFile_) return;
        // Remembered before the read, so a missing or broken file is tried once per folder and not
        // at every call.
        bestFile_ = file;
        bestScore_ = -1;
        ghost_.reset();
        std::error_code ec;
        if (!fs::exists(file, ec)) return;
        auto rec = vq::replay::ReadFile(file.string());
        if (!rec) {
            vq::Log::Warning("The best run cannot be used: {}", rec.error());
            return;
        }
        // The score stays the mark to beat whatever version made the run; the path is offered only
        // when the versions match.
        bestScore_ = rec->result.score;
        if (rec->start.simulationVersion == SimulationVersion()) {
            auto path = std::make_shared<GhostShip::Path>();
            path->interval = rec->ghostInterval;
            path->samples = std::move(rec->ghost);
            ghost_ = std::move(path);
        }
    }

    Mode mode_ = Mode::Record;
    vq::replay::Recorder recorder_;
    float nextGhost_ = 0;
    std::unique_ptr<vq::replay::Player> player_;
    fs::path scratch_, savedFolder_;
    std::string savedClock_, savedZone_;
    std::chrono::steady_clock::time_point watchStarted_{};
    // pending_ lasts from Prepare or a restart to the next scene unload; the two request flags
    // last from a player callback to the next Drive.
    bool pending_ = false, windowControls_ = false, seekRequested_ = false, exitRequested_ = false;
    // Set at the start of a watched playback: its first frame drawn is the run's.
    bool skipToRun_ = false;
    double held_ = 0;
    int skyToApply_ = -1;
    std::shared_ptr<Record> last_;
    fs::path bestFile_;
    std::int64_t bestScore_ = -1;
    std::shared_ptr<const GhostShip::Path> ghost_;

    friend bool scene::PrepareReplay(Record, const fs::path&, bool, std::string*);
};

RunReplayModule* Module() { return vq::Engine::Get().GetModule<RunReplayModule>(); }

}  // namespace

// Calling it again is harmless, as a module already present is kept.
void InstallRunReplays() {
    if (!Module()) vq::Engine::Get().AddModule<RunReplayModule>();
}

// Judges the record by its contents alone, without simulating it, and the first rule it breaks
// gives the answer.
std::string VerificationRefusal(const vq::replay::Record& rec) {
    // Ten minutes of menu at 120 frames a second: about 0.6 s of a verifier's CPU.
    constexpr std::int64_t kMaxMenuFrames = 72000;
    if (rec.developerTools) return "recorded with developer tools";
    if (rec.device.empty()) return "the record names no device (records of format 1 do not)";
    if (rec.runStartFrame < 0) return "the record does not mark the frame where its run starts";
    if (rec.runStartFrame > kMaxMenuFrames)
        return fmt::format("the run starts after {} frames in the menu; at most {} are verified", rec.runStartFrame,
                           kMaxMenuFrames);
    // The run's simulated length against the run time it claims (game time is scaled time).
    double simulated = 0;
    // The negative case was refused above, so the cast is sound. A start frame past the end leaves
    // the sum at 0.
    for (std::size_t i = static_cast<std::size_t>(rec.runStartFrame); i < rec.frames.size(); ++i) {
        const auto& f = rec.frames[i];
        // A frame counts for no more than the engine's longest step, and a negative time scale as
        // 0: 0.5 s with a maximum of 0.1 at scale 0.5 adds 0.05 s.
        simulated += std::min(f.dt, static_cast<double>(rec.start.maximumDeltaTime)) * std::max(0.0f, f.timeScale);
    }
    const double claimed = rec.result.runTime;
    // A claim of 60 s allows 76 s of simulation; the fixed 10 s leaves room for very short runs.
    if (simulated > claimed * 1.1 + 10.0)
        return fmt::format("its frames simulate {:.1f} s of run time, far more than the {:.1f} s it claims", simulated,
                           claimed);
    return {};
}

std::uint64_t SimulationVersion() {
    // Worked out once per process, so a track file changed later is not noticed. Without the file
    // the version rests on the revision text alone.
    static const std::uint64_t v = [] {
        std::string text = kSimulationRevision;
        if (auto file = vq::AssetFolder::Locate("patterns.json"))
            if (auto data = vq::DataFolder::ReadText(*file)) text += "\n" + *data;
        return vq::replay::Fnv1a64(text);
    }();
    return v;
}

// Asked anew at each call, so the paths follow the data folder when a playback switches it.
// RefreshBest relies on that to notice the change.
fs::path ReplayFolder() { return vq::DataFolder::Path() / "replays"; }
fs::path LastRunFile() { return ReplayFolder() / "last.vqr"; }
fs::path BestRunFile() { return ReplayFolder() / "best.vqr"; }

std::string ReplayStateJson() {
    // What the online services report (the board's rows and rank, the name, the share count) is no
    // part of the simulated run, so it stays out of what proves a replay.
    auto state = nlohmann::ordered_json::parse(RunStateJson(), nullptr, false);
    // Parsing is told not to throw, so text that fails to parse is returned whole, online fields
    // included.
    if (state.is_discarded()) return RunStateJson();
    for (const char* key : {"username", "leaderboardRank", "leaderboardRows", "sharesToday", "canShare"})
        state.erase(key);
    return state.dump(2);
}

// Hashes the text itself, so adding, renaming or reordering a field in RunStateJson changes the
// hash, and existing records no longer match.
std::uint64_t GameStateHash() { return vq::replay::Fnv1a64(ReplayStateJson()); }

bool PrepareReplay(Record record, const fs::path& scratch, bool window, std::string* error) {
    InstallRunReplays();
    RunReplayModule* m = Module();
    m->windowControls_ = window;
    return m->Prepare(std::move(record), scratch, Mode::Playback, error);
}

vq::replay::Player* ActiveReplay() {
    RunReplayModule* m = Module();
    return m ? m->player() : nullptr;
}

std::string ReplayVerdict() {
    RunReplayModule* m = Module();
    return m ? m->Verdict() : "no replay was played";
}

// Must read the same four values as Keep, or a faithful replay would seem to differ. Without a
// game manager the result keeps its defaults.
vq::replay::RunResult ReplayOutcome() {
    vq::replay::RunResult r;
    auto gm = GameManager::Instance;
    if (!gm) return r;
    r.score = gm->score;
    r.runTime = gm->GetGameTime();
    r.collectibles = gm->collectibles;
    r.stateHash = GameStateHash();
    return r;
}

std::string DescribeResult(const vq::replay::RunResult& r) {
    return fmt::format("score {}, time {} s, {} collectibles, state hash {}", r.score, r.runTime, r.collectibles, Hex(r.stateHash));
}

bool WatchBestRun() {
    RunReplayModule* m = Module();
    return m && m->StartInGame();
}

bool HasBestRun() {
    RunReplayModule* m = Module();
    return m && m->HasBest();
}

bool DriveReplayFrame(double realSeconds) {
    RunReplayModule* m = Module();
    return m && m->Drive(realSeconds);
}

const Record* LastRecord() {
    RunReplayModule* m = Module();
    return m ? m->last() : nullptr;
}

std::shared_ptr<const GhostShip::Path> BestGhostPath() {
    RunReplayModule* m = Module();
    return m ? m->ghost() : nullptr;
}

}  // namespace scene
