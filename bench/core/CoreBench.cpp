// The engine loop's costs: update dispatch, the spin-and-bob workload next to a plain loop doing
// the same arithmetic, handle copies, routine resumption, template instantiation, and the
// allocations of a steady frame (counted by replacing the global allocator).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Mathf.h"
#include "platform/core/Time.h"

namespace {
// Counts calls to the replaced operator new. Relaxed order is enough because only the total
// matters and no other data is published through it.
std::atomic<long long> gAllocs{0};
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Replaces the allocator for the whole program, so library allocations count too. The default
// array form forwards here and is included. malloc may return null for size 0, yet new must return
// a valid pointer, so one byte is requested instead.
void* operator new(std::size_t n) {
    gAllocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call the sized form, so it is replaced as well; both must release with free
// what malloc gave.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace vq;

namespace {
class Spinner : public Behaviour {
public:
    float angle = 0;

protected:
    void Update() override { angle += Time::deltaTime; }
};

// Its loop never ends, so each instance keeps one routine waiting for the next frame, and the time
// measured is that of resuming it.
class Waiter : public Behaviour {
public:
    long long resumes = 0;
    Routine Loop() {
        for (;;) {
            co_await NextFrame{};
            ++resumes;
        }
    }
};

// Turns its object 90 degrees a second about the vertical axis and bobs it: y = start + 0.3 sin 2t,
// t counted from its own start.
class SpinBob : public Behaviour {
public:
    float startY = 0;
    float t = 0;

protected:
    void Update() override {
        Transform& tr = transform();
        tr.Rotate(Vector3(0, 1, 0), 90.0f * Time::deltaTime);
        t += Time::deltaTime;
        Vector3 p = tr.localPosition();
        p.y = startY + 0.3f * std::sin(2.0f * t);
        tr.SetLocalPosition(p);
    }
};

// A behaviour that only holds data (a renderer, a label): no per-frame callback.
class Inert : public Behaviour {
public:
    int value = 0;
};

constexpr double kStep = 1.0 / 120.0;

double PerObject(benchmark::State& state, int n) {
    return static_cast<double>(state.iterations()) * n;
}

// The engine's headless loop at 1/120 s over N spinning, bobbing objects, per object.
void BM_SpinAndBob(benchmark::State& state) {
    Engine::Get().Reset();
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) {
        auto* o = SceneObject::Create("Spinner");
        o->transform().SetLocalPosition(Vector3(static_cast<float>(i % 100), 1.0f, static_cast<float>(i / 100)));
        o->AddComponent<SpinBob>()->startY = 1.0f;
    }
    Engine::Get().Frame(kStep);
    for (auto _ : state) Engine::Get().Frame(kStep);
    state.counters["ns_per_object"] =
        benchmark::Counter(PerObject(state, n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Engine::Get().Reset();
}
BENCHMARK(BM_SpinAndBob)->Arg(500)->Arg(10000);

// The floor: the same arithmetic over plain arrays, no engine.
void BM_SpinAndBobPlainLoop(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Vector3> pos(static_cast<size_t>(n));
    std::vector<Quaternion> rot(static_cast<size_t>(n), Quaternion(1, 0, 0, 0));
    std::vector<float> startY(static_cast<size_t>(n), 1.0f), t(static_cast<size_t>(n), 0.0f);
    for (int i = 0; i < n; ++i) pos[static_cast<size_t>(i)] = Vector3(static_cast<float>(i % 100), 1.0f, static_cast<float>(i / 100));
    const float dt = static_cast<float>(kStep);
    for (auto _ : state) {
        for (size_t i = 0; i < pos.size(); ++i) {
            rot[i] = glm::normalize(rot[i] * Mathf::AngleAxis(90.0f * dt, Vector3(0, 1, 0)));
            t[i] += dt;
            pos[i].y = startY[i] + 0.3f * std::sin(2.0f * t[i]);
        }
        benchmark::DoNotOptimize(pos.data());
        benchmark::DoNotOptimize(rot.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_object"] =
        benchmark::Counter(PerObject(state, n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpinAndBobPlainLoop)->Arg(500)->Arg(10000);

// The same loop with the turn worked out once per step, as the engine's turn memo does: one
// quaternion product and normalisation and one sine per object.
void BM_SpinAndBobPlainLoopHoisted(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Vector3> pos(static_cast<size_t>(n));
    std::vector<Quaternion> rot(static_cast<size_t>(n), Quaternion(1, 0, 0, 0));
    std::vector<float> startY(static_cast<size_t>(n), 1.0f), t(static_cast<size_t>(n), 0.0f);
    for (int i = 0; i < n; ++i) pos[static_cast<size_t>(i)] = Vector3(static_cast<float>(i % 100), 1.0f, static_cast<float>(i / 100));
    const float dt = static_cast<float>(kStep);
    for (auto _ : state) {
        const Quaternion turn = Mathf::AngleAxis(90.0f * dt, Vector3(0, 1, 0));
        benchmark::DoNotOptimize(turn);
        for (size_t i = 0; i < pos.size(); ++i) {
            rot[i] = glm::normalize(rot[i] * turn);
            t[i] += dt;
            pos[i].y = startY[i] + 0.3f * std::sin(2.0f * t[i]);
        }
        benchmark::DoNotOptimize(pos.data());
        benchmark::DoNotOptimize(rot.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_object"] =
        benchmark::Counter(PerObject(state, n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpinAndBobPlainLoopHoisted)->Arg(500)->Arg(10000);

// A frame over N objects whose behaviours have no per-frame callback, next to an empty frame (N = 0).
void BM_FrameWithInertBehaviours(benchmark::State& state) {
    Engine::Get().Reset();
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) SceneObject::Create("Still")->AddComponent<Inert>();
    Engine::Get().Frame(kStep);
    for (auto _ : state) Engine::Get().Frame(kStep);
    Engine::Get().Reset();
}
BENCHMARK(BM_FrameWithInertBehaviours)->Arg(0)->Arg(500);

// Copying a shared instance handle, as game code does once per object per frame: each copy is a new
// handle made and dropped (`auto pc = PlayerController::Instance;`). 1024 copies per iteration.
Ref<Inert> gInstance;
void BM_RefCopy(benchmark::State& state) {
    Engine::Get().Reset();
    gInstance = SceneObject::Create("Instance")->AddComponent<Inert>();
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) {
            benchmark::DoNotOptimize(gInstance);
            Ref<Inert> copy = gInstance;
            benchmark::DoNotOptimize(copy);
        }
    }
    state.counters["ns_per_copy"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1024, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    gInstance = nullptr;
    Engine::Get().Reset();
}
BENCHMARK(BM_RefCopy);

// The game's pattern in full: copy the handle, test it, read through it.
void BM_RefCopyTestRead(benchmark::State& state) {
    Engine::Get().Reset();
    gInstance = SceneObject::Create("Instance")->AddComponent<Inert>();
    gInstance->value = 1;
    long long sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) {
            benchmark::DoNotOptimize(gInstance);
            if (auto pc = gInstance) sum += pc->value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_use"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1024, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    gInstance = nullptr;
    Engine::Get().Reset();
}
BENCHMARK(BM_RefCopyTestRead);

void BuildSpinners(int n) {
    for (int i = 0; i < n; ++i) SceneObject::Create("S")->AddComponent<Spinner>();
}

// Frame cost with N updating behaviours, per behaviour.
void BM_UpdateDispatch(benchmark::State& state) {
    Engine::Get().Reset();
    const int n = static_cast<int>(state.range(0));
    BuildSpinners(n);
    // One frame runs untimed, so first-frame work such as Start stays out of the result.
    Engine::Get().Frame(1.0 / 120);
    for (auto _ : state) Engine::Get().Frame(1.0 / 120);
    state.SetItemsProcessed(state.iterations() * n);
    // A rate would be behaviours per second; inverting it gives seconds per behaviour. If a frame
    // of 10000 takes 50 microseconds, the value is 5e-9, that is 5 ns.
    state.counters["ns_per_behaviour"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Engine::Get().Reset();
}
BENCHMARK(BM_UpdateDispatch)->Arg(10000);

void BM_RoutineResume(benchmark::State& state) {
    Engine::Get().Reset();
    const int n = 10000;
    for (int i = 0; i < n; ++i) {
        auto* w = SceneObject::Create("W")->AddComponent<Waiter>();
        w->StartRoutine(w->Loop());
    }
    Engine::Get().Frame(1.0 / 120);
    for (auto _ : state) Engine::Get().Frame(1.0 / 120);
    state.counters["ns_per_resume"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Engine::Get().Reset();
}
BENCHMARK(BM_RoutineResume);

void BM_InstantiateDestroy5(benchmark::State& state) {
    Engine::Get().Reset();
    // Each copy is a root with four children, so one iteration creates and removes five objects
    // with a behaviour on each.
    ObjectTemplate t{"Obstacle", [] {
                         auto* root = SceneObject::Create("Obstacle");
                         root->AddComponent<Spinner>();
                         for (int i = 0; i < 4; ++i) SceneObject::Create("Part", root)->AddComponent<Spinner>();
                         return root;
                     }};
    for (auto _ : state) {
        SceneObject* o = Instantiate(t, Vector3(0, 0, 10), Quaternion(1, 0, 0, 0));
        // No frame runs inside this loop, so a deferred Destroy would let the copies pile up. The
        // immediate form removes each one within its own iteration.
        DestroyImmediate(o);
    }
    Engine::Get().Reset();
}
BENCHMARK(BM_InstantiateDestroy5);

// A steady frame: behaviours updating, routines waiting and resuming, nothing created or destroyed.
void BM_SteadyFrameAllocations(benchmark::State& state) {
    Engine::Get().Reset();
    BuildSpinners(2000);
    for (int i = 0; i < 500; ++i) {
        auto* w = SceneObject::Create("W")->AddComponent<Waiter>();
        w->StartRoutine(w->Loop());
    }
    // Ten frames of warm-up let first-frame work finish and buffers reach their size before the
    // counter is read. Allocations made by the setup are therefore left out.
    for (int i = 0; i < 10; ++i) Engine::Get().Frame(1.0 / 120);
    long long before = gAllocs.load();
    long long frames = 0;
    for (auto _ : state) {
        Engine::Get().Frame(1.0 / 120);
        ++frames;
    }
    long long allocs = gAllocs.load() - before;
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
    // The goal is exactly zero, so even one allocation over all the timed frames marks the
    // benchmark as failed, however small the average per frame is.
    if (allocs != 0) state.SkipWithError("a steady frame allocated");
    Engine::Get().Reset();
}
BENCHMARK(BM_SteadyFrameAllocations);
}  // namespace

BENCHMARK_MAIN();
