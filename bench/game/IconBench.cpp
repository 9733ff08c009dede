// A shop icon drawn by the GL renderer into its texture (offscreen context, Mesa's llvmpipe where
// there is no GPU), as the shop's first frame draws it, and read back.
//   SDL_VIDEODRIVER=offscreen bench_game_icons
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/scene/GameTemplates.h"
#include "game/scene/ShipCatalogue.h"
#include "platform/backend/sdl/Desktop.h"
#include "platform/core/Engine.h"

namespace {

void BM_DrawStarterShipIcon(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    vq::Engine::Get().Reset();
    const vq::ObjectTemplate model{"Arrow", scene::BuildStarterShipModel};
    const int size = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> px;
    std::string err;
    for (auto _ : state) {
        vq::TexturePtr icon = scene::ShipIcon(model, size);
        if (!vq::DrawTexturePicture(icon, px, &err)) state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(px.data());
    }
    vq::ShutdownOffscreenRenderer();
}
BENCHMARK(BM_DrawStarterShipIcon)->Arg(64)->Arg(160)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
