// Plays the real scene headless with the automatic pilot and reports the figures of the run:
// wall time per simulated minute, the costliest frames, and the live objects over time.
//
//   velquor_game_soak [MINUTES=10] [SEED=1]
//
// Each run works in a folder of its own (made with mkdtemp, removed at the end), so two runs at once
// never share a preference store. Only the engine's Frame calls are timed: the pilot is timed apart,
// and the per-frame records (kept in storage reserved before the run, written to frames.csv in the
// run's folder afterwards) stay out of both. VQ_SOAK_KEEP=1 keeps the folder; VQ_SOAK_TOP=1 lists
// the costliest frames; VQ_SOAK_MOUSE=1 puts a mouse pointer at the screen's centre first (a desktop
// with a mouse: the UI's pointer pass then runs every frame, as it does not for a touch screen
// between touches).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>
#include <time.h>

#include "game/pilot/AutoPilot.h"
#include "game/combos/ComboSystem.h"
#include "game/run/GameManager.h"
#include "game/run/ObstacleSpawner.h"
#include "game/run/PlayerCollisionHandler.h"
#include "game/run/PlayerController.h"
#include "platform/audio/AudioModule.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/core/Screen.h"
#include "platform/input/Input.h"
#include "platform/input/InputModule.h"
#include "platform/physics/Physics.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/Prefs.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Ui.h"
#include "game/scene/GameScene.h"

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
    std::string pattern = (std::filesystem::temp_directory_path() / "velquor_game_soak.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("velquor_game_soak: cannot make its folder");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    vq::DataFolder::SetOverride(dir);
    vq::Prefs::Load(dir / "prefs.json");
    vq::Prefs::SetWriteBehind(true);  // as the app runs: the store's fsyncs happen off the main thread
    vq::Log::SetConsole(false);
    vq::Random::InitState(seed);
    vq::InstallInput();
    vq::InstallPhysics();
    vq::InstallUi();
    vq::InstallAudio(true);  // as the headless app: the null mixer
    vq::Engine::Get().AddModule<vq::TweenModule>();
    RegisterGameScene();
    vq::SceneManager::LoadSceneNow(0);
    GameManager::skipMenuOnLoad = true;  // every load goes straight into a run
    vq::SceneManager::LoadSceneNow(0);
    if (std::getenv("VQ_SOAK_MOUSE"))
        vq::Input::FeedMouseMove({static_cast<float>(vq::Screen::width) * 0.5f, static_cast<float>(vq::Screen::height) * 0.5f});

    using Clock = std::chrono::steady_clock;
    const double dt = 1.0 / 120.0;
    const long long frames = static_cast<long long>(minutes * 60.0 * 120.0);
    pilot::AutoPilot autopilot;
    std::vector<double> frameCost;
    frameCost.reserve(static_cast<size_t>(frames));
    double pilotSeconds = 0;
    int runs = 1, hits = 0;
    bool wasCritical = false;
    std::size_t minObjects = SIZE_MAX, maxObjects = 0;
    std::vector<std::size_t> perMinute;
    perMinute.reserve(static_cast<size_t>(minutes) + 2);
    std::vector<unsigned char> changed;
    changed.reserve(static_cast<size_t>(frames));
    std::vector<std::uint32_t> liveAt;
    liveAt.reserve(static_cast<size_t>(frames));
    std::size_t lastLive = 0;
    // Near misses, summed over the runs (each restart brings a fresh combo system).
    long nearMisses = 0, nearMissCombos = 0;
    int countOfThisSystem = 0;
    const ComboSystem* countedSystem = nullptr;
    bool wasNearMissCombo = false;
    // The main thread's CPU time over the whole loop: unlike the wall clock it leaves out the time the
    // thread waited for a core on a busy machine. (Read once: the thread clock is a system call.)
    auto threadCpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    const double cpuStart = threadCpu();
    auto start = Clock::now();
    for (long long f = 0; f < frames; ++f) {
        auto p0 = Clock::now();
        autopilot.Tick();
        auto t0 = Clock::now();
        vq::Engine::Get().Frame(dt);
        auto t1 = Clock::now();
        pilotSeconds += std::chrono::duration<double>(t0 - p0).count();
        frameCost.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        auto gm = GameManager::Instance;
        if (auto pc = PlayerController::Instance) {
            auto* h = pc->GetComponent<PlayerCollisionHandler>();
            bool crit = h && h->GetIsCriticalCondition();
            if (crit && !wasCritical) ++hits;
            wasCritical = crit;
        }
        if (auto cs = ComboSystem::Instance) {
            if (cs.Get() != countedSystem) {
                nearMisses += countOfThisSystem;
                countOfThisSystem = 0;
                countedSystem = cs.Get();
            }
            countOfThisSystem = cs->GetNearMissCount();
            bool nearMissCombo = cs->IsComboActive() && cs->GetActiveComboType() == ComboSystem::ComboType::NearMiss;
            if (nearMissCombo && !wasNearMissCombo) ++nearMissCombos;
            wasNearMissCombo = nearMissCombo;
        }
        if (gm && gm->isGameOver) {
            gm->RestartGame();
            ++runs;
        }
        std::size_t live = vq::Engine::Get().liveObjectCount();
        changed.push_back(live != lastLive);
        liveAt.push_back(static_cast<std::uint32_t>(live));
        lastLive = live;
        if (f > 120 * 5) minObjects = std::min(minObjects, live), maxObjects = std::max(maxObjects, live);
        if (f % (120 * 60) == 0) perMinute.push_back(live);
    }
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    nearMisses += countOfThisSystem;
    const double loopCpu = threadCpu() - cpuStart;
    if (std::getenv("VQ_SOAK_TOP")) {
        std::vector<std::pair<double, long long>> top;
        for (long long f = 0; f < frames; ++f) top.emplace_back(frameCost[static_cast<size_t>(f)], f);
        std::sort(top.rbegin(), top.rend());
        for (int i = 0; i < 12 && i < static_cast<int>(top.size()); ++i)
            std::printf("  frame %lld: %.1f us\n", top[static_cast<size_t>(i)].second, top[static_cast<size_t>(i)].first);
    }
    std::vector<double> sorted = frameCost;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double q) { return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))]; };
    double engineSeconds = 0;
    for (double c : frameCost) engineSeconds += c / 1e6;
    std::printf("simulated %.1f min in %.3f s wall (%.0fx real time); engine frames %.3f s (%.0fx real time), pilot %.3f s, "
                "records and checks %.3f s\n",
                minutes, wall, minutes * 60.0 / wall, engineSeconds, minutes * 60.0 / engineSeconds, pilotSeconds,
                wall - engineSeconds - pilotSeconds);
    std::printf("main thread CPU over the loop (engine, pilot and records together): %.3f s of %.3f s wall\n", loopCpu,
                wall);
    std::printf("frame cost us: median %.1f, p99 %.1f, p99.9 %.1f, max %.1f\n", pct(0.5), pct(0.99), pct(0.999),
                sorted.back());
    {
        std::vector<double> steady, building;
        for (size_t i = 0; i < frameCost.size(); ++i) (changed[i] ? building : steady).push_back(frameCost[i]);
        std::sort(steady.begin(), steady.end());
        std::sort(building.begin(), building.end());
        auto q = [](const std::vector<double>& v, double x) { return v.empty() ? 0.0 : v[static_cast<size_t>(x * static_cast<double>(v.size() - 1))]; };
        std::printf("frames without objects made or freed: %zu, p99 %.1f us, p99.9 %.1f us; frames with: %zu, median %.1f us, p99 %.1f us\n",
                    steady.size(), q(steady, 0.99), q(steady, 0.999), building.size(), q(building, 0.5), q(building, 0.99));
    }
    std::printf("runs %d, first hits %d, pilot replans %d, no plan %d\n", runs, hits, autopilot.replans(),
                autopilot.failures());
    std::printf("near misses %ld (%.1f per ten minutes of play), near-miss combos started %ld\n", nearMisses,
                static_cast<double>(nearMisses) * 10.0 / minutes, nearMissCombos);
    std::printf("live objects (after 5 s): min %zu max %zu; per minute:", minObjects, maxObjects);
    for (auto n : perMinute) std::printf(" %zu", n);
    std::printf("\n");
    if (auto gm = GameManager::Instance)
        std::printf("last run: score %d, speed %.1f, difficulty row %d\n", gm->score,
                    PlayerController::Instance ? PlayerController::Instance->forwardSpeed : 0.0f,
                    gm->GetObstacleSpawner() ? gm->GetObstacleSpawner()->GetCurrentDifficultyIndex() : -1);
    if (std::FILE* f = std::fopen((dir / "frames.csv").c_str(), "w")) {
        std::fprintf(f, "frame,engine_us,live_objects\n");
        for (size_t i = 0; i < frameCost.size(); ++i) std::fprintf(f, "%zu,%.2f,%u\n", i, frameCost[i], liveAt[i]);
        std::fclose(f);
    }
    vq::Engine::Get().Reset();
    vq::Prefs::SetWriteBehind(false);
    if (std::getenv("VQ_SOAK_KEEP"))
        std::printf("per-frame records: %s\n", (dir / "frames.csv").c_str());
    else
        std::filesystem::remove_all(dir);
    return 0;
}
