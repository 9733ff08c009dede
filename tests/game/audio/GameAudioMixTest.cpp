// The real scene mixed through OpenAL Soft's loopback device: entering a run cross-fades the menu
// track into the run track. Each track is recognised by its signature: the menu track's chords all
// hold an F sharp (D major / B minor), which the run track (A minor, with F natural) never plays;
// the run track's sixteenth-note hats fill the band above 9 kHz, where the menu track is nearly
// silent in its first bars.
#include <chrono>
#include <cmath>
#include <numbers>

#include "tests/game/SceneWorld.h"
#include "platform/ui/RectTransform.h"
#include "game/audio/AudioManager.h"
#include "game/audio/AudioManager.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioModule.h"
#include "platform/audio/AudioSource.h"
#include "platform/backend/sdl/OpenAlMixer.h"
#include "platform/core/Time.h"

using namespace gametest;

namespace {

constexpr int kRate = 44100;
constexpr double kMixFrame = 1.0 / 60.0;
constexpr std::size_t kMixFrameSamples = 735;

// Amplitude of the component at `hz` (Goertzel, Hann window).
double Tone(std::span<const float> x, double hz) {
    const double w = 2.0 * std::numbers::pi * hz / kRate, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0, wsum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double win = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(x.size() - 1));
        wsum += win;
        const double s = x[i] * win + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

// The run track's hats: power summed over bins from 10 to 16 kHz, where the menu track has next
// to nothing.
double RunSignature(std::span<const float> x) {
    double p = 0;
    for (double hz = 10000; hz <= 16000; hz += 500) p += Tone(x, hz) * Tone(x, hz);
    return std::sqrt(p);
}

// The menu track's F sharps and C sharps, each over the level of its neighbours 25 Hz away, so
// that the broadband noise of drums does not count and the run track's F, G, C and D (right next
// to them) count against.
double MenuSignature(std::span<const float> x) {
    double s = 0;
    for (double hz : {369.99, 554.37, 739.99})
        s += std::max(0.0, Tone(x, hz) - 0.5 * (Tone(x, hz - 25.0) + Tone(x, hz + 25.0)));
    return s;
}

}  // namespace

class GameAudioMix : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        vq::AudioListener::ClearPoseOverride();
        std::string error;
        auto mixer = vq::OpenAlMixer::OpenLoopback(kRate, &error);
        if (!mixer) GTEST_SKIP() << "no OpenAL loopback device: " << error;
        al = mixer.get();
        vq::InstallAudio(std::move(mixer));
        vq::Prefs::SetInt("HasSeenTutorial", 1);
    }
    // One engine frame, then the sound of that frame (left channel).
    void Frame(std::vector<float>* out) {
        vq::Engine::Get().Frame(kMixFrame);
        std::vector<float> chunk(kMixFrameSamples * 2);
        al->RenderLoopback(chunk);
        if (out)
            for (std::size_t i = 0; i < kMixFrameSamples; ++i) out->push_back(chunk[2 * i]);
    }
    vq::OpenAlMixer* al = nullptr;
};

