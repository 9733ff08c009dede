#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <unistd.h>

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioModule.h"
#include "platform/audio/NullMixer.h"
#include "game/scene/GameAudio.h"
#include "game/audio/SoundRecipes.h"
#include "tests/audio/AudioTestUtil.h"

using namespace vq;
using scene::GameMusicNames;
using scene::GameSoundNames;
using scene::RenderGameSound;

namespace {

// The clips the scene uses: effects from the process's set, loops from the music library (waited for).
AudioClipPtr Find(const std::string& name) {
    if (auto clip = scene::GameEffect(name)) return clip;
    return scene::MusicLibrary::Shared().Wait(name);
}

// Share of the energy above `hz`, from a first-difference (high-pass) estimate: a bright sound
// has much of its energy in its changes.
double Brightness(const std::vector<float>& x) {
    std::vector<float> d(x.size());
    for (std::size_t i = 1; i < x.size(); ++i) d[i] = x[i] - x[i - 1];
    return test::Rms(d) / std::max(1e-9, test::Rms(x));
}

}  // namespace

TEST(GameSounds, EveryEffectIsAShortMonoClipBelowFullScale) {
    ASSERT_EQ(GameSoundNames().size(), 11u);
    for (const auto& name : GameSoundNames()) {
        auto clip = Find(name);
        ASSERT_TRUE(clip) << name;
        EXPECT_EQ(clip->name(), name);
        // Mono, so that OpenAL can place it in 3D.
        EXPECT_EQ(clip->channels(), 1) << name;
        EXPECT_GT(clip->length(), 0.03f) << name;
        EXPECT_LT(clip->length(), 2.0f) << name;
        EXPECT_LE(clip->Peak(), 0.9f) << name;
        EXPECT_GT(clip->Rms(), 0.01f) << name;
        // It starts and ends at silence: no click when it starts or is cut.
        EXPECT_LT(std::fabs(clip->Sample(0, 0)), 0.05f) << name;
        EXPECT_EQ(clip->Sample(clip->samples() - 1, 0), 0.0f) << name;
    }
}

