// Records the game's sound through the real mixer path: the scene plays on OpenAL Soft's loopback
// device (the same backend as the desktop, mixing on demand), the automatic pilot flies a run, and
// the stereo mix is written as a WAV file. Look at it with `sox FILE -n spectrogram`.
//
//   velquor_run_audio OUT.wav [RUN_SECONDS=60] [SEED=1]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "game/pilot/AutoPilot.h"
#include "game/audio/AudioManager.h"
#include "game/run/GameManager.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioModule.h"
#include "platform/backend/sdl/OpenAlMixer.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/input/InputModule.h"
#include "platform/physics/Physics.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/Prefs.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Button.h"
#include "platform/ui/Ui.h"
#include "game/scene/GameScene.h"

namespace {
constexpr int kRate = 44100;
constexpr double kFrame = 1.0 / 60.0;
constexpr std::size_t kFrameSamples = 735;
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velquor_run_audio OUT.wav [RUN_SECONDS=60] [SEED=1]\n");
        return 2;
    }
    const double runSeconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    auto data = std::filesystem::temp_directory_path() / ("velquor_run_audio_" + std::to_string(::getpid()));
    std::filesystem::remove_all(data);
    vq::DataFolder::SetOverride(data);
    vq::Prefs::Load(data / "prefs.json");
    vq::Prefs::SetInt("HasSeenTutorial", 1);
    vq::Log::SetConsole(false);
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1u;
    std::string error;
    vq::OpenAlMixer* al = nullptr;
    // A fresh engine with the game scene and a loopback mixer.
    auto start = [&]() -> bool {
        vq::Engine::Get().Reset();
        vq::Random::InitState(seed);
        vq::InstallInput();
        vq::InstallPhysics();
        vq::InstallUi();
        vq::Engine::Get().AddModule<vq::TweenModule>();
        auto mixer = vq::OpenAlMixer::OpenLoopback(kRate, &error);
        if (!mixer) return false;
        al = mixer.get();
        vq::InstallAudio(std::move(mixer));
        RegisterGameScene();
        return vq::SceneManager::LoadSceneNow(0);
    };
    if (!start()) {
        std::fprintf(stderr, "velquor_run_audio: %s\n", error.empty() ? "the scene did not load" : error.c_str());
        return 1;
    }

    std::vector<float> mix;
    auto frame = [&](bool keep) {
        vq::Engine::Get().Frame(kFrame);
        std::vector<float> chunk(kFrameSamples * 2);
        al->RenderLoopback(chunk);
        if (keep) mix.insert(mix.end(), chunk.begin(), chunk.end());
    };
    // The first start renders the tracks in the background; the recording starts afresh once they
    // are ready (the process keeps them), so it begins with the menu track's first bar and does not
    // depend on how many frames the wait took.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        frame(false);
        auto audio = AudioManager::Instance;
        if (audio && audio->menuMusic->length() > 1.0f && audio->gameMusic->length() > 1.0f) break;
    }
    if (!start()) return 1;
    for (int i = 0; i < 180; ++i) frame(true);  // 3 s of the menu
    if (auto* play = vq::SceneObject::Find("PlayButton")) play->GetComponent<vq::Button>()->Press();
    pilot::AutoPilot autopilot;
    for (int i = 0; i < static_cast<int>(runSeconds / kFrame); ++i) {
        autopilot.Tick();
        frame(true);
    }
    auto gm = GameManager::Instance;
    std::printf("run: %.1f s of game time, %s, %d collectibles\n", gm ? gm->GetGameTime() : 0.0f,
                gm && gm->isGameOver ? "over" : "still going", gm ? gm->collectibles : 0);
    float peak = 0.0f;
    std::size_t over = 0;
    for (float v : mix) {
        peak = std::max(peak, std::fabs(v));
        over += std::fabs(v) > 1.0f ? 1 : 0;
    }
    std::printf("mix peak %.3f, %zu samples beyond full scale\n", peak, over);
    const bool ok = vq::WriteWav(argv[1], *vq::AudioClip::FromFloat("run", 2, kRate, std::move(mix)), &error);
    if (!ok) std::fprintf(stderr, "velquor_run_audio: %s\n", error.c_str());
    vq::Engine::Get().Reset();
    vq::ShutdownAudio();
    std::filesystem::remove_all(data);
    return ok ? 0 : 1;
}
