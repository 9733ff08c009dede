// The combo system's per-frame work in a run: the window, the near-miss check over every rock and
// the survival count, with 200 rocks under the spawner among 2000 other scene objects. The rocks
// come from the engine's tag index, so the other objects cost nothing; the scene walk the index
// replaces is measured beside it.
#include <benchmark/benchmark.h>

#include "game/combos/ComboSystem.h"
#include "game/run/GameManager.h"
#include "game/run/PlayerController.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/input/InputModule.h"
#include "platform/physics/Physics.h"

namespace {

// Opens the per-frame callback to the benchmark; everything else is the game's own class.
class MeasuredCombo : public ComboSystem {
public:
    using ComboSystem::Update;
};

struct Run {
    MeasuredCombo* combo = nullptr;
    vq::SceneObject* ship = nullptr;
};

Run BuildRun(int rocks, int others) {
    vq::Engine::Get().Reset();
    vq::Log::SetConsole(false);
    vq::InstallInput();
    vq::InstallPhysics();
    vq::Random::InitState(7);
    Run r;
    r.ship = vq::SceneObject::Create("PlayerShip");
    r.ship->tag = "Player";
    r.ship->AddComponent<PlayerController>();
    auto* gm = vq::SceneObject::Create("GameManager")->AddComponent<GameManager>();
    r.combo = vq::SceneObject::Create("ComboSystem")->AddComponent<MeasuredCombo>();
    r.combo->enableSurvivalCombo = true;
    auto* spawner = vq::SceneObject::Create("ObstacleSpawner");
    for (int i = 0; i < rocks; ++i) {
        auto* a = vq::SceneObject::Create("Asteroid", spawner);
        a->tag = "Asteroid";
        // Spread over the 80 units ahead and a little behind, across the lanes and heights.
        a->transform().SetPosition({vq::Random::Range(-6.0f, 6.0f), vq::Random::Range(0.0f, 7.0f),
                                    vq::Random::Range(-10.0f, 90.0f)});
    }
    for (int i = 0; i < others; ++i) vq::SceneObject::Create("Decor")->tag = i % 2 ? "Collectible" : "Obstacle";
    vq::Engine::Get().Frame(1.0 / 120.0);  // starts everything
    gm->isInMenu = false;
    vq::Time::deltaTime = 1.0f / 120.0f;
    return r;
}

void BM_ComboFrame(benchmark::State& state) {
    Run r = BuildRun(static_cast<int>(state.range(0)), 2000);
    r.combo->Update();  // the rocks already close are marked once, as in play
    for (auto _ : state) r.combo->Update();
    benchmark::DoNotOptimize(r.combo->GetNearMissCount());
    state.SetLabel("rocks " + std::to_string(state.range(0)) + ", 2000 other objects");
    vq::Engine::Get().Reset();
}
BENCHMARK(BM_ComboFrame)->Arg(200)->Arg(50)->Unit(benchmark::kMicrosecond);

// What the check would cost walking the scene for the tag each frame (the lookup it replaces).
void BM_AsteroidLookupBySceneWalk(benchmark::State& state) {
    BuildRun(200, 2000);
    for (auto _ : state) {
        auto rocks = vq::SceneObject::FindGameObjectsWithTag("Asteroid");
        benchmark::DoNotOptimize(rocks.data());
    }
    vq::Engine::Get().Reset();
}
BENCHMARK(BM_AsteroidLookupBySceneWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
