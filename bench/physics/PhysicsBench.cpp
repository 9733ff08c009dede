// Physics costs the game pays every fixed step: the ship's trigger running down a track of static
// colliders, a world with many moving colliders, and the magnet's overlap query.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/physics/Physics.h"

using namespace vq;

namespace {

// A track 1,000 units long: obstacles (solid boxes) and collectibles (trigger spheres) in three lanes.
void BuildTrack(int count) {
    Random::InitState(7);
    for (int i = 0; i < count; ++i) {
        auto* o = SceneObject::Create("Track");
        const float lane = static_cast<float>(Random::Range(-1, 2)) * 2.5f;
        o->transform().SetPosition(Vector3(lane, 0.5f, 1000.0f * static_cast<float>(i) / static_cast<float>(count)));
        if (i % 3 == 0) {
            o->AddComponent<SphereCollider>(0.4f)->SetIsTrigger(true);
        } else {
            o->AddComponent<BoxCollider>(Vector3(0), Vector3(2, 1, 1));
        }
    }
}

SceneObject* MakeShip() {
    auto* ship = SceneObject::Create("Ship");
    ship->AddComponent<CapsuleCollider>(0.5f, 2.0f, CapsuleCollider::ZAxis)->SetIsTrigger(true);
    return ship;
}

void BM_StepShipAlongTrack(benchmark::State& state) {
    Engine::Get().Reset();
    auto* physics = InstallPhysics();
    BuildTrack(static_cast<int>(state.range(0)));
    auto* ship = MakeShip();
    float z = 0;
    physics->OnFixedStep(0.02f);
    for (auto _ : state) {
        z += 0.3f;  // 15 units per second
        if (z > 1000) z = 0;
        ship->transform().SetPosition(Vector3(0, 0.5f, z));
        physics->OnFixedStep(0.02f);
    }
    state.counters["pairs"] = static_cast<double>(physics->touchingPairCount());
    Engine::Get().Reset();
}
BENCHMARK(BM_StepShipAlongTrack)->Arg(1000)->Unit(benchmark::kMicrosecond);

// 500 static colliders and 200 moving ones: moved by their transforms (arg 0) or dynamic bodies
// falling under gravity (arg 1).
void BM_StepStaticAndMoving(benchmark::State& state) {
    Engine::Get().Reset();
    auto* physics = InstallPhysics();
    const bool dynamic = state.range(0) == 1;
    BuildTrack(500);
    std::vector<SceneObject*> movers;
    for (int i = 0; i < 200; ++i) {
        auto* o = SceneObject::Create("Mover");
        o->transform().SetPosition(Vector3(static_cast<float>(i % 10) * 3.0f - 15.0f, 5.0f, static_cast<float>(i) * 5.0f));
        o->AddComponent<SphereCollider>(0.5f);
        if (dynamic) o->AddComponent<Rigidbody>();
        movers.push_back(o);
    }
    float t = 0;
    for (auto _ : state) {
        t += 0.02f;
        if (!dynamic)
            for (auto* o : movers) o->transform().Translate(Vector3(0, 0, 0.1f), Space::World);
        physics->OnFixedStep(0.02f);
        if (dynamic && t > 1.5f) {  // keep them falling through the track instead of far below it
            state.PauseTiming();
            for (std::size_t i = 0; i < movers.size(); ++i)
                movers[i]->transform().SetPosition(
                    Vector3(static_cast<float>(i % 10) * 3.0f - 15.0f, 5.0f, static_cast<float>(i) * 5.0f));
            t = 0;
            state.ResumeTiming();
        }
    }
    Engine::Get().Reset();
}
BENCHMARK(BM_StepStaticAndMoving)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The magnet: one overlap sphere of radius 5 around the ship, among 1,000 track colliders.
void BM_OverlapSphere(benchmark::State& state) {
    Engine::Get().Reset();
    auto* physics = InstallPhysics();
    BuildTrack(1000);
    physics->OnFixedStep(0.02f);
    std::vector<Collider*> hits;
    float z = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        z += 0.3f;
        if (z > 1000) z = 0;
        found += Physics::OverlapSphere(Vector3(0, 0.5f, z), static_cast<float>(state.range(0)), hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits/query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    Engine::Get().Reset();
}
BENCHMARK(BM_OverlapSphere)->Arg(5)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
