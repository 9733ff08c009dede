// The per-frame cost of the audio module and of OpenAL's mixing (the game's sounds: bench/game).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "platform/audio/AudioModule.h"
#include "platform/audio/AudioSource.h"
#include "platform/backend/sdl/OpenAlMixer.h"
#include "platform/core/Engine.h"

using namespace vq;

namespace {

AudioClipPtr Sine(double hz, double seconds) {
    std::vector<float> s(static_cast<std::size_t>(seconds * 44100));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0));
    return AudioClip::FromFloat("sine", 1, 44100, std::move(s));
}

// One engine frame with N looping 3D sources on the null mixer: the module's own cost.
void BM_FrameWithSources(benchmark::State& state) {
    Engine::Get().Reset();
    InstallAudio(true);
    auto clip = Sine(440, 1.0);
    for (int i = 0; i < state.range(0); ++i) {
        auto* s = SceneObject::Create("S")->AddComponent<AudioSource>();
        s->clip = clip;
        s->loop = true;
        s->spatialBlend = 1.0f;
        s->transform().SetPosition(Vector3(static_cast<float>(i), 0, 5));
        s->Play();
    }
    for (auto _ : state) Engine::Get().Frame(1.0 / 60.0);
    Engine::Get().Reset();
}
BENCHMARK(BM_FrameWithSources)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

// OpenAL Soft mixing 32 voices, per 1024-frame block (about 23 ms of sound).
void BM_LoopbackMix32(benchmark::State& state) {
    auto mixer = OpenAlMixer::OpenLoopback(44100);
    if (!mixer) {
        state.SkipWithError("no loopback device");
        return;
    }
    auto clip = Sine(440, 1.0);
    VoiceParams p;
    p.loop = true;
    p.positional = true;
    for (int i = 0; i < 32; ++i) {
        p.position = Vector3(static_cast<float>(i % 8) - 4.0f, 0.0f, 3.0f);
        mixer->Play(clip, p);
    }
    std::vector<float> out(2048);
    for (auto _ : state) mixer->RenderLoopback(out);
}
BENCHMARK(BM_LoopbackMix32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
