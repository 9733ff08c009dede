// The cost of the game's sounds.
//
//   BM_RenderEffects   the eleven effects, rendered before the first frame (goal ≤ 15 ms)
//   BM_RenderTrack/*   one music loop, as the background renderer does it
#include <benchmark/benchmark.h>


#include "game/audio/SoundRecipes.h"

namespace {

void BM_RenderEffects(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& name : scene::GameSoundNames()) benchmark::DoNotOptimize(scene::RenderGameSound(name));
}
BENCHMARK(BM_RenderEffects)->Unit(benchmark::kMillisecond);

void BM_RenderTrack(benchmark::State& state, const char* name) {
    for (auto _ : state) benchmark::DoNotOptimize(scene::RenderGameSound(name));
}
BENCHMARK_CAPTURE(BM_RenderTrack, menuMusic, "menuMusic")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_RenderTrack, gameMusic, "gameMusic")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_RenderTrack, bossMusic, "bossMusic")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
