// Run records: the recorder's cost per frame, the ghost's cost per frame, and for a run of up to ten
// minutes of the real scene (desktop-like frame times, played through the input feeds by the test
// pilot) the size of its file and the CPU time of verifying it (a headless replay to its end).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/server/RunVerifierHook.h"
#include "docstore/Sandbox.h"
#include "game/run/GameManager.h"
#include "game/run/ObstacleSpawner.h"
#include "game/run/PlayerController.h"
#include "game/replay/GhostShip.h"
#include "platform/anim/Animator.h"
#include "platform/audio/AudioModule.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/input/InputModule.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/replay/ReplayRecorder.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/Prefs.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Ui.h"
#include "game/scene/GameScene.h"
#include "game/scene/RunReplays.h"
#include "game/pilot/Pilot.h"

namespace {

// Frame times like a desktop's at 120 Hz: whole 0.1 ms jittering around 8.3 ms.
double DesktopFrame(long long f) { return static_cast<double>(80 + (f * 37) % 7) / 10000.0; }

// The test pilot's plan, performed through the input feeds (a gamepad's presses) so that the record
// holds every move.
void PilotTick(int& frame) {
    auto gm = GameManager::Instance;
    auto pc = PlayerController::Instance;
    if (!gm || !pc || gm->isInMenu || gm->isGameOver || gm->isPaused || !pc->enabled()) return;
    if (frame++ % 12 != 0) return;
    auto spawner = gm->GetObstacleSpawner();
    if (!spawner) return;
    const float shipZ = pc->transform().position().z;
    std::vector<pilot::Hazard> hazards;
    float endZ = shipZ + 12.0f;
    for (auto* c : spawner->transform().children()) {
        vq::SceneObject* o = c->gameObject();
        if (o->IsDestroyPending() || o->CompareTag("Collectible") || o->CompareTag("Powerup") || !o->activeInHierarchy())
            continue;
        auto* col = o->GetComponent<vq::Collider>();
        if (!col || !col->enabled()) continue;
        auto b = col->bounds();
        if (b.max().z < shipZ - 4.0f || b.min().z > shipZ + 60.0f) continue;
        hazards.push_back(pilot::HazardOf(*o, *col));
        endZ = std::max(endZ, std::min(b.max().z + 3.0f, shipZ + 60.0f));
    }
    if (hazards.empty()) return;
    pilot::ShipModel model = pilot::ModelOf(*pc);
    pilot::ShipState s = pilot::ReadLiveShip(*pc);
    auto plan = pilot::Search(model, s, hazards, endZ, 12, std::nullopt, 20000);
    if (!plan || plan->actions.empty() || plan->actions.front().first != 0) return;
    switch (plan->actions.front().second) {
        case pilot::Act::Left: vq::Input::FeedDirection(vq::SwipeDirection::Left); break;
        case pilot::Act::Right: vq::Input::FeedDirection(vq::SwipeDirection::Right); break;
        case pilot::Act::Jump: vq::Input::FeedDirection(vq::SwipeDirection::Up); break;
        case pilot::Act::Slide: vq::Input::FeedDirection(vq::SwipeDirection::Down); break;
        case pilot::Act::None: break;
    }
}

struct LongRun {
    vq::replay::Record record;
    std::string bytes;
    double runSeconds = 0;
    bool endedByGameOver = false;
    std::filesystem::path dir;
};

void SetUpGame(const std::filesystem::path& dir) {
    vq::Engine::Get().Reset();
    vq::Input::Reset();
    vq::DataFolder::SetOverride(dir);
    vq::Prefs::ResetForTests();
    vq::Prefs::Load(dir / "prefs.json");
    vq::Prefs::SetInt("HasSeenTutorial", 1);
    vq::Log::SetConsole(false);
    vq::Random::InitState(1);
    vq::InstallInput();
    vq::InstallPhysics();
    vq::InstallUi();
    vq::InstallAudio(true);
    vq::Engine::Get().AddModule<vq::TweenModule>();
    RegisterGameScene();
}

// The pilot flies for nearly ten minutes, then lets go of the controls so that the ship meets the
// next hazard: the run ends by itself, as a player's does, and the record is the one the game keeps.
LongRun& TenMinuteRun() {
    static LongRun* run = [] {
        auto* r = new LongRun();  // lives to the process's end: the engine's statics go first
        std::string tmpl = (std::filesystem::temp_directory_path() / "velquor_replay_bench.XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        r->dir = tmpl;
        SetUpGame(r->dir);
        GameManager::skipMenuOnLoad = true;
        vq::SceneManager::LoadSceneNow(0);
        int pilotFrame = 0;
        const long long limit = 12LL * 60 * 120;
        auto gm = GameManager::Instance;
        for (long long f = 0; f < limit && gm && !gm->isGameOver; ++f) {
            if (gm->GetGameTime() < 592.0f) PilotTick(pilotFrame);
            vq::Engine::Get().Frame(DesktopFrame(f));
        }
        r->endedByGameOver = gm && gm->isGameOver;
        r->runSeconds = gm ? gm->GetGameTime() : 0;
        if (!r->endedByGameOver || !scene::LastRecord()) {
            std::fprintf(stderr, "bench_replay: the long run did not end\n");
            std::abort();
        }
        r->record = *scene::LastRecord();
        r->bytes = vq::replay::Encode(r->record);
        // VQ_REPLAY_RECORD_OUT=FILE keeps the record, to profile the verifier on it by hand
        // (`valgrind --tool=callgrind velquor --verify-run FILE`).
        if (const char* out = std::getenv("VQ_REPLAY_RECORD_OUT")) {
            // Written beside it and renamed: a reader never sees half a record.
            const std::string part = std::string(out) + ".part";
            bool ok = false;
            if (std::FILE* f = std::fopen(part.c_str(), "wb")) {
                ok = std::fwrite(r->bytes.data(), 1, r->bytes.size(), f) == r->bytes.size();
                ok = std::fclose(f) == 0 && ok && std::rename(part.c_str(), out) == 0;
            }
            if (!ok) std::fprintf(stderr, "bench_replay: cannot write %s\n", out);
        }
        return r;
    }();
    return *run;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_RecordFrame(benchmark::State& state) {
    vq::Engine::Get().Reset();
    vq::Input::Reset();
    vq::replay::Recorder rec;
    rec.Begin(vq::replay::Recorder::CaptureStart(1, 1));
    long long f = 0;
    for (auto _ : state) {
        // A press every half second, as a busy player makes them.
        if (++f % 60 == 0) vq::Input::FeedDirection(vq::SwipeDirection::Left);
        rec.CaptureFrame();
        if (rec.frameCount() > (1u << 20)) {
            state.PauseTiming();
            rec.Begin(vq::replay::Recorder::CaptureStart(1, 1));
            state.ResumeTiming();
        }
    }
    state.SetLabel("per frame");
}
BENCHMARK(BM_RecordFrame);

void BM_GhostFrame(benchmark::State& state) {
    LongRun& run = TenMinuteRun();
    auto path = std::make_shared<GhostShip::Path>();
    path->interval = run.record.ghostInterval;
    path->samples = run.record.ghost;
    vq::Engine::Get().Reset();
    auto* gm = vq::SceneObject::Create("BenchManager")->AddComponent<GameManager>();
    gm->isInMenu = false;
    GameManager::Instance = gm;
    auto* obj = vq::SceneObject::Create("BenchGhost");
    auto* ghost = obj->AddComponent<GhostShip>();
    ghost->path = path;
    ghost->visual = vq::SceneObject::Create("BenchGhostModel", obj);
    float t = 0;
    vq::Vector3 v;
    for (auto _ : state) {
        ghost->LateUpdate();
        // The same lookup at a moving run time (LateUpdate reads the manager's, which stands still here).
        t += 1.0f / 120.0f;
        if (t > run.runSeconds - 1) t = 0;
        benchmark::DoNotOptimize(GhostShip::PositionAt(*path, t, &v));
    }
    state.counters["samples"] = static_cast<double>(path->samples.size());
}
BENCHMARK(BM_GhostFrame);

void BM_VerifyLongRun(benchmark::State& state) {
    LongRun& run = TenMinuteRun();
    double cpu = 0;
    bool match = true;
    for (auto _ : state) {
        state.PauseTiming();
        const std::filesystem::path scratch = run.dir / "scratch";
        SetUpGame(run.dir);
        auto rec = vq::replay::Decode(run.bytes);
        std::string err;
        if (!rec || !scene::PrepareReplay(std::move(rec).value(), scratch, false, &err)) std::abort();
        state.ResumeTiming();
        const double c0 = CpuSeconds();
        vq::SceneManager::LoadSceneNow(0);
        vq::replay::Player* p = scene::ActiveReplay();
        while (!p->done()) p->Step();
        const std::string verdict = scene::ReplayVerdict();
        if (!verdict.empty()) state.SetLabel(verdict);
        match = match && verdict.empty();
        cpu += CpuSeconds() - c0;
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["run_s"] = run.runSeconds;
    state.counters["frames"] = static_cast<double>(run.record.frames.size());
    state.counters["file_bytes"] = static_cast<double>(run.bytes.size());
    state.counters["bytes_per_10min"] =
        run.runSeconds > 0 ? static_cast<double>(run.bytes.size()) * 600.0 / run.runSeconds : 0;
    state.counters["match"] = match ? 1 : 0;
    state.counters["game_over"] = run.endedByGameOver ? 1 : 0;
    vq::Engine::Get().Reset();
}
BENCHMARK(BM_VerifyLongRun)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same run as the document server verifies an upload: the game's executable in its verifier
// mode (`velquor --verify-run -`), a child process under the server's limits, the record on its
// standard input. The CPU time is the child's (start, assets, scene build and every frame).
void BM_VerifyLongRunAsTheServerDoes(benchmark::State& state) {
    LongRun& run = TenMinuteRun();
    vq::docstore::SandboxLimits limits;
    double cpu = 0, wall = 0;
    bool verified = true;
    for (auto _ : state) {
        // A scratch folder made as the server makes its own (a fresh mkdtemp in the temporary
        // folder): the sandboxed verifier must be able to enter it, which it cannot below the run's
        // private folder.
        std::string made = (std::filesystem::temp_directory_path() / "velquor-verify-XXXXXX").string();
        if (!::mkdtemp(made.data())) {
            state.SkipWithError("no scratch folder");
            return;
        }
        const std::filesystem::path scratch = made;
        const auto t0 = std::chrono::steady_clock::now();
        vq::docstore::LimitedRun r =
            vq::docstore::RunLimited(VELQUOR_BIN, {"--verify-run", "-"}, run.bytes, limits, scratch.string());
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += r.cpuSeconds;
        auto verdict = velquor::RunVerifierHook::ParseVerdict(r.output);
        verified = verified && r.end == vq::docstore::LimitedRun::End::Exited && verdict && verdict->verified;
        if (!verified) state.SetLabel(verdict ? verdict->reason : "no verdict: " + r.error);
        std::filesystem::remove_all(scratch);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_s"] = cpu / n;
    state.counters["wall_s"] = wall / n;
    state.counters["run_s"] = run.runSeconds;
    state.counters["file_bytes"] = static_cast<double>(run.bytes.size());
    state.counters["verified"] = verified ? 1 : 0;
}
BENCHMARK(BM_VerifyLongRunAsTheServerDoes)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
