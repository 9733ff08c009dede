// The shop icons baked from the ship models on the CPU (once per process, at the first scene load).
//   bench_game_icons
#include <benchmark/benchmark.h>

#include "platform/core/Engine.h"
#include "game/scene/GameTemplates.h"
#include "game/scene/ShipCatalogue.h"

namespace {

void BM_BakeStarterShipIcon(benchmark::State& state) {
    vq::Engine::Get().Reset();
    const vq::ObjectTemplate model{"Arrow", scene::BuildStarterShipModel};
    const int size = static_cast<int>(state.range(0));
    for (auto _ : state) {
        vq::TexturePtr icon = scene::BakeModelIcon(model, size);
        benchmark::DoNotOptimize(icon->pixels.data());
    }
}
BENCHMARK(BM_BakeStarterShipIcon)->Arg(64)->Arg(160)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
