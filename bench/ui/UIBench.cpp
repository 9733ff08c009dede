// Cost of a steady UI frame: 300 widgets laid out, hit-tested and drawn with no text changed since
// the previous frame. Reports CPU time per frame and heap allocations per frame (goal: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/core/Engine.h"
#include "platform/core/Format.h"
#include "platform/core/Screen.h"
#include "platform/input/InputModule.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiFactory.h"
#include "platform/ui/UiModule.h"

namespace {
std::atomic<long> allocations{0};
}

// Counting replacements of the global allocation functions (GCC cannot see that they pair up).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace vq;

// 100 rows of (panel image, button with its caption): 300 widgets, a third of them labels.
void BuildScreen() {
    Canvas* c = UiFactory::CreateCanvas("Bench");
    for (int i = 0; i < 100; ++i) {
        Image* row = UiFactory::CreateImage(Format("Row{0}", i), c->gameObject(), {0.2f, 0.2f, 0.3f, 1}, 12);
        RectTransform::Of(row->gameObject())->Set({0, 1}, {1, 1}, {0.5f, 1}, {0, -20.0f * static_cast<float>(i)}, {-40, 18});
        Button* b = UiFactory::CreateButton(Format("Button{0}", i), row->gameObject(), Format("Item {0}", i), {200, 18});
        RectTransform::Of(b->gameObject())->SetAnchoredPosition({300, 0});
    }
}

void BM_SteadyFrame300Widgets(benchmark::State& state) {
    Engine::Get().Reset();
    Screen::width = 1080;
    Screen::height = 1920;
    InstallInput();
    InstallUi();
    BuildScreen();
    UiModule* ui = GetUiModule();
    for (int i = 0; i < 3; ++i) {  // warm up: glyphs rasterised, buffers grown
        Engine::Get().Frame(1.0 / 60.0);
        ui->BuildDrawList(1080, 1920);
    }
    long frames = 0;
    const long before = allocations.load();
    for (auto _ : state) {
        ui->OnFrameStart();  // the start-of-frame pass: layout, hits, pointer events
        const DrawList2D& dl = ui->BuildDrawList(1080, 1920);
        benchmark::DoNotOptimize(dl.vertices.data());
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(frames ? frames : 1));
    state.counters["vertices"] = static_cast<double>(ui->drawList().vertices.size());
    state.counters["commands"] = static_cast<double>(ui->drawList().commands.size());
    Engine::Get().Reset();
}
BENCHMARK(BM_SteadyFrame300Widgets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