TEST(GameSounds, EffectsHaveTheirCharacter) {
    auto collect = Find("collect"), explosion = Find("explosion");
    auto click = Find("click"), hover = Find("hover"), jump = Find("jump");
    auto land = Find("land");
    // Collect: a bright chime, its second note at E6.
    const auto c = collect->ToFloat();
    EXPECT_GT(test::ToneAmplitude(std::span(c).subspan(4000, 4096), 1318.5, 44100), 0.1);
    // Explosion: punchy (loudest in its first tenth of a second) and long.
    const auto e = explosion->ToFloat();
    const auto loudest = std::max_element(e.begin(), e.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_LT(loudest - e.begin(), 4410);
    EXPECT_GT(explosion->length(), 1.0f);
    // Land: low and dark next to the bright collect chime.
    EXPECT_LT(Brightness(land->ToFloat()), 0.5 * Brightness(c));
    // Click and hover: short and softer than the game's effects.
    EXPECT_LT(click->length(), 0.1f);
    EXPECT_LT(hover->length(), 0.1f);
    EXPECT_LT(click->Peak(), 0.6f);
    EXPECT_LT(hover->Peak(), click->Peak());
    // Jump rises: its body starts near 220 Hz and has glided to about 530 Hz a tenth of a second later.
    const auto j = jump->ToFloat();
    const auto early = std::span(j).subspan(0, 2048), late = std::span(j).subspan(4400, 2048);
    EXPECT_GT(test::ToneAmplitude(early, 220, 44100), 2.0 * test::ToneAmplitude(early, 530, 44100));
    EXPECT_GT(test::ToneAmplitude(late, 530, 44100), 2.0 * test::ToneAmplitude(late, 220, 44100));
}

TEST(GameSounds, MusicLoopsAreStereoAndLastTwentyToFortySeconds) {
    for (const auto& name : GameMusicNames()) {
        auto clip = Find(name);
        ASSERT_TRUE(clip) << name;
        EXPECT_EQ(clip->channels(), 2) << name;
        EXPECT_GE(clip->length(), 20.0f) << name;
        EXPECT_LE(clip->length(), 40.0f) << name;
        EXPECT_LE(clip->Peak(), 0.9f) << name;
        EXPECT_GT(clip->Rms(), 0.08f) << name;
    }
    // The run track drives harder than the calm menu track: more energy in its changes.
    EXPECT_GT(Brightness(Find("gameMusic")->ToFloatMono()), Brightness(Find("menuMusic")->ToFloatMono()));
}

TEST(GameSounds, MusicLoopsWrapWithoutAJump) {
    for (const auto& name : GameMusicNames()) {
        auto clip = Find(name);
        const auto n = clip->samples();
        for (int ch = 0; ch < 2; ++ch) {
            // The step from the last frame to the first, against the biggest step nearby.
            float nearby = 0.0f;
            for (std::int64_t i = 1; i < 4000; ++i) {
                nearby = std::max(nearby, std::fabs(clip->Sample(i, ch) - clip->Sample(i - 1, ch)));
                nearby = std::max(nearby, std::fabs(clip->Sample(n - i, ch) - clip->Sample(n - i - 1, ch)));
            }
            const float wrap = std::fabs(clip->Sample(0, ch) - clip->Sample(n - 1, ch));
            EXPECT_LE(wrap, nearby) << name << " channel " << ch;
            // And the level runs on across the loop point.
            std::vector<float> end, start;
            for (std::int64_t i = 0; i < 2205; ++i) {
                end.push_back(clip->Sample(n - 2205 + i, ch));
                start.push_back(clip->Sample(i, ch));
            }
            EXPECT_GT(test::Rms(start), 0.02) << name;
            EXPECT_GT(test::Rms(end), 0.02) << name;
        }
    }
}

TEST(GameSounds, RenderingIsDeterministic) {
    auto again = RenderGameSound("explosion");
    ASSERT_TRUE(again);
    const auto a = again->ToFloat(), b = Find("explosion")->ToFloat();
    EXPECT_EQ(a, b);
    EXPECT_FALSE(RenderGameSound("no such sound"));
}

TEST(GameSounds, WritesEverySoundAsAReadableWav) {
    // Per process: test runs of other builds on the machine must not share (and remove) the folder.
    const auto dir = std::filesystem::temp_directory_path() / ("vq_game_sounds_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::string error;
    ASSERT_TRUE(scene::WriteGameSounds(dir.string(), &error)) << error;
    std::vector<std::string> all = GameSoundNames();
    all.insert(all.end(), GameMusicNames().begin(), GameMusicNames().end());
    for (const auto& name : all) {
        auto clip = LoadAudioFile((dir / (name + ".wav")).string(), &error);
        ASSERT_TRUE(clip) << error;
        EXPECT_EQ(clip->samples(), Find(name)->samples()) << name;
    }
    std::filesystem::remove_all(dir);
}

// A mixer that plays nothing gets silent effects of the true lengths and shapes (one-shots end when
// they would have), and the audible set is still the synthesised one.
TEST(GameSounds, ASilentMixerGetsSilentEffectsOfTheSameLengths) {
    vq::InstallAudio(std::make_unique<vq::NullMixer>());
    ASSERT_FALSE(vq::AudioModule::Current()->audible());
    for (const auto& name : GameSoundNames()) {
        SCOPED_TRACE(name);
        AudioClipPtr silent = scene::GameEffect(name);
        AudioClipPtr rendered = RenderGameSound(name);
        ASSERT_TRUE(silent && rendered);
        EXPECT_EQ(silent->samples(), rendered->samples());
        EXPECT_EQ(silent->channels(), rendered->channels());
        EXPECT_EQ(silent->sampleRate(), rendered->sampleRate());
        EXPECT_EQ(silent->Peak(), 0.0f);
    }
    vq::ShutdownAudio();
    EXPECT_GT(scene::GameEffect("explosion")->Peak(), 0.1f);
}