TEST_F(GameAudioMix, EnteringARunCrossFadesTheMenuTrackIntoTheRunTrack) {
    ASSERT_TRUE(vq::SceneManager::LoadSceneNow(0));
    auto audio = AudioManager::Instance;
    ASSERT_TRUE(audio);
    // The tracks render in the background; the menu plays its silent stand-in until then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!audio->menuMusic || audio->menuMusic->length() < 1.0f || audio->gameMusic->length() < 1.0f) &&
           std::chrono::steady_clock::now() < deadline)
        Frame(nullptr);
    ASSERT_GT(audio->menuMusic->length(), 20.0f);
    ASSERT_GT(audio->gameMusic->length(), 20.0f);
    // A reload finds both tracks rendered: the menu track starts on the second frame, at a known
    // point of the recording. Effects are muted so that only the music is heard.
    vq::Prefs::SetInt("MuteSFX", 1);
    ASSERT_TRUE(vq::SceneManager::LoadSceneNow(0));
    audio = AudioManager::Instance;
    ASSERT_TRUE(audio);
    ASSERT_GT(audio->menuMusic->length(), 20.0f);

    std::vector<float> mix;
    for (int i = 0; i < 240; ++i) Frame(&mix);  // 4 s of the menu
    const std::size_t press = mix.size();
    Press("PlayButton");
    for (int i = 0; i < 300; ++i) Frame(&mix);  // 5 s into the run

    // A signature's mean over quarter-second windows from `from` to `to` seconds after the press
    // (a run-track beat is 0.47 s: a single short window would land on or between hats).
    auto mean = [&](double (*signature)(std::span<const float>), double from, double to) {
        double sum = 0;
        int n = 0;
        for (double t = from; t < to - 1e-9; t += 0.25, ++n) {
            const auto at = static_cast<std::size_t>(static_cast<double>(press) + t * kRate);
            sum += signature(std::span<const float>(mix).subspan(at, kRate / 4));
        }
        return sum / n;
    };
    const double menuBefore = mean(MenuSignature, -2.0, 0.0), menuAfter = mean(MenuSignature, 3.0, 4.5);
    const double runBefore = mean(RunSignature, -2.0, 0.0), runAfter = mean(RunSignature, 3.0, 4.5);
    // Before the press the menu track alone, at the end the run track alone.
    EXPECT_GT(menuBefore, 8.0 * menuAfter);
    EXPECT_GT(runAfter, 8.0 * runBefore);
    // The menu track plays on for 0.5 s, fades out over the next second, and is gone when the run
    // track starts 1.5 s after the press; the run track then rises over a second.
    EXPECT_GT(mean(MenuSignature, 0.0, 0.5), 0.7 * menuBefore);
    const double menuFading = mean(MenuSignature, 0.75, 1.25);
    EXPECT_LT(menuFading, 0.85 * menuBefore);
    EXPECT_GT(menuFading, 0.25 * menuBefore);
    EXPECT_LT(mean(MenuSignature, 1.5, 2.0), 0.1 * menuBefore);
    EXPECT_LT(mean(RunSignature, 0.5, 1.5), 0.1 * runAfter);
    const double runRising = mean(RunSignature, 1.5, 2.0);
    EXPECT_GT(runRising, 3.0 * runBefore);
    EXPECT_LT(runRising, 0.6 * mean(RunSignature, 2.5, 4.5));
    EXPECT_EQ(audio->GetMusicSource()->clip, audio->gameMusic);
    EXPECT_FLOAT_EQ(audio->GetMusicSource()->volume, 0.7f);
}

TEST_F(GameAudioMix, APressOfAButtonClicksOnce) {
    Load();
    // Frames that also mix, so finished sounds end.
    auto frames = [&](double seconds) {
        for (int i = 0; i < static_cast<int>(seconds / kMixFrame); ++i) Frame(nullptr);
    };
    frames(1.5);
    // The gift panel that opens by itself on a fresh profile: out of the way first.
    if (vq::SceneObject* gift = vq::SceneObject::Find("DailyRewardCloseButton")) gift->GetComponent<vq::Button>()->Press();
    frames(3.0);
    auto audio = AudioManager::Instance;
    ASSERT_TRUE(audio);
    ASSERT_EQ(audio->GetUiSource()->oneShotCount(), 0);
    // The mouse over the button first (its hover sound, let to end), then down on one frame and
    // up on the next.
    vq::SceneObject* button = vq::SceneObject::Find("SettingsButton");
    ASSERT_NE(button, nullptr);
    const vq::Vector2 at = vq::RectTransform::Of(button)->screenRect().center();
    vq::Input::mouseActsAsTouch = false;
    vq::Input::FeedMouseMove(at);
    frames(3.0);
    ASSERT_EQ(audio->GetUiSource()->oneShotCount(), 0);
    vq::Input::FeedMouseButton(0, true, at);
    Frame(nullptr);
    vq::Input::FeedMouseButton(0, false, at);
    Frame(nullptr);
    vq::Input::mouseActsAsTouch = true;
    ASSERT_TRUE(vq::SceneObject::Find("SettingsCloseButton"));  // the press went through
    EXPECT_EQ(audio->GetUiSource()->oneShotCount(), 1);
}
