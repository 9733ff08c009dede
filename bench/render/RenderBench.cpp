// Frame cost of the renderer and the desktop loop's pacing.
//   SDL_VIDEODRIVER=offscreen bench_render
// Counters: draws = GL draw calls of the frame, instances = objects drawn.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "platform/backend/sdl/Desktop.h"
#include "platform/backend/sdl/FramePacer.h"
#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderFrame.h"
#include "platform/render/RenderSettings.h"

using namespace vq;

namespace {

// 500 objects in 20 materials over 3 meshes, a sun, 12 point lights and the sky.
void BuildScene() {
    // Engine and render settings are both reset, so objects and lighting left by an earlier
    // benchmark do not add to this scene.
    Engine::Get().Reset();
    RenderSettings::Reset();
    RenderSettings::skybox = CreateProceduralSky({0.02f, 0.03f, 0.12f}, {0.32f, 0.16f, 0.42f}, {0.03f, 0.02f, 0.06f},
                                                 {0.55f, 0.12f, 0.65f}, {0.08f, 0.35f, 0.75f}, 0.7f, 3.0f);
    SceneObject* c = SceneObject::Create("Main Camera");
    c->tag = "MainCamera";
    c->transform().SetPosition({0, 6, -30});
    c->transform().LookAt({0, 0, 10});
    c->AddComponent<Camera>();
    SceneObject* sun = SceneObject::Create("Sun");
    sun->transform().SetEulerAngles({40, -30, 0});
    sun->AddComponent<Light>(LightType::Directional);
    for (int i = 0; i < 12; ++i) {
        SceneObject* l = SceneObject::Create("Point");
        // The lights form a grid of four columns and three rows: x is -12, -4, 4 or 12 and z is 0,
        // 15 or 30.
        l->transform().SetPosition({static_cast<float>(i % 4) * 8 - 12, 2, static_cast<float>(i / 4) * 15});
        l->AddComponent<Light>(LightType::Point)->range = 8;
    }
    std::vector<MaterialPtr> mats;
    for (int i = 0; i < 20; ++i) {
        mats.push_back(Material::Standard());
        mats.back()->SetColor({0.05f * i, 0.5f, 1 - 0.05f * i});
        // Materials 4, 9, 14 and 19 get blending, a separate render queue and no depth writes.
        // Each material serves 25 objects, so 100 of the 500 are blended.
        if (i % 5 == 4) {
            mats.back()->SetRenderQueue(3000);
            mats.back()->EnableKeyword("_ALPHABLEND_ON");
            mats.back()->SetInt("_SrcBlend", 1);
            mats.back()->SetInt("_DstBlend", 10);
            mats.back()->SetInt("_ZWrite", 0);
        }
    }
    const PrimitiveType meshes[] = {PrimitiveType::Cube, PrimitiveType::Sphere, PrimitiveType::Cylinder};
    for (int i = 0; i < 500; ++i) {
        SceneObject* o = SceneObject::Create("o");
        // Objects stand in 25 rows of 20. Object 47 is in column 7, row 2, at x = 7 * 1.6 - 16 =
        // -4.8 and z = 4.
        o->transform().SetPosition({static_cast<float>(i % 20) * 1.6f - 16, 0.5f, static_cast<float>(i / 20) * 2.0f});
        // As 3 and 20 share no factor, the two remainders run through all 60 pairs of mesh and
        // material, giving each pair 8 or 9 objects. Changing either count alters how well the
        // scene can be batched.
        o->AddComponent<MeshRenderer>(Mesh::Primitive(meshes[i % 3]), mats[static_cast<std::size_t>(i % 20)]);
    }
}

// Measures only the building of the frame's data, with no call to RenderOffscreen. The RenderFrame
// is declared outside the loop so that storage it has gained can be reused.
void BM_BuildFrame500Objects20Materials(benchmark::State& state) {
    BuildScene();
    RenderFrame f;
    for (auto _ : state) {
        BuildRenderFrame(Camera::main(), 540, 960, f);
        benchmark::DoNotOptimize(f.instances.data());
    }
    state.counters["batches"] = static_cast<double>(f.batches.size());
    state.counters["instances"] = static_cast<double>(f.instances.size());
}
BENCHMARK(BM_BuildFrame500Objects20Materials)->Unit(benchmark::kMicrosecond);

void BM_GlFrame500Objects20Materials(benchmark::State& state) {
    // The final 0 keeps a driver already chosen in the environment. It has to be set before the
    // first render, which may start SDL.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    BuildScene();
    std::string err;
    // This first render is untimed: it shows whether rendering works here at all and keeps
    // one-time start-up work out of the loop.
    if (!RenderOffscreen(540, 960, true, &err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    for (auto _ : state) RenderOffscreen(540, 960, true, &err);
    // These figures describe the last frame rendered, not an average over the iterations.
    RenderStats s = LastRenderStats();
    state.counters["draws"] = s.drawCalls;
    state.counters["instances"] = s.instances;
    state.counters["cpu_submit_ms"] = s.cpuMs;
}
BENCHMARK(BM_GlFrame500Objects20Materials)->Unit(benchmark::kMillisecond);

// The pacer alone: 600 frames at 120 per second should take 5 s.
void BM_Pacer600FramesAt120(benchmark::State& state) {
    // A new pacer for each iteration means no timing state carries over. The figure to read is the
    // seconds counter, where anything above 5 is time lost to late wake-ups.
    for (auto _ : state) {
        FramePacer p;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 600; ++i) p.Wait(120);
        state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
}
// The count is fixed at one because each iteration already lasts about 5 s; otherwise the library
// would choose it.
BENCHMARK(BM_Pacer600FramesAt120)->Iterations(1)->Unit(benchmark::kMillisecond);

// The whole desktop loop on an empty scene: window, events, engine frame, render, swap, pacing.
void BM_DesktopLoop600FramesAt120NoVsync(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    for (auto _ : state) {
        Engine::Get().Reset();
        RenderSettings::Reset();
        // With vsync off, the pace comes from the target frame rate and not from the display.
        Time::targetFrameRate = 120;
        Time::vSyncCount = 0;
        DesktopOptions o;
        o.maxFrames = 602;
        // 600 frame periods, timed from the start of the 2nd frame to the start of the 602nd: the
        // window's creation and the first frame's shader compilation are start-up, not pacing.
        std::chrono::steady_clock::time_point t[3];
        // The callback holds references to n and t, which outlive the RunDesktop call below. t[2]
        // is overwritten on every call, so it ends as the start of the last frame. If no frame
        // starts, all three times stay at their equal defaults and both counters are 0.
        int n = 0;
        o.beforeFrame = [&] {
            auto now = std::chrono::steady_clock::now();
            if (n == 0) t[0] = now;
            if (n == 1) t[1] = now;
            t[2] = now;
            ++n;
            return true;
        };
        int rc = RunDesktop(o);
        state.counters["seconds"] = std::chrono::duration<double>(t[2] - t[1]).count();
        // From the start of the first frame to the start of the second, so it holds the start-up
        // work that the seconds counter leaves out.
        state.counters["first_frame_ms"] = std::chrono::duration<double, std::milli>(t[1] - t[0]).count();
        if (rc != 0) state.SkipWithError("no window");
    }
}
BENCHMARK(BM_DesktopLoop600FramesAt120NoVsync)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
